// SubRip text and PGS ".sup" records.
#include "mkv_cues/writers.h"

namespace quillora::mkv {

std::string write_srt_from_cues(const std::vector<TimedCue>& cues) {
  std::vector<std::string> blocks = cues_to_srt_blocks(cues);
  std::string text;
  for (const std::string& block : blocks) {
    text += block;
    text += "\n\n";  // between blocks, and a blank line at the end of the file
  }
  return text;
}

Status write_pgs_segments(std::string& buffer, std::uint32_t pts, std::string_view data) {
  // A block is a run of segments: type byte, 16-bit big-endian length, that many bytes.
  std::size_t at = 0;
  while (at < data.size()) {
    if (data.size() - at < 3) return fail("A subtitle block ends inside a segment header.");
    std::size_t length = (static_cast<std::size_t>(static_cast<std::uint8_t>(data[at + 1])) << 8) |
                         static_cast<std::uint8_t>(data[at + 2]);
    if (data.size() - at - 3 < length) return fail("A subtitle block ends inside a segment.");
    buffer += "PG";
    for (int shift = 24; shift >= 0; shift -= 8) buffer.push_back(static_cast<char>((pts >> shift) & 0xFF));
    buffer.append(4, '\0');  // decoding time
    buffer.append(data.substr(at, 3 + length));
    at += 3 + length;
  }
  return ok();
}

}  // namespace quillora::mkv
