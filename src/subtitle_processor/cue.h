#pragma once
// The clean-up engine's working record and the SRT reader that makes it.
#include <cstdint>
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

// Reads SRT text into cues with the back end's SRT reader (cue numbers optional, times
// exact, malformed cues left out); text that holds no readable cue gives none. A cue's
// text loses its blank lines and is trimmed; cues without text are left out. Cues are
// indexed by position from 1.
std::vector<CleanupCue> read_srt_cues(std::string_view text);

}  // namespace quillora::cleanup
