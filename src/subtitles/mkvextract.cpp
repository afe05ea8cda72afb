// One track out of a Matroska file with mkvextract, its percentages as events, and the
// checks of what it wrote.
#include <fmt/format.h>

#include <charconv>
#include <limits>
#include <system_error>

#include "core/job_registry.h"
#include "core/log.h"
#include "core/text.h"
#include "subtitles.h"

namespace quillora {

namespace fs = std::filesystem;

namespace {

// Runs mkvextract for one track, forwards its percentages as progress events and checks the files
// it leaves behind. The request's output path first gets the extension that suits the codec; then
// the run is registered as a job, its output lines go through the progress handler, and the exit
// status and files are examined. The outcome has three forms: a path on success, an empty optional
// when the tool is absent or didn't produce the track, and an error for a cancelled run or a bad
// VobSub pair.
bool exists(const std::string& path) {
  std::error_code error;
  return fs::exists(fs::path(path), error);
}

void log_not_produced(std::string_view error) {
  logf("extract_subtitle", "mkvextract did not produce the track: {}", error);
}

}  // namespace

std::vector<std::string> mkvextract_args(std::string_view video, std::int32_t track_index, std::string_view output) {
  logf("mkvextract", "Extracting track {} from {} to {}", track_index, video, output);
  // Track and path travel as one argument: track 2 and "out.sup" become "2:out.sup".
  return {"tracks", std::string(video), fmt::format("{}:{}", track_index, output)};
}

// Walks back from the first '%' over the digits that touch it. "Progress: 45%" gives 45, while "45
// %" gives nothing because a space stands before the sign.
std::optional<std::int32_t> parse_percent_token(std::string_view line) {
  auto percent = line.find('%');
  if (percent == std::string_view::npos) return std::nullopt;
  std::size_t start = percent;
  while (start > 0 && is_ascii_digit(line[start - 1])) --start;
  std::string_view digits = line.substr(start, percent - start);
  if (digits.empty()) return std::nullopt;
  std::int32_t value = 0;
  auto [end, error] = std::from_chars(digits.data(), digits.data() + digits.size(), value);
  // A number too large for 32 bits ends here as no value instead of an exception.
  if (error != std::errc() || end != digits.data() + digits.size()) return std::nullopt;
  return value;
}

ToolLineHandler mkvextract_progress_handler(ExtractProgressContext context) {
  // The handler owns its context, so it doesn't depend on the caller's copy staying alive.
  return [context = std::move(context)](std::string_view line) {
    if (line.empty()) return;
    if (auto percent = parse_percent_token(line)) context.send(context.percentage(*percent));
  };
}

// Both output streams are logged before any check, so the log holds them for failed runs too.
Result<std::string> check_mkvextract_output(const ToolRunOutput& run, const std::string& output) {
  logf("mkvextract", "Exit status: Some({})", run.exit_code);
  if (!run.stdout_bytes.empty()) logf("mkvextract", "stdout: {}", lossy_utf8(run.stdout_bytes));
  if (!run.stderr_text.empty()) logf("mkvextract", "stderr: {}", run.stderr_text);
  if (run.exit_code != 0) return fail("mkvextract failed: " + run.stderr_text);
  // An exit code of 0 isn't taken as proof: the file itself must exist.
  if (!exists(output)) return fail("mkvextract succeeded but output file not found: " + output);
  return output;
}

// VobSub is a pair of files, so "out.sub" needs "out.idx" beside it. A .sub file whose size can't
// be read is treated like an empty one.
Status check_vobsub_pair(const std::string& sub_path) {
  std::string idx = path_with_extension(sub_path, "idx");
  if (!exists(idx))
    return fail(fmt::format(
        "mkvextract produced {} but the companion .idx file is missing. The VobSub output is incomplete.", sub_path));
  std::error_code error;
  auto size = fs::file_size(fs::path(sub_path), error);
  if (error || size == 0)
    return fail(
        "This subtitle track appears to be empty — mkvextract produced a 0-byte .sub file. The track may contain "
        "no subtitle data.");
  return ok();
}

Outcome<std::optional<std::string>> extract_with_mkvextract(const MkvextractRequest& request) {
  std::error_code error;
  // The error_code form keeps a failed lookup from throwing; it counts as not installed.
  if (!request.program || !fs::exists(*request.program, error)) {
    log_line("extract_subtitle", "mkvextract is not installed. Download MKVToolNix in Settings.");
    return std::optional<std::string>();
  }
  std::string_view extension = subtitle_file_extension(request.codec);
  while (extension.starts_with('.')) extension.remove_prefix(1);
  // The leading dots were removed above, so ".sup" is passed on as "sup".
  std::string output = path_with_extension(request.output, extension);
  std::vector<std::string> args = mkvextract_args(request.video, request.track_index, output);

  // Registered until the answer, so that cancel_extract reaches this run.
  JobHandle job = register_job(*request.jobs, extract_job_key(request.video, request.track_index));
  auto run = run_tool_process(*request.program, args, job, mkvextract_progress_handler(request.progress));
  if (!run) {
    // Cancellation is passed on as an error, so that it can't be mistaken for the empty result of
    // a tool that failed.
    if (run.error().cancelled()) return std::unexpected(std::move(run.error()));
    log_not_produced(run.error().sentence);
    return std::optional<std::string>();
  }
  auto written = check_mkvextract_output(*run, output);
  if (!written) {
    log_not_produced(written.error());
    return std::optional<std::string>();
  }
  if (is_vobsub_codec(request.codec)) {
    // Here the tool did write a file, so a broken pair is reported as an error with its own
    // sentence, not as an empty result.
    if (auto pair = check_vobsub_pair(*written); !pair) return fail(pair.error());
  }
  return std::optional<std::string>(*written);
}

}  // namespace quillora
