/*
 * Checks how times and cues become SRT text. Seconds are first turned into whole milliseconds and
 * then into a timestamp, and blocks, entries and timed cues must all end in the same layout.
 */
#include <gtest/gtest.h>

#include <cmath>
#include <limits>
#include <string>
#include <vector>

#include "subtitle_formats.h"

namespace quillora {
namespace {

struct TimeCase {
  const char* name;
  double seconds;
  const char* text;
};

class SrtTime : public ::testing::TestWithParam<TimeCase> {};

TEST_P(SrtTime, WritesSecondsAsSrtTimestamp) {
  EXPECT_EQ(srt_timestamp(seconds_to_srt_ms(GetParam().seconds)), GetParam().text);
}

// 3723.4567 s is 3,723,456.7 ms, rounded to 3,723,457 and split into 1 h, 2 min and 3.457 s.
// Infinity is held at the largest 64-bit millisecond count and does not overflow.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, SrtTime,
    ::testing::Values(TimeCase{"RoundsToNearestMillisecond", 3723.4567, "01:02:03,457"},
                      TimeCase{"HalfRoundsAwayFromZero", 0.0005, "00:00:00,001"},
                      TimeCase{"NegativeIsZero", -0.2, "00:00:00,000"},
                      TimeCase{"NotANumberIsZero", std::nan(""), "00:00:00,000"},
                      TimeCase{"HundredHoursNotWrapped", 360000, "100:00:00,000"},
                      TimeCase{"Infinity", std::numeric_limits<double>::infinity(),
                               "2562047788015:12:55,807"}),
    [](const auto& info) { return std::string(info.param.name); });

// The stored indexes 7 and 3 are ignored; numbers come from the position. The last cue gets no
// line break after it.
TEST(BlocksToSrt, NumbersByPositionAndJoinsWithBlankLine) {
  std::vector<SubtitleBlock> blocks = {{"a", 7, 1.0, 2.5, "First\nline two"}, {"b", 3, 3.0, 4.0, "Second"}};
  EXPECT_EQ(export_to_srt_native(blocks),
            "1\n00:00:01,000 --> 00:00:02,500\nFirst\nline two\n\n"
            "2\n00:00:03,000 --> 00:00:04,000\nSecond");
  EXPECT_EQ(export_to_srt_native({}), "");
}

// Entries carry seconds and cues milliseconds. A negative start becomes zero in both, and 1.2345 s
// rounds up to 1235 ms.
TEST(EntriesAndCuesToSrt, WriteTheSameTextAsBlocks) {
  std::string expected = "1\n00:00:00,000 --> 00:00:01,235\nx";
  EXPECT_EQ(entries_to_srt({{-1.0, 1.2345, "x"}}), expected);
  EXPECT_EQ(cues_to_srt({{-1000, 1235, "x"}}), expected);
}

// A cue with empty text still gets a block and a number, and its timing line keeps the line break
// that would precede the text. Joining the blocks with a blank line gives exactly what cues_to_srt
// returns.
TEST(CuesToSrtBlocks, OneBlockPerCueNumberedFromOne) {
  std::vector<TimedCue> cues = {{3'725'042, 3'726'000, "First\nline two"},
                                {-40, 999, "Second"},
                                {360'000'000, 360'000'001, ""}};
  EXPECT_EQ(cues_to_srt_blocks(cues), (std::vector<std::string>{"1\n01:02:05,042 --> 01:02:06,000\nFirst\nline two",
                                                                "2\n00:00:00,000 --> 00:00:00,999\nSecond",
                                                                "3\n100:00:00,000 --> 100:00:00,001\n"}));
  EXPECT_EQ(cues_to_srt(cues), "1\n01:02:05,042 --> 01:02:06,000\nFirst\nline two\n\n"
                               "2\n00:00:00,000 --> 00:00:00,999\nSecond\n\n"
                               "3\n100:00:00,000 --> 100:00:00,001\n");
  EXPECT_TRUE(cues_to_srt_blocks({}).empty());
}

}  // namespace
}  // namespace quillora
