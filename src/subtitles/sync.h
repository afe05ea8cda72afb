#pragma once
// The pieces of the subtitle sync (the job in sync_job.cpp, the log reader in sync_log.cpp):
// ffsubsync's command line, the job's id and time limit, its events, and the reading of
// ffsubsync's error stream into progress, an error line, an offset and the last log lines.
// Internal to the subtitles module and its tests.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <deque>
#include <functional>
#include <mutex>
#include <optional>
#include <string>
#include <string_view>
#include <thread>
#include <vector>

#include "core/cancel.h"
#include "core/json.h"
#include "subtitles.h"

namespace quillora::sync_detail {

using Clock = std::chrono::steady_clock;

// ===== command line ==========================================================

// "--no-fix-framerate", "--gss", "--vad=auditok", "--max-offset-seconds" N, each when it
// applies; a max offset of 60 is ffsubsync's own default and adds nothing.
std::vector<std::string> ffsubsync_option_args(const SyncOptions& options);

struct FfsubsyncCall {
  std::string reference;  // the video path, or the reference work file's path
  std::string input;
  std::string output;
  SyncOptions options;
  std::optional<std::string> stream_selector;  // video: "a:" and the audio stream number
  std::optional<std::string> ffmpeg_folder;    // video: the folder that holds FFmpeg
};

// The reference, "-i" input, "-o" output, the options, then "--reference-stream" and
// "--ffmpeg-path" where known.
std::vector<std::string> ffsubsync_args(const FfsubsyncCall& call);

// ===== id, time limit, events ================================================

// Sync ids: "sync_" and the milliseconds since 1970. When the clock gives a millisecond that
// is not later than the last one given out, "_" and a process-wide count follow, so no two
// jobs share an id (and with it their work files and cancel key).
class SyncIdMaker {
 public:
  std::string next(std::uint64_t unix_ms);

 private:
  std::mutex mutex_;
  std::optional<std::uint64_t> last_ms_;
  std::uint64_t repeats_ = 0;
};

// The id of a job starting now, from the one maker of the process.
std::string make_sync_id();

// A reference subtitle: 600 s. A video: the larger of 900 s and half its duration (whole
// seconds), or 1800 s when the duration is unknown or not above 0.
std::chrono::seconds sync_time_limit(bool is_video, std::optional<double> duration_seconds);

// "Synchronization timed out after {minutes} minutes. ..." for a limit in seconds.
std::string sync_timeout_message(std::chrono::seconds limit);

// {status, percentage, message, sync_id}.
Json sync_progress_json(std::string_view sync_id, std::string_view status, std::int32_t percentage,
                        std::string_view message);

// Where a job's "sync-progress" events go.
struct SyncEvents {
  Host* host = nullptr;
  std::string window = "main";
  std::string sync_id;

  void emit(std::string_view status, std::int32_t percentage, std::string_view message) const;
};

// ===== reading ffsubsync's log ===============================================

struct SyncStage {
  std::int32_t percentage = 0;
  std::string message;
  bool operator==(const SyncStage&) const = default;
};

// A progress bar (a line with both "%" and "|") mapped to 20..85 when it raises `current`,
// with the remaining time where the bar shows one; else a stage phrase of ffsubsync's log.
std::optional<SyncStage> ffsubsync_stage_message(std::string_view line, std::int32_t current, bool is_video);

// The message of an argument error ("ffsubsync: error: ...") or an exception line
// ("ValueError: ..."); none for other lines and for the "-B -S -I -c" complaint.
std::optional<std::string> ffsubsync_error_line(std::string_view line);

// The message of a line in the log's own layout ("[time] LEVEL   message   name.py:123",
// the time column blank when it repeats); other lines as they are.
std::string_view ffsubsync_log_message(std::string_view line);

// The number after "offset seconds:".
std::optional<double> parse_offset_seconds(std::string_view line);

// The answer after a non-zero exit: the error line, else the last three log lines, else the code.
std::string sync_failure_message(const std::optional<std::string>& error_line, const std::vector<std::string>& last_lines,
                                 std::int32_t exit_code);

// The refusal of an offset within half a second of the max offset (60 s when none).
std::optional<std::string> no_good_match_message(double offset, const SyncOptions& options, bool is_video);

// What the reader finds for the job, each behind its own lock; the job reads them once the
// reader has stopped.
class SyncLogSlots {
 public:
  static constexpr std::size_t kLastLines = 12;

  void offer_error_line(std::string text);  // the first one stays
  void set_offset(double seconds);          // the last one stays
  void add_line(std::string line);          // the last kLastLines stay

  std::optional<std::string> error_line() const;
  std::optional<double> offset() const;
  std::vector<std::string> last_lines() const;

 private:
  mutable std::mutex error_mutex_;
  std::optional<std::string> error_line_;
  mutable std::mutex offset_mutex_;
  std::optional<double> offset_;
  mutable std::mutex lines_mutex_;
  std::deque<std::string> last_lines_;
};

// How the reader reports a percentage with its message (a "syncing" event).
using SyncStageReport = std::function<void(std::int32_t percentage, const std::string& message)>;

// ffsubsync's error stream as bytes arrive, with the instants the caller reads from its clock:
// lines end at "\n" or "\r" (invalid UTF-8 replaced, trimmed, empty ones skipped); progress
// bars and stage lines become reports; idle periods of a video's audio extraction become
// heartbeats, one percent per 11 s up to 85.
class FfsubsyncLogReader {
 public:
  static constexpr std::int32_t kStartPercentage = 10;

  FfsubsyncLogReader(SyncLogSlots& slots, SyncStageReport report, bool is_video, Clock::time_point started);

  void feed(std::string_view bytes, Clock::time_point now);
  // The stream ended (or failed): a last line without a line end is taken as well.
  void end_of_stream(Clock::time_point now);
  // No data came for a while.
  void idle(Clock::time_point now);

  std::int32_t percentage() const { return percentage_; }

 private:
  void take_lines(Clock::time_point now);
  void take_line(std::string_view raw, Clock::time_point now);
  void report(std::int32_t percentage, const std::string& message, Clock::time_point now);

  SyncLogSlots& slots_;
  SyncStageReport report_;
  bool is_video_;
  std::string pending_;
  std::int32_t percentage_ = kStartPercentage;
  bool in_audio_phase_ = false;
  Clock::time_point last_report_;
};

// The reader on ffsubsync's error stream, on its own thread: reads of at most 4096 bytes,
// each waiting at most 100 ms; a wait that gets nothing is an idle period. Stopping (or
// dropping) it joins the thread, so no report follows stop() or finish_within().
class SyncOutputTask {
 public:
  // Takes ownership of `fd` (the stream's non-blocking read end).
  SyncOutputTask(int fd, SyncLogSlots& slots, SyncStageReport report, bool is_video);
  ~SyncOutputTask();
  SyncOutputTask(const SyncOutputTask&) = delete;
  SyncOutputTask& operator=(const SyncOutputTask&) = delete;

  // Lets the reader reach the end of the stream for up to `limit`, then stops it.
  void finish_within(std::chrono::milliseconds limit);
  void stop();

 private:
  void read_until_end(SyncLogSlots& slots, SyncStageReport report, bool is_video);

  int fd_;
  CancelNotifier stop_;
  std::mutex mutex_;
  std::condition_variable done_changed_;
  bool done_ = false;
  std::thread thread_;  // last: starts once the members above exist
};

}  // namespace quillora::sync_detail
