#pragma once
// Reading the sherpa-onnx recogniser's output: its result lines become recognised segments,
// and the segments' end times become the overall progress of several chunk runs that go on
// at the same time.
#include <atomic>
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "audio_chunks/chunks.h"
#include "core/host.h"
#include "transcription/cues.h"
#include "transcription/progress.h"

namespace quillora {

// A result line "{start} -- {end}: {text}" as (text, start, end), times within the chunk.
// Empty text, unreadable times and a start after the end are not results.
std::optional<AsrSegment> parse_asr_line(std::string_view line);

// The progress of all chunk runs of one transcription, shared by every output reader.
struct ChunkProgress {
  ChunkProgress(Host& host, std::string video, std::string message, const std::vector<AudioChunk>& chunks);

  Host& app;
  std::string video;
  std::string message;  // "Running {} transcription..." with the engine's display name
  std::vector<std::atomic<std::uint32_t>> done_ms;  // per chunk, only ever raised
  std::vector<double> durations;
  double total = 0;
  ProgressGate last_percent;
};

// Records that chunk `index` is recognised up to `seconds` (clamped to its duration) and
// sends "transcribing" with the whole percentage over all chunks when it grew (at most 99).
void update_chunk_progress(ChunkProgress& progress, std::size_t index, double seconds);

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
