// Cluster heads and blocks: what the first bytes of a cluster give, what a block element
// gives or why it is refused, inflating stored blocks, and block durations.
#include <gtest/gtest.h>

#include <zlib.h>

#include <ostream>
#include <string>
#include <variant>

#include "mkv_cues/blocks.h"
#include "testsupport/ebml_writer.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace ebml = testing::ebml;
using testing::TempDir;

// EBML's padding and checksum elements. Both may stand before a cluster's Timestamp, so reading
// the head has to step over them.
constexpr std::uint32_t kVoid = 0xEC, kCrc32 = 0xBF;

// ---- Cluster heads ------------------------------------------------------------------

struct HeadCase {
  const char* name;
  std::string bytes;
  std::variant<ClusterHead, std::string> expected;  // head, or the error text
};
// This suite is instantiated without a name function, so its tests are numbered; the printed name
// is what tells which case failed.
void PrintTo(const HeadCase& c, std::ostream* os) { *os << c.name; }

// A Cluster of known size whose data starts with `children`.
std::string cluster_with(std::string children) { return ebml::element(id::kCluster, children + std::string(200, 'x')); }

class ClusterHeads : public ::testing::TestWithParam<HeadCase> {};

// The bytes are parsed as if they lay at offset 5000 of a file, so the expected data offsets and
// the error texts count from there.
TEST_P(ClusterHeads, GiveTimestampAndDataOffsetOrTheirError) {
  const HeadCase& c = GetParam();
  auto head = parse_cluster_head(c.bytes, 5000);
  if (const auto* error = std::get_if<std::string>(&c.expected)) {
    ASSERT_FALSE(head.has_value()) << "timestamp " << head->timestamp;
    EXPECT_EQ(head.error(), *error);
    return;
  }
  ASSERT_TRUE(head.has_value()) << head.error();
  // The data offset is where the cluster's children begin, not where the Timestamp stands: with a
  // CRC and a Void in front it is still 5006.
  EXPECT_EQ(head->timestamp, std::get<ClusterHead>(c.expected).timestamp);
  EXPECT_EQ(head->data_offset, std::get<ClusterHead>(c.expected).data_offset);
}

// The parser looks at 64 bytes even when it is given more. A Void of 70 bytes ends at 6 + 2 + 70 =
// 78, past that limit. One of 55 ends at 63, which leaves a single byte for the next child's
// header, and that gives the "no timestamp" error instead. An 8-byte size field moves the data to
// 5000 + 4 + 8 = 5012, and a cluster of unknown size is accepted as long as its Timestamp can be
// read.
INSTANTIATE_TEST_SUITE_P(
    Bytes, ClusterHeads,
    ::testing::Values(
        // 4 id bytes and a 2-byte size (the data is over 126 bytes): data at 5006.
        HeadCase{"TimestampFirst", cluster_with(ebml::uint_element(id::kTimestamp, 1000)), ClusterHead{1000, 5006}},
        HeadCase{"EightByteSizeField",
                 ebml::element_with_size(id::kCluster, ebml::vint(300, 8),
                                         ebml::uint_element(id::kTimestamp, 77) + std::string(297, 'x')),
                 ClusterHead{77, 5012}},
        HeadCase{"CrcAndVoidBeforeTimestamp",
                 cluster_with(ebml::element(kCrc32, "abcd") + ebml::element(kVoid, std::string(20, '\0')) +
                              ebml::uint_element(id::kTimestamp, 0x123456)),
                 ClusterHead{0x123456, 5006}},
        HeadCase{"UnknownClusterSize",
                 ebml::element_with_size(id::kCluster, ebml::unknown_size(8), ebml::uint_element(id::kTimestamp, 9)),
                 ClusterHead{9, 5012}},
        HeadCase{"NotACluster", ebml::element(id::kCues, std::string(80, 'x')),
                 std::string("The index points at offset 5000 but there is no cluster there.")},
        HeadCase{"VoidFillingPastTheFirst64Bytes",
                 cluster_with(ebml::element(kVoid, std::string(70, '\0')) + ebml::uint_element(id::kTimestamp, 1)),
                 std::string("Unexpected end of data.")},
        HeadCase{"ChildHeaderCutAtByte64",
                 cluster_with(ebml::element(kVoid, std::string(55, '\0')) + ebml::uint_element(id::kTimestamp, 1)),
                 std::string("The cluster at offset 5000 has no timestamp where expected.")},
        HeadCase{"ChildOfUnknownSize",
                 cluster_with(ebml::element_with_size(kVoid, ebml::unknown_size(), "") +
                              ebml::uint_element(id::kTimestamp, 1)),
                 std::string("A cluster child has no size.")},
        HeadCase{"FileEndsInsideTheClusterHeader", ebml::id_bytes(id::kCluster),
                 std::string("Unexpected end of data.")}));

// ---- Block elements -----------------------------------------------------------------

constexpr std::uint64_t kOffset = 7000;
// The track asked for in the block tests; a block of a different track is refused, with both
// numbers in the message.
constexpr std::uint64_t kTrack = 4;

struct BlockCase {
  const char* name;
  std::string element;
  // The block, or the error text from whichever of the two steps refuses the element.
  std::variant<RawBlock, std::string> expected;
  std::uint64_t file_size = 0;  // 0: the element ends the file
};
void PrintTo(const BlockCase& c, std::ostream* os) { *os << c.name; }

// Without a duration the field stays empty, which is not the same as 0: a SimpleBlock has no place
// to store one, and a BlockGroup may leave it out.
RawBlock raw(std::string data, std::int16_t relative, std::optional<std::uint64_t> duration = std::nullopt) {
  RawBlock block;
  block.data = std::move(data);
  block.relative_time = relative;
  block.duration = duration;
  return block;
}

class BlockElements : public ::testing::TestWithParam<BlockCase> {};

// The element's end first (no bytes beyond its header are needed), then the block itself.
TEST_P(BlockElements, GiveTheBlockOrTheirError) {
  const BlockCase& c = GetParam();
  // By default the file ends exactly where the element does, so a size even one byte too large
  // already runs past the end.
  std::uint64_t file_size = c.file_size ? c.file_size : kOffset + c.element.size();
  // Only a starting value: both branches below replace it.
  Result<RawBlock> block = fail("never parsed");
  auto end = block_element_end(c.element, kOffset, file_size);
  if (!end) {
    block = fail(end.error());
  } else {
    // Checked before parsing, so a wrong end is reported as such and not as a puzzling difference
    // in the block.
    ASSERT_EQ(*end, kOffset + c.element.size());
    block = parse_block_element(c.element, kOffset, kTrack);
  }
  if (const auto* error = std::get_if<std::string>(&c.expected)) {
    ASSERT_FALSE(block.has_value()) << "data " << block->data;
    EXPECT_EQ(block.error(), *error);
    return;
  }
  ASSERT_TRUE(block.has_value()) << block.error();
  const RawBlock& expected = std::get<RawBlock>(c.expected);
  EXPECT_EQ(block->data, expected.data);
  EXPECT_EQ(block->relative_time, expected.relative_time);
  // Compares optionals, so a missing duration and a duration of 0 count as different.
  EXPECT_EQ(block->duration, expected.duration);
}

std::string huge_size_block(std::string size_field) {
  // Dropping 2 bytes removes the id and the one-byte size of a small block. The 5 bytes left
  // (track, two of time, flags, payload) then follow a header that claims `size_field` bytes.
  return ebml::element_with_size(id::kSimpleBlock, size_field, ebml::simple_block(kTrack, 0, "x").substr(2));
}

// Bits 0x06 of the flags byte give the lacing: 0x82 has 0x02 set (Xiph) and 0x86 has both (EBML).
// Track 300 does not fit a one-byte number, so its two bytes must be read whole before the
// comparison. RunsPastTheFile is 106 bytes long and ends at 7106, while the file ends at 7050. The
// case over 16 MiB is given a file of 2^40 bytes, so that the size limit refuses it and not the
// end of the file.
INSTANTIATE_TEST_SUITE_P(
    Elements, BlockElements,
    ::testing::Values(
        BlockCase{"SimpleBlock", ebml::simple_block(kTrack, 250, "Hello"), raw("Hello", 250)},
        BlockCase{"NegativeRelativeTime", ebml::simple_block(kTrack, -10, "x"), raw("x", -10)},
        BlockCase{"BlockGroupWithDuration", ebml::block_group(kTrack, 3, "Hi", 2000), raw("Hi", 3, 2000)},
        BlockCase{"BlockGroupWithoutDuration", ebml::block_group(kTrack, 3, "Hi"), raw("Hi", 3)},
        BlockCase{"EmptyPayload", ebml::simple_block(kTrack, 0, ""), raw("", 0)},
        BlockCase{"TwoByteTrackNumber", ebml::simple_block(300, 0, "x"),
                  std::string("The index points at a block of track 300, not 4.")},
        BlockCase{"OtherTrack", ebml::simple_block(3, 0, "x"), std::string("The index points at a block of track 3, not 4.")},
        BlockCase{"XiphLacing", ebml::simple_block(kTrack, 0, "x", 0x82),
                  std::string("The subtitle track uses lacing, which this does not read.")},
        BlockCase{"EbmlLacing", ebml::simple_block(kTrack, 0, "x", 0x86),
                  std::string("The subtitle track uses lacing, which this does not read.")},
        BlockCase{"TimestampElement", ebml::uint_element(id::kTimestamp, 1000),
                  std::string("The index points at offset 7000 but there is no block there.")},
        BlockCase{"UnknownSize", ebml::element_with_size(id::kSimpleBlock, ebml::unknown_size(), "abc"),
                  std::string("A subtitle block has no size.")},
        BlockCase{"GroupWithoutBlock", ebml::element(id::kBlockGroup, ebml::uint_element(id::kBlockDuration, 5)),
                  std::string("A block group has no block.")},
        BlockCase{"NoTimeAfterTrackNumber", ebml::element(id::kSimpleBlock, ebml::vint(kTrack) + "\x01"),
                  std::string("Unexpected end of data.")},
        BlockCase{"RunsPastTheFile", ebml::simple_block(kTrack, 0, std::string(100, 'x')),
                  std::string("A subtitle block runs past the end of the file."), kOffset + 50},
        // The largest known size an 8-byte size field holds (2^56 − 2), and one near 2^49:
        // refused from the header alone, before anything is allocated.
        BlockCase{"SizeNear2To56", huge_size_block(ebml::vint((1ull << 56) - 2, 8)),
                  std::string("A subtitle block runs past the end of the file.")},
        BlockCase{"SizeNear2To49", huge_size_block(ebml::vint((1ull << 49) - 2, 7)),
                  std::string("A subtitle block runs past the end of the file.")},
        BlockCase{"Over16MiBInsideTheFile", huge_size_block(ebml::vint((16u << 20) + 1, 4)),
                  std::string("A subtitle block is larger than 16 MiB."), 1ull << 40}));

TEST(BlockElements, ExactlySixteenMiBIsRead) {
  // The other 9 bytes are the id (1), the size field (4), the track number (1), the time (2) and
  // the flags (1), which brings the element to exactly 16 MiB.
  std::string payload((16u << 20) - 9, 'p');
  std::string element = ebml::simple_block(kTrack, 0, payload);
  // Guards the sum above: if the writer chose another size width, the test would no longer sit on
  // the limit.
  ASSERT_EQ(element.size(), 16u << 20);
  auto end = block_element_end(element, 0, element.size());
  ASSERT_TRUE(end.has_value()) << end.error();
  auto block = parse_block_element(element, 0, kTrack);
  ASSERT_TRUE(block.has_value()) << block.error();
  EXPECT_EQ(block->data, payload);
}

// ---- Reading one element at a time from the file -------------------------------------

TEST(ReadFromFile, BlockLargerThanTheFirstReadIsReadWhole) {
  TempDir dir;
  std::string payload(80'000, 'q');
  // A different last byte shows that the end of the payload really came from the file.
  payload[79'999] = 'Z';
  // Puts the block at offset 123, so a read that ignored the offset would find zeros instead of a
  // block.
  std::string head = std::string(123, '\0');
  testing::write_file(dir / "f", head + ebml::block_group(kTrack, 12, payload, 40));
  auto file = ReadHandle::open(dir / "f");
  ASSERT_TRUE(file.has_value());
  auto block = read_block_at(*file, head.size(), kTrack);
  ASSERT_TRUE(block.has_value()) << block.error();
  EXPECT_EQ(block->data, payload);
  EXPECT_EQ(block->duration, 40u);
}

TEST(ReadFromFile, BlockCutShortByTheEndOfTheFile) {
  TempDir dir;
  // The whole element is 50,008 bytes, 8 of them before the payload. The cut at 40,000 leaves its
  // header intact, so the error comes from comparing the claimed end with the file's size.
  std::string element = ebml::simple_block(kTrack, 0, std::string(50'000, 'q'));
  testing::write_file(dir / "f", element.substr(0, 40'000));
  auto file = ReadHandle::open(dir / "f");
  ASSERT_TRUE(file.has_value());
  auto block = read_block_at(*file, 0, kTrack);
  ASSERT_FALSE(block.has_value());
  EXPECT_EQ(block.error(), "A subtitle block runs past the end of the file.");
}

TEST(ReadFromFile, ClusterHeadReadsOnly64Bytes) {
  TempDir dir;
  // The Timestamp starts at byte 60 and ends at byte 65: beyond what is read.
  std::string cluster =
      cluster_with(ebml::element(kVoid, std::string(52, '\0')) + ebml::uint_element(id::kTimestamp, 0x123456));
  testing::write_file(dir / "f", std::string(10, '\0') + cluster);
  auto file = ReadHandle::open(dir / "f");
  ASSERT_TRUE(file.has_value());
  // The cluster starts at offset 10, and the 64 bytes count from there, not from the start of the
  // file.
  auto head = read_cluster_head(*file, 10);
  ASSERT_FALSE(head.has_value());
  EXPECT_EQ(head.error(), "Unexpected end of data.");
}

// ---- Inflating ----------------------------------------------------------------------

std::string zlib_compress(std::string_view data) {
  // The largest size the compressed data can take. compress2 needs that much room and then sets
  // `size` to the length it really wrote.
  uLongf size = compressBound(static_cast<uLong>(data.size()));
  std::string out(size, '\0');
  // EXPECT and not ASSERT, because this function returns a value.
  EXPECT_EQ(compress2(reinterpret_cast<Bytef*>(out.data()), &size, reinterpret_cast<const Bytef*>(data.data()),
                      static_cast<uLong>(data.size()), 9),
            Z_OK);
  // Without this the unused zero bytes would stay behind the stream and count as part of the
  // stored block.
  out.resize(size);
  return out;
}

// The second member holds the bytes that header stripping puts back; zlib has none.
const BlockCompression kZlib{BlockCompression::Kind::Zlib, {}};

// The expected values spell out std::string or std::string_view because a bare literal converts to
// both, which the variant would reject as ambiguous.
struct InflateCase {
  const char* name;
  BlockCompression compression;
  std::string stored;
  std::variant<std::string, std::string_view> expected;  // bytes, or (view) the error text
};
void PrintTo(const InflateCase& c, std::ostream* os) { *os << c.name; }

class Inflate : public ::testing::TestWithParam<InflateCase> {};

// The stored bytes go through inflate_block once; a failing case must match the full sentence,
// including the reason after the colon.
TEST_P(Inflate, RestoresTheStoredBlock) {
  const InflateCase& c = GetParam();
  auto data = inflate_block(c.compression, c.stored);
  if (const auto* error = std::get_if<std::string_view>(&c.expected)) {
    ASSERT_FALSE(data.has_value()) << "gave " << data->size() << " bytes";
    EXPECT_EQ(data.error(), *error);
    return;
  }
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(*data, std::get<std::string>(c.expected));
}

// Mixes plain text with two-byte UTF-8 characters, so bytes above 0x7F have to survive the round
// trip.
const std::string kText = "Hello, compressed world.\nSecond line: \xC3\xA9\xC3\xA9\xC3\xA9";

// The default compression gives the stored bytes back unchanged. Header stripping puts 0x50 0x47,
// "PG", in front of them; the explicit lengths keep the zero byte in the middle. A zlib stream's
// first two bytes, read as one number, must be a multiple of 31: "th" is 0x7468 = 29800, which
// leaves 9, hence the header error. ZlibCutShort keeps a valid header and fails only when its 10
// bytes run out.
INSTANTIATE_TEST_SUITE_P(
    Blocks, Inflate,
    ::testing::Values(
        InflateCase{"StoredAsIs", {}, "plain", std::string("plain")},
        InflateCase{"Zlib", kZlib, zlib_compress(kText), kText},
        InflateCase{"ZlibLargerThanOneChunk", kZlib, zlib_compress(std::string(100'000, 'z')), std::string(100'000, 'z')},
        InflateCase{"HeaderStrippingPutsBytesBack", {BlockCompression::Kind::HeaderStripping, "\x50\x47"},
                    std::string("\x16\x00\x01", 3), std::string("PG\x16\x00\x01", 5)},
        InflateCase{"HeaderStrippingWithNoBytes", {BlockCompression::Kind::HeaderStripping, ""}, "abc", std::string("abc")},
        InflateCase{"ZlibCutShort", kZlib, zlib_compress(kText).substr(0, 10),
                    std::string_view("A compressed subtitle block would not inflate: the stream ends early")},
        InflateCase{"NotZlib", kZlib, "this is not a zlib stream",
                    std::string_view("A compressed subtitle block would not inflate: incorrect header check")},
        InflateCase{"InflatesPast16MiB", kZlib, zlib_compress(std::string((16u << 20) + 1, '\0')),
                    std::string_view("A compressed subtitle block would not inflate: it inflates to more than 16 MiB")}));

// The other side of InflatesPast16MiB: the limit itself is allowed, and one byte more is refused.
TEST(InflateBound, Exactly16MiBInflates) {
  auto data = inflate_block(kZlib, zlib_compress(std::string(16u << 20, 'a')));
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->size(), 16u << 20);
}

// ---- Durations ----------------------------------------------------------------------

TEST(BlockDuration, OwnDurationThenTheTracksThenNone) {
  // The block's own 2000 must win over the track's default of 40, which applies only when the
  // block has none.
  CuedBlock with{2000, "x", 0};
  CuedBlock without{std::nullopt, "x", 0};
  EXPECT_EQ(block_duration(with, 40), 2000u);
  EXPECT_EQ(block_duration(without, 40), 40u);
  EXPECT_EQ(block_duration(without, 0), 0u);  // a default of 0 ticks is a duration
  // With neither a duration of its own nor a default, the result is an error rather than 0, so a
  // caller has to handle it.
  auto none = block_duration(without, std::nullopt);
  ASSERT_FALSE(none.has_value());
  EXPECT_EQ(none.error(), "A text subtitle has no duration.");
}

}  // namespace
}  // namespace quillora::mkv
