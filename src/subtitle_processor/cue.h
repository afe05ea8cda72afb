#pragma once
// The clean-up engine's working record and the SRT reader that makes it.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::cleanup {

struct CleanupCue {
  std::string text;  // lines separated by "\n"
  std::int64_t start_ms = 0;
  std::int64_t end_ms = 0;
  std::uint32_t index = 0;  // as read; the position from 1 before output

  bool operator==(const CleanupCue&) const = default;
};

// The first "HH:MM:SS,mmm" (or ".mmm") anywhere in the text, in milliseconds. The fields
// have no range limits.
std::optional<std::int64_t> parse_timestamp_ms(std::string_view text);

// Reads SRT blocks (index line, timing line, text lines) into cues, skipping what it
// cannot read. A cue's text is trimmed; blocks without text give no cue.
std::vector<CleanupCue> read_srt_cues(std::string_view text);

}  // namespace quillora::cleanup
