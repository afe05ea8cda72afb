/*
 * Checks how transcribed segments are laid out as subtitle cues: where text is split, which pieces
 * are joined again, and how a segment's time is shared among its cues. A table of cases feeds
 * segments_to_cues and compares text and times cue by cue. Two further tests cover the smallest
 * allowed width and the column counts of display_width, on which both the line limit and the time
 * shares rest.
 */
#include "transcription/cues.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

struct Cue {
  std::string text;
  double start, end;
};

struct CueCase {
  std::string name;
  std::vector<AsrSegment> segments;
  std::uint32_t width;
  std::vector<Cue> expected;
};

const std::string kHello = "Hello world. How are you? Fine.";
const std::string kChinese = "今天天气很好。我们去公园吧！";

// A segment's time is divided by the display width of its cues, counting spaces inside a cue but
// not those at the breaks. For the narrow case that is 5 + 6 + 3 + 8 + 5 = 27 columns over 6
// seconds, so "Hello" ends at 6 * 5 / 27. The Chinese text has 28 columns over 28 seconds, so four
// wide characters last 8 seconds.
std::vector<CueCase> cue_cases() {
  return {
      {"SentencesThatFitMergeBackIntoOneCue", {{kHello, 0, 6}}, 42, {{kHello, 0, 6}}},
      {"NarrowLimitSharesTimeByWidth",
       {{kHello, 0, 6}},
       5,
       {{"Hello", 0, 6.0 * 5 / 27},
        {"world.", 6.0 * 5 / 27, 6.0 * 11 / 27},
        {"How", 6.0 * 11 / 27, 6.0 * 14 / 27},
        {"are you?", 6.0 * 14 / 27, 6.0 * 22 / 27},
        {"Fine.", 6.0 * 22 / 27, 6}}},
      {"WideCharactersBreakAtTheLimitWithoutSpaces",
       {{kChinese, 10, 38}},
       8,
       {{"今天天气", 10, 18}, {"很好。", 18, 24}, {"我们去公", 24, 32}, {"园吧！", 32, 38}}},
      {"AbbreviationWithASpaceSplitsAndMergesAgain", {{"e.g. this", 0, 1}}, 42, {{"e.g. this", 0, 1}}},
      {"PointInsideANumberNeverSplits", {{"pi is 3.14 or so and more words here", 0, 2}}, 8,
       {{"pi is", 0, 2.0 * 5 / 31},
        {"3.14 or", 2.0 * 5 / 31, 2.0 * 12 / 31},
        {"so and", 2.0 * 12 / 31, 2.0 * 18 / 31},
        {"more", 2.0 * 18 / 31, 2.0 * 22 / 31},
        {"words", 2.0 * 22 / 31, 2.0 * 27 / 31},
        {"here", 2.0 * 27 / 31, 2}}},
      {"OverlongWordBreaksIntoPiecesOfTheLimit",
       {{"abcdefghijklmnopqrst", 0, 20}},
       8,
       {{"abcdefgh", 0, 8}, {"ijklmnop", 8, 16}, {"qrst", 16, 20}}},
      {"ClausePunctuationSplitsBeforeWords",
       {{"one, two, three, four", 0, 19}},
       10,
       {{"one, two,", 0, 9}, {"three,", 9, 15}, {"four", 15, 19}}},
      {"EndBeforeStartGivesZeroLengthCues",
       {{"Hello there. General words.", 5, 3}},
       8,
       {{"Hello", 5, 5}, {"there.", 5, 5}, {"General", 5, 5}, {"words.", 5, 5}}},
      {"WhiteSpaceOnlySegmentGivesNoCue", {{" \t\u3000 ", 0, 1}}, 42, {}},
      {"SegmentsKeepTheirOrderAndAreNotMerged",
       {{"Second.", 5, 6}, {"First.", 1, 2}},
       42,
       {{"Second.", 5, 6}, {"First.", 1, 2}}},
  };
}

class SegmentsToCuesTest : public ::testing::TestWithParam<CueCase> {};

TEST_P(SegmentsToCuesTest, LaysOutCues) {
  const auto& c = GetParam();
  auto cues = segments_to_cues(c.segments, c.width);
  // Stops on a different count, since the loop indexes both lists by the same number.
  ASSERT_EQ(cues.size(), c.expected.size());
  for (std::size_t i = 0; i < cues.size(); ++i) {
    EXPECT_EQ(cues[i].text, c.expected[i].text) << "cue " << i;
    // The expected times are fractions such as 6.0 * 11 / 27, which may differ from the computed
    // ones in the last bits.
    EXPECT_NEAR(cues[i].start, c.expected[i].start, 1e-9) << "cue " << i;
    EXPECT_NEAR(cues[i].end, c.expected[i].end, 1e-9) << "cue " << i;
  }
}

INSTANTIATE_TEST_SUITE_P(Examples, SegmentsToCuesTest, ::testing::ValuesIn(cue_cases()),
                         [](const auto& info) { return info.param.name; });

class SmallWidthTest : public ::testing::TestWithParam<std::uint32_t> {};

// Widths below eight are raised to eight, which is why "are you?", eight columns wide, stays one
// cue in the table's case with limit 5.
TEST_P(SmallWidthTest, WidthsUpToEightAllMeanEight) {
  auto cues = segments_to_cues({{kHello, 0, 6}}, GetParam());
  auto eight = segments_to_cues({{kHello, 0, 6}}, 8);
  ASSERT_EQ(cues.size(), eight.size());
  for (std::size_t i = 0; i < cues.size(); ++i) EXPECT_EQ(cues[i].text, eight[i].text);
  EXPECT_EQ(cues.size(), 5u);
}

INSTANTIATE_TEST_SUITE_P(Widths, SmallWidthTest, ::testing::Values(0u, 1u, 5u, 8u));

TEST(DisplayWidth, WideRangesCountTwo) {
  EXPECT_EQ(display_width("abc"), 3u);
  EXPECT_EQ(display_width("한국어"), 6u);
  EXPECT_EQ(display_width("ｆｕｌｌ"), 8u);
  // The combining accent counts as a column of its own, so this single visible letter gives 1 + 1
  // = 2.
  EXPECT_EQ(display_width("e\u0301"), 2u);
  EXPECT_EQ(display_width("\U00020000"), 2u);
}

}  // namespace
}  // namespace quillora
