// yt-dlp's command lines, its run, and the wording of its failures.
#include "tool_lookup.h"
#include "youtube/ytdlp.h"

#include <fmt/format.h>

#include <array>

#include "core/process.h"
#include "core/text.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

// yt-dlp's standard error is kept whole up to this size (then its start and end).
constexpr std::size_t kStderrBound = 4 << 20;

struct KnownFailure {
  std::string_view phrase;  // lower case, found anywhere in the lower-cased error text
  std::string_view sentence;
};

constexpr std::string_view kAgeRestricted =
    "This video is age-restricted, so its captions cannot be fetched without signing in.";
constexpr std::string_view kUnreachable = "Could not reach YouTube. Check your internet connection and try again.";

// In this order: a failed page download that carries "HTTP Error 429" is a connection
// failure, not a rate limit.
constexpr std::array<KnownFailure, 11> kKnownFailures{{
    {"private video", "This video is private."},
    {"members-only", "This video is for channel members only."},
    {"video unavailable", "This video is unavailable. It may have been deleted or made private."},
    {"removed by the uploader", "This video was removed by its uploader."},
    {"age-restricted", kAgeRestricted},
    {"confirm your age", kAgeRestricted},
    {"sign in to confirm", "YouTube is asking this device to sign in before it will serve this video. Try again later."},
    {"is not a valid url", "That does not look like a YouTube link."},
    {"unable to download", kUnreachable},
    {"temporary failure in name resolution", kUnreachable},
    {"http error 429", "YouTube is rate-limiting this device. Wait a few minutes and try again."},
}};

constexpr std::string_view kErrorPrefix = "ERROR:";

// The message of the first "ERROR:" line, every leading "ERROR:" removed; none when there is
// no such line or it holds nothing else.
std::optional<std::string> first_error_message(std::string_view text) {
  while (!text.empty()) {
    std::size_t end = text.find('\n');
    std::string_view line = text.substr(0, end);
    text = end == std::string_view::npos ? std::string_view() : text.substr(end + 1);
    if (line.ends_with('\r')) line.remove_suffix(1);
    if (!trim_start(line).starts_with(kErrorPrefix)) continue;
    std::string_view message = trim(line);
    while (message.starts_with(kErrorPrefix)) message = trim(message.substr(kErrorPrefix.size()));
    if (message.empty()) return std::nullopt;
    return std::string(message);
  }
  return std::nullopt;
}

std::string folder_text(const fs::path& folder) { return lossy_utf8(folder.string()); }

// The program's own copy, else the one on PATH; with neither, the install path, whose start
// then fails with the system's "No such file or directory".
Result<fs::path> ytdlp_program(const AppFolders& folders) {
  auto installed = dependency_binary_path(folders, "ytdlp");
  if (!installed) return fail(installed.error());
  auto found = find_tool_program(folders, "ytdlp");
  if (found && *found) return (*found)->path;
  return *installed;
}

}  // namespace

std::vector<std::string> ytdlp_probe_args(const std::string& watch_url) {
  return {"-J", "--no-playlist", "--no-warnings", watch_url};
}

std::vector<std::string> ytdlp_audio_args(const fs::path& run_folder, const std::string& watch_url) {
  return {"-f",      "bestaudio/best",          "--no-playlist", "--no-warnings", "--match-filter",
          "!is_live & live_status != is_upcoming", "--paths", folder_text(run_folder), "-o", "%(id)s.%(ext)s",
          watch_url};
}

std::vector<std::string> ytdlp_transcript_args(const std::string& lang, bool automatic, const fs::path& run_folder,
                                               const std::string& watch_url) {
  return {"--skip-download", "--no-playlist", "--no-warnings", automatic ? "--write-auto-subs" : "--write-subs",
          "--sub-langs",     lang,            "--sub-format",  "json3/vtt",
          "--paths",         folder_text(run_folder), "-o",    "%(id)s",
          watch_url};
}

Result<std::string> run_ytdlp_task(const AppFolders& folders, const std::vector<std::string>& args) {
  auto program = ytdlp_program(folders);
  if (!program) return fail(program.error());
  ProcessSpec spec;
  spec.program = *program;
  spec.args = args;
  spec.capture_stdout = true;
  spec.stderr_capture_bytes = kStderrBound;
  ProcessResult run = run_process(spec);
  if (run.outcome == ProcessOutcome::FailedToStart) return fail(fmt::format("Failed to run yt-dlp: {}", run.start_error));
  if (run.outcome == ProcessOutcome::WaitFailed) return fail(fmt::format("yt-dlp task failed: {}", run.start_error));
  if (!run.succeeded()) return fail(describe_ytdlp_error(lossy_utf8(run.stderr_text)));
  return lossy_utf8(run.stdout_text);
}

std::string describe_ytdlp_error(std::string_view error_text) {
  std::string lowered = to_lower_ascii(error_text);
  for (const KnownFailure& known : kKnownFailures) {
    if (lowered.find(known.phrase) != std::string::npos) return std::string(known.sentence);
  }
  if (auto message = first_error_message(error_text)) return *message;
  return "yt-dlp could not fetch this video.";
}

}  // namespace quillora
