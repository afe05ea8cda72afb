// FFmpeg's raw error output turned into what it means for the user.
#include <fmt/format.h>

#include <array>

#include "core/text.h"
#include "subtitle_formats.h"
#include "subtitles.h"

namespace quillora {

namespace {

// FFmpeg's words for a file that stops before its own end or holds broken elements.
constexpr std::array<std::string_view, 6> kDamaged = {"ended prematurely", "truncat", "partial file",
                                                      "element at 0x", "invalid ebml", "end of file"};
// FFmpeg's words for a stream map that names no subtitle stream.
constexpr std::array<std::string_view, 2> kNotSubtitle = {"does not contain any stream", "matches no streams"};

bool mentions_any(std::string_view lower, const auto& phrases) {
  for (std::string_view phrase : phrases)
    if (lower.find(phrase) != std::string_view::npos) return true;
  return false;
}

// How many cues a written text file holds; none for other files.
std::optional<std::size_t> cue_count(const std::string& written) {
  std::string lower = to_lower_ascii(written);
  if (!lower.ends_with(".srt") && !lower.ends_with(".ass") && !lower.ends_with(".ssa")) return std::nullopt;
  ParseResult parsed = parse_subtitle_native(written);
  if (!parsed.success) return std::nullopt;
  return parsed.subtitles.size();
}

}  // namespace

std::optional<std::string> ffmpeg_failure_cause(std::string_view error_output, std::int32_t track_index) {
  const std::string lower = to_lower_ascii(error_output);
  if (mentions_any(lower, kNotSubtitle))
    return fmt::format("Track {} is not a subtitle track, so there is nothing to extract from it.", track_index);
  if (mentions_any(lower, kDamaged)) return std::string("The video file is damaged or cut short, so this track could not be read.");
  return std::nullopt;
}

bool ffmpeg_saw_early_end(std::string_view error_output) {
  const std::string lower = to_lower_ascii(error_output);
  return mentions_any(lower, std::array<std::string_view, 3>{"ended prematurely", "truncat", "partial file"});
}

std::string early_end_message(const std::string& written, bool is_image_based) {
  if (is_image_based)
    return "The video file ends early: the subtitles up to that point were extracted as images. Convert them to "
           "text on the Convert screen.";
  if (auto count = cue_count(written))
    return fmt::format("The video file ends early: {} {} up to that point {} extracted.", *count,
                       *count == 1 ? "subtitle" : "subtitles", *count == 1 ? "was" : "were");
  return "The video file ends early: the subtitles up to that point were extracted.";
}

}  // namespace quillora
