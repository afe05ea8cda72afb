// A failed FFmpeg run in one sentence for the user.
#include <fmt/format.h>

#include "core/text.h"
#include "embed.h"

namespace quillora {

// Searches a lower-cased copy of the whole output, so case does not matter and the message need
// not be on the last line. embed_tracks also asks this after exit code 0, so a match alone fails
// the run.
bool ffmpeg_ran_out_of_memory(std::string_view error_output) {
  const std::string lower = to_lower_ascii(lossy_utf8(error_output));
  return lower.find("cannot allocate memory") != std::string::npos || lower.find("out of memory") != std::string::npos;
}

// Known causes are looked for in the whole text before the last non-blank line is quoted, because
// FFmpeg often ends with a general line after the real cause. `action` must read on from "could
// not".
std::string describe_ffmpeg_failure(std::string_view error_output, std::optional<std::int32_t> exit_code,
                                    std::string_view action) {
  const std::string text = lossy_utf8(error_output);
  std::string_view last_line;
  for (std::string_view line : split_trimmed(text, '\n')) {
    if (!line.empty()) last_line = line;
  }
  const std::string lower = to_lower_ascii(text);
  if (lower.find("no space left") != std::string::npos) {
    return "The disk is full. Free up space and try again (embedding writes a complete copy of the video first).";
  }
  if (lower.find("permission denied") != std::string::npos) {
    return "FFmpeg was not allowed to write where it needed to.";
  }
  if (ffmpeg_ran_out_of_memory(text)) {
    return "FFmpeg ran out of memory while writing the new file. Close other programs and try again; the original "
           "is unchanged.";
  }
  // With no output at all the exit code is the only clue left, as in "(exit code 1)", and without
  // that the sentence names no cause.
  if (!last_line.empty()) return fmt::format("FFmpeg could not {}: {}", action, last_line);
  if (exit_code) return fmt::format("FFmpeg could not {} (exit code {}).", action, *exit_code);
  return "FFmpeg stopped before it finished.";
}

}  // namespace quillora
