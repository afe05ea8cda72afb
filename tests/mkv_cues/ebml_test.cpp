// EBML primitives: variable-length integers, element headers, child lists, positioned reads
// and the reading of one index element.
#include <gtest/gtest.h>

#include <ostream>
#include <string>

#include "mkv_cues/ebml.h"
#include "testsupport/ebml_writer.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace ebml = testing::ebml;
using testing::TempDir;

// Takes int so that bytes above 0x7F need no cast at each use, and builds a std::string so that
// zero bytes are kept.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

// A non-empty error text makes the case expect a failure; the header fields are then ignored.
struct HeaderCase {
  const char* name;
  std::string input;
  // Expected header, or the error text.
  std::uint32_t id = 0;
  // When false, size still holds the raw value bits, 127 for a single 0xFF.
  bool size_known = true;
  std::uint64_t size = 0;
  std::size_t header_length = 0;
  std::string error;
};
// Failure messages show the case name instead of raw bytes.
void PrintTo(const HeaderCase& c, std::ostream* os) { *os << c.name; }

class ElementHeaderRead : public ::testing::TestWithParam<HeaderCase> {};

TEST_P(ElementHeaderRead, ReadsIdThenSize) {
  const HeaderCase& c = GetParam();
  ByteCursor cursor{c.input, 0};
  auto header = read_element_header(cursor);
  if (!c.error.empty()) {
    ASSERT_FALSE(header.has_value());
    EXPECT_EQ(header.error(), c.error);
    return;
  }
  ASSERT_TRUE(header.has_value()) << header.error();
  EXPECT_EQ(header->id, c.id);
  EXPECT_EQ(header->size_known, c.size_known);
  EXPECT_EQ(header->size, c.size);
  EXPECT_EQ(header->header_length, c.header_length);
  // The cursor started at 0 and must stop right behind the header, where the element's data
  // begins.
  EXPECT_EQ(cursor.pos, c.header_length);
}

// The leading one bit gives the length. Ids keep it and sizes drop it: 0x40 0x02 is a two-byte
// size of 2. All value bits set means unknown, so 0xFF is unknown, while 0x40 0x7F has 127 in 14
// bits and is an ordinary size. An id starting with 0x08 would take five bytes, one more than
// allowed.
INSTANTIATE_TEST_SUITE_P(
    Ebml, ElementHeaderRead,
    ::testing::Values(
        HeaderCase{"EbmlHeaderIdKeepsItsMarker", bytes({0x1A, 0x45, 0xDF, 0xA3, 0x84}), 0x1A45DFA3, true, 4, 5, ""},
        HeaderCase{"OneByteIdTwoByteSize", bytes({0xA3, 0x40, 0x02}), 0xA3, true, 2, 3, ""},
        HeaderCase{"EightByteSize", bytes({0xA3, 0x01, 0, 0, 0, 0, 0, 0x01, 0x00}), 0xA3, true, 256, 9, ""},
        HeaderCase{"AllOnesOneByteIsUnknown", bytes({0x18, 0x53, 0x80, 0x67, 0xFF}), 0x18538067, false, 127, 5, ""},
        HeaderCase{"AllOnesEightBytesIsUnknown",
                   bytes({0x18, 0x53, 0x80, 0x67, 0x01, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF, 0xFF}), 0x18538067,
                   false, (1ull << 56) - 1, 12, ""},
        HeaderCase{"AllOnesInALongerFormIsKnown", bytes({0xA3, 0x40, 0x7F}), 0xA3, true, 127, 3, ""},
        HeaderCase{"Empty", "", 0, true, 0, 0, "Unexpected end of data."},
        HeaderCase{"FirstByteZero", bytes({0x00, 0x81}), 0, true, 0, 0, "Invalid variable-length integer."},
        HeaderCase{"IdCutShort", bytes({0x1A, 0x45}), 0, true, 0, 0, "Unexpected end of data."},
        HeaderCase{"FiveByteId", bytes({0x08, 0, 0, 0, 1, 0x81}), 0, true, 0, 0, "Invalid element id."},
        HeaderCase{"SizeMissing", bytes({0xA3}), 0, true, 0, 0, "Unexpected end of data."},
        HeaderCase{"SizeFirstByteZero", bytes({0xA3, 0x00}), 0, true, 0, 0, "Invalid variable-length integer."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseChildren, ListsChildrenInOrderAndRejectsBrokenOnes) {
  // Three kinds of content in one list: a number, a text and an element with no data, which must
  // still be listed.
  std::string data = ebml::uint_element(0xD7, 3) + ebml::element(0x86, "S_TEXT/UTF8") + ebml::element(0xEC, "");
  auto children = parse_children(data);
  ASSERT_TRUE(children.has_value()) << children.error();
  ASSERT_EQ(children->size(), 3u);
  EXPECT_EQ((*children)[0].id, 0xD7u);
  EXPECT_EQ(read_unsigned((*children)[0].data), 3u);
  EXPECT_EQ((*children)[1].data, "S_TEXT/UTF8");
  EXPECT_EQ((*children)[2].data, "");

  // Without a size the next child cannot be found, so the list fails instead of guessing. The
  // cases below declare five bytes where four follow, and start with a byte that has no length
  // marker.
  EXPECT_EQ(parse_children(ebml::element_with_size(0xAE, ebml::unknown_size(), "")).error(),
            "An element inside the index has no size.");
  EXPECT_EQ(parse_children(ebml::element_with_size(0xAE, ebml::vint(5), "abcd")).error(), "Unexpected end of data.");
  EXPECT_EQ(parse_children(std::string(1, '\0')).error(), "Invalid variable-length integer.");
}

TEST(ReadUnsigned, BigEndianEmptyIsZeroOnlyEightBytesCount) {
  EXPECT_EQ(read_unsigned(""), 0u);
  EXPECT_EQ(read_unsigned(bytes({0x01, 0x00})), 256u);
  // Nine bytes are given and the ninth is left out; the value is made of the first eight.
  EXPECT_EQ(read_unsigned(bytes({1, 2, 3, 4, 5, 6, 7, 8, 9})), 0x0102030405060708u);
}

TEST(ReadAt, ReadsAtOffsetsAndStopsAtTheEnd) {
  TempDir dir;
  testing::write_file(dir / "f", "0123456789");
  auto file = ReadHandle::open(dir / "f");
  ASSERT_TRUE(file.has_value()) << file.error();
  EXPECT_EQ(read_at(*file, 3, 4).value(), "3456");
  // Asking for 16 bytes with two left returns those two, and starting right at the end returns
  // nothing. Neither is an error.
  EXPECT_EQ(read_at(*file, 8, 16).value(), "89");
  EXPECT_EQ(read_at(*file, 10, 16).value(), "");
  EXPECT_EQ(read_at(*file, UINT64_MAX - 2, 16).value(), "");  // past every file, not a wrapped offset
}

TEST(ReadAt, ReportsTheSystemsFailure) {
  TempDir dir;
  // Gives a handle that opens but cannot be read, so the error must come from read_at and carry
  // the system's text.
  auto folder = ReadHandle::open(dir.path());  // opening a folder works, reading it does not
  ASSERT_TRUE(folder.has_value()) << folder.error();
  EXPECT_EQ(read_at(*folder, 0, 16).error(), "Read failed: Is a directory");
  EXPECT_EQ(ReadHandle::open(dir / "missing").error(), "No such file or directory");
}

TEST(ReadIndexElement, ChecksIdSizeAndEnd) {
  TempDir dir;
  std::string info = ebml::info("mkvmerge");
  std::string cut = ebml::element_with_size(0x1C53BB6B, ebml::vint(100), "short");
  std::string unknown = ebml::element_with_size(0x1C53BB6B, ebml::unknown_size(), "");
  // The two filler bytes put the first element at offset 2, so the checks also cover a start other
  // than 0. The later offsets are sums of the parts before them.
  testing::write_file(dir / "f", "xx" + info + unknown + cut);
  auto file = ReadHandle::open(dir / "f");
  ASSERT_TRUE(file.has_value());

  auto data = read_index_element(*file, 2, 0x1549A966);
  ASSERT_TRUE(data.has_value()) << data.error();
  // The returned data is the body without its header, so wrapping it again must give the original
  // element.
  EXPECT_EQ(ebml::element(0x1549A966, *data), info);
  EXPECT_EQ(read_index_element(*file, 2, 0x1654AE6B).error(), "Expected element 1654AE6B at offset 2, found 1549A966.");
  // An unknown size fails here too. The next check declares 100 bytes with five present, and
  // offset 1000 lies past the end, where not even an id can be read.
  EXPECT_EQ(read_index_element(*file, 2 + info.size(), 0x1C53BB6B).error(), "An index element has no usable size.");
  EXPECT_EQ(read_index_element(*file, 2 + info.size() + unknown.size(), 0x1C53BB6B).error(),
            "An index element runs past the end of the file.");
  EXPECT_EQ(read_index_element(*file, 1000, 0x1C53BB6B).error(), "Unexpected end of data.");
}

}  // namespace
}  // namespace quillora::mkv
