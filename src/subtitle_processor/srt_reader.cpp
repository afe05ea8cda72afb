// The engine's cues from SRT text, read by the back end's one SRT reader.
#include <algorithm>

#include "core/text.h"
#include "subtitle_formats.h"
#include "subtitle_processor/cue.h"

namespace quillora::cleanup {
namespace {

// The cue's lines without the blank ones (which would end the cue in the SRT text the
// engine writes), the whole trimmed.
std::string cue_text(std::string_view text) {
  std::string out;
  for (std::size_t begin = 0; begin <= text.size();) {
    std::size_t end = std::min(text.find('\n', begin), text.size());
    std::string_view line = text.substr(begin, end - begin);
    if (!trim(line).empty()) {
      if (!out.empty()) out.push_back('\n');
      out.append(line);
    }
    begin = end + 1;
  }
  return std::string(trim(out));
}

}  // namespace

std::vector<CleanupCue> read_srt_cues(std::string_view text) {
  auto read = read_srt_text(text);
  if (!read) return {};
  std::vector<CleanupCue> cues;
  cues.reserve(read->size());
  for (const TimedCue& cue : *read) {
    std::string cleaned = cue_text(cue.text);
    if (cleaned.empty()) continue;
    cues.push_back({std::move(cleaned), cue.start_ms, cue.end_ms, static_cast<std::uint32_t>(cues.size() + 1)});
  }
  return cues;
}

}  // namespace quillora::cleanup
