// The reader from end to end on Matroska files built by the test: blocks in file order on
// many threads, both reading roads against reading one element at a time, the stop flag,
// and what each damaged file answers.
#include <gtest/gtest.h>

#include <zlib.h>

#include <algorithm>
#include <chrono>
#include <filesystem>
#include <functional>
#include <ostream>
#include <set>
#include <string>
#include <thread>
#include <variant>
#include <vector>

#include "mkv_cues/blocks.h"
#include "mkv_cues/index.h"
#include "mkv_cues/read_track.h"
#include "mkv_cues/track_output.h"
#include "testsupport/ebml_writer.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace ebml = testing::ebml;
namespace fs = std::filesystem;
using testing::TempDir;

// ContentEncodings holds a ContentEncoding, which holds a ContentCompression; the algorithm and
// its settings sit inside that. content_compression builds the nesting, so the callers give only
// the innermost elements.
constexpr std::uint32_t kContentEncodings = 0x6D80, kContentEncoding = 0x6240, kContentCompression = 0x5034,
                        kContentCompAlgo = 0x4254, kContentCompSettings = 0x4255;

// ---- Building files -----------------------------------------------------------------

struct Cluster {
  // Counted in ticks of the file's timestamp scale. At the default scale of 1,000,000 ns a tick is
  // one millisecond.
  std::uint64_t timestamp = 0;
  std::vector<std::string> children;  // elements after the Timestamp; the subtitle's blocks are cued
  // Indexes into children, for elements that is_block_of turns down: a block of another track, or
  // an element too broken to show a track number.
  std::vector<std::size_t> also_cued;  // children cued whatever they hold
};

struct FileSpec {
  ebml::TrackSpec track;
  // The reader declines a file whose writing application it does not accept, so this default has
  // to stay a name it accepts or nearly every test here fails.
  std::string writing_app = "mkvmerge v81.0 64-bit";
  std::uint64_t timestamp_scale = 1'000'000;
  std::vector<Cluster> clusters;
  // Cues beside those of the children: (cluster, relative position).
  std::vector<std::pair<std::size_t, std::uint64_t>> extra_cues;
};

// The tests that take the default write the number 4 into their blocks by hand, so changing it
// here means changing those blocks too.
ebml::TrackSpec text_track(std::uint64_t number = 4) {
  ebml::TrackSpec track;
  track.number = number;
  track.codec_id = "S_TEXT/UTF8";
  return track;
}

ebml::TrackSpec track_of(std::string codec_id, std::uint64_t number = 4) {
  ebml::TrackSpec track = text_track(number);
  track.codec_id = std::move(codec_id);
  return track;
}

// Decides from the bytes alone whether build gives a child a cue. Both block ids are one byte
// long, so comparing the first byte is enough to pass over a Void or any other element.
bool is_block_of(std::string_view element, std::uint64_t track) {
  if (element.empty()) return false;
  auto first = static_cast<std::uint8_t>(element[0]);
  if (first != id::kSimpleBlock && first != id::kBlockGroup) return false;
  ByteCursor cursor{element, 0};
  auto header = read_element_header(cursor);
  // A BlockGroup has two headers before the track number, its own and that of the Block inside.
  // This works only while the Block is the group's first child.
  if (first == id::kBlockGroup) {
    auto inner = read_element_header(cursor);  // the Block inside
    if (!header || !inner) return false;
  }
  auto number = read_ebml_vint(cursor);
  return number && number->value == track;
}

// Serialises the clusters first, noting where each cued child falls, then lays out the whole
// segment. The Cues stand before the clusters they point at, so the cluster offsets are known only
// during layout and each segment child is a function that receives them.
std::string build(const FileSpec& spec) {
  std::string points;
  std::vector<ebml::SegmentChild> clusters;
  std::vector<std::pair<std::string, std::uint64_t>> cues;  // cluster name, relative position
  for (std::size_t i = 0; i < spec.clusters.size(); ++i) {
    const Cluster& cluster = spec.clusters[i];
    std::string name = "cluster" + std::to_string(i);
    std::string data = ebml::uint_element(id::kTimestamp, cluster.timestamp);
    for (std::size_t j = 0; j < cluster.children.size(); ++j) {
      const std::string& child = cluster.children[j];
      bool cued = std::find(cluster.also_cued.begin(), cluster.also_cued.end(), j) != cluster.also_cued.end();
      // The size before the child is appended is its distance from the start of the cluster's
      // data. The Timestamp takes position 0, so no child ever has a relative position of 0.
      if (cued || is_block_of(child, spec.track.number)) cues.push_back({name, data.size()});
      data += child;
    }
    // The bytes move into the function because data ends with this pass of the loop, while the
    // function is called later, during layout.
    clusters.push_back({name, [bytes = ebml::element(id::kCluster, data)](const ebml::SegmentOffsets&) { return bytes; }});
  }
  // These come after the cues of the children, so the Cues can list positions out of file order or
  // name one position twice.
  for (const auto& [cluster, relative] : spec.extra_cues) cues.push_back({"cluster" + std::to_string(cluster), relative});
  // Statistics that count the cued positions, so that the reader follows these Cues as built.
  ebml::TrackSpec track = spec.track;
  // The statistics tag finds its track by uid, so a track without one gets a uid made from its
  // number: track 4 becomes 7004.
  if (track.uid == 0) track.uid = 7000 + track.number;
  // A position cued twice still stands for one block, so the frame count in the tag is taken from
  // the distinct positions.
  std::set<std::pair<std::string, std::uint64_t>> distinct(cues.begin(), cues.end());
  // These functions capture local variables by reference, so they must all have run before build
  // returns; lay_out_segment calls them in the last statement.
  std::vector<ebml::SegmentChild> children = {
      {"info", [&](const ebml::SegmentOffsets&) { return ebml::info(spec.writing_app, spec.timestamp_scale); }},
      {"tracks", [&](const ebml::SegmentOffsets&) { return ebml::tracks({track}); }},
      {"tags", [&](const ebml::SegmentOffsets&) {
         return ebml::element(id::kTags, ebml::number_of_frames_tag(track.uid, distinct.size()));
       }},
      {"cues", [&](const ebml::SegmentOffsets& offsets) {
         std::string all;
         for (const auto& [cluster, relative] : cues) all += ebml::cue_point(0, spec.track.number, offsets.at(cluster), relative);
         return ebml::element(id::kCues, all);
       }}};
  children.insert(children.end(), clusters.begin(), clusters.end());
  return ebml::ebml_header() + ebml::segment(ebml::lay_out_segment(children).bytes);
}

// compressBound gives the largest size the result can need. compress2 then overwrites size with
// the length really used, and the string is cut to that.
std::string zlib_compress(std::string_view data) {
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
            static_cast<uLong>(data.size()), 6);
  out.resize(size);
  return out;
}

// settings is the ready-made content of ContentCompression: the algorithm element, followed by a
// settings element where the algorithm needs one.
std::string content_compression(std::string settings) {
  return ebml::element(kContentEncodings,
                       ebml::element(kContentEncoding, ebml::element(kContentCompression, settings)));
}

// ---- Running the reader -------------------------------------------------------------

struct ReaderRun {
  CuesOutcome<std::size_t> outcome = Declined{};
  ReaderReport report;
};

// Takes options by value so that it can point the report at the run it returns, replacing any
// report the caller had set. The track is asked for by index, and a built file has a single track,
// so that is 0 even when its number is 4.
ReaderRun read_file(const fs::path& in, const fs::path& out, MkvextractOutputKind kind, ReaderOptions options = {},
              const std::atomic<bool>* stop = nullptr) {
  std::atomic<bool> never{false};
  ReaderRun run;
  options.report = &run.report;
  run.outcome = read_track_via_cues(in, 0, kind, out, stop ? *stop : never, options);
  return run;
}

// Turns the three possible outcomes into one string, so that a single comparison checks the kind
// of answer and its content. The count has no singular: one block reads "1 blocks".
std::string describe(const CuesOutcome<std::size_t>& outcome) {
  if (const auto* count = std::get_if<std::size_t>(&outcome)) return std::to_string(*count) + " blocks";
  if (const auto* error = std::get_if<ReadError>(&outcome)) return "error \"" + error->text + "\"";
  return "decline";
}

// The file read one element at a time, as the index names them, through the same writer.
Result<TrackFiles> read_element_by_element(const fs::path& in, MkvextractOutputKind kind) {
  auto file = ReadHandle::open(in);
  if (!file) return fail(file.error());
  // A declined file and a failed one both end here as "no index", so this reference serves only
  // files whose index can be read.
  auto indexed = read_matroska_index(*file, 0, kind);
  if (!std::holds_alternative<MatroskaIndex>(indexed)) return fail("no index");
  const MatroskaIndex& index = std::get<MatroskaIndex>(indexed);
  std::vector<CuedBlock> blocks;
  for (const CuePosition& position : index.cue_positions) {
    // Each position is resolved in two steps: the segment's data offset plus the cluster position
    // finds the cluster, and the cluster's own data offset plus the relative position finds the
    // block. The head is read again for every block, which is slow but shares nothing between
    // blocks.
    auto head = read_cluster_head(*file, index.segment_data_offset + position.cluster_position);
    if (!head) return fail(head.error());
    auto raw = read_block_at(*file, head->data_offset + position.relative_position, index.track.number);
    if (!raw) return fail(raw.error());
    auto data = inflate_block(index.track.compression, raw->data);
    if (!data) return fail(data.error());
    blocks.push_back({raw->duration, *data, block_time(head->timestamp, raw->relative_time)});
  }
  // Because both sides of the comparison use this writer, an error in the output format would not
  // show there. The literal outputs in the Files cases pin the format instead.
  return render_track(index, blocks);
}

// Tuning that makes every needed range a read of its own, so that many reads run at once.
ReaderOptions one_read_per_range(bool scan) {
  ReaderOptions options;
  options.tuning.page = 1;
  options.tuning.merge_gap = 0;
  options.tuning.scan_item_bytes = 1;
  options.tuning.force_scan = scan;
  return options;
}

// 500 text blocks in 40 clusters, each block 1,100 bytes of text and 2 s long, with
// uncued video blocks between them.
FileSpec five_hundred_cues() {
  FileSpec spec;
  spec.track = text_track(4);
  for (int c = 0, n = 0; c < 40; ++c) {
    // Clusters start 10,000 ms apart, and the last block of the longest one starts at 12 × 700 + 5
    // = 8,405 ms. Start times therefore rise through the whole file, and file order is also time
    // order.
    Cluster cluster{static_cast<std::uint64_t>(c) * 10'000, {}};
    int in_cluster = c < 20 ? 12 : 13;  // 20 × 12 + 20 × 13 = 500
    for (int b = 0; b < in_cluster; ++b, ++n) {
      cluster.children.push_back(ebml::simple_block(1, static_cast<std::int16_t>(b * 700), std::string(300, 'v')));
      // The number and the changing letter make each text different, so two blocks that changed
      // places would show in the output.
      std::string text = "Cue " + std::to_string(n) + " " + std::string(1'100, static_cast<char>('a' + n % 26));
      cluster.children.push_back(ebml::block_group(4, static_cast<std::int16_t>(b * 700 + 5), text, 2'000));
    }
    spec.clusters.push_back(std::move(cluster));
  }
  return spec;
}

// Repeats the loops and time formula of five_hundred_cues without going through a Matroska file;
// the two must change together. Block 2 of cluster 1 is number 14: it starts at 10,000 + 1,400 + 5
// = 11,405 ms, ends at 13,405 and is filled with the letter "o".
std::string five_hundred_cues_srt() {
  std::vector<TimedCue> cues;
  for (int c = 0, n = 0; c < 40; ++c)
    for (int b = 0; b < (c < 20 ? 12 : 13); ++b, ++n) {
      std::int64_t start = c * 10'000 + b * 700 + 5;
      cues.push_back({start, start + 2'000, "Cue " + std::to_string(n) + " " + std::string(1'100, static_cast<char>('a' + n % 26))});
    }
  return write_srt_from_cues(cues);
}

class ManyThreads : public ::testing::TestWithParam<bool> {};

TEST_P(ManyThreads, FiveHundredCuesComeOutInFileOrderHoweverThreadsAreDelayed) {
  TempDir dir;
  testing::write_file(dir / "in.mkv", build(five_hundred_cues()));
  ReaderOptions options = one_read_per_range(GetParam());
  // Early reads are slow and later ones quick, so the threads finish out of order.
  options.before_item = [](std::size_t item) {
    // The delay falls in steps over each run of nine items and then jumps back up: item 2 waits 8
    // × 150 = 1,200 µs, item 3 waits 1,050, and item 10 does not wait at all.
    std::this_thread::sleep_for(std::chrono::microseconds((541 - item % 541) % 9 * 150));
  };
  ReaderRun run = read_file(dir / "in.mkv", dir / "out.srt", MkvextractOutputKind::SubRip, options);
  ASSERT_EQ(describe(run.outcome), "500 blocks");
  EXPECT_EQ(run.report.reads, 540u);  // 40 heads and 500 blocks
  EXPECT_EQ(run.report.scanned, GetParam());
  EXPECT_EQ(testing::read_file(dir / "out.srt"), five_hundred_cues_srt());
}

INSTANTIATE_TEST_SUITE_P(Roads, ManyThreads, ::testing::Values(false, true),
                         [](const auto& info) { return info.param ? "Scan" : "Scattered"; });

TEST(StopFlag, SetWhileBlocksAreReadAnswersStoppedAndWritesNothing) {
  TempDir dir;
  testing::write_file(dir / "in.mkv", build(five_hundred_cues()));
  std::atomic<bool> stop{false};
  // Separate reads matter here. If ranges were merged into fewer than 301 items, the hook below
  // would never see item 300 and the flag would stay down.
  ReaderOptions options = one_read_per_range(false);
  options.max_threads = 4;
  // The hook runs while the reader is working and the reader watches the same flag, hence the
  // atomic. Blocks already read by then must not reach the output file.
  options.before_item = [&](std::size_t item) {
    if (item == 300) stop = true;  // among the blocks
  };
  ReaderRun run = read_file(dir / "in.mkv", dir / "out.srt", MkvextractOutputKind::SubRip, options, &stop);
  EXPECT_EQ(describe(run.outcome), "error \"stopped\"");
  EXPECT_FALSE(fs::exists(dir / "out.srt"));
}

// ---- The planned roads against one element at a time -----------------------------

// A PGS track whose display sets range from a few bytes to 90 KB (beyond the first read of
// a block), two blocks per cluster, some clusters far apart.
FileSpec pgs_file() {
  FileSpec spec;
  spec.track = track_of("S_HDMV/PGS", 2);
  for (int c = 0; c < 12; ++c) {
    Cluster cluster{static_cast<std::uint64_t>(c) * 3'000, {}};
    for (int b = 0; b < 2; ++b) {
      // Counting blocks as c × 2 + b, numbers 0, 5, 10, 15 and 20 are large. The others grow with
      // the cluster, from 40 bytes in the first to 40 + 97 × 11 = 1,107 in the last.
      std::size_t length = (c * 2 + b) % 5 == 0 ? 90'000 : 40 + 97 * c;
      // A PGS segment is a type byte, a two-byte big-endian length and the data; a length of 137
      // is written 00 89. Two bytes cannot hold 90,000, so for the large sets this header is
      // dropped and data is built from two segments of 45,000 bytes (AF C8).
      std::string segment = std::string(1, '\x15') + static_cast<char>(length >> 8 & 0xFF) + static_cast<char>(length & 0xFF);
      std::string data = length < 65'536 ? segment + std::string(length, static_cast<char>('A' + c)) : "";
      if (length >= 65'536)  // two segments of 45,000 bytes
        for (int s = 0; s < 2; ++s) data += std::string("\x15\xAF\xC8", 3) + std::string(45'000, static_cast<char>('a' + s));
      cluster.children.push_back(ebml::simple_block(2, static_cast<std::int16_t>(b * 1'000), data));
    }
    // Clusters 3, 7 and 11 end with three million bytes of filler, so the clusters after the first
    // two of them lie far from their neighbours.
    if (c % 4 == 3) cluster.children.push_back(ebml::element(0xEC, std::string(3'000'000, '\0')));  // a Void far into the file
    spec.clusters.push_back(std::move(cluster));
  }
  return spec;
}

FileSpec compressed_text_file() {
  FileSpec spec;
  spec.track = text_track(3);
  // Algorithm 0 is zlib in Matroska, which matches the zlib_compress call on each block below.
  spec.track.content_encodings = content_compression(ebml::uint_element(kContentCompAlgo, 0));
  for (int c = 0; c < 30; ++c) {
    Cluster cluster{static_cast<std::uint64_t>(c) * 4'000, {}};
    std::string text = "Line " + std::to_string(c) + "\r\nnext \xC3\xA9 line\r\n";
    if (c % 7 == 0)  // letters that hardly compress: the stored block is larger than the first read
      for (std::uint32_t i = 0, x = 12345; i < 6'000; ++i, x = x * 1103515245 + 12345) text += static_cast<char>('a' + x % 26);
    cluster.children.push_back(ebml::block_group(3, static_cast<std::int16_t>(c), zlib_compress(text), 1'500));
    // Every third cluster is followed by a gap of about 2 MB and the others by 700 bytes, so a
    // single file holds both near and distant neighbours.
    cluster.children.push_back(ebml::element(0xEC, std::string(c % 3 == 0 ? 2'000'000 : 700, '\0')));
    spec.clusters.push_back(std::move(cluster));
  }
  return spec;
}

struct RoadCase {
  const char* name;
  std::function<FileSpec()> spec;
  MkvextractOutputKind kind;
  // false forces the scattered road and true the scan; an empty value leaves the choice to the
  // reader's own plan.
  std::optional<bool> scan;
  ReadLimits limits{};  // a read costs limits.bytes_per_second / limits.reads_per_second bytes
};
// GoogleTest finds this by argument lookup and prints the name; otherwise it would dump the bytes
// of the struct.
void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class Roads : public ::testing::TestWithParam<RoadCase> {};

TEST_P(Roads, PlannedReadingEqualsReadingOneElementAtATime) {
  TempDir dir;
  testing::write_file(dir / "in.mkv", build(GetParam().spec()));
  auto expected = read_element_by_element(dir / "in.mkv", GetParam().kind);
  ASSERT_TRUE(expected.has_value()) << expected.error();
  ReaderOptions options;
  options.tuning.force_scan = GetParam().scan;
  options.tuning.limits = GetParam().limits;
  // The file has just been written and read once, so much of it may sit in the page cache. Leaving
  // the cache out keeps the plan from changing with what the system happens to hold.
  options.consult_page_cache = false;
  ReaderRun run = read_file(dir / "in.mkv", dir / "out", GetParam().kind, options);
  ASSERT_TRUE(std::holds_alternative<std::size_t>(run.outcome)) << describe(run.outcome);
  EXPECT_EQ(testing::read_file(dir / "out"), expected->bytes);
  // A new RoadCase needs a block too large for its first read, or this fails even though the
  // outputs agree.
  EXPECT_GT(run.report.follow_up_reads, 0u);  // the large blocks took a second read
}

INSTANTIATE_TEST_SUITE_P(
    Files, Roads,
    ::testing::Values(RoadCase{"PgsScattered", pgs_file, MkvextractOutputKind::Pgs, false},
                      RoadCase{"PgsScan", pgs_file, MkvextractOutputKind::Pgs, true},
                      RoadCase{"PgsAsPlanned", pgs_file, MkvextractOutputKind::Pgs, std::nullopt},
                      RoadCase{"ZlibTextScattered", compressed_text_file, MkvextractOutputKind::SubRip, false},
                      RoadCase{"ZlibTextScan", compressed_text_file, MkvextractOutputKind::SubRip, true},
                      RoadCase{"PgsUnderReadLimits", pgs_file, MkvextractOutputKind::Pgs, std::nullopt, {20'000, 10}},
                      RoadCase{"ZlibTextUnderReadLimits", compressed_text_file, MkvextractOutputKind::SubRip, std::nullopt,
                               {20'000, 10}}));

// ---- Files and what they answer -----------------------------------------------------

struct FileCase {
  const char* name;
  std::function<FileSpec()> spec;
  MkvextractOutputKind kind;
  std::string expected;  // the output file, or (when it starts with "error ") the answer
};
void PrintTo(const FileCase& c, std::ostream* os) { *os << c.name; }

FileSpec one_cluster(ebml::TrackSpec track, std::uint64_t timestamp, std::vector<std::string> children) {
  FileSpec spec;
  spec.track = std::move(track);
  spec.clusters.push_back({timestamp, std::move(children)});
  return spec;
}

class Files : public ::testing::TestWithParam<FileCase> {};

TEST_P(Files, AnswerTheirOutputOrError) {
  TempDir dir;
  testing::write_file(dir / "in.mkv", build(GetParam().spec()));
  for (bool scan : {false, true}) {
    SCOPED_TRACE(scan ? "scan" : "scattered");
    ReaderOptions options;
    options.tuning.force_scan = scan;
    // Clears the output of the scattered pass. Without this the scan pass could be compared with a
    // file it had not written.
    fs::remove(dir / "out");
    ReaderRun run = read_file(dir / "in.mkv", dir / "out", GetParam().kind, options);
    if (GetParam().expected.starts_with("error ")) {
      EXPECT_EQ(describe(run.outcome), GetParam().expected);
      EXPECT_FALSE(fs::exists(dir / "out"));
    } else {
      ASSERT_TRUE(std::holds_alternative<std::size_t>(run.outcome)) << describe(run.outcome);
      EXPECT_EQ(testing::read_file(dir / "out"), GetParam().expected);
    }
  }
}

// In the first case 0xFFF6 is −10 as a signed 16-bit number, so the block starts at 1,000 − 10 =
// 990 ms and its 10 ms end at 1,000. The PGS case falls at 900 + 100 = 1,000 ms, which on the 90
// kHz clock is 90,000, or 00 01 5F 90; its expected bytes need an explicit length because they
// contain zeros.
INSTANTIATE_TEST_SUITE_P(
    Built, Files,
    ::testing::Values(
        FileCase{"NegativeRelativeTime",
                 [] { return one_cluster(text_track(), 1000, {ebml::block_group(4, static_cast<std::int16_t>(0xFFF6), "x", 10)}); },
                 MkvextractOutputKind::SubRip, "1\n00:00:00,990 --> 00:00:01,000\nx\n\n"},
        FileCase{"DefaultDuration40Ms",
                 [] {
                   ebml::TrackSpec track = text_track();
                   // Matroska counts this in nanoseconds, so it is 40 ms. It applies only to the
                   // block without a duration, which ends at 140 ms; the second block keeps its
                   // own 7 ms and ends at 207.
                   track.default_duration = 40'000'000;
                   return one_cluster(track, 0, {ebml::simple_block(4, 100, "a"), ebml::block_group(4, 200, "b", 7)});
                 },
                 MkvextractOutputKind::SubRip,
                 "1\n00:00:00,100 --> 00:00:00,140\na\n\n2\n00:00:00,200 --> 00:00:00,207\nb\n\n"},
        FileCase{"TextWithoutAnyDuration", [] { return one_cluster(text_track(), 0, {ebml::simple_block(4, 0, "a")}); },
                 MkvextractOutputKind::SubRip, "error \"A text subtitle has no duration.\""},
        FileCase{"PgsWithoutDurationAt1000Ticks",
                 [] { return one_cluster(track_of("S_HDMV/PGS"), 900, {ebml::simple_block(4, 100, std::string("\x80\0\0", 3))}); },
                 MkvextractOutputKind::Pgs, std::string("PG\x00\x01\x5F\x90\0\0\0\0\x80\0\0", 13)},
        FileCase{"HeaderStrippingRestored",
                 [] {
                   ebml::TrackSpec track = text_track();
                   // Algorithm 3 is header stripping: the settings hold bytes removed from the
                   // front of every block. Here they are "PG", so the stored "S one" must come out
                   // as "PGS one".
                   track.content_encodings = content_compression(ebml::uint_element(kContentCompAlgo, 3) +
                                                                 ebml::element(kContentCompSettings, "\x50\x47"));
                   return one_cluster(track, 0, {ebml::block_group(4, 0, "S one", 5), ebml::block_group(4, 10, "S two", 5)});
                 },
                 MkvextractOutputKind::SubRip,
                 "1\n00:00:00,000 --> 00:00:00,005\nPGS one\n\n2\n00:00:00,010 --> 00:00:00,015\nPGS two\n\n"},
        FileCase{"LacedBlock", [] { return one_cluster(text_track(), 0, {ebml::simple_block(4, 0, "x", 0x82)}); },
                 MkvextractOutputKind::SubRip, "error \"The subtitle track uses lacing, which this does not read.\""},
        FileCase{"BlockOfTrack3ForTrack4",
                 [] {
                   FileSpec spec = one_cluster(text_track(), 0, {ebml::block_group(4, 0, "x", 5), ebml::block_group(3, 0, "y", 5)});
                   // build does not cue a block of track 3 by itself. Without this the reader
                   // would never visit it and would simply write "x".
                   spec.clusters[0].also_cued = {1};
                   return spec;
                 },
                 MkvextractOutputKind::SubRip, "error \"The index points at a block of track 3, not 4.\""},
        FileCase{"EarliestDamageInFileOrderWins",
                 [] {
                   // The third block needs a second read; the fourth fails before any block is parsed.
                   FileSpec spec = one_cluster(
                       text_track(), 0,
                       {ebml::block_group(4, 0, "x", 5), ebml::simple_block(4, 0, "x", 0x82),
                        ebml::block_group(4, 0, std::string(50'000, 'x'), 5),
                        ebml::element_with_size(id::kSimpleBlock, ebml::unknown_size(), "")});
                   // The fourth child has no track number to match, so it needs an explicit cue.
                   // The laced second block stands before it in the file, and so its error is the
                   // one to be reported.
                   spec.clusters[0].also_cued = {3};
                   return spec;
                 },
                 MkvextractOutputKind::SubRip, "error \"The subtitle track uses lacing, which this does not read.\""},
        FileCase{"SizeNear2To56",
                 [] {
                   // Drops one id byte and one size byte to leave the block's body, which is right
                   // only while the block is small enough for a one-byte size. The new header
                   // claims 2^56 − 2 bytes, the largest size an eight-byte field can state, since
                   // all ones means unknown.
                   std::string body = ebml::simple_block(4, 0, "x").substr(2);
                   return one_cluster(text_track(), 0,
                                      {ebml::element_with_size(id::kSimpleBlock, ebml::vint((1ull << 56) - 2, 8), body)});
                 },
                 MkvextractOutputKind::SubRip, "error \"A subtitle block runs past the end of the file.\""},
        FileCase{"ZlibBlockDamaged",
                 [] {
                   ebml::TrackSpec track = text_track();
                   track.content_encodings = content_compression(ebml::uint_element(kContentCompAlgo, 0));
                   // The text after the colon in the expected answer is zlib's own message: the
                   // first two bytes, "no", fail the check that every zlib stream starts with.
                   return one_cluster(track, 0, {ebml::block_group(4, 0, "not zlib at all", 5)});
                 },
                 MkvextractOutputKind::SubRip,
                 "error \"A compressed subtitle block would not inflate: incorrect header check\""}));

TEST(Files, CueOnTheTimestampNamesItsAbsoluteOffset) {
  TempDir dir;
  FileSpec spec = one_cluster(text_track(), 0, {ebml::block_group(4, 0, "x", 5)});
  // Relative position 0 is where the cluster's data begins, which is its Timestamp and not a
  // block.
  spec.extra_cues.push_back({0, 0});
  std::string bytes = build(spec);
  testing::write_file(dir / "in.mkv", bytes);
  // The Timestamp is the first child of the only Cluster.
  std::size_t cluster = bytes.find(ebml::id_bytes(id::kCluster));
  ASSERT_NE(cluster, std::string::npos);
  // The search starts at the cluster so that equal bytes earlier in the file cannot match. bytes
  // is the whole file, so the result is the absolute offset the message names.
  std::size_t timestamp = bytes.find(ebml::uint_element(id::kTimestamp, 0), cluster);
  ReaderRun run = read_file(dir / "in.mkv", dir / "out", MkvextractOutputKind::SubRip);
  EXPECT_EQ(describe(run.outcome),
            "error \"The index points at offset " + std::to_string(timestamp) + " but there is no block there.\"");
}

TEST(Files, VobSubWritesItsIndexBesideTheSub) {
  TempDir dir;
  ebml::TrackSpec track = track_of("S_VOBSUB");
  track.codec_private = "size: 720x576\n";
  track.language = "ger";
  // The block's time is 3,725 + 42 = 3,767 ms, which the index writes as 00:00:03:767. The track's
  // language "ger" appears there in its two-letter form.
  testing::write_file(dir / "in.mkv", build(one_cluster(track, 3'725, {ebml::simple_block(4, 42, "spu")})));
  ReaderRun run = read_file(dir / "in.mkv", dir / "movie.sub", MkvextractOutputKind::VobSub);
  ASSERT_EQ(describe(run.outcome), "1 blocks");
  EXPECT_EQ(testing::read_file(dir / "movie.idx"),
            "# VobSub index file, v7 (do not modify this line!)\nsize: 720x576\nlangidx: 0\n\nid: de, index: 0\n"
            "timestamp: 00:00:03:767, filepos: 000000000\n");
  // The three bytes of data still take up a full 2,048-byte sector.
  EXPECT_EQ(fs::file_size(dir / "movie.sub"), 2048u);
}

TEST(Files, MissingFileCannotBeOpened) {
  TempDir dir;
  ReaderRun run = read_file(dir / "nothing.mkv", dir / "out", MkvextractOutputKind::SubRip);
  EXPECT_EQ(describe(run.outcome),
            "error \"Cannot open " + (dir / "nothing.mkv").string() + ": No such file or directory\"");
}

TEST(Files, UntrustedWriterIsDeclinedAndWritesNothing) {
  TempDir dir;
  FileSpec spec = one_cluster(text_track(), 0, {ebml::block_group(4, 0, "x", 5)});
  // Declining is an outcome apart from failing: nothing in this file is damaged, and the writing
  // application alone turns the reader away.
  spec.writing_app = "MyWriter 1.0";
  testing::write_file(dir / "in.mkv", build(spec));
  ReaderRun run = read_file(dir / "in.mkv", dir / "out", MkvextractOutputKind::SubRip);
  EXPECT_EQ(describe(run.outcome), "decline");
  EXPECT_FALSE(fs::exists(dir / "out"));
}

}  // namespace
}  // namespace quillora::mkv
