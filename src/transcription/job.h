#pragma once
// The planning of a sherpa-onnx run inside the transcription job (transcription.h).
#include <cstdint>
#include <optional>
#include <string>

#include "transcription.h"

namespace quillora {

// How many sherpa-onnx processes run on how many threads each.
struct ChunkPlan {
  std::uint32_t processes = 1;
  std::uint32_t threads = 1;
  bool operator==(const ChunkPlan&) const = default;
};

// Short files (under 3 minutes) run as one process of at most 8 threads; longer ones as up
// to 4 processes (one per 90 s, at most threads / 4), each with at most 8 threads.
ChunkPlan plan_chunks(double audio_seconds, std::uint64_t threads);

// The threads of each process when fewer chunks came back than were asked for.
std::uint32_t threads_per_chunk(std::uint64_t threads, std::size_t chunks);

}  // namespace quillora
