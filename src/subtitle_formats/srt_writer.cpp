// SRT text from cue lists: numbered blocks joined by a blank line.
#include <fmt/format.h>

#include <cmath>
#include <limits>
#include <utility>

#include "subtitle_formats.h"

namespace quillora {
namespace {

// "HH:MM:SS,mmm" appended; negative times are written as zero.
void append_srt_timestamp(std::string& out, std::int64_t ms) {
  if (ms < 0) ms = 0;
  fmt::format_to(std::back_inserter(out), "{:02}:{:02}:{:02},{:03}", ms / 3'600'000, (ms % 3'600'000) / 60'000,
                 (ms % 60'000) / 1000, ms % 1000);
}

std::pair<double, double> cue_seconds(const TimedCue& cue) {
  return {static_cast<double>(cue.start_ms) / 1000.0, static_cast<double>(cue.end_ms) / 1000.0};
}

// "N\nstart --> end\ntext", the times in seconds.
void append_srt_block(std::string& out, std::size_t number, double start, double end, std::string_view text) {
  fmt::format_to(std::back_inserter(out), "{}\n", number);
  append_srt_timestamp(out, seconds_to_srt_ms(start));
  out.append(" --> ");
  append_srt_timestamp(out, seconds_to_srt_ms(end));
  out.push_back('\n');
  out.append(text);
}

template <class Cue, class Seconds>
std::string write_srt(const std::vector<Cue>& cues, Seconds seconds_of) {
  std::string out;
  std::size_t size = 0;
  for (const Cue& cue : cues) size += cue.text.size() + 48;
  out.reserve(size);
  std::size_t number = 0;
  for (const Cue& cue : cues) {
    auto [start, end] = seconds_of(cue);
    if (number > 0) out.append("\n\n");
    append_srt_block(out, ++number, start, end, cue.text);
  }
  return out;
}

}  // namespace

std::int64_t seconds_to_srt_ms(double seconds) {
  if (std::isnan(seconds) || seconds <= 0) return 0;
  double ms = std::round(seconds * 1000.0);  // halves away from zero
  // 2^63 is the first double past the largest 64-bit integer.
  if (ms >= 9223372036854775808.0) return std::numeric_limits<std::int64_t>::max();
  return static_cast<std::int64_t>(ms);
}

std::string srt_timestamp(std::int64_t ms) {
  std::string out;
  append_srt_timestamp(out, ms);
  return out;
}

std::string blocks_to_srt(const std::vector<SubtitleBlock>& blocks) {
  return write_srt(blocks, [](const SubtitleBlock& b) { return std::pair{b.start_time, b.end_time}; });
}

std::string entries_to_srt(const std::vector<SrtEntry>& entries) {
  return write_srt(entries, [](const SrtEntry& e) { return std::pair{e.start, e.end}; });
}

std::vector<std::string> cues_to_srt_blocks(const std::vector<TimedCue>& cues) {
  std::vector<std::string> blocks;
  blocks.reserve(cues.size());
  for (const TimedCue& cue : cues) {
    // Through seconds and back, as every other SRT writer here rounds its times.
    auto [start, end] = cue_seconds(cue);
    std::string block;
    append_srt_block(block, blocks.size() + 1, start, end, cue.text);
    blocks.push_back(std::move(block));
  }
  return blocks;
}

std::string cues_to_srt(const std::vector<TimedCue>& cues) { return write_srt(cues, cue_seconds); }

}  // namespace quillora
