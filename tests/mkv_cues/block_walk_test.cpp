// Every block of a track whatever its Cues name: statistics that count the cued blocks keep
// the Cues, anything else walks the clusters, and the walk's own limits.
#include <gtest/gtest.h>

#include <atomic>
#include <optional>
#include <string>
#include <variant>
#include <vector>

#include "mkv_cues/block_walk.h"
#include "mkv_cues/index.h"
#include "testsupport/ebml_writer.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace ebml = testing::ebml;

// Blocks and cue points name the track by its number, the statistics tag by its uid. The two
// values differ so that mixing them up makes a case fail.
constexpr std::uint64_t kTrack = 3, kUid = 33;

ebml::TrackSpec subtitle_track() {
  ebml::TrackSpec track;
  track.number = kTrack;
  track.uid = kUid;
  return track;
}

// Two clusters, each with a video block between two subtitle blocks (one a BlockGroup).
std::vector<std::string> cluster_blocks() {
  // walk_file relies on this order: it takes index 1 as the video block and the others as subtitle
  // blocks.
  return {ebml::simple_block(kTrack, 0, "one"), ebml::simple_block(1, 0, std::string(300, 'v')),
          ebml::block_group(kTrack, 10, "two", 500)};
}

struct WalkFile {
  std::string bytes;
  std::vector<CuePosition> all;  // every subtitle block
};

// `cued`: how many subtitle blocks of each cluster the Cues name (from the first);
// `tagged`: the statistics count, none for no tags; `cut`: bytes taken off the end.
WalkFile walk_file(std::size_t cued, std::optional<std::uint64_t> tagged, bool unknown_cluster_size = false,
                   std::size_t cut = 0) {
  std::string timestamp = ebml::uint_element(id::kTimestamp, 0);
  std::vector<std::uint64_t> relative;  // of the subtitle blocks inside a cluster's data
  std::string data = timestamp;
  std::vector<std::string> blocks = cluster_blocks();
  for (std::size_t i = 0; i < blocks.size(); ++i) {
    // Taken before the block is appended, so it is the offset of the block's first byte, counted
    // from the start of the cluster's data.
    if (i != 1) relative.push_back(data.size());  // the second is the video's
    data += blocks[i];
  }
  // Both clusters are written from these same bytes, so one list of relative offsets holds for
  // both.
  std::string cluster = unknown_cluster_size ? ebml::element_with_size(id::kCluster, ebml::unknown_size(), data)
                                             : ebml::element(id::kCluster, data);
  // Each child is a function of the segment's offsets because the Cues come before the clusters
  // whose positions they name. The lambdas capture locals by reference, so they must run before
  // this function returns, as they do in lay_out_segment.
  std::vector<ebml::SegmentChild> children = {
      {"info", [](const ebml::SegmentOffsets&) { return ebml::info("mkvmerge v81.0"); }},
      {"tracks", [](const ebml::SegmentOffsets&) { return ebml::tracks({subtitle_track()}); }},
      {"cues", [&](const ebml::SegmentOffsets& offsets) {
         // One point for each cued block of each cluster: `cued` 1 gives 2 points, 2 gives 4. It
         // may not exceed 2, the number of entries in `relative`.
         std::string points;
         for (const char* name : {"c0", "c1"})
           for (std::size_t i = 0; i < cued; ++i) points += ebml::cue_point(0, kTrack, offsets.at(name), relative[i]);
         return ebml::element(id::kCues, points);
       }}};
  if (tagged)
    children.push_back({"tags", [&](const ebml::SegmentOffsets&) {
                          return ebml::element(id::kTags, ebml::number_of_frames_tag(kUid, *tagged));
                        }});
  children.push_back({"c0", [&](const ebml::SegmentOffsets&) { return cluster; }});
  children.push_back({"c1", [&](const ebml::SegmentOffsets&) { return cluster; }});
  ebml::SegmentData segment = ebml::lay_out_segment(children);
  WalkFile file;
  file.bytes = ebml::ebml_header() + ebml::segment(segment.bytes);
  // Cut only after the sizes are written, so the headers still claim the full length and the last
  // cluster runs past the end of the file.
  file.bytes.resize(file.bytes.size() - cut);
  // Listed in file order, c0 before c1, because the test compares the lists element by element.
  for (const char* name : {"c0", "c1"})
    for (std::uint64_t at : relative) file.all.push_back({segment.offsets.at(name), at});
  return file;
}

// The built file written and opened, with the index stage's answer for its subtitle track.
struct OpenedFile {
  // Declared first and therefore destroyed last: the handle is closed before the folder is
  // removed.
  testing::TempDir dir;
  std::optional<ReadHandle> handle;
  std::optional<MatroskaIndex> cued;
};
// Returns void and fills `opened` because the ASSERT macros can only be used in a function that
// returns nothing.
void open_built(const WalkFile& built, OpenedFile& opened) {
  testing::write_file(opened.dir / "in.mkv", built.bytes);
  auto file = ReadHandle::open(opened.dir / "in.mkv");
  ASSERT_TRUE(file.has_value());
  opened.handle.emplace(std::move(*file));
  auto cued = read_matroska_index(*opened.handle, 0, MkvextractOutputKind::SubRip);
  ASSERT_TRUE(std::holds_alternative<MatroskaIndex>(cued));
  opened.cued = std::get<MatroskaIndex>(std::move(cued));
}

struct WalkCase {
  const char* name;
  std::size_t cued;
  std::optional<std::uint64_t> tagged;
  bool unknown_cluster_size;
  std::size_t cut;
  enum { Every, CuedOnly, Decline, FileEnds } expected;
  // Whether bytes were walked; looked at only when an index comes back, so it has no effect for
  // Decline and FileEnds.
  bool walks;
};
void PrintTo(const WalkCase& c, std::ostream* os) { *os << c.name; }

class EveryBlock : public ::testing::TestWithParam<WalkCase> {};

TEST_P(EveryBlock, IsListedWhateverTheCuesName) {
  const WalkCase& c = GetParam();
  WalkFile built = walk_file(c.cued, c.tagged, c.unknown_cluster_size, c.cut);
  OpenedFile opened;
  // A failed ASSERT inside open_built leaves only that function. This wrapper ends the test as
  // well, before the empty optionals are dereferenced.
  ASSERT_NO_FATAL_FAILURE(open_built(built, opened));
  // Copied before the call, so CuedOnly is compared with the positions the Cues gave, whatever the
  // call does to the index.
  std::vector<CuePosition> cue_positions = opened.cued->cue_positions;
  auto outcome = ensure_every_block(*opened.handle, *opened.cued, nullptr);
  switch (c.expected) {
    case WalkCase::Every:
    case WalkCase::CuedOnly: {
      ASSERT_TRUE(std::holds_alternative<MatroskaIndex>(outcome));
      const MatroskaIndex& index = std::get<MatroskaIndex>(outcome);
      EXPECT_EQ(index.cue_positions, c.expected == WalkCase::Every ? built.all : cue_positions);
      EXPECT_EQ(index.walked_bytes > 0, c.walks);
      break;
    }
    case WalkCase::Decline: EXPECT_TRUE(std::holds_alternative<Declined>(outcome)); break;
    case WalkCase::FileEnds:
      ASSERT_TRUE(std::holds_alternative<ReadError>(outcome));
      EXPECT_EQ(std::get<ReadError>(outcome).text, "The file ends inside a cluster.");
      break;
  }
}

// Two clusters with two subtitle blocks each make 4. With 2 cued per cluster the Cues name 4,
// equal to the tag, and no walk is needed. With 1 they name 2, so the walk must find the rest.
// Without a tag there is nothing to compare with, so even complete Cues are walked.
INSTANTIATE_TEST_SUITE_P(
    Files, EveryBlock,
    ::testing::Values(WalkCase{"StatisticsEqualToTheCuesKeepThem", 2, 4, false, 0, WalkCase::CuedOnly, false},
                      WalkCase{"HalfCuedWithoutStatistics", 1, std::nullopt, false, 0, WalkCase::Every, true},
                      WalkCase{"HalfCuedWithStatistics", 1, 4, false, 0, WalkCase::Every, true},
                      WalkCase{"WholeCuesWithoutStatisticsAreWalkedToo", 2, std::nullopt, false, 0, WalkCase::Every,
                               true},
                      WalkCase{"ClusterOfUnknownSize", 1, std::nullopt, true, 0, WalkCase::Decline, false},
                      WalkCase{"FileEndsInsideTheLastCluster", 1, std::nullopt, false, 20, WalkCase::FileEnds, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(EveryBlock, ASetStopFlagEndsTheWalk) {
  OpenedFile opened;
  // Half the blocks are cued and there are no statistics, so this file needs a walk that the flag
  // can end.
  ASSERT_NO_FATAL_FAILURE(open_built(walk_file(1, std::nullopt), opened));
  std::atomic<bool> stop{true};
  auto outcome = ensure_every_block(*opened.handle, *opened.cued, &stop);
  // A stop comes back as a ReadError like a real read failure; only the text tells them apart.
  ASSERT_TRUE(std::holds_alternative<ReadError>(outcome));
  EXPECT_EQ(std::get<ReadError>(outcome).text, "stopped");
}

}  // namespace
}  // namespace quillora::mkv
