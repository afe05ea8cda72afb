// The track writers: VobSub packs and index text, ASS Dialogue lines, SubRip text, PGS
// records, and the writing of the output files.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <filesystem>
#include <ostream>
#include <string>
#include <vector>

#include "mkv_cues/writers.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Builds binary strings that contain zero bytes, at which a plain literal would be cut short.
// Taking int lets callers write values such as 0xBA without a narrowing error.
std::string bytes(std::initializer_list<int> values) {
  std::string out;
  for (int v : values) out.push_back(static_cast<char>(v));
  return out;
}

std::uint32_t u16_at(const std::string& data, std::size_t at) {
  // Reads big-endian, high byte first. The casts to an unsigned byte matter where char is signed:
  // 0xEC would otherwise extend to a negative int and spoil the upper bits. The index is
  // unchecked, so two bytes must exist at the given position.
  return (static_cast<std::uint8_t>(data[at]) << 8) | static_cast<std::uint8_t>(data[at + 1]);
}

// ---- VobSub packs -------------------------------------------------------------------

struct PackCase {
  const char* name;
  std::size_t payload;
  // Count of 0xFF bytes inside the packet header, between the time stamp and the sub-stream id.
  std::size_t stuffing;
  // Bytes that follow the length field: 3 of flags and header length, 5 of time stamp, the
  // stuffing, 1 sub-stream id and the payload. For 2014 bytes with 5 of stuffing that is 9 + 5 +
  // 2014 = 2028.
  std::uint32_t pes_length;
  int padding_length;  // -1: no padding packet
};
void PrintTo(const PackCase& c, std::ostream* os) { *os << c.name; }

class VobSubPack : public ::testing::TestWithParam<PackCase> {};

// The offsets follow the pack layout: a 14-byte pack header, then a start code at 14, the length
// at 18, flags at 20, the header data length at 22, the time stamp at 23 and stuffing from 28.
// With no stuffing the payload starts at 29, which leaves room for 2048 - 29 = 2019 bytes.
TEST_P(VobSubPack, FillsExactlyOnePackOf2048Bytes) {
  const PackCase& c = GetParam();
  std::string payload(c.payload, 'x');
  VobSubFiles files = write_vobsub_from_blocks("", "eng", {{1000, payload}});
  const std::string& sub = files.sub;
  // Fatal on purpose: the checks below read at fixed offsets, and substr throws when its start
  // lies past the end.
  ASSERT_EQ(sub.size(), 2048u);
  EXPECT_EQ(sub.substr(0, 4), bytes({0x00, 0x00, 0x01, 0xBA}));
  EXPECT_EQ(sub.substr(14, 4), bytes({0x00, 0x00, 0x01, 0xBD}));
  EXPECT_EQ(u16_at(sub, 18), c.pes_length);
  EXPECT_EQ(sub.substr(20, 2), bytes({0x81, 0x80}));
  EXPECT_EQ(static_cast<std::uint8_t>(sub[22]), 5 + c.stuffing);      // header data: PTS and stuffing
  EXPECT_EQ(sub.substr(28, c.stuffing), std::string(c.stuffing, '\xFF'));
  EXPECT_EQ(sub[28 + c.stuffing], '\x20');                            // sub-stream id
  EXPECT_EQ(sub.substr(29 + c.stuffing, c.payload), payload);
  std::size_t after = 29 + c.stuffing + c.payload;
  if (c.padding_length < 0) {
    EXPECT_EQ(after, 2048u);
  } else {
    EXPECT_EQ(sub.substr(after, 4), bytes({0x00, 0x00, 0x01, 0xBE}));
    EXPECT_EQ(u16_at(sub, after + 4), static_cast<std::uint32_t>(c.padding_length));
    // Reads to the end of the pack, so this also proves that the padding stops at 2048. With a
    // padding length of 0 the start equals the size, which substr allows, and both sides are
    // empty.
    EXPECT_EQ(sub.substr(after + 6), std::string(c.padding_length, '\xFF'));
  }
}

// A padding packet needs 6 bytes for its start code and length. A gap of 5 can't hold one and is
// closed by stuffing, while a gap of 6 takes a padding packet with no content. An empty payload
// leaves 2048 - 29 = 2019 bytes, of which 2013 are padding content.
INSTANTIATE_TEST_SUITE_P(Writers, VobSubPack,
                         ::testing::Values(PackCase{"Full2019", 2019, 0, 2028, -1},
                                           PackCase{"Short5IsStuffed", 2014, 5, 2028, -1},
                                           PackCase{"Short6IsPaddedWithEmptyPadding", 2013, 0, 2022, 0},
                                           PackCase{"EmptyBlockStillGetsAPack", 0, 0, 9, 2013}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(VobSubPacks, LaterPacksCarry2024BytesWithoutPresentationTime) {
  // Sized to fill the first two packs and leave the third 4 bytes short. Without the 5-byte time
  // stamp a later pack has 24 bytes of headers, so it holds 2048 - 24 = 2024 bytes.
  std::string data(2019 + 2024 + 2020, 'd');
  VobSubFiles files = write_vobsub_from_blocks("", "eng", {{0, data}});
  ASSERT_EQ(files.sub.size(), 3u * 2048);
  std::string second = files.sub.substr(2048, 2048);
  EXPECT_EQ(u16_at(second, 18), 2028u);
  EXPECT_EQ(second.substr(20, 3), bytes({0x81, 0x00, 0x00}));
  EXPECT_EQ(second[23], '\x20');
  std::string third = files.sub.substr(4096, 2048);
  EXPECT_EQ(third.substr(20, 3), bytes({0x81, 0x00, 0x04}));  // 4 short: stuffed
  EXPECT_EQ(third.substr(23, 5), bytes({0xFF, 0xFF, 0xFF, 0xFF, 0x20}));
  // The data offset differs by pack: 29 after the time stamp, 24 without it, and 28 where 4
  // stuffing bytes come first. Rejoining the pieces shows that no byte is lost or repeated at a
  // pack boundary.
  std::string rejoined = files.sub.substr(29, 2019) + second.substr(24, 2024) + third.substr(28, 2020);
  EXPECT_EQ(rejoined, data);
}

TEST(VobSubPacks, ClockReferenceAndPresentationTimeBits) {
  // pts = 3,725,042 ms × 90 = 335,253,780 = 0x13FB9114, the same in both fields.
  VobSubFiles files = write_vobsub_from_blocks("", "eng", {{3'725'042, "abc"}});
  std::uint64_t pts = 335'253'780;
  EXPECT_EQ(files.sub.substr(4, 10),
            bytes({static_cast<int>(0x44 | ((pts >> 27) & 0x38) | ((pts >> 28) & 0x03)),
                   static_cast<int>((pts >> 20) & 0xFF),
                   static_cast<int>(((pts >> 12) & 0xF8) | 0x04 | ((pts >> 13) & 0x03)),
                   static_cast<int>((pts >> 5) & 0xFF), static_cast<int>(((pts << 3) & 0xF8) | 0x04), 0x01, 0x01,
                   0x89, 0xC3, 0xF8}));
  // Written out by hand from the MPEG-2 layouts: "01", bits 32..30, marker, bits 29..15,
  // marker, bits 14..0, marker, a 9-bit extension 0 and a marker; the PTS after "0010".
  EXPECT_EQ(files.sub.substr(4, 6), bytes({0x45, 0x3F, 0xBC, 0x88, 0xA4, 0x01}));
  // The leading 0x21 is the prefix 0010, three zero bits and a marker. Bits 29..22 give 0x4F; bits
  // 21..15 are 0x77, which with a marker becomes 0xEF; bits 14..7 give 0x22; and the last seven,
  // 0x14, become 0x29 with their marker.
  EXPECT_EQ(files.sub.substr(23, 5), bytes({0x21, 0x4F, 0xEF, 0x22, 0x29}));
  // Reading the 33-bit PTS back from its 5 bytes gives the time.
  auto b = [&](int i) { return static_cast<std::uint64_t>(static_cast<std::uint8_t>(files.sub[23 + i])); };
  // The right shifts drop the marker bits in the first, third and fifth bytes, and the mask
  // removes the 0010 prefix. The bytes are widened to 64 bits first because the top bit of the
  // value is bit 32.
  std::uint64_t back = ((b(0) >> 1) & 0x07) << 30 | b(1) << 22 | (b(2) >> 1) << 15 | b(3) << 7 | (b(4) >> 1);
  EXPECT_EQ(back, pts);
}

// ---- VobSub index text --------------------------------------------------------------

TEST(VobSubIndex, HeaderLanguageTimesAndFilePositions) {
  std::string codec_private = "size: 720x480\npalette: 000000\r\n\0";
  // A string built from a literal ends at the first zero byte, so the trailing one is appended
  // here. The writer has to drop it and turn the CRLF before it into LF, as the expected index
  // text shows.
  codec_private.push_back('\0');
  VobSubFiles files = write_vobsub_from_blocks(codec_private, "ger",
                                               {{0, std::string(3000, 'a')},
                                                {3'725'042, "b"},
                                                {-40, "c"},
                                                {360'000'000, "d"}});
  // The file position is the hexadecimal offset of the first pack of a block. 3000 bytes need two
  // packs, 2019 + 981, so the second block starts at 0x1000 and the next ones follow 0x800 apart.
  // Hours grow beyond two digits, as 360,000,000 ms is 100 hours, and -40 ms is written as zero.
  EXPECT_EQ(files.idx,
            "# VobSub index file, v7 (do not modify this line!)\n"
            "size: 720x480\npalette: 000000\n"
            "langidx: 0\n\nid: de, index: 0\n"
            "timestamp: 00:00:00:000, filepos: 000000000\n"
            "timestamp: 01:02:05:042, filepos: 000001000\n"
            "timestamp: 00:00:00:000, filepos: 000001800\n"
            "timestamp: 100:00:00:000, filepos: 000002000\n");
  EXPECT_EQ(files.sub.size(), 5u * 2048);
  // The block at -40 ms is stamped 0 in the stream too.
  EXPECT_EQ(files.sub.substr(0x1800 + 23, 5), bytes({0x21, 0x00, 0x01, 0x00, 0x01}));
}

struct LanguageCase {
  const char* language;
  const char* id;
};
void PrintTo(const LanguageCase& c, std::ostream* os) { *os << c.language; }

class VobSubLanguage : public ::testing::TestWithParam<LanguageCase> {};

TEST_P(VobSubLanguage, ThreeLetterCodeGivesTwoLetterId) {
  EXPECT_EQ(vobsub_language_id(GetParam().language), GetParam().id);
  // With no blocks the header and the language line are still written. The newline at the front of
  // the search text ties the match to the start of a line.
  VobSubFiles files = write_vobsub_from_blocks("", GetParam().language, {});
  EXPECT_NE(files.idx.find(std::string("\nid: ") + GetParam().id + ", index: 0\n"), std::string::npos) << files.idx;
}

// ger and deu are two codes for one language and share an id. The lookup is case-sensitive and
// takes three-letter codes, so GER and en fall back to "--", as do und and the empty string.
INSTANTIATE_TEST_SUITE_P(Writers, VobSubLanguage,
                         ::testing::Values(LanguageCase{"ger", "de"}, LanguageCase{"deu", "de"},
                                           LanguageCase{"eng", "en"}, LanguageCase{"nno", "no"},
                                           LanguageCase{"fas", "fa"}, LanguageCase{"lat", "la"},
                                           LanguageCase{"und", "--"}, LanguageCase{"en", "--"},
                                           LanguageCase{"", "--"}, LanguageCase{"GER", "--"}),
                         [](const auto& info) {
                           std::string name = info.param.language;
                           return name.empty() ? std::string("Empty") : name;
                         });

// ---- ASS ----------------------------------------------------------------------------

constexpr const char* kEventsFormat =
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

struct AssCase {
  const char* name;
  std::vector<AssBlock> blocks;
  // Compared after the script header and the Events lines, so it holds just what the blocks add.
  std::string lines_or_error;  // the Dialogue lines, or the error
  // Defaults to false so that the successful cases can leave it out.
  bool fails = false;
};
void PrintTo(const AssCase& c, std::ostream* os) { *os << c.name; }

class AssDialogue : public ::testing::TestWithParam<AssCase> {};

TEST_P(AssDialogue, WritesLinesInReadOrder) {
  // This header has no Events section, so the writer adds one, and the expected text has
  // kEventsFormat between the header and the lines.
  auto script = write_ass_from_blocks("[Script Info]\n", GetParam().blocks);
  if (GetParam().fails) {
    ASSERT_FALSE(script.has_value());
    EXPECT_EQ(script.error(), GetParam().lines_or_error);
    // Leaves before the checks below, since reading the value of a result that holds an error is
    // undefined.
    return;
  }
  ASSERT_TRUE(script.has_value()) << script.error();
  EXPECT_EQ(*script, std::string("[Script Info]\n") + kEventsFormat + GetParam().lines_or_error);
}

// Times are rounded to hundredths, halves upwards: 1235 ms becomes 1.24. A duration of 1235 ms
// also becomes 1.24, so the end is 2.48, although 2470 ms would give 2.47. Lines are sorted
// numerically by the first field, and ties keep their input order, even when the later block
// starts earlier. A bad layer counts as 0, but a bad read order fails the whole script;
// 9223372036854775808 is one more than a signed 64-bit number holds.
INSTANTIATE_TEST_SUITE_P(
    Writers, AssDialogue,
    ::testing::Values(
        AssCase{"RoundsToHundredthsDown",
                {{1234, 2000, "5,0,Default,,0,0,0,,Hello\r\n"}},
                "Dialogue: 0,0:00:01.23,0:00:03.23,Default,,0,0,0,,Hello\n"},
        AssCase{"RoundsHalfUp", {{1235, 2000, "5,0,Default,,0,0,0,,Hi"}},
                "Dialogue: 0,0:00:01.24,0:00:03.24,Default,,0,0,0,,Hi\n"},
        AssCase{"StartAndDurationRoundedEachOnItsOwn", {{1235, 1235, "1,0,D,,0,0,0,,x"}},
                "Dialogue: 0,0:00:01.24,0:00:02.48,D,,0,0,0,,x\n"},
        AssCase{"NegativeTimesCountAsZero", {{-500, -10, "1,0,D,,0,0,0,,x"}},
                "Dialogue: 0,0:00:00.00,0:00:00.00,D,,0,0,0,,x\n"},
        AssCase{"HoursUnpadded", {{36'000'000 + 61'010, 0, "1,2,D,,0,0,0,,x"}},
                "Dialogue: 2,10:01:01.01,10:01:01.01,D,,0,0,0,,x\n"},
        AssCase{"SortedByReadOrder",
                {{0, 10, "2,0,D,,0,0,0,,two"}, {0, 10, "0,0,D,,0,0,0,,zero"}, {0, 10, "1,0,D,,0,0,0,,one"}},
                "Dialogue: 0,0:00:00.00,0:00:00.01,D,,0,0,0,,zero\n"
                "Dialogue: 0,0:00:00.00,0:00:00.01,D,,0,0,0,,one\n"
                "Dialogue: 0,0:00:00.00,0:00:00.01,D,,0,0,0,,two\n"},
        AssCase{"EqualReadOrderKeepsFileOrder",
                {{100, 10, "7,0,D,,0,0,0,,first"}, {0, 10, "7,0,D,,0,0,0,,second"}, {0, 10, "-1,0,D,,0,0,0,,neg"}},
                "Dialogue: 0,0:00:00.00,0:00:00.01,D,,0,0,0,,neg\n"
                "Dialogue: 0,0:00:00.10,0:00:00.11,D,,0,0,0,,first\n"
                "Dialogue: 0,0:00:00.00,0:00:00.01,D,,0,0,0,,second\n"},
        AssCase{"SignedAndSpacedFields", {{0, 0, " +3 , 4 ,D,,0,0,0,,x, y"}},
                "Dialogue: 4,0:00:00.00,0:00:00.00,D,,0,0,0,,x, y\n"},
        AssCase{"LayerThatIsNoNumberIsZero", {{0, 0, "12,abc,Default,,0,0,0,,Hi"}},
                "Dialogue: 0,0:00:00.00,0:00:00.00,Default,,0,0,0,,Hi\n"},
        AssCase{"LayerWithoutRest", {{0, 0, "12,3"}}, "Dialogue: 3,0:00:00.00,0:00:00.00,\n"},
        AssCase{"ReadOrderNotANumber", {{0, 0, "x,0,Default,,0,0,0,,Hi"}}, "An ASS block has no read order.", true},
        AssCase{"ReadOrderEmpty", {{0, 0, ",0,Default,,0,0,0,,Hi"}}, "An ASS block has no read order.", true},
        AssCase{"ReadOrderLoneSign", {{0, 0, "-,0,D,,,,,,Hi"}}, "An ASS block has no read order.", true},
        AssCase{"ReadOrderOverflows", {{0, 0, "9223372036854775808,0,D,,,,,,Hi"}}, "An ASS block has no read order.",
                true},
        AssCase{"NoComma", {{0, 0, "12"}}, "An ASS block has no layer.", true},
        AssCase{"LaterBadBlockFailsAll", {{0, 0, "1,0,D,,0,0,0,,ok"}, {0, 0, "x"}}, "An ASS block has no read order.",
                true}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AssHeader, EventsSectionAddedOnlyWhenMissing) {
  std::string with_events = "[Script Info]\r\nTitle: t\r\n\r\n[Events]\r\nFormat: Layer, Start, End, Style, Text\r\n";
  // The length is given so that the two zero bytes are appended too. They and the extra newline
  // must vanish, leaving the header with a single line end.
  with_events.append("\n\0\0", 3);
  // An existing Events section is kept as it is, even though its Format line has fewer columns
  // than the one the writer would add.
  EXPECT_EQ(write_ass_from_blocks(with_events, {}).value(),
            "[Script Info]\nTitle: t\n\n[Events]\nFormat: Layer, Start, End, Style, Text\n");
  // The blank line at the end of the header is trimmed before the section is added, so [Events]
  // follows the title directly.
  EXPECT_EQ(write_ass_from_blocks("[Script Info]\nTitle: t\n\n", {{0, 0, "0,0,D,,0,0,0,,x"}}).value(),
            std::string("[Script Info]\nTitle: t\n") + kEventsFormat +
                "Dialogue: 0,0:00:00.00,0:00:00.00,D,,0,0,0,,x\n");
  // An empty header still gets its line end, which is why the script starts with a newline.
  EXPECT_EQ(write_ass_from_blocks("", {}).value(), std::string("\n") + kEventsFormat);
  // "[events]" in lower case is not the section.
  EXPECT_EQ(write_ass_from_blocks("[events]", {}).value(), std::string("[events]\n") + kEventsFormat);
}

// ---- SubRip -------------------------------------------------------------------------

TEST(SrtWriter, NumberedBlocksEndingInABlankLine) {
  // The second number is the end time, not a duration. Cues are numbered from 1 in the order given
  // and are not sorted, so the one at -5 ms stays third, with its start written as zero.
  EXPECT_EQ(write_srt_from_cues({{1234, 3234, "One"}, {3'725'042, 3'726'000, "Two\nlines"}, {-5, 10, "Three"}}),
            "1\n00:00:01,234 --> 00:00:03,234\nOne\n\n"
            "2\n01:02:05,042 --> 01:02:06,000\nTwo\nlines\n\n"
            "3\n00:00:00,000 --> 00:00:00,010\nThree\n\n");
  EXPECT_EQ(write_srt_from_cues({}), "");
}

// ---- PGS ----------------------------------------------------------------------------

TEST(PgsWriter, OneRecordPerSegment) {
  std::string buffer;
  // A segment is a type byte, a two-byte big-endian length and that many bytes. The input holds
  // two: type 0x14 with 2 bytes and type 0x80 with none. Both records carry the same time, 90,000
  // or 0x00015F90.
  ASSERT_TRUE(write_pgs_segments(buffer, 90'000, bytes({0x14, 0x00, 0x02, 0xAA, 0xBB, 0x80, 0x00, 0x00})));
  EXPECT_EQ(buffer, bytes({'P', 'G', 0x00, 0x01, 0x5F, 0x90, 0, 0, 0, 0, 0x14, 0x00, 0x02, 0xAA, 0xBB,  //
                           'P', 'G', 0x00, 0x01, 0x5F, 0x90, 0, 0, 0, 0, 0x80, 0x00, 0x00}));
  // The writer appends and doesn't clear the buffer, so the earlier 15 + 13 = 28 bytes must
  // remain.
  ASSERT_TRUE(write_pgs_segments(buffer, 0xFFFFFFFF, ""));
  EXPECT_EQ(buffer.size(), 28u);  // empty data appends nothing
}

TEST(PgsWriter, BrokenSegmentsFail) {
  std::string buffer;
  // The first segment is complete and takes 3 bytes. The 2 left over are too few for another type
  // and length, so valid data at the front doesn't save the block.
  EXPECT_EQ(write_pgs_segments(buffer, 0, bytes({0x80, 0x00, 0x00, 0x16, 0x00})).error(),
            "A subtitle block ends inside a segment header.");
  // The header is whole but announces 5 bytes where 4 remain.
  EXPECT_EQ(write_pgs_segments(buffer, 0, bytes({0x16, 0x00, 0x05, 1, 2, 3, 4})).error(),
            "A subtitle block ends inside a segment.");
}

// ---- Output files -------------------------------------------------------------------

TEST(OutputFiles, VobSubWritesTheIndexFirstAndOverwrites) {
  TempDir dir;
  // Longer than the new index, so leftover old bytes would show up if the file were not truncated.
  testing::write_file(dir / "movie.idx", std::string(5000, 'o'));
  ASSERT_TRUE(write_vobsub_files(dir / "movie.sub", {"SUB", "IDX"}));
  EXPECT_EQ(testing::read_file(dir / "movie.idx"), "IDX");
  EXPECT_EQ(testing::read_file(dir / "movie.sub"), "SUB");

  // A path without an extension is used unchanged for the stream, and .idx is added to it for the
  // index.
  ASSERT_TRUE(write_vobsub_files(dir / "plain", {"S", "I"}));
  EXPECT_EQ(testing::read_file(dir / "plain.idx"), "I");
  EXPECT_EQ(testing::read_file(dir / "plain"), "S");
}

TEST(OutputFiles, AFailedIndexKeepsTheSubUnwritten) {
  TempDir dir;
  // A directory in place of the index makes the open fail even for a privileged user, which a
  // permission bit would not do reliably.
  fs::create_directory(dir / "movie.idx");  // cannot be opened for writing
  auto written = write_vobsub_files(dir / "movie.sub", {"SUB", "IDX"});
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Failed to write " + (dir / "movie.idx").string() + ": Is a directory");
  // This fixes the order: the index is written first, and its failure ends the call before the
  // stream file is created. A stream without an index is therefore not left behind.
  EXPECT_FALSE(fs::exists(dir / "movie.sub"));
}

TEST(OutputFiles, SingleFileTruncatesOrNamesTheFailure) {
  TempDir dir;
  testing::write_file(dir / "out.srt", "a much longer old text");
  ASSERT_TRUE(write_output_file(dir / "out.srt", "new"));
  EXPECT_EQ(testing::read_file(dir / "out.srt"), "new");
  // The parent directory doesn't exist and is not created by the writer, so the open fails. The
  // message joins the full path with the system's own error text.
  auto written = write_output_file(dir / "missing" / "out.sup", "x");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "Failed to write " + (dir / "missing" / "out.sup").string() + ": No such file or directory");
}

}  // namespace
}  // namespace quillora::mkv
