#pragma once
// Builds SRT text for the clean-up tests.
#include <cstdint>
#include <string>
#include <vector>

#include "subtitle_processor/layout.h"

namespace quillora::cleanup::testing {

struct Block {
  std::int64_t start_ms;
  std::int64_t end_ms;
  std::string text;
};

// Numbered SRT blocks, each ended by an empty line (the engine's own output form).
inline std::string srt(const std::vector<Block>& blocks) {
  std::string out;
  int n = 0;
  for (const Block& b : blocks) {
    out += std::to_string(++n) + "\n" + format_srt_time(b.start_ms) + " --> " + format_srt_time(b.end_ms) + "\n" +
           b.text + "\n\n";
  }
  return out;
}

}  // namespace quillora::cleanup::testing
