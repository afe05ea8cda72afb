/*
 * Turns the recogniser's output lines into segments timed in the whole audio, and into one
 * percentage over the chunk runs. A line that parses as a result first raises its chunk's
 * progress, then is stored with the chunk's offset added; other lines are kept as they are.
 * Readers of different chunks share one ChunkProgress through its atomic times and its gate, while
 * each report guards its own lists with a mutex.
 */
#include "sherpa/asr_output.h"

#include <charconv>
#include <cmath>
#include <limits>

#include "core/text.h"

namespace quillora {
namespace {

// A finite decimal number (an optional sign, digits, point, exponent) and nothing else.
std::optional<double> parse_time(std::string_view text) {
  auto value = parse_real(text, true);
  if (!value || !std::isfinite(*value)) return std::nullopt;
  return value;
}

std::uint32_t clamped_ms(double seconds) {
  // The negated comparison also sends NaN to 0, and the upper bound below keeps the cast in range.
  // The fraction is cut: 1.2345 s gives 1234 ms.
  if (!(seconds > 0)) return 0;
  double ms = seconds * 1000.0;
  if (ms >= static_cast<double>(std::numeric_limits<std::uint32_t>::max())) return std::numeric_limits<std::uint32_t>::max();
  return static_cast<std::uint32_t>(ms);
}

void raise_to(std::atomic<std::uint32_t>& value, std::uint32_t candidate) {
  std::uint32_t current = value.load();
  // A failed exchange reloads `current`, so the loop ends as soon as another thread has stored an
  // equal or larger value.
  while (current < candidate && !value.compare_exchange_weak(current, candidate)) {
  }
}

}  // namespace

std::optional<AsrSegment> parse_asr_line(std::string_view line) {
  std::string_view head;
  std::string_view text;
  // The first ": " splits the line, so "0.5 -- 2.0: a: b" keeps "a: b" as its text.
  if (auto colon = line.find(": "); colon != std::string_view::npos) {
    head = line.substr(0, colon);
    text = line.substr(colon + 2);
  } else {
    std::string_view stripped = trim_end(line);
    if (stripped.empty() || stripped.back() != ':') return std::nullopt;
    head = stripped.substr(0, stripped.size() - 1);
  }
  auto dashes = head.find("--");
  if (dashes == std::string_view::npos) return std::nullopt;
  auto start = parse_time(trim(head.substr(0, dashes)));
  auto end = parse_time(trim(head.substr(dashes + 2)));
  text = trim(text);
  if (!start || !end || text.empty() || *start > *end) return std::nullopt;
  return AsrSegment{std::string(text), *start, *end};
}

ChunkProgress::ChunkProgress(const std::vector<AudioChunk>& chunks, ChunkPercentReport on_percent)
    : done_ms(chunks.size()), report(std::move(on_percent)) {
  for (const auto& chunk : chunks) {
    durations.push_back(chunk.duration);
    total += chunk.duration;
  }
}

void update_chunk_progress(ChunkProgress& progress, std::size_t index, double seconds) {
  if (!(progress.total > 0) || index >= progress.done_ms.size()) return;
  raise_to(progress.done_ms[index], clamped_ms(std::min(seconds, progress.durations[index])));
  double done = 0;
  for (const auto& ms : progress.done_ms) done += ms.load() / 1000.0;
  std::int32_t percent = capped_percent(done, progress.total);
  progress.last_percent.raise(percent, [&](std::int32_t p) {
    if (progress.report) progress.report(p);
  });
}

AsrOutputReport::AsrOutputReport(std::shared_ptr<ChunkProgress> progress, std::size_t index, double offset)
    : progress_(std::move(progress)), index_(index), offset_(offset) {}

void AsrOutputReport::on_line(std::string_view raw) {
  std::string line = lossy_utf8(raw);
  while (!line.empty() && (line.back() == '\r' || line.back() == '\n')) line.pop_back();
  auto segment = parse_asr_line(line);
  if (!segment) {
    std::lock_guard lock(mutex_);
    other_lines_.push_back(std::move(line));
    return;
  }
  // Progress counts in chunk time, so the end goes in without the offset. With an offset of 60, a
  // segment from 1.5 to 3 raises the chunk to 3 s and is stored as 61.5 to 63.
  update_chunk_progress(*progress_, index_, segment->end);
  std::lock_guard lock(mutex_);
  segments_.push_back(AsrSegment{std::move(segment->text), segment->start + offset_, segment->end + offset_});
}

std::vector<AsrSegment> AsrOutputReport::segments() const {
  std::lock_guard lock(mutex_);
  return segments_;
}

std::vector<std::string> AsrOutputReport::other_lines() const {
  std::lock_guard lock(mutex_);
  return other_lines_;
}

}  // namespace quillora
