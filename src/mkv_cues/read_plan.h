#pragma once
// Read planning: which bytes of the file to read, in which reads, so that the cued cluster
// heads and blocks cost as little disk time as they can.
//
// The needed ranges (a cluster's first bytes, the bytes where a block may start) are read in
// ascending order. Ranges already in the page cache are read where they are. For the others
// the plan weighs seeks against reading through. Where a block I/O group limits the reads of
// the file's disk (read_limits.h), those limits price every read: a gap between ranges is
// read through when that costs less than one more read, and each run of ranges is read in
// one pass. Otherwise the plan uses a disk model of ~150 MB/s and ~150 reads/s (a seek costs
// as much as reading 1 MiB), counting one seek per cued block:
// - scattered: ranges are widened to whole pages, ranges that lie close are merged into one
//   read, and readahead is turned off (POSIX_FADV_RANDOM), so each read brings only its
//   pages;
// - scan: when the ranges are so dense that the seeks would cost more than reading the span,
//   runs of ranges are read through in large sequential chunks with readahead on, keeping
//   only the needed bytes.
#include <cstdint>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "mkv_cues/ebml.h"
#include "mkv_cues/parallel.h"
#include "mkv_cues/read_limits.h"

namespace quillora::mkv {

struct ByteRange {
  std::uint64_t offset = 0;
  std::uint64_t length = 0;
  std::uint64_t end() const { return offset + length; }
  bool operator==(const ByteRange&) const = default;
};

// A range the reader needs; `cued` marks the range of a cued block (the seeks are counted
// by those), as against a cluster's head.
struct NeededRange {
  ByteRange range;
  bool cued = false;
};

struct PlanTuning {
  std::uint64_t page = 4096;
  std::uint64_t merge_gap = 64 * 1024;        // scattered reads closer than this become one
  std::uint64_t seek_bytes = 1024 * 1024;     // a seek costs as much as reading this many bytes
  std::uint64_t scan_item_bytes = 16ull << 20;  // a scan is handed to the threads in pieces this large
  std::uint64_t chunk_bytes = 1ull << 20;     // one read() of a scan (readahead makes the disk reads larger)
  // The limits on reads of the file; where reads per second are limited they price the plan
  // instead of the disk model above.
  ReadLimits limits{};
  std::optional<bool> force_scan;             // tests: take this road whatever the costs say
};

// One read: windows first … end − 1, from the first one's start to the last one's end.
struct ReadItem {
  std::size_t first_window = 0;
  std::size_t end_window = 0;
  bool sequential = false;  // read through in chunks, keeping only the windows' bytes
  bool readahead = false;   // with readahead on: a piece of a long run (a scan)
  bool operator==(const ReadItem&) const = default;
};

struct ReadPlan {
  std::vector<ByteRange> windows;  // ascending and disjoint: the bytes kept
  std::vector<ReadItem> items;     // ascending
  bool scan = false;               // some items read with readahead, so one stream reads them all

  ByteRange item_range(const ReadItem& item) const;
  std::uint64_t planned_bytes() const;
};

// Whether every page of a range is in memory now.
using InMemory = std::function<bool(const ByteRange&)>;

// The plan for `needed` (any order, may overlap; clipped to `file_size`). Under read limits,
// the ranges not in memory are read in runs: a gap joins two ranges when it is shorter than
// the bytes one read costs (bytes per second / reads per second), and only runs longer than
// a scan piece are read with readahead. Otherwise the ranges not in memory are read through
// when their span is smaller than one seek per cued block among them, and every range is
// read on its own when not. `in_memory` is asked in ascending order, about a sample of the
// ranges first and about every range only when the sample is mixed.
ReadPlan plan_reads(const std::vector<NeededRange>& needed, std::uint64_t file_size, const InMemory& in_memory,
                    const PlanTuning& tuning);

// The page cache's view of an open file (mincore on a mapping that is never touched). Where
// the system will not tell, every range counts as not in memory. Asked in ascending order,
// it asks the system about a range and the few pages just after it at once.
class PageResidency {
 public:
  PageResidency(const ReadHandle& file, std::uint64_t file_size);
  ~PageResidency();
  PageResidency(const PageResidency&) = delete;
  PageResidency& operator=(const PageResidency&) = delete;
  bool in_memory(const ByteRange& range);

 private:
  bool load(std::uint64_t first_page, std::uint64_t end_page);

  void* map_ = nullptr;
  std::uint64_t size_ = 0;
  std::uint64_t page_ = 4096;
  std::uint64_t cached_first_ = 0;  // pages [cached_first_, cached_first_ + flags_.size())
  std::vector<unsigned char> flags_;
};

// The bytes of a plan's windows once read; a window is shorter than planned only where the
// file ended.
class FetchedBytes {
 public:
  FetchedBytes() = default;
  FetchedBytes(std::vector<ByteRange> windows, std::vector<std::string> bytes)
      : windows_(std::move(windows)), bytes_(std::move(bytes)) {}
  // The bytes from `offset` to the end of the window that holds it; empty when none does.
  std::string_view at(std::uint64_t offset) const;

 private:
  std::vector<ByteRange> windows_;
  std::vector<std::string> bytes_;
};

// Reads the plan's items on the threads of `reads` (the stop flag is also checked between
// the chunks of a read through), readahead on only for the items that ask for it. Errors as
// run_parallel_items, and "stopped".
Result<FetchedBytes> fetch_plan(const ReadPlan& plan, const ParallelReads& reads, const PlanTuning& tuning);

}  // namespace quillora::mkv
