// `scan_video_file`: the tool claim, finding ffprobe, the probe run and the progress events.
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <system_error>

#include <fmt/format.h>

#include "core/host.h"
#include "core/log.h"
#include "core/process.h"
#include "core/text.h"
#include "tool_lookup.h"
#include "types.h"
#include "video.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// Reads a media file's streams by running ffprobe and returns one JSON record, with the subtitle
// files lying beside it added. scan_video_file drives the work: it claims the tool, finds ffprobe
// through find_ffmpeg_tools, runs it under a time limit and turns the result into a record or a
// sentence for the user. The "scanning" event goes out once ffprobe is found and "completed" only
// on success, so a failure shows in the returned outcome alone.
constexpr std::string_view kFfprobeMissing =
    "FFprobe not found. Please install FFmpeg (Settings → Dependencies) or add it to your system PATH.";

// The error_code overload keeps a missing or unreadable path from throwing; it simply counts as no
// file.
bool is_file(const fs::path& path) {
  std::error_code error;
  return fs::is_regular_file(path, error);
}

// The folder of the running program's own file.
std::optional<fs::path> program_folder() {
  std::error_code error;
  fs::path self = fs::read_symlink("/proc/self/exe", error);
  if (error) return std::nullopt;
  return self.parent_path();
}

std::optional<fs::path> on_path(std::string_view name) { return find_on_path(name, process_search_path()); }

// The first hit wins: the installed dependency, then a copy shipped near the program, then the
// search path. An installed path with no file behind it falls through to the next place.
std::optional<fs::path> find_ffmpeg(const AppFolders& folders) {
  if (auto installed = dependency_binary_path(folders, "ffmpeg"); installed && is_file(*installed)) return *installed;
  if (auto own = program_folder()) {
    for (const fs::path& folder : {*own, *own / "bin", *own / "resources", *own / ".." / "Resources"}) {
      if (is_file(folder / "ffmpeg" / "ffmpeg")) return folder / "ffmpeg" / "ffmpeg";
    }
  }
  return on_path("ffmpeg");
}

void send_progress(Host& host, const std::string& file_path, const char* status) {
  host.emit("scan-progress", Json{{"file", file_path}, {"status", status}});
}

// Rounds up, so a limit below one second never reads as 0: 1500 ms gives "2 seconds", 400 ms gives
// "1 second".
std::string time_limit_sentence(std::chrono::milliseconds limit) {
  auto seconds = std::chrono::ceil<std::chrono::seconds>(limit).count();
  return fmt::format("Failed to scan video file: ffprobe gave no answer within {} second{}.", seconds,
                     seconds == 1 ? "" : "s");
}

}  // namespace

// Prefers the ffprobe in ffmpeg's own folder, which keeps the two from the same install. Without
// an ffmpeg the answer is none, even if an ffprobe is on the search path.
std::optional<fs::path> find_ffmpeg_tools(const AppFolders& folders) {
  auto ffmpeg = find_ffmpeg(folders);
  if (!ffmpeg) return std::nullopt;
  fs::path beside = ffmpeg->parent_path() / "ffprobe";
  if (is_file(beside)) return beside;
  return on_path("ffprobe");
}

// ffprobe's own reason for refusing the file (its last error line, without the path it starts
// with), or a sentence of ours when it gave none.
std::string scan_failure_reason(const ProcessResult& run, const std::string& file_path) {
  const std::string text = lossy_utf8(run.stderr_tail_text());
  // A view into text, which therefore has to outlive it; tail below is the first copy.
  std::string_view last = trim(text);
  if (auto line_break = last.rfind('\n'); line_break != std::string_view::npos) last = trim(last.substr(line_break + 1));
  std::string tail(last);
  // With file_path "/v/a.mkv", the line "/v/a.mkv: Invalid data" becomes "Invalid data".
  if (std::string prefix = file_path + ": "; tail.starts_with(prefix)) tail.erase(0, prefix.size());
  if (tail.empty()) return "this is not a video or audio file that can be read.";
  return tail;
}

Outcome<Json> scan_video_file(Host& host, AppState& state, const std::string& file_path,
                              std::chrono::milliseconds time_limit) {
  // Claimed before the lookup and kept in scope until the return, so the claim spans both finding
  // the program and running it.
  auto claim = state.tool_locks.claim_tools({"ffmpeg"});
  if (!claim) return fail(claim.error());
  auto ffprobe = find_ffmpeg_tools(state.folders);
  if (!ffprobe) return fail(std::string(kFfprobeMissing));
  send_progress(host, file_path, "scanning");

  ProcessSpec spec;
  spec.program = *ffprobe;
  spec.args = {"-v", "error", "-print_format", "json", "-show_format", "-show_streams", file_path};
  spec.capture_stdout = true;
  spec.stderr_tail_lines = 200;
  spec.timeout = time_limit;
  ProcessResult run = run_process(spec);
  if (run.outcome == ProcessOutcome::FailedToStart || run.outcome == ProcessOutcome::WaitFailed) {
    return fail(fmt::format("Failed to run ffprobe: {}", run.start_error));
  }
  // Tested ahead of the general failure check, so that a timeout gets its own kind of outcome and
  // names the limit.
  if (run.outcome == ProcessOutcome::TimedOut) return timed_out(time_limit_sentence(time_limit));
  if (!run.succeeded()) return fail(fmt::format("Failed to scan video file: {}", scan_failure_reason(run, file_path)));

  auto record = video_file_from_probe(file_path, run.stdout_text);
  if (!record) return fail(record.error());
  // The sidecar files follow the embedded tracks.
  for (Json& track : sidecar_subtitle_tracks(file_path)) (*record)["subtitle_tracks"].push_back(std::move(track));
  send_progress(host, file_path, "completed");
  // The record sits inside its result wrapper, so a plain return would copy the whole JSON tree.
  return std::move(*record);
}

}  // namespace quillora
