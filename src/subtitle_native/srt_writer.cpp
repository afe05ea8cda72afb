// SRT text from cue lists: numbered blocks joined by a blank line.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "subtitle_native.h"

namespace quillora {
namespace {

// Serves both block and entry lists: seconds_of returns a cue's start and end in seconds, and the
// text is read from the cue itself. An empty list gives an empty string.
template <class Cue, class Seconds>
std::string write_srt(const std::vector<Cue>& cues, Seconds seconds_of) {
  std::string out;
  out.reserve(cues.size() * 64);
  std::size_t number = 0;
  for (const Cue& cue : cues) {
    auto [start, end] = seconds_of(cue);
    // The separator goes before every cue but the first, so the output ends with the last cue's
    // text and no added line break.
    if (number > 0) out.append("\n\n");
    fmt::format_to(std::back_inserter(out), "{}\n{} --> {}\n", ++number,
                   srt_timestamp(seconds_to_srt_ms(start)), srt_timestamp(seconds_to_srt_ms(end)));
    out.append(cue.text);
  }
  return out;
}

}  // namespace

// NaN and times at or below zero become 0; 0.0625 s is 62.5 ms and gives 63.
std::int64_t seconds_to_srt_ms(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  double ms = std::round(seconds * 1000.0);  // halves away from zero
  // 2^63 is the first double past the largest 64-bit integer.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  // Converting a double beyond the 64-bit range is undefined, so huge values and infinity must
  // have returned by now.
  return static_cast<std::int64_t>(ms);
}

// 3,723,004 ms gives "01:02:03,004". Hours are padded to two digits but not capped: 360,000,000 ms
// gives "100:00:00,000".
std::string srt_timestamp(std::int64_t ms) {
  if (ms < 0) ms = 0;
  return fmt::format("{:02}:{:02}:{:02},{:03}", ms / 3'600'000, (ms % 3'600'000) / 60'000,
                     (ms % 60'000) / 1000, ms % 1000);
}

std::string blocks_to_srt(const std::vector<SubtitleBlock>& blocks) {
  return write_srt(blocks, [](const SubtitleBlock& b) { return std::pair{b.start_time, b.end_time}; });
}

std::string entries_to_srt(const std::vector<SrtEntry>& entries) {
  return write_srt(entries, [](const SrtEntry& e) { return std::pair{e.start, e.end}; });
}

// Each block carries its own number, counted from 1, and has no line break added after its text;
// cues_to_srt relies on that when it joins them.
std::vector<std::string> cues_to_srt_blocks(const std::vector<TimedCue>& cues) {
  std::vector<std::string> blocks;
  blocks.reserve(cues.size());
  for (const TimedCue& cue : cues) {
    // Through seconds and back, as every other SRT writer here rounds its times.
    std::string block = fmt::format("{}\n{} --> {}\n", blocks.size() + 1,
                                    srt_timestamp(seconds_to_srt_ms(static_cast<double>(cue.start_ms) / 1000.0)),
                                    srt_timestamp(seconds_to_srt_ms(static_cast<double>(cue.end_ms) / 1000.0)));
    block.append(cue.text);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::string cues_to_srt(const std::vector<TimedCue>& cues) {
  std::vector<std::string> blocks = cues_to_srt_blocks(cues);
  std::string out;
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    if (i > 0) out.append("\n\n");
    out.append(blocks[i]);
  }
  return out;
}

}  // namespace quillora
