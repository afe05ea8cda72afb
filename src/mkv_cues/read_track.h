#pragma once
// The reader from end to end, with what tests and the benchmark may set: the thread count,
// the planning constants, a hook run before each read, and a report of the reads made.
#include <atomic>
#include <cstddef>
#include <cstdint>
#include <filesystem>
#include <functional>

#include "mkv_cues.h"
#include "mkv_cues/read_plan.h"

namespace quillora::mkv {

// What a read did, for tests and the benchmark.
struct ReaderReport {
  bool scanned = false;            // some ranges were read through
  std::size_t reads = 0;           // read items of the main pass
  std::uint64_t planned_bytes = 0;  // bytes those items cover
  std::size_t follow_up_reads = 0;  // blocks larger than their first read
  std::uint64_t walked_bytes = 0;   // read by the index stage's walk of the clusters
};

struct ReaderOptions {
  std::size_t max_threads = kMaxReaderThreads;
  PlanTuning tuning;
  bool consult_page_cache = true;  // plan ranges already in memory as cheap reads
  bool consult_read_limits = true;  // price reads by the process's block I/O limits, where tuning sets none
  std::function<void(std::size_t item)> before_item;
  ReaderReport* report = nullptr;
};

// The first bytes that may hold a block: text blocks are small, image blocks are not.
std::uint64_t first_block_bytes(MkvextractOutputKind kind);

CuesOutcome<std::size_t> read_track_via_cues(const std::filesystem::path& video_path, std::size_t stream_index,
                                             MkvextractOutputKind expected_kind,
                                             const std::filesystem::path& output_path,
                                             const std::atomic<bool>& stop_flag, const ReaderOptions& options);

}  // namespace quillora::mkv
