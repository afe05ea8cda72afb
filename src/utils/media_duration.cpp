/*
 * Runs ffprobe once on a media file and turns the single value it prints into seconds. How the
 * process ended is sorted out before the output is looked at, so the text of a cancelled,
 * timed-out or failed run is not parsed.
 */
#include "utils.h"

#include <charconv>
#include <chrono>
#include <cmath>
#include <string>

#include <fmt/format.h>

#include "core/process.h"
#include "core/text.h"

namespace quillora {

namespace {

// ffprobe reads only the container header; a run this long means it hangs (a stalled
// network share, a blocked pipe) and the job should not wait on it forever.
constexpr std::chrono::seconds kProbeTimeLimit{60};

}  // namespace

std::optional<double> parse_duration_text(std::string_view output) {
  std::string text = lossy_utf8(output);
  std::string_view number = trim(text);
  if (number.starts_with('+')) number.remove_prefix(1);
  auto value = parse_real(number);
  // Only finiteness is checked, so a negative number passes; a caller that divides by the length
  // must test its sign.
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

Outcome<double> probe_media_duration(const std::filesystem::path& ffprobe, const std::filesystem::path& media,
                                    CancelToken cancel) {
  ProcessSpec spec;
  spec.program = ffprobe;
  // These options make ffprobe print the bare value without section wrapper or key, the form that
  // parse_duration_text can read.
  spec.args = {"-v", "error", "-show_entries", "format=duration", "-of", "default=noprint_wrappers=1:nokey=1",
               media.string()};
  spec.stdin_data = std::string();
  spec.capture_stdout = true;
  spec.timeout = kProbeTimeLimit;
  spec.cancel = std::move(cancel);
  ProcessResult result = run_process(spec);

  switch (result.outcome) {
    case ProcessOutcome::FailedToStart:
    case ProcessOutcome::WaitFailed:
      return fail(fmt::format("Failed to run ffprobe: {}", result.start_error));
    case ProcessOutcome::TimedOut:
      return timed_out(
          fmt::format("Failed to run ffprobe: it did not finish within {} seconds", kProbeTimeLimit.count()));
    case ProcessOutcome::Cancelled:
      return cancelled();
    // An exit and a death by signal both go on to the succeeded() test below, which must come
    // before the output is parsed.
    case ProcessOutcome::Exited:
    case ProcessOutcome::Signalled:
      break;
  }
  if (!result.succeeded()) return fail("ffprobe failed to get duration");
  auto seconds = parse_duration_text(result.stdout_text);
  if (!seconds) return fail("Failed to parse duration");
  return *seconds;
}

}  // namespace quillora
