#pragma once
// Reading the sherpa-onnx recogniser's output: its result lines become recognised segments,
// and the segments' end times the progress of the chunk runs (ChunkProgress in sherpa.h).
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "sherpa.h"

namespace quillora {

// A result line "{start} -- {end}: {text}" as (text, start, end), times within the chunk.
// Empty text, unreadable times and a start after the end are not results.
std::optional<AsrSegment> parse_asr_line(std::string_view line);

// One output stream of one chunk run, as a line handler for the process layer: result
// lines become segments in the whole audio (times plus the chunk's offset) and report
// progress; every other line is kept for failure messages.
class AsrOutputReport {
 public:
  AsrOutputReport(std::shared_ptr<ChunkProgress> progress, std::size_t index, double offset);
  void on_line(std::string_view line);
  std::vector<AsrSegment> segments() const;
  std::vector<std::string> other_lines() const;

 private:
  std::shared_ptr<ChunkProgress> progress_;
  std::size_t index_;
  double offset_;
  mutable std::mutex mutex_;
  std::vector<AsrSegment> segments_;
  std::vector<std::string> other_lines_;
};

}  // namespace quillora
