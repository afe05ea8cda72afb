/*
 * Checks that subtitle bytes in several encodings decode to the same text. One SRT sample is
 * re-encoded by two helpers, then decoded directly and read from a file. The last tests go through
 * parse_subtitle_native, which demands valid UTF-8 before the reader sees the file, and therefore
 * refuses some files that the reader alone accepts.
 */
#include <gtest/gtest.h>

#include <string>

#include "subtitle_formats.h"
#include "subtitle_formats/encoding.h"
#include "subtitle_formats/reader.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

// The non-ASCII letters all lie below U+0100, so both helpers can express the sample; latin1 would
// cut off the upper bits of anything higher.
const std::string kSrt =
    "1\r\n00:00:01,000 --> 00:00:02,500\r\nDie Straße ist lang.\r\n\r\n"
    "2\r\n00:00:03,000 --> 00:00:04,000\r\nÜber die Brücke, schön und groß.\r\n";

// UTF-8 text (BMP only) as UTF-16 bytes.
std::string utf16(const std::string& utf8, bool little) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size();) {
    // Plain char may be signed, in which case bytes from 0x80 up would be negative and pass for
    // ASCII in the comparison below.
    auto c = static_cast<unsigned char>(utf8[i]);
    char32_t cp;
    // The lead byte decides how many bytes are taken and how far i moves, so the input must hold
    // complete sequences. For ß, the bytes C3 9F give 3 << 6 | 1F = DF.
    if (c < 0x80) { cp = c; i += 1; }
    else if (c < 0xE0) { cp = (c & 0x1F) << 6 | (utf8[i + 1] & 0x3F); i += 2; }
    else { cp = (c & 0x0F) << 12 | (utf8[i + 1] & 0x3F) << 6 | (utf8[i + 2] & 0x3F); i += 3; }
    // U+00DF splits into 00 and DF, and is written as DF 00 in little-endian order.
    char hi = static_cast<char>(cp >> 8), lo = static_cast<char>(cp & 0xFF);
    out += little ? std::string{lo, hi} : std::string{hi, lo};
  }
  return out;
}

// UTF-8 text (Latin-1 range only) as single bytes.
std::string latin1(const std::string& utf8) {
  std::string out;
  for (std::size_t i = 0; i < utf8.size(); ++i) {
    auto c = static_cast<unsigned char>(utf8[i]);
    // For ü, the bytes C3 BC give the single byte FC. The extra step of i skips the second byte of
    // the pair.
    if (c < 0x80) out.push_back(static_cast<char>(c));
    else { out.push_back(static_cast<char>((c & 0x1F) << 6 | (utf8[i + 1] & 0x3F))); ++i; }
  }
  return out;
}

struct EncodingCase {
  const char* name;
  std::string bytes;
  const char* encoding;
};

class EncodingTable : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(EncodingTable, SrtFileReadsAsTheSameText) {
  const EncodingCase& c = GetParam();
  // The encoding name is checked on the bare bytes first; the file read below then shows that the
  // reader decodes the same bytes by itself.
  EXPECT_EQ(subtitle::decode_subtitle_bytes(c.bytes).encoding, c.encoding);

  testing::TempDir dir;
  testing::write_file(dir / "film.srt", c.bytes);
  auto document = subtitle::read_subtitle_file((dir / "film.srt").string());
  // Must stop the test here, because the lines below look into the document.
  ASSERT_TRUE(document.has_value()) << document.error();
  ASSERT_EQ(document->events.size(), 2u);
  EXPECT_EQ(document->events[0].text, "Die Straße ist lang.");
  EXPECT_EQ(document->events[0].end, 2500);
  EXPECT_EQ(document->events[1].text, "Über die Brücke, schön und groß.");
}

// In the rows without a byte-order mark, the encoding must be found from the bytes alone. The
// Latin-1 bytes used here have the same meaning in Windows-1252.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, EncodingTable,
    ::testing::Values(EncodingCase{"Utf8", kSrt, "UTF-8"},
                      EncodingCase{"Utf8WithBom", "\xEF\xBB\xBF" + kSrt, "UTF-8"},
                      EncodingCase{"Utf16LeWithoutBom", utf16(kSrt, true), "UTF-16LE"},
                      EncodingCase{"Utf16BeWithoutBom", utf16(kSrt, false), "UTF-16BE"},
                      EncodingCase{"Utf16LeWithBom", "\xFF\xFE" + utf16(kSrt, true), "UTF-16LE"},
                      EncodingCase{"Utf16BeWithBom", "\xFE\xFF" + utf16(kSrt, false), "UTF-16BE"},
                      EncodingCase{"Windows1252", latin1(kSrt), "WINDOWS-1252"}),
    [](const auto& info) { return std::string(info.param.name); });

// The literal is split before the f because a hex escape swallows all hex digits that follow it.
TEST(DecodeSubtitleBytes, Windows1252PunctuationBecomesUnicode) {
  // 0x93/0x94 are curly quotes and 0x80 the euro sign in Windows-1252 (not in ISO-8859-1).
  std::string text = subtitle::decode_subtitle_bytes("Er sagte \x93" "f\xFCnf \x80\x94 sch\xF6n.").text;
  EXPECT_EQ(text, "Er sagte \u201Cfünf €\u201D schön.");
}

TEST(DecodeSubtitleBytes, UnpairedSurrogateBecomesReplacementCharacter) {
  // The lengths are given because the bytes contain zeros, which would otherwise end the strings
  // early. After the mark come 61 00, 00 D8 and 62 00: D800 needs a low surrogate after it but
  // meets b, so it alone becomes U+FFFD and b survives.
  std::string bytes = std::string("\xFF\xFE", 2) + std::string("a\0\x00\xD8" "b\0", 6);
  EXPECT_EQ(subtitle::decode_subtitle_bytes(bytes).text, "a\xEF\xBF\xBD" "b");
}

TEST(ParseSubtitleNative, Utf16WithoutBomAsciiPassesTheUtf8ReadAndParses) {
  testing::TempDir dir;
  // ASCII as UTF-16 consists of bytes below 0x80, half of them zero, and that is valid UTF-8. The
  // file passes the check and the reader then decodes it as UTF-16.
  testing::write_file(dir / "a.srt", utf16("1\n00:00:01,000 --> 00:00:02,000\nHello\n", true));
  ParseResult result = parse_subtitle_native((dir / "a.srt").string());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  ASSERT_EQ(result.subtitles.size(), 1u);
  EXPECT_EQ(result.subtitles[0].text, "Hello");
}

TEST(ParseSubtitleNative, LegacyEncodedFileIsRefusedAtTheUtf8Read) {
  testing::TempDir dir;
  // The reader accepts these same bytes in the Windows1252 row above, so the refusal comes from
  // the UTF-8 check before it. The format is Unknown despite the .srt name because the read fails
  // before a format is reported.
  testing::write_file(dir / "a.srt", latin1(kSrt));
  ParseResult result = parse_subtitle_native((dir / "a.srt").string());
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.format, SubtitleFormatDetected::Unknown);
  EXPECT_EQ(result.error, "Failed to read file: stream did not contain valid UTF-8");
}

}  // namespace
}  // namespace quillora
