// The subtitle sync job: ffsubsync on work files in "temp", its log read while it runs, its
// exit raced against the job's cancel notifier and its time limit.
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <cmath>
#include <limits>

#include <fmt/format.h>

#include "core/host.h"
#include "core/job_registry.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "core/tool_locks.h"
#include "paths.h"
#include "subtitle_formats.h"
#include "subtitles/sync.h"
#include "subtitles/tool_exit.h"
#include "tool_lookup.h"
#include "types.h"
#include "utils.h"

namespace quillora {

namespace fs = std::filesystem;

namespace sync_detail {

namespace {

// A max offset of exactly 60 adds no flag, because ffsubsync uses that range by itself.
// no_good_match_message falls back to the same 60 when the request sets no offset, so the two
// values have to change together.
constexpr std::int32_t kDefaultMaxOffset = 60;
constexpr std::chrono::seconds kReferenceLimit{600};
constexpr std::chrono::seconds kShortVideoLimit{900};
constexpr std::chrono::seconds kUnknownDurationLimit{1800};

}  // namespace

// Only choices that depart from the defaults become arguments. With use_gss on and a max offset of
// 120 the result is "--gss", "--max-offset-seconds", "120"; an unset offset adds nothing.
std::vector<std::string> ffsubsync_option_args(const SyncOptions& options) {
  std::vector<std::string> args;
  if (options.no_fix_framerate) args.emplace_back("--no-fix-framerate");
  if (options.use_gss) args.emplace_back("--gss");
  if (options.use_auditok) args.emplace_back("--vad=auditok");
  if (options.max_offset_seconds && *options.max_offset_seconds != kDefaultMaxOffset) {
    args.emplace_back("--max-offset-seconds");
    args.push_back(std::to_string(*options.max_offset_seconds));
  }
  return args;
}

// Each flag and each value is an element of its own, and no shell quoting is applied here. The
// reference is positional and goes first. prepare_reference fills in the stream selector and the
// FFmpeg folder for a video only.
std::vector<std::string> ffsubsync_args(const FfsubsyncCall& call) {
  std::vector<std::string> args{call.reference, "-i", call.input, "-o", call.output};
  for (std::string& option : ffsubsync_option_args(call.options)) args.push_back(std::move(option));
  if (call.stream_selector) {
    args.emplace_back("--reference-stream");
    args.push_back(*call.stream_selector);
  }
  if (call.ffmpeg_folder) {
    args.emplace_back("--ffmpeg-path");
    args.push_back(*call.ffmpeg_folder);
  }
  return args;
}

// The plain form is used only when the clock has moved past the largest time seen; otherwise a
// counter that is not reset here keeps ids distinct. If the counter starts at 0, the times 1000,
// 1000 and 999 give "sync_1000", "sync_1000_1" and "sync_999_2". last_ms_ is not lowered when the
// clock is set back, so a plain id cannot come up twice.
std::string SyncIdMaker::next(std::uint64_t unix_ms) {
  std::lock_guard lock(mutex_);
  if (!last_ms_ || unix_ms > *last_ms_) {
    last_ms_ = unix_ms;
    return fmt::format("sync_{}", unix_ms);
  }
  return fmt::format("sync_{}_{}", unix_ms, ++repeats_);
}

// One maker serves the whole process, which is what keeps ids distinct between jobs running at the
// same time; the id names the work files and registers the job.
std::string make_sync_id() {
  static SyncIdMaker maker;
  return maker.next(unix_time_ms());
}

// A video gets half its duration but at least 900 s: 7200 s of video gives 3600 s, while 1000 s
// gives 500 s and is raised to 900 s. A reference subtitle needs no audio extraction and gets a
// fixed 600 s.
std::chrono::seconds sync_time_limit(bool is_video, std::optional<double> duration_seconds) {
  if (!is_video) return kReferenceLimit;
  // The negated comparison also catches NaN, which would slip past a plain "<= 0" test.
  if (!duration_seconds || !(*duration_seconds > 0)) return kUnknownDurationLimit;
  // Half the duration in whole seconds; a duration too large to count is as long as can be.
  double half = std::floor(*duration_seconds / 2);
  // The cap has to come before the cast, because converting a double that does not fit the integer
  // type is undefined behaviour. An infinite duration passes the test above and ends up here as
  // 2147483647 s.
  constexpr double kMaxSeconds = static_cast<double>(std::numeric_limits<std::int32_t>::max());
  auto seconds = std::chrono::seconds(static_cast<std::int64_t>(std::min(half, kMaxSeconds)));
  return std::max(kShortVideoLimit, seconds);
}

// Whole minutes, rounded down: 900 s reads as 15 minutes and 3599 s as 59.
std::string sync_timeout_message(std::chrono::seconds limit) {
  return fmt::format(
      "Synchronization timed out after {} minutes. For a long video, syncing against a subtitle that is already in "
      "sync is much faster.",
      limit.count() / 60);
}

Json sync_progress_json(std::string_view sync_id, std::string_view status, std::int32_t percentage,
                        std::string_view message) {
  Json payload = Json::object();
  payload["status"] = status;
  payload["percentage"] = percentage;
  payload["message"] = message;
  payload["sync_id"] = sync_id;
  return payload;
}

void SyncEvents::emit(std::string_view status, std::int32_t percentage, std::string_view message) const {
  if (host) host->emit_to_window(window, "sync-progress", sync_progress_json(sync_id, status, percentage, message));
}

}  // namespace sync_detail

using namespace sync_detail;

namespace {

constexpr std::string_view kLogTag = "ffsubsync";

// The file's bytes when they are UTF-8 text.
std::optional<std::string> read_utf8_file(const fs::path& path) {
  // Close-on-exec keeps this descriptor out of tool processes that other jobs may start while the
  // file is being read.
  int fd = ::open(path.c_str(), O_RDONLY | O_CLOEXEC);
  if (fd < 0) return std::nullopt;
  std::string bytes;
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd, buffer, sizeof buffer);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0) {
      ::close(fd);
      return std::nullopt;
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  ::close(fd);
  // The check waits for the whole file, since a read can end in the middle of a multi-byte
  // character.
  if (!is_valid_utf8(bytes)) return std::nullopt;
  return bytes;
}

std::string path_text(const fs::path& path) { return lossy_utf8(path.native()); }

// What the job has made ready before ffsubsync starts; the work files go when it is dropped.
struct PreparedSync {
  fs::path program;
  std::string sync_id;
  bool is_video = false;
  // The limit that really ends the process. SyncTimings can replace it, and the sentence shown on
  // a time-out still names stated_limit.
  std::chrono::milliseconds time_limit{0};
  std::chrono::seconds stated_limit{0};  // the limit the time-out sentence names
  TempFile input;
  TempFile output;
  TempFile reference_file;  // a reference subtitle only
  FfsubsyncCall call;
};

// The reference's part: its work file or the video's stream and FFmpeg, and the time limit.
Status prepare_reference(const AppFolders& folders, const SyncRequest& request, PreparedSync& job) {
  if (const auto* subtitle = std::get_if<SyncSubtitleReference>(&request.reference)) {
    auto reference = temp_path(folders, job.sync_id + "_reference.srt");
    if (!reference) return fail(reference.error());
    // The job takes the file over before anything is written, so a failed write is cleaned up when
    // the job is dropped.
    job.reference_file = std::move(*reference);
    if (auto written = write_file_atomically(job.reference_file.path(), subtitle->content); !written)
      return fail("Failed to write reference subtitle file: " + written.error());
    job.call.reference = path_text(job.reference_file.path());
    job.stated_limit = sync_time_limit(false, std::nullopt);
    return ok();
  }
  const auto& video = std::get<SyncVideoReference>(request.reference);
  job.is_video = true;
  job.call.reference = video.video_path;
  // Selects among the audio streams only: audio_stream 1 becomes "a:1".
  job.call.stream_selector = fmt::format("a:{}", video.audio_stream);
  // The program's own FFmpeg, else (on Linux) the system's.
  auto ffmpeg = find_tool_program(folders, "ffmpeg");
  // The lookup has two layers: the outer result is a failed search, and the inner value is empty
  // when the search worked but found no program.
  if (!ffmpeg) return fail(ffmpeg.error());
  if (!*ffmpeg) return fail("Syncing to a video needs FFmpeg. Download it from Settings → Dependencies first.");
  job.call.ffmpeg_folder = path_text((*ffmpeg)->path.parent_path());
  auto ffprobe = find_tool_program(folders, "ffprobe");
  if (!ffprobe) return fail(ffprobe.error());
  std::optional<double> duration;
  // The duration only sizes the time limit, so a missing ffprobe or a failed probe does not stop
  // the job; the duration stays unset and the limit becomes 1800 s.
  if (*ffprobe) {
    auto probed = probe_media_duration((*ffprobe)->path, video.video_path);
    if (probed) duration = *probed;
  }
  job.stated_limit = sync_time_limit(true, duration);
  return ok();
}

bool has_cues(std::string_view srt) {
  // Text that cannot be parsed counts as having no cues, the same as an empty list.
  auto cues = read_srt_text(srt);
  return cues && !cues->empty();
}

// ffsubsync given a subtitle without cues answers an empty result or a wrong one as a success,
// so such a subtitle never reaches it.
std::optional<std::string> cueless_subtitle_refusal(const SyncRequest& request) {
  if (!has_cues(request.subtitle_content)) return "The subtitle to sync has no cues, so there is nothing to line up.";
  const auto* subtitle = std::get_if<SyncSubtitleReference>(&request.reference);
  if (subtitle && !has_cues(subtitle->content)) return "The reference subtitle has no cues to sync against.";
  return std::nullopt;
}

// The program lookup and the cue check come before any work file is made, so those refusals leave
// nothing to clean up. Later failures return early and drop the job, which removes the files it
// already owns. The id must be set before prepare_reference runs, since that builds a file name
// from it.
Result<PreparedSync> prepare_sync(const AppFolders& folders, const SyncRequest& request, const SyncTimings& timings) {
  // The program's own ffsubsync, else (on Linux) the user's.
  auto program = find_tool_program(folders, "ffsubsync");
  if (!program) return fail(program.error());
  if (!*program) {
    if (request.ffsubsync_unavailable) return fail(fmt::format("ffsubsync is not installed. {}", *request.ffsubsync_unavailable));
    return fail("ffsubsync is not installed. Download it from Settings → Dependencies first.");
  }
  if (auto refused = cueless_subtitle_refusal(request)) return fail(*refused);

  PreparedSync job;
  job.program = (*program)->path;
  job.sync_id = make_sync_id();
  auto input = temp_path(folders, job.sync_id + "_input.srt");
  if (!input) return fail(input.error());
  job.input = std::move(*input);
  auto output = temp_path(folders, job.sync_id + "_output.srt");
  if (!output) return fail(output.error());
  job.output = std::move(*output);
  if (auto written = write_file_atomically(job.input.path(), request.subtitle_content); !written)
    return fail("Failed to write temp subtitle file: " + written.error());

  if (auto reference = prepare_reference(folders, request, job); !reference) return fail(reference.error());
  job.time_limit = timings.time_limit.value_or(job.stated_limit);
  job.call.input = path_text(job.input.path());
  job.call.output = path_text(job.output.path());
  job.call.options = request.options;
  return job;
}

ProcessSpec ffsubsync_spec(const PreparedSync& job, const JobHandle& handle) {
  ProcessSpec spec;
  spec.program = job.program;
  spec.args = ffsubsync_args(job.call);
  spec.env_set["COLUMNS"] = "400";  // keeps its progress bars on one line each
  spec.stdin_data = std::string();  // nothing to read
  spec.stderr_to_caller = true;     // read at its own pace by the log reader
  spec.stderr_tail_lines = 0;
  spec.cancel = handle.notifier();
  spec.timeout = job.time_limit;
  return spec;
}

// After ffsubsync exited: its code, the no-good-match check, then the file it wrote.
Outcome<std::string> finished_sync(const SyncEvents& events, const SyncLogSlots& slots, const PreparedSync& job,
                                   std::int32_t exit_code) {
  if (exit_code != 0) {
    // The full reason goes to the log and to the caller, while the window's progress event carries
    // only a short fixed sentence.
    std::string message = sync_failure_message(slots.error_line(), slots.last_lines(), exit_code);
    logf(kLogTag, "{} failed: {}", job.sync_id, message);
    events.emit("error", 0, "Synchronization failed");
    return fail(message);
  }
  // An exit code of 0 is not enough, as ffsubsync can succeed with a guess at the edge of its
  // search range. If the log named no offset, this check is skipped and the output file decides.
  if (auto offset = slots.offset()) {
    if (auto refused = no_good_match_message(*offset, job.call.options, job.is_video)) {
      events.emit("error", 0, "Synchronization failed");
      return fail(*refused);
    }
  }
  auto text = read_utf8_file(job.output.path());
  if (!text) return fail("ffsubsync finished but wrote no synchronized subtitle.");
  events.emit("completed", 100, "Synchronization complete!");
  return *text;
}

}  // namespace

// Tools are claimed first, then the work files are prepared, and only then is the job registered,
// because registration needs the id made during preparation. A second thread reads the log while
// this one blocks in wait(). The work files belong to the local job and last until this function
// returns, after the result text has been read.
Outcome<std::string> run_subtitle_sync(Host& host, const std::string& window, AppState& state,
                                       const SyncRequest& request, const SyncTimings& timings) {
  bool is_video = std::holds_alternative<SyncVideoReference>(request.reference);
  // Syncing to a video also claims ffmpeg, which ffsubsync runs to extract the audio.
  auto tools = state.tool_locks.claim_tools(is_video ? std::vector<std::string>{"ffsubsync", "ffmpeg"}
                                                     : std::vector<std::string>{"ffsubsync"});
  if (!tools) return fail(tools.error());
  auto prepared = prepare_sync(state.folders, request, timings);
  if (!prepared) return fail(prepared.error());
  PreparedSync& job = *prepared;

  JobHandle handle = register_job(state.sync_jobs, job.sync_id);
  SyncEvents events{&host, window, job.sync_id};
  events.emit("starting", 0, "Starting synchronization...");

  auto child = ChildProcess::start(ffsubsync_spec(job, handle));
  if (!child) return fail("Failed to start ffsubsync: " + child.error());
  // The reading thread uses both events and slots, so the reader is declared after them: locals
  // are destroyed in reverse order, and its destructor joins the thread while they still exist.
  // The progress callback runs on that thread, not on this one.
  SyncLogSlots slots;
  SyncOutputTask reader((*child)->take_stderr(), slots,
                        [&events](std::int32_t percentage, const std::string& message) {
                          events.emit("syncing", percentage, message);
                        },
                        job.is_video);

  ProcessResult run = (*child)->wait();
  switch (run.outcome) {
    case ProcessOutcome::Cancelled:
      reader.stop();
      logf(kLogTag, "{} cancelled", job.sync_id);
      return cancelled();
    case ProcessOutcome::TimedOut:
      // The thread is joined before the error event goes out, so no late "syncing" event can
      // follow it.
      reader.stop();
      events.emit("error", 0, "Synchronization timed out");
      return timed_out(sync_timeout_message(job.stated_limit));
    case ProcessOutcome::WaitFailed:
    case ProcessOutcome::FailedToStart:
      reader.stop();
      return fail("Failed to wait for ffsubsync: " + run.start_error);
    case ProcessOutcome::Exited:
    // A program ended by a signal is treated as a failed exit: signal 9 becomes code 137, which
    // finished_sync reports as an error.
    case ProcessOutcome::Signalled:
      break;
  }
  // The log has to be drained before the slots are read, or the offset and the last error lines
  // could be missed. The wait is bounded because a child of ffsubsync may still hold the stream
  // open after it exits.
  reader.finish_within(timings.drain);
  return finished_sync(events, slots, job, tool_exit_code(run));
}

}  // namespace quillora
