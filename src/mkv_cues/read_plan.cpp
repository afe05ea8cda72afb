#include "mkv_cues/read_plan.h"

#include <fcntl.h>
#include <sys/mman.h>
#include <unistd.h>

#include <algorithm>
#include <limits>

namespace quillora::mkv {
namespace {

// Clipped to the file, sorted, and merged where they overlap, touch or lie within `gap`.
std::vector<ByteRange> merge_ranges(std::vector<ByteRange> ranges, std::uint64_t file_size, std::uint64_t gap) {
  std::vector<ByteRange> clipped;
  clipped.reserve(ranges.size());
  for (const ByteRange& range : ranges) {
    if (range.length == 0 || range.offset >= file_size) continue;
    std::uint64_t end = std::min(offset_add(range.offset, range.length), file_size);
    clipped.push_back({range.offset, end - range.offset});
  }
  std::sort(clipped.begin(), clipped.end(), [](const ByteRange& a, const ByteRange& b) { return a.offset < b.offset; });
  std::vector<ByteRange> merged;
  for (const ByteRange& range : clipped) {
    if (!merged.empty() && range.offset <= offset_add(merged.back().end(), gap)) {
      merged.back().length = std::max(merged.back().end(), range.end()) - merged.back().offset;
    } else {
      merged.push_back(range);
    }
  }
  return merged;
}

// Widened to whole pages (never past the end of the file).
std::vector<ByteRange> widen_to_pages(const std::vector<ByteRange>& ranges, std::uint64_t page, std::uint64_t file_size) {
  std::vector<ByteRange> widened;
  widened.reserve(ranges.size());
  for (const ByteRange& range : ranges) {
    std::uint64_t start = range.offset / page * page;
    std::uint64_t end = std::min(offset_add(range.end(), page - 1) / page * page, file_size);
    widened.push_back({start, end - start});
  }
  return widened;
}

std::uint64_t span_of(const std::vector<ByteRange>& ranges) {
  return ranges.empty() ? 0 : ranges.back().end() - ranges.front().offset;
}

// Scattered: each window one read. Ranges to be fetched from the disk are widened to whole
// pages and merged when close; ranges in memory are read as they are.
ReadPlan scattered_plan(const std::vector<ByteRange>& exact, const std::vector<ByteRange>& cold,
                        std::uint64_t file_size, const PlanTuning& tuning) {
  std::vector<ByteRange> windows = merge_ranges(widen_to_pages(cold, tuning.page, file_size), file_size, tuning.merge_gap);
  windows.insert(windows.end(), exact.begin(), exact.end());
  ReadPlan plan;
  plan.windows = merge_ranges(std::move(windows), file_size, 0);
  for (std::size_t i = 0; i < plan.windows.size(); ++i) plan.items.push_back({i, i + 1});
  return plan;
}

// Runs of the ranges not in memory, split where a gap is `join_gap` or longer.
std::vector<ByteRange> scan_runs(const std::vector<ByteRange>& cold, std::uint64_t join_gap) {
  std::vector<ByteRange> runs;
  for (const ByteRange& range : cold) {
    if (!runs.empty() && range.offset - runs.back().end() < join_gap) {
      runs.back().length = range.end() - runs.back().offset;
    } else {
      runs.push_back(range);
    }
  }
  return runs;
}

// Runs: the exact ranges are the windows; those inside a run are read through in pieces of
// about scan_item_bytes, with readahead when the run is at least `readahead_run` long, the
// others (in memory, outside every run) one read each.
ReadPlan runs_plan(const std::vector<ByteRange>& exact, const std::vector<ByteRange>& runs, std::uint64_t readahead_run,
                   const PlanTuning& tuning) {
  ReadPlan plan;
  plan.windows = exact;
  std::size_t run = 0;
  for (std::size_t i = 0; i < exact.size(); ++i) {
    const ByteRange& window = exact[i];
    while (run < runs.size() && runs[run].end() <= window.offset) ++run;
    bool inside = run < runs.size() && runs[run].offset <= window.offset && window.end() <= runs[run].end();
    if (!inside) {
      plan.items.push_back({i, i + 1, false});
      continue;
    }
    if (!plan.items.empty()) {
      ReadItem& last = plan.items.back();
      const ByteRange& first = plan.windows[last.first_window];
      bool same_run = last.sequential && first.offset >= runs[run].offset;
      if (same_run && window.end() - first.offset <= tuning.scan_item_bytes) {
        last.end_window = i + 1;
        continue;
      }
    }
    bool readahead = runs[run].length >= readahead_run;
    plan.scan = plan.scan || readahead;
    plan.items.push_back({i, i + 1, true, readahead});
  }
  return plan;
}

void advise(const ReadHandle& file, bool readahead) {
  ::posix_fadvise(file.fd(), 0, 0, readahead ? POSIX_FADV_SEQUENTIAL : POSIX_FADV_RANDOM);
}

// The bytes that cost as much as one read under `limits`: a read waits for its turn among
// the reads per second and for its bytes among the bytes per second. Where only reads are
// limited, the disk model's seek stands for the bytes.
std::uint64_t bytes_per_read(const ReadLimits& limits, const PlanTuning& tuning) {
  if (limits.bytes_per_second == 0) return tuning.seek_bytes;
  return std::max<std::uint64_t>(limits.bytes_per_second / limits.reads_per_second, 1);
}

// A scan piece: read through in chunks, keeping the windows' bytes.
Status read_through(const ReadHandle& file, const ReadPlan& plan, const ReadItem& item, const ParallelReads& reads,
                    const PlanTuning& tuning, std::vector<std::string>& bytes) {
  ByteRange range = plan.item_range(item);
  for (std::size_t w = item.first_window; w < item.end_window; ++w)
    bytes[w].reserve(static_cast<std::size_t>(plan.windows[w].length));
  std::string chunk(static_cast<std::size_t>(std::min(tuning.chunk_bytes, range.length)), '\0');
  std::size_t window = item.first_window;
  for (std::uint64_t at = range.offset; at < range.end();) {
    if (reads.stop && reads.stop->load()) return fail("stopped");
    std::size_t want = static_cast<std::size_t>(std::min<std::uint64_t>(chunk.size(), range.end() - at));
    auto got = read_into(file, at, chunk.data(), want);
    if (!got) return fail(got.error());
    std::uint64_t chunk_end = at + *got;
    for (; window < item.end_window; ++window) {
      const ByteRange& need = plan.windows[window];
      if (need.offset >= chunk_end) break;
      std::uint64_t from = std::max(need.offset + bytes[window].size(), at);
      std::uint64_t to = std::min(need.end(), chunk_end);
      if (from < to) bytes[window].append(chunk.data() + (from - at), static_cast<std::size_t>(to - from));
      if (need.end() > chunk_end) break;  // continues in the next chunk
    }
    if (*got < want) break;  // the file ends here
    at = chunk_end;
  }
  return ok();
}

// Which ranges are in memory. Asking costs about a microsecond a range, so a sample of ranges
// spread over the file is asked first: when it is all in memory, or all out, so is every
// range taken to be (a wrong guess makes a read less suited, never wrong); when it is mixed,
// every range is asked.
std::vector<bool> ask_in_memory(const std::vector<NeededRange>& ranges, const InMemory& in_memory) {
  constexpr std::size_t kSample = 64;
  std::vector<bool> warm(ranges.size(), false);
  if (!in_memory || ranges.empty()) return warm;
  if (ranges.size() <= 2 * kSample) {
    for (std::size_t i = 0; i < ranges.size(); ++i) warm[i] = in_memory(ranges[i].range);
    return warm;
  }
  std::size_t in = 0;
  for (std::size_t k = 0; k < kSample; ++k) in += in_memory(ranges[k * ranges.size() / kSample].range) ? 1 : 0;
  if (in == 0 || in == kSample) {
    warm.assign(ranges.size(), in == kSample);
    return warm;
  }
  for (std::size_t i = 0; i < ranges.size(); ++i) warm[i] = in_memory(ranges[i].range);
  return warm;
}

}  // namespace

ByteRange ReadPlan::item_range(const ReadItem& item) const {
  std::uint64_t start = windows[item.first_window].offset;
  return {start, windows[item.end_window - 1].end() - start};
}

std::uint64_t ReadPlan::planned_bytes() const {
  std::uint64_t total = 0;
  for (const ReadItem& item : items) total += item_range(item).length;
  return total;
}

ReadPlan plan_reads(const std::vector<NeededRange>& needed, std::uint64_t file_size, const InMemory& in_memory,
                    const PlanTuning& tuning) {
  std::vector<NeededRange> ascending = needed;
  std::sort(ascending.begin(), ascending.end(),
            [](const NeededRange& a, const NeededRange& b) { return a.range.offset < b.range.offset; });
  std::vector<bool> warm = ask_in_memory(ascending, in_memory);
  std::vector<ByteRange> all, cold;
  std::uint64_t cold_blocks = 0;
  all.reserve(ascending.size());
  for (std::size_t i = 0; i < ascending.size(); ++i) {
    all.push_back(ascending[i].range);
    if (warm[i]) continue;
    cold.push_back(ascending[i].range);
    if (ascending[i].cued) ++cold_blocks;
  }
  std::vector<ByteRange> exact = merge_ranges(std::move(all), file_size, 0);
  cold = merge_ranges(std::move(cold), file_size, 0);

  bool scan = false;
  if (tuning.force_scan) {
    scan = *tuning.force_scan;
    cold = exact;
  } else if (tuning.limits.reads_per_second != 0) {
    // Under limits every read counts, a cluster's head as much as a block: two ranges are one
    // read when the gap between them costs less than a read of its own.
    return runs_plan(exact, scan_runs(cold, bytes_per_read(tuning.limits, tuning)), tuning.scan_item_bytes, tuning);
  } else if (!cold.empty()) {
    std::uint64_t seeks = cold_blocks > std::numeric_limits<std::uint64_t>::max() / tuning.seek_bytes
                              ? std::numeric_limits<std::uint64_t>::max()
                              : cold_blocks * tuning.seek_bytes;
    scan = span_of(cold) < seeks;
  }
  if (!scan) return scattered_plan(exact, cold, file_size, tuning);
  return runs_plan(exact, scan_runs(cold, tuning.seek_bytes), 0, tuning);
}

PageResidency::PageResidency(const ReadHandle& file, std::uint64_t file_size)
    : size_(file_size), page_(static_cast<std::uint64_t>(::sysconf(_SC_PAGESIZE))) {
  if (file_size == 0 || file_size > static_cast<std::uint64_t>(std::numeric_limits<std::size_t>::max())) return;
  void* map = ::mmap(nullptr, static_cast<std::size_t>(file_size), PROT_READ, MAP_SHARED, file.fd(), 0);
  if (map != MAP_FAILED) map_ = map;
}

PageResidency::~PageResidency() {
  if (map_) ::munmap(map_, static_cast<std::size_t>(size_));
}

bool PageResidency::load(std::uint64_t first_page, std::uint64_t end_page) {
  constexpr std::uint64_t kPagesAtOnce = 4;  // a neighbour within a few pages comes with one call
  std::uint64_t file_pages = (size_ + page_ - 1) / page_;
  end_page = std::min(std::max(end_page, first_page + kPagesAtOnce), file_pages);
  flags_.resize(static_cast<std::size_t>(end_page - first_page));
  cached_first_ = first_page;
  std::uint64_t length = std::min(end_page * page_, size_) - first_page * page_;
  if (::mincore(static_cast<char*>(map_) + first_page * page_, static_cast<std::size_t>(length), flags_.data()) != 0) {
    flags_.clear();
    return false;
  }
  return true;
}

bool PageResidency::in_memory(const ByteRange& range) {
  if (!map_ || range.offset >= size_ || range.length == 0) return false;
  std::uint64_t first = range.offset / page_;
  std::uint64_t end = (std::min(range.end(), size_) + page_ - 1) / page_;
  if (first < cached_first_ || end > cached_first_ + flags_.size())
    if (!load(first, end)) return false;
  auto begin = flags_.begin() + static_cast<std::ptrdiff_t>(first - cached_first_);
  return std::all_of(begin, begin + static_cast<std::ptrdiff_t>(end - first), [](unsigned char f) { return (f & 1) != 0; });
}

std::string_view FetchedBytes::at(std::uint64_t offset) const {
  auto after = std::upper_bound(windows_.begin(), windows_.end(), offset,
                                [](std::uint64_t at, const ByteRange& window) { return at < window.offset; });
  if (after == windows_.begin()) return {};
  std::size_t i = static_cast<std::size_t>(after - windows_.begin()) - 1;
  std::uint64_t into = offset - windows_[i].offset;
  if (into >= bytes_[i].size()) return {};
  return std::string_view(bytes_[i]).substr(static_cast<std::size_t>(into));
}

Result<FetchedBytes> fetch_plan(const ReadPlan& plan, const ParallelReads& reads, const PlanTuning& tuning) {
  std::vector<std::string> bytes(plan.windows.size());  // each window is written by the one item that holds it
  ParallelReads advised = reads;
  if (plan.scan) advised.max_threads = 1;  // one stream: readahead keeps its reads large
  advised.prepare = [&](const ReadHandle& file) {
    advise(file, false);
    if (reads.prepare) reads.prepare(file);
  };
  // The handle's readahead. Only a scan turns it on, and a scan has one thread, so no two
  // threads ever write it.
  bool readahead = false;
  auto done = run_parallel_items(advised, plan.items.size(), [&](const ReadHandle& file, std::size_t i) -> Status {
    const ReadItem& item = plan.items[i];
    if (item.readahead != readahead) {
      advise(file, item.readahead);
      readahead = item.readahead;
    }
    if (item.sequential) return read_through(file, plan, item, reads, tuning, bytes);
    ByteRange range = plan.item_range(item);  // one window
    auto read = read_at(file, range.offset, static_cast<std::size_t>(range.length));
    if (!read) return fail(read.error());
    bytes[item.first_window] = std::move(*read);
    return ok();
  });
  if (!done) return fail(done.error());
  return FetchedBytes(plan.windows, std::move(bytes));
}

}  // namespace quillora::mkv
