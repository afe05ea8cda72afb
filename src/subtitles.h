#pragma once
// Subtitle extraction building blocks: the runner every job uses for an outside tool, the
// codec of a subtitle stream and what it means for extraction, FFmpeg's argument lists and
// error phrases, the mkvextract run, and the "extract-progress" events with the size-based
// estimate, and the subtitle sync with ffsubsync. FFmpeg's "-progress" lines are read by
// parse_ffmpeg_out_time (utils.h).
#include <atomic>
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <variant>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "mkv_cues.h"

namespace quillora {

class Host;
class JobHandle;
class JobRegistry;
struct AppState;

// ===== tool runner ===========================================================
// Runs one outside program for a job: its standard output line by line to a handler, its
// whole standard error, its exit raced against the job's cancel notifier. The caller finds
// the program, builds the arguments, registers the job and words the exit code.

struct ToolRunOutput {
  // The exit status (0 is success). A program ended by a signal reports 128 + the signal's
  // number, as a shell does (docs/tool-runner.md).
  std::int32_t exit_code = 0;
  // Every byte written to standard output, in order, a last line without a line end included.
  std::string stdout_bytes;
  // The whole standard error as UTF-8 text, empty when it is not valid UTF-8. Beyond
  // kToolStderrBound its beginning and end are kept (ProcessSpec::stderr_capture_bytes).
  std::string stderr_text;
  // The same standard error as it was read, whatever its encoding, for callers that decode
  // it themselves (invalid bytes replaced).
  std::string stderr_bytes;
};

inline constexpr std::size_t kToolStderrBound = std::size_t{4} << 20;

// Gets each line of standard output that is valid UTF-8, trimmed, on the reading thread, in
// order ("\n" and "\r" each end a line, so "\r\n" gives the line and an empty one). Lines that
// are not valid UTF-8 are skipped; a last line without a line end is not passed.
using ToolLineHandler = std::function<void(std::string_view line)>;

// Failures: "Failed to run {program}: {system text}", "Failed to wait for {program}: {system
// text}"; a cancel of the job ends it as cancelled (its group killed), and the command at
// the edge answers its own sentence (kExtractionCancelled). Any exit code is a value.
// What a run may ask of the process layer beyond the defaults.
struct ToolRunOptions {
  // The program opens a file per input (a mix of many clips): its open-file soft limit is
  // raised to the hard limit.
  bool raise_open_file_limit = false;
};

Outcome<ToolRunOutput> run_tool_process(const std::filesystem::path& program, const std::vector<std::string>& args,
                                        const JobHandle& job, ToolLineHandler handler = {}, ToolRunOptions options = {});

// Milliseconds since 1970-01-01 00:00:00 UTC; 0 when the clock reads earlier.
std::uint64_t unix_time_ms();

// ===== codecs ================================================================
// The codec of a subtitle stream (lower-case text; no codec is not the empty text) and what
// extraction makes of it.

enum class SubtitleCodecKind {
  TextCopy,   // a text codec copied as it is
  TextToSrt,  // a text codec FFmpeg cannot copy into a file: converted to SubRip
  Image,      // a bitmap codec: the result is an image subtitle file
};

// What a track is written as (MkvextractOutputKind) is the Matroska reader's, in mkv_cues.h.

struct MkvextractOutputPlan {
  MkvextractOutputKind kind = MkvextractOutputKind::SubRip;
  std::string path;
  bool operator==(const MkvextractOutputPlan&) const = default;
};

// Each lower-cases the codec first.
bool is_pgs_codec(std::string_view codec);
bool is_vobsub_codec(std::string_view codec);
bool is_image_codec(std::string_view codec);
// Unknown codecs (the empty text included) are TextCopy, after the log line
// "[classify_subtitle_codec] Unknown codec '{codec}', assuming text copy".
SubtitleCodecKind classify_subtitle_codec(std::string_view codec);
// ".sup", ".srt", ".ass", ".vtt", else ".sub".
std::string_view subtitle_file_extension(std::string_view codec);
// The codec of a container codec id (S_TEXT/UTF8 is "subrip"), or none.
std::optional<std::string> normalize_codec_id(std::string_view codec_id);
// The plan for the built-in Matroska reader; the codec is compared as given (lower case).
std::optional<MkvextractOutputPlan> mkvextract_output_plan(std::string_view codec, std::string_view output_path);
// The path with the extension of its file name replaced (added when it has none); bytes that
// are not UTF-8 become U+FFFD.
std::string path_with_extension(std::string_view path, std::string_view extension);

// The codec ffprobe names for the stream at absolute index `track_index`, or none: ffprobe
// cannot run or fails, its answer is unreadable, or the stream is not a subtitle stream.
std::optional<std::string> ffprobe_codec_query(const std::filesystem::path& ffprobe,
                                               const std::filesystem::path& video, std::int32_t track_index);
// The codec in ffprobe's JSON answer ({"streams": [{codec_name, codec_type, codec_id}]}).
std::optional<std::string> codec_from_probe(std::string_view ffprobe_json);

// The format the subtitle reader finds in a sample file: "ass", "ssa", "subrip", "webvtt",
// "microdvd", or none when it reads nothing.
std::optional<std::string> detected_format_name(const std::filesystem::path& sample);

// ===== FFmpeg arguments ======================================================
// The argument lists of FFmpeg's subtitle runs, the choice of list for the first run and
// its one retry, and the phrases of FFmpeg's error output that steer them.

inline constexpr std::string_view kProbeSizeUnknownCodec = "500000";
inline constexpr std::string_view kProbeSizeImage = "10000000";
inline constexpr std::string_view kProbeSizeImageRetry = "15000000";

// "0:" and the absolute stream index.
std::string ffmpeg_stream_map(std::int32_t track_index);

std::vector<std::string> ffmpeg_subtitle_copy_args(std::string_view video, std::string_view stream_map,
                                                   std::string_view output, std::string_view probe_size,
                                                   bool error_tolerant);
// `codec_argument` is "copy" or "srt".
std::vector<std::string> ffmpeg_subtitle_convert_args(std::string_view video, std::string_view stream_map,
                                                      std::string_view output, std::string_view codec_argument);

// Where the first run writes and how: the requested output, or it with the extension "sup"
// (image codecs) or "ass" (ASS and SSA); codec argument "srt" for codecs converted to SubRip.
struct SubtitleOutputPlan {
  std::string output;
  std::string codec_argument;  // "copy" or "srt"
  bool operator==(const SubtitleOutputPlan&) const = default;
};
SubtitleOutputPlan plan_subtitle_output(const std::optional<std::string>& codec, std::string_view output_path);

// The first FFmpeg run for a plan: a tolerant image copy, a copy for an unknown codec, else
// the conversion list with the plan's codec argument.
std::vector<std::string> ffmpeg_first_run_args(std::string_view video, std::int32_t track_index,
                                               const std::optional<std::string>& codec,
                                               const SubtitleOutputPlan& plan);

// The one retry after a failed stream copy, chosen from FFmpeg's error output.
struct FfmpegRetry {
  std::string_view extension;   // of the requested output: "ass" or "sup"
  std::string_view notice;      // sent with percentage 10
  std::string_view probe_size;
  bool error_tolerant = false;
  bool image_based = false;
};
// The ASS hint ("codec: ass", "codec: ssa") wins over the image hints ("bitmap to bitmap",
// "hdmv_pgs_subtitle" ...); none without a hint. Case is ignored. The image retry's
// `image_based` also tells the final wording that the image hint was there.
std::optional<FfmpegRetry> ffmpeg_retry_for(std::string_view error_output);

// FFmpeg's muxing failures, matched case-sensitively.
bool is_ffmpeg_mux_error(std::string_view error_text);

// What FFmpeg's error output (its raw log) means for the user, when it names a cause the user
// can act on: the file is damaged or cut short, or track `track_index` is not a subtitle
// track. None for anything else. The raw log belongs in the log, not in the sentence.
std::optional<std::string> ffmpeg_failure_cause(std::string_view error_output, std::int32_t track_index);

// Whether FFmpeg's error output says the file ended before its own length (a download or
// copy cut short): what was extracted stops there.
bool ffmpeg_saw_early_end(std::string_view error_output);

// The completion text of an extraction that stopped where the file ends early: how many
// subtitles `written` holds (text outputs), and for an image output where to convert it.
std::string early_end_message(const std::string& written, bool is_image_based);

// ===== extraction progress ===================================================
// The "extract-progress" events to the window that started an extraction.

// The job key of an extraction: the video path, ":" and the track index in decimal.
std::string extract_job_key(std::string_view video_path, std::int32_t track_index);

// One event's payload; each shape carries only its own keys (absent, never null).
struct ExtractProgressPayload {
  std::string video;
  std::int32_t track = 0;
  std::string status;  // "extracting", "completed" or "error"
  std::optional<std::int32_t> percentage;
  std::optional<std::string> output;
  std::optional<bool> is_image_based;
  std::optional<std::string> message;
  std::optional<std::string> error;
};
Json extract_progress_json(const ExtractProgressPayload& payload);

// The window, video and track an extraction reports to.
struct ExtractProgressContext {
  Host* host = nullptr;
  std::string window = "main";
  std::string video;
  std::int32_t track = 0;

  // The shapes: start (the requested output), a percentage (the tool's or the estimate's),
  // the notice before a retry, completion, error.
  ExtractProgressPayload start(std::string requested_output, bool is_image_based) const;
  ExtractProgressPayload percentage(std::int32_t value) const;
  ExtractProgressPayload notice(std::string message) const;
  ExtractProgressPayload completion(std::string written, bool is_image_based, std::string message) const;
  ExtractProgressPayload error(std::string sentence) const;

  void send(const ExtractProgressPayload& payload) const;
};

inline constexpr std::string_view kExtractedImageMessage =
    "Extracted as an image-based subtitle. Convert it to text on the Convert screen.";
inline constexpr std::string_view kExtractedMessage = "Extracted successfully";

// Sends the completion event for the path written.
void emit_extract_progress(const ExtractProgressContext& context, const std::string& written, bool is_image_based,
                           std::string_view message);
// The completion text for the image flag, sent with emit_extract_progress.
void extraction_done_message(const ExtractProgressContext& context, const std::string& written, bool is_image_based);

// The estimate for a file of `bytes`: min(95, 10 + 18 × ln(bytes / 1024)), at least 10.
std::int32_t estimated_extract_percent(std::uintmax_t bytes);

// The estimates a watched file gives, one size reading at a time: a percentage only when
// the file exists, is not empty, and gives more than every estimate before.
class ExtractEstimateGate {
 public:
  std::optional<std::int32_t> next(std::optional<std::uintmax_t> size);

 private:
  std::int32_t last_ = 0;
};

// Watches the file an extraction writes, every `period`, and sends each new estimate.
// Stopping (or dropping) it joins its thread: no estimate is sent after stop() returns.
class ExtractProgressEstimator {
 public:
  ExtractProgressEstimator(ExtractProgressContext context, std::filesystem::path watched,
                           std::chrono::milliseconds period = std::chrono::milliseconds(500));
  ~ExtractProgressEstimator();
  ExtractProgressEstimator(const ExtractProgressEstimator&) = delete;
  ExtractProgressEstimator& operator=(const ExtractProgressEstimator&) = delete;

  void stop();

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// Starts the estimator for the file being written.
std::unique_ptr<ExtractProgressEstimator> estimate_extract_progress_task(const ExtractProgressContext& context,
                                                                         const std::filesystem::path& watched);

// ===== mkvextract ============================================================
// mkvextract for one track of a Matroska file: the only tool that writes a VobSub ".idx".

// "tracks", the video, and "{track}:{output}"; logs the extraction.
std::vector<std::string> mkvextract_args(std::string_view video, std::int32_t track_index, std::string_view output);
// The number of ASCII digits right before the first "%", or none (no "%", no digits, or
// past 2147483647).
std::optional<std::int32_t> parse_percent_token(std::string_view line);
// The line handler of a mkvextract run: each percentage line becomes an event.
ToolLineHandler mkvextract_progress_handler(ExtractProgressContext context);
// The output path when mkvextract ended with 0 and wrote it; else "mkvextract failed: {stderr}"
// or "mkvextract succeeded but output file not found: {path}". Logs the run's output.
Result<std::string> check_mkvextract_output(const ToolRunOutput& run, const std::string& output);
// A ".sub" needs its ".idx" beside it and must not be empty.
Status check_vobsub_pair(const std::string& sub_path);

struct MkvextractRequest {
  // The program as the caller resolved it; none when it has no path for it.
  std::optional<std::filesystem::path> program;
  JobRegistry* jobs = nullptr;  // the extraction jobs: the run is registered under the job key
  std::string video;
  std::int32_t track_index = 0;
  std::string codec;
  std::string output;  // the planned output; its extension becomes the codec's
  ExtractProgressContext progress;
};

// The path written; none when mkvextract is missing, cannot run, fails or writes nothing
// (each logged); a failure for a VobSub output without its ".idx" or with an empty ".sub";
// cancelled when the job is cancelled.
Outcome<std::optional<std::string>> extract_with_mkvextract(const MkvextractRequest& request);

// ===== extraction job ========================================================
// `extract_subtitle`: one subtitle stream out of a media file, by the built-in Matroska
// reader, mkvextract or FFmpeg, falling back from one to the next, with "extract-progress"
// events to the calling window. The job key (extract_job_key) is registered in
// AppState::extract_jobs only around each long run, so `cancel_extract` reaches a run and
// nothing between runs (docs/tool-runner.md).

struct ExtractRequest {
  std::string video_path;
  std::int32_t track_index = 0;
  std::string output_path;  // as asked for; the job may change its extension
};

// The Matroska reader the job runs on its blocking thread (read_track_via_cues unless a
// test puts another in its place).
using CuesTrackReader = std::function<CuesOutcome<std::size_t>(
    const std::filesystem::path& video, std::size_t stream_index, MkvextractOutputKind kind,
    const std::filesystem::path& output, const std::atomic<bool>& stop_flag)>;

struct ExtractHooks {
  CuesTrackReader cues_reader;
};

// The sentence for an image track other than PGS in a file that is not Matroska: FFmpeg can
// write only PGS as a subtitle file, so such a track is refused before FFmpeg runs.
inline constexpr std::string_view kImageTrackNeedsMkv =
    "This image-based subtitle (VobSub, DVB or XSUB) can only be extracted from MKV files. PGS subtitles can be "
    "extracted from any file.";

// The path written (its extension may differ from the one asked for: ".sup", ".ass", or
// ".sub" with its ".idx"), or the sentence for the user; cancelled when `cancel_extract`
// reached one of its runs. The tool claim on "ffmpeg" and "mkvextract" is held throughout.
Outcome<std::string> extract_subtitle_track(Host& host, const std::string& window, AppState& state,
                                            const ExtractRequest& request, const ExtractHooks& hooks = {});

// The sample files of one codec detection are this stem and ".{ext}": "detect_{ms}_{track}",
// with "_{n}" after it for the second and later detection started in the same millisecond.
std::string sample_file_stem(std::uint64_t unix_ms, std::int32_t track_index);

// ===== subtitle sync =========================================================
// Lines a subtitle up with a video's audio or with a subtitle already in sync, through
// ffsubsync on work files in the application-data "temp" folder, reporting "sync-progress"
// to the calling window. The job's id is announced in its first event; `cancel_sync` reaches
// it through AppState::sync_jobs (docs/subtitle-sync.md).

struct SyncOptions {
  bool no_fix_framerate = false;
  bool use_gss = false;
  bool use_auditok = false;
  // Also the edge of the no-good-match check (60 when none).
  std::optional<std::int32_t> max_offset_seconds;
};

struct SyncVideoReference {
  std::string video_path;
  std::uint32_t audio_stream = 0;  // counted among the audio streams from 0
};

struct SyncSubtitleReference {
  std::string content;  // SRT text already in sync
};

struct SyncRequest {
  std::variant<SyncVideoReference, SyncSubtitleReference> reference;
  std::string subtitle_content;  // SRT text to sync
  SyncOptions options;
  // Why this build cannot install ffsubsync here (the sentence its Dependencies card shows);
  // a missing ffsubsync is then refused with it rather than sent to Settings → Dependencies.
  std::optional<std::string> ffsubsync_unavailable;
};

// What tests shorten; the job's own rules apply where nothing is set.
struct SyncTimings {
  // In place of the limit the job works out (600 s, or from the video's duration); the
  // time-out sentence still names the limit the job worked out.
  std::optional<std::chrono::milliseconds> time_limit;
  // How long the log reader may go on reading after ffsubsync has exited.
  std::chrono::milliseconds drain = std::chrono::seconds(1);
};

// The synchronised SRT text as ffsubsync wrote it, or the failure sentence; cancelled when
// `cancel_sync` reached the job, timed out past its limit. Every outcome leaves no work file
// and no ffsubsync behind, and no event follows the answer.
Outcome<std::string> run_subtitle_sync(Host& host, const std::string& window, AppState& state,
                                       const SyncRequest& request, const SyncTimings& timings = {});

}  // namespace quillora
