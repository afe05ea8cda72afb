// Read planning: scattered reads for sparse ranges, a scan for dense ones, what is already in
// memory, and the bytes fetched by either road.
#include <gtest/gtest.h>

#include <algorithm>
#include <optional>
#include <ostream>
#include <string>
#include <vector>

#include "mkv_cues/read_plan.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

using testing::TempDir;

constexpr std::uint64_t KiB = 1024, MiB = 1024 * 1024;
constexpr std::uint64_t kFileSize = 4096 * MiB;

NeededRange head(std::uint64_t offset) { return {{offset, 64}, false}; }
NeededRange cued(std::uint64_t offset, std::uint64_t length = 1031) { return {{offset, length}, true}; }

// A cluster head and a block 300 KiB into it, every `spacing` bytes from `first`.
std::vector<NeededRange> cues_every(std::uint64_t spacing, int count, std::uint64_t first = 10 * MiB) {
  std::vector<NeededRange> needed;
  for (int i = 0; i < count; ++i) {
    needed.push_back(head(first + i * spacing));
    needed.push_back(cued(first + i * spacing + 300 * KiB));
  }
  return needed;
}

const InMemory kNothingInMemory = [](const ByteRange&) { return false; };
const InMemory kAllInMemory = [](const ByteRange&) { return true; };

// Every needed byte lies in a window, every window in the item that reads it, items and
// windows ascending and disjoint.
void expect_well_formed(const ReadPlan& plan, const std::vector<NeededRange>& needed, std::uint64_t file_size) {
  for (std::size_t i = 1; i < plan.windows.size(); ++i) EXPECT_LT(plan.windows[i - 1].end(), plan.windows[i].offset + 1);
  std::size_t next = 0;
  for (const ReadItem& item : plan.items) {
    EXPECT_EQ(item.first_window, next);
    EXPECT_LT(item.first_window, item.end_window);
    next = item.end_window;
  }
  EXPECT_EQ(next, plan.windows.size());
  for (const NeededRange& need : needed) {
    if (need.range.offset >= file_size) continue;
    std::uint64_t end = std::min(need.range.end(), file_size);
    bool covered = std::any_of(plan.windows.begin(), plan.windows.end(), [&](const ByteRange& w) {
      return w.offset <= need.range.offset && end <= w.end();
    });
    EXPECT_TRUE(covered) << "range at " << need.range.offset;
  }
}

TEST(PlanReads, SparseCuesAreScatteredPageReads) {
  auto needed = cues_every(2 * MiB, 50);  // 2 MiB of file per cue
  ReadPlan plan = plan_reads(needed, kFileSize, kNothingInMemory, PlanTuning{});
  expect_well_formed(plan, needed, kFileSize);
  EXPECT_FALSE(plan.scan);
  ASSERT_EQ(plan.items.size(), 100u);  // a head and a block each, 300 KiB apart: not merged
  for (const ReadItem& item : plan.items) {
    EXPECT_FALSE(item.sequential);
    ByteRange range = plan.item_range(item);
    EXPECT_EQ(range.offset % 4096, 0u);
    EXPECT_EQ(range.end() % 4096, 0u);
  }
  EXPECT_EQ(plan.planned_bytes(), 100u * 4096);  // a page each
}

TEST(PlanReads, CloseRangesAreOneRead) {
  std::vector<NeededRange> needed = {head(MiB), cued(MiB + 40 * KiB), cued(MiB + 300 * KiB), head(900 * MiB)};
  ReadPlan plan = plan_reads(needed, kFileSize, kNothingInMemory, PlanTuning{});
  EXPECT_FALSE(plan.scan);
  ASSERT_EQ(plan.items.size(), 3u);
  EXPECT_EQ(plan.item_range(plan.items[0]), (ByteRange{MiB, 44 * KiB}));  // head and block 40 KiB apart
  expect_well_formed(plan, needed, kFileSize);
}

TEST(PlanReads, DenseCuesAreScannedInPieces) {
  auto needed = cues_every(200 * KiB, 400);  // 200 KiB of file per cue
  ReadPlan plan = plan_reads(needed, kFileSize, kNothingInMemory, PlanTuning{});
  expect_well_formed(plan, needed, kFileSize);
  ASSERT_TRUE(plan.scan);
  std::uint64_t span = needed.back().range.end() - needed.front().range.offset;
  EXPECT_GE(plan.items.size(), (span + 16 * MiB - 1) / (16 * MiB));
  for (const ReadItem& item : plan.items) {
    EXPECT_TRUE(item.sequential);
    EXPECT_LE(plan.item_range(item).length, 16 * MiB);
  }
  // Windows are the exact ranges: only the needed bytes are kept.
  std::uint64_t kept = 0;
  for (const ByteRange& window : plan.windows) kept += window.length;
  EXPECT_EQ(kept, 400u * (64 + 1031));
}

TEST(PlanReads, ScanSkipsHolesWorthASeek) {
  auto needed = cues_every(200 * KiB, 100);
  auto later = cues_every(200 * KiB, 100, 100 * MiB);  // 70 MiB further on
  needed.insert(needed.end(), later.begin(), later.end());
  ReadPlan plan = plan_reads(needed, kFileSize, kNothingInMemory, PlanTuning{});
  ASSERT_TRUE(plan.scan);
  expect_well_formed(plan, needed, kFileSize);
  for (const ReadItem& item : plan.items) {
    ByteRange range = plan.item_range(item);
    EXPECT_FALSE(range.offset < 50 * MiB && range.end() > 50 * MiB) << "an item reads through the hole";
  }
}

struct ThresholdCase {
  const char* name;
  std::uint64_t second;  // where the second of two cued 100-byte ranges starts
  bool scan;
};
void PrintTo(const ThresholdCase& c, std::ostream* os) { *os << c.name; }

class ScanThreshold : public ::testing::TestWithParam<ThresholdCase> {};

// Two cued ranges: their span against two seeks of 1 MiB.
TEST_P(ScanThreshold, OneMiBOfFilePerCue) {
  std::vector<NeededRange> needed = {cued(0, 100), cued(GetParam().second, 100)};
  EXPECT_EQ(plan_reads(needed, kFileSize, kNothingInMemory, PlanTuning{}).scan, GetParam().scan);
}

INSTANTIATE_TEST_SUITE_P(Spacing, ScanThreshold,
                         ::testing::Values(ThresholdCase{"Close", 100 * KiB, true},
                                           ThresholdCase{"SpanOneByteUnderTheSeeks", 2 * MiB - 101, true},
                                           ThresholdCase{"SpanEqualToTheSeeks", 2 * MiB - 100, false},
                                           ThresholdCase{"FarApart", 10 * MiB, false}));

TEST(PlanReads, RangesInMemoryDoNotMakeAScan) {
  auto needed = cues_every(200 * KiB, 400);
  ReadPlan plan = plan_reads(needed, kFileSize, kAllInMemory, PlanTuning{});
  EXPECT_FALSE(plan.scan);
  EXPECT_EQ(plan.items.size(), 800u);
}

TEST(PlanReads, InMemoryRangesOutsideTheScanAreReadOnTheirOwn) {
  auto needed = cues_every(200 * KiB, 100);                 // cold, dense
  auto cached = cues_every(200 * KiB, 100, 1000 * MiB);     // in memory
  needed.insert(needed.end(), cached.begin(), cached.end());
  ReadPlan plan = plan_reads(needed, kFileSize, [](const ByteRange& r) { return r.offset >= 1000 * MiB; }, PlanTuning{});
  ASSERT_TRUE(plan.scan);
  expect_well_formed(plan, needed, kFileSize);
  std::size_t single = 0;
  for (const ReadItem& item : plan.items) {
    ByteRange range = plan.item_range(item);
    if (range.offset >= 1000 * MiB) {
      EXPECT_FALSE(item.sequential);
      ++single;
    } else {
      EXPECT_TRUE(item.sequential);
    }
  }
  EXPECT_EQ(single, 200u);
}

// ---- Under read limits ---------------------------------------------------------------

// 150 MB/s and 150 reads/s: a read costs as much as 1,000,000 bytes.
PlanTuning limited(ReadLimits limits = {150'000'000, 150}) {
  PlanTuning tuning;
  tuning.limits = limits;
  return tuning;
}

TEST(PlanUnderLimits, SparseCuesAreOneReadEachWithoutReadahead) {
  auto needed = cues_every(2 * MiB, 50);  // each head 300 KiB before its block, the next 1.7 MiB on
  ReadPlan plan = plan_reads(needed, kFileSize, kNothingInMemory, limited());
  expect_well_formed(plan, needed, kFileSize);
  EXPECT_FALSE(plan.scan);
  ASSERT_EQ(plan.items.size(), 50u);  // not 100: a head and its block are one read
  for (const ReadItem& item : plan.items) {
    EXPECT_TRUE(item.sequential);
    EXPECT_FALSE(item.readahead);
    EXPECT_EQ(item.end_window - item.first_window, 2u);
  }
  EXPECT_EQ(plan.planned_bytes(), 50u * (300 * KiB + 1031));
  std::uint64_t kept = 0;
  for (const ByteRange& window : plan.windows) kept += window.length;
  EXPECT_EQ(kept, 50u * (64 + 1031));  // the bytes between are read, not kept
}

TEST(PlanUnderLimits, DenseCuesAreAScanWithReadahead) {
  auto needed = cues_every(200 * KiB, 400);
  ReadPlan plan = plan_reads(needed, kFileSize, kNothingInMemory, limited());
  expect_well_formed(plan, needed, kFileSize);
  ASSERT_TRUE(plan.scan);
  for (const ReadItem& item : plan.items) {
    EXPECT_TRUE(item.sequential);
    EXPECT_TRUE(item.readahead);
    EXPECT_LE(plan.item_range(item).length, 16 * MiB);
  }
}

TEST(PlanUnderLimits, RangesInMemoryAreReadAsTheyAre) {
  auto needed = cues_every(2 * MiB, 50);
  ReadPlan plan = plan_reads(needed, kFileSize, kAllInMemory, limited());
  EXPECT_FALSE(plan.scan);
  ASSERT_EQ(plan.items.size(), 100u);
  for (const ReadItem& item : plan.items) EXPECT_FALSE(item.sequential || item.readahead);
}

struct LimitCase {
  const char* name;
  ReadLimits limits;
  std::uint64_t gap;  // between two 100-byte ranges
  std::size_t reads;
};
void PrintTo(const LimitCase& c, std::ostream* os) { *os << c.name; }

class GapUnderLimits : public ::testing::TestWithParam<LimitCase> {};

// A gap is read through when it is shorter than the bytes one read costs.
TEST_P(GapUnderLimits, IsReadThroughWhenCheaperThanARead) {
  std::vector<NeededRange> needed = {head(MiB), cued(MiB + 100 + GetParam().gap, 100)};
  needed[0].range.length = 100;
  ReadPlan plan = plan_reads(needed, kFileSize, kNothingInMemory, limited(GetParam().limits));
  EXPECT_EQ(plan.items.size(), GetParam().reads);
  expect_well_formed(plan, needed, kFileSize);
}

INSTANTIATE_TEST_SUITE_P(
    Gaps, GapUnderLimits,
    ::testing::Values(LimitCase{"OneByteUnderARead", {150'000'000, 150}, 999'999, 1},
                      LimitCase{"AReadsWorth", {150'000'000, 150}, 1'000'000, 2},
                      LimitCase{"FewerReadsPerSecondJoinMore", {150'000'000, 50}, 2'900'000, 1},
                      LimitCase{"OnlyReadsLimitedTheSeekCounts", {0, 150}, MiB - 1, 1},
                      LimitCase{"OnlyReadsLimitedBeyondTheSeek", {0, 150}, MiB, 2},
                      LimitCase{"OnlyBytesLimitedKeepsTheDiskModel", {150'000'000, 0}, 3 * MiB / 2, 2}));

TEST(PlanReads, RangesAreClippedToTheFile) {
  std::vector<NeededRange> needed = {cued(100, 1031), cued(9000, 5000), cued(20000, 10)};
  ReadPlan plan = plan_reads(needed, 10000, kNothingInMemory, PlanTuning{});
  expect_well_formed(plan, needed, 10000);
  ASSERT_FALSE(plan.windows.empty());
  EXPECT_EQ(plan.windows.back().end(), 10000u);
  ReadPlan scanned = plan_reads(needed, 10000, kNothingInMemory, PlanTuning{.force_scan = true});
  EXPECT_EQ(scanned.windows, (std::vector<ByteRange>{{100, 1031}, {9000, 1000}}));
}

// ---- Fetching -----------------------------------------------------------------------

// The roads a fetch may take: scattered, a scan, and runs under read limits (a read costs
// 1,000 bytes there, so some gaps are read through and the runs longer than a scan piece are
// read with readahead).
struct Road {
  const char* name;
  std::optional<bool> force_scan;
  ReadLimits limits;
};

class FetchPlan : public ::testing::TestWithParam<Road> {
 protected:
  FetchPlan() {
    for (std::size_t i = 0; i < 300'000; ++i) content_ += static_cast<char>((i * 7 + i / 251) % 256);
    testing::write_file(dir_ / "file", content_);
    reads_.path = dir_ / "file";
    reads_.stop = &stop_;
    tuning_.force_scan = GetParam().force_scan;
    tuning_.limits = GetParam().limits;
    tuning_.chunk_bytes = 1000;  // windows cross chunk boundaries
    tuning_.scan_item_bytes = 20'000;
  }

  TempDir dir_;
  std::string content_;
  std::atomic<bool> stop_{false};
  ParallelReads reads_;
  PlanTuning tuning_;
};

TEST_P(FetchPlan, WindowsHoldTheFilesBytes) {
  std::vector<NeededRange> needed;
  for (std::uint64_t at = 5'017; at < 300'000; at += 2'345) needed.push_back(cued(at, 700 + at % 900));
  needed.push_back(cued(299'900, 1031));  // cut by the end of the file
  ReadPlan plan = plan_reads(needed, content_.size(), nullptr, tuning_);
  auto fetched = fetch_plan(plan, reads_, tuning_);
  ASSERT_TRUE(fetched.has_value()) << fetched.error();
  for (const NeededRange& need : needed) {
    std::uint64_t length = std::min<std::uint64_t>(need.range.length, content_.size() - need.range.offset);
    EXPECT_EQ(fetched->at(need.range.offset).substr(0, length), content_.substr(need.range.offset, length))
        << "at " << need.range.offset;
  }
  EXPECT_EQ(fetched->at(299'999), content_.substr(299'999));
  EXPECT_TRUE(fetched->at(300'000).empty());
  EXPECT_TRUE(fetched->at(5).empty());  // before every window
}

TEST_P(FetchPlan, StopEndsTheFetch) {
  std::vector<NeededRange> needed;
  for (std::uint64_t at = 0; at < 300'000; at += 20'000) needed.push_back(cued(at, 100));
  tuning_.merge_gap = 0;
  reads_.max_threads = 1;
  reads_.before_item = [&](std::size_t item) {
    if (item == 1) stop_ = true;
  };
  ReadPlan plan = plan_reads(needed, content_.size(), nullptr, tuning_);
  ASSERT_GT(plan.items.size(), 2u);
  auto fetched = fetch_plan(plan, reads_, tuning_);
  ASSERT_FALSE(fetched.has_value());
  EXPECT_EQ(fetched.error(), "stopped");
}

INSTANTIATE_TEST_SUITE_P(Roads, FetchPlan,
                         ::testing::Values(Road{"Scattered", false, {}}, Road{"Scan", true, {}},
                                           Road{"RunsUnderLimits", std::nullopt, {10'000, 10}}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PageResidencyTest, AFileJustWrittenIsInMemory) {
  TempDir dir;
  testing::write_file(dir / "f", std::string(64 * 1024, 'x'));
  auto file = ReadHandle::open(dir / "f");
  ASSERT_TRUE(file.has_value());
  PageResidency residency(*file, 64 * 1024);
  EXPECT_TRUE(residency.in_memory({100, 20'000}));
  EXPECT_FALSE(residency.in_memory({64 * 1024, 10}));  // past the end
}

}  // namespace
}  // namespace quillora::mkv
