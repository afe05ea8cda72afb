/*
 * Checks the text helpers on exact bytes: trimming, repair of invalid UTF-8, ASCII case changes,
 * splitting and conversion between UTF-8 and UTF-32. Non-ASCII input is written as byte escapes,
 * so the cases do not depend on the encoding of the source. Two helpers are also held against each
 * other: invalid bytes must read the same through utf8_to_utf32 as through lossy_utf8.
 */
#include "core/text.h"

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

namespace quillora {
namespace {

struct TrimCase {
  const char* name;
  std::string input;
  std::string expected;
};

class TrimTest : public ::testing::TestWithParam<TrimCase> {};

TEST_P(TrimTest, TrimsUnicodeWhiteSpaceOnBothEnds) { EXPECT_EQ(trim(GetParam().input), GetParam().expected); }

INSTANTIATE_TEST_SUITE_P(Cases, TrimTest,
                         ::testing::Values(TrimCase{"ascii", "  a b \t\n", "a b"},
                                           TrimCase{"nbsp", "\xC2\xA0hi\xC2\xA0", "hi"},
                                           TrimCase{"ideographic", "\xE3\x80\x80x\xE3\x80\x80", "x"},
                                           TrimCase{"empty", "   ", ""},
                                           TrimCase{"keeps_inner_accents", " caf\xC3\xA9 ", "caf\xC3\xA9"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(LossyUtf8, ReplacesEachInvalidByteAndKeepsValidText) {
  // The literal is cut after \xFF because a hex escape takes in as many hex digits as follow, and
  // b is one.
  EXPECT_EQ(lossy_utf8("a\xFF" "b"), "a\xEF\xBF\xBD" "b");
  EXPECT_EQ(lossy_utf8("Stra\xDF" "e"), "Stra\xEF\xBF\xBD" "e");  // Windows-1252 byte, not UTF-8
  // The three bytes have the shape of one sequence, yet each gets its own replacement character,
  // so three come out.
  EXPECT_EQ(lossy_utf8("\xED\xA0\x80"), "\xEF\xBF\xBD\xEF\xBF\xBD\xEF\xBF\xBD");  // surrogate half
  EXPECT_EQ(lossy_utf8("\xC3\xA9"), "\xC3\xA9");
  // Counts characters, not bytes: five bytes here make three characters.
  EXPECT_EQ(utf8_length("\xC3\xA9t\xC3\xA9"), 3u);
}

TEST(AsciiCase, ChangesOnlyAsciiLettersAndLeavesOtherBytes) {
  EXPECT_EQ(to_upper_ascii("srt.Mp4 caf\xC3\xA9 \xC3\xA0z"), "SRT.MP4 CAF\xC3\xA9 \xC3\xA0Z");
  EXPECT_EQ(to_lower_ascii("SRT.mP4 CAF\xC3\x89 Z"), "srt.mp4 caf\xC3\x89 z");
}

struct SplitCase {
  const char* name;
  std::string text;
  char separator;
  // Views into string literals, which live as long as the program, so the stored cases stay valid.
  std::vector<std::string_view> pieces;
};

class SplitTrimmed : public ::testing::TestWithParam<SplitCase> {};

TEST_P(SplitTrimmed, GivesEveryPieceTrimmed) {
  EXPECT_EQ(split_trimmed(GetParam().text, GetParam().separator), GetParam().pieces);
}

// There is one piece more than there are separators: "a\n \n\nb" has three line breaks and gives
// four pieces, the blank second one trimmed to nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, SplitTrimmed,
    ::testing::Values(SplitCase{"fields", " Layer, Start ,End", ',', {"Layer", "Start", "End"}},
                      SplitCase{"no_separator", " one line ", '\n', {"one line"}},
                      SplitCase{"empty_text_is_one_empty_piece", "", '\n', {""}},
                      SplitCase{"separator_at_the_end_gives_an_empty_last_piece", "a\n", '\n', {"a", ""}},
                      SplitCase{"empty_middle_pieces_are_kept", "a\n \n\nb", '\n', {"a", "", "", "b"}},
                      SplitCase{"unicode_space_is_trimmed", "\xC2\xA0x\xC2\xA0,y", ',', {"x", "y"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct ScalarCase {
  const char* name;
  std::string utf8;
  std::u32string scalars;
};

class ScalarValues : public ::testing::TestWithParam<ScalarCase> {};

// Each length of sequence, at its first and last value, both ways.
TEST_P(ScalarValues, ConvertBothWays) {
  EXPECT_EQ(utf8_to_utf32(GetParam().utf8), GetParam().scalars);
  EXPECT_EQ(utf32_to_utf8(GetParam().scalars), GetParam().utf8);
}

// Each pair sits at the edges of a length: two bytes cover U+0080 to U+07FF, three reach U+FFFF,
// and four end at U+10FFFF, the last code point.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScalarValues,
    ::testing::Values(ScalarCase{"ascii", "a~\x7F", U"a~\x7F"},
                      ScalarCase{"two_bytes", "\xC2\x80\xDF\xBF", U"\u0080\u07FF"},
                      ScalarCase{"three_bytes", "\xE0\xA0\x80\xEF\xBF\xBF", U"\u0800\uFFFF"},
                      ScalarCase{"four_bytes", "\xF0\x90\x80\x80\xF4\x8F\xBF\xBF", U"\U00010000\U0010FFFF"},
                      ScalarCase{"empty", "", U""}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(InvalidUtf8Scalars, ReadAsReplacementCharactersLikeLossyUtf8) {
  // A stray byte, a surrogate half, then a two-byte and a four-byte sequence that stop too early.
  for (std::string bytes : {std::string("a\xFF" "b"), std::string("\xED\xA0\x80"), std::string("\xC3"),
                            std::string("\xF0\x90\x80")}) {
    EXPECT_EQ(utf32_to_utf8(utf8_to_utf32(bytes)), lossy_utf8(bytes)) << bytes.size();
  }
  EXPECT_EQ(utf8_to_utf32("a\xFF" "b"), U"a\uFFFDb");
}

}  // namespace
}  // namespace quillora
