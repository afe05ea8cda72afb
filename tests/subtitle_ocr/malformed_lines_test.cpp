// Files with one malformed cue or event, as found in real subtitle collections: every good
// cue is read (and, for ASS, converted); only a file where nothing can be read fails.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "subtitle_ocr.h"
#include "testsupport/temp_dir.h"
#include "text_conversion.h"

namespace quillora {
namespace {

// Times are whole milliseconds so that the defaulted comparison is exact; the parser's own times
// are seconds and are converted before comparing.
struct Cue {
  std::int64_t start_ms, end_ms;
  std::string text;
  bool operator==(const Cue&) const = default;
};

// GoogleTest finds this through the namespace of Cue and uses it to print readable cues when a
// comparison fails.
std::ostream& operator<<(std::ostream& os, const Cue& c) {
  return os << "{" << c.start_ms << ", " << c.end_ms << ", \"" << c.text << "\"}";
}

const std::string kAssHead =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Fills the ten fields named by the Format line in kAssHead. The times go in as given, without a
// check, which lets a case pass a malformed one.
std::string dialogue(const char* start, const char* end, const char* text) {
  return fmt::format("Dialogue: 0,{},{},Default,,0,0,0,,{}\n", start, end, text);
}

// `good` lists the cues that must survive, in file order; the lost one is simply absent, so
// reading it by mistake fails the comparison too. The extension in `file_name` tells the reader
// the format.
struct OneBadLineCase {
  const char* name;
  const char* file_name;
  std::string content;
  std::vector<Cue> good;
};

class OneBadLine : public ::testing::TestWithParam<OneBadLineCase> {};

TEST_P(OneBadLine, EveryGoodCueIsRead) {
  const OneBadLineCase& c = GetParam();
  testing::TempDir dir;
  const std::string input = (dir / c.file_name).string();
  testing::write_file(input, c.content);

  ParseResult parsed = parse_subtitle_native(input);
  // Stops here on failure, since comparing cues would only hide the parser's reason.
  ASSERT_TRUE(parsed.success) << parsed.error.value_or("");
  std::vector<Cue> read;
  for (const SubtitleBlock& b : parsed.subtitles)
    read.push_back({seconds_to_srt_ms(b.start_time), seconds_to_srt_ms(b.end_time), b.text});
  EXPECT_EQ(read, c.good);
}

// A separate suite over the same case type, so that the conversion test runs just for the lists
// instantiated on it. The SRT and VTT cases are given to OneBadLine alone.
class OneBadAssLine : public OneBadLine {};

TEST_P(OneBadAssLine, EveryGoodEventIsConverted) {
  const OneBadLineCase& c = GetParam();
  testing::TempDir dir;
  const std::string input = (dir / c.file_name).string(), output = (dir / "out.srt").string();
  testing::write_file(input, c.content);

  ConvertResult result = convert_subtitle_file(testing::text_only_conversion(), input, output);
  ASSERT_TRUE(result.success) << result.error.value_or("");
  // The count covers converted events only; the malformed one must not be included.
  EXPECT_EQ(result.subtitle_count, c.good.size());
  std::vector<TimedCue> expected;
  for (const Cue& cue : c.good) expected.push_back({cue.start_ms, cue.end_ms, cue.text});
  // The expected file comes from cues_to_srt, so this checks which cues were written rather than
  // the SRT layout itself. The added line break is the one the written file has beyond that
  // function's result.
  EXPECT_EQ(testing::read_file(output), cues_to_srt(expected) + "\n");
}

// Each damaged cue sits so that a wrong recovery shows up: were "-1" not taken as a cue number, it
// could end up in the text of "One", and a parser that lost its place after a bad timing would
// also miss "Three". The single-dash arrow is the tolerated case, so its cue is expected as 3000
// to 4000 ms instead of being dropped.
const std::vector<OneBadLineCase> kSrtAndVttFiles = {
    OneBadLineCase{"SrtSingleDashArrowIsReadAsAnArrow",
                   "a.srt",
                   "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 -> 00:00:04,000\nTwo\n\n"
                   "3\n00:00:05,000 --> 00:00:06,000\nThree\n",
                   {{1000, 2000, "One"}, {3000, 4000, "Two"}, {5000, 6000, "Three"}}},
    OneBadLineCase{"SrtNegativeCueNumberIsANumber",
                   "a.srt",
                   "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n-1\n00:00:03,000 --> 00:00:04,000\nTwo\n",
                   {{1000, 2000, "One"}, {3000, 4000, "Two"}}},
    OneBadLineCase{"SrtUnreadableTimingLosesOnlyItsCue",
                   "a.srt",
                   "1\n00:00:01,000 --> 00:00:02,000\nOne\n\n2\n00:00:03,000 --> 00:00:0x,000\nLost\n\n"
                   "3\n00:00:05,000 --> 00:00:06,000\nThree\n",
                   {{1000, 2000, "One"}, {5000, 6000, "Three"}}},
    OneBadLineCase{"SrtUnnumberedUnreadableTimingAfterABlankLine",
                   "a.srt",
                   "00:00:01,000 --> 00:00:02,000\nOne\n\n00:00:03,000 --> 3 seconds\nLost\n\n"
                   "00:00:05,000 --> 00:00:06,000\nThree\n",
                   {{1000, 2000, "One"}, {5000, 6000, "Three"}}},
    OneBadLineCase{"SrtTextBeforeTheFirstCue",
                   "a.srt",
                   "Synced by someone\n\n1\n00:00:01,000 --> 00:00:02,000\nOne\n",
                   {{1000, 2000, "One"}}},
    OneBadLineCase{"VttUnreadableTimingLosesOnlyItsCue",
                   "a.vtt",
                   "WEBVTT\n\n00:01.000 --> 00:02.000\nOne\n\nbad\n00:03.000 --> later\nLost\n\n"
                   "00:05.000 --> 00:06.000\nThree\n",
                   {{1000, 2000, "One"}, {5000, 6000, "Three"}}},
};

// Must stay below kAssHead, because objects in one source file are initialized in order of
// definition and these contents copy it. The short event has 4 of the 10 fields. The huge minute
// value fits a 64-bit integer by itself, but as milliseconds it would be about 6e19, above the
// limit of about 9.2e18.
const std::vector<OneBadLineCase> kAssFiles = {
    OneBadLineCase{"AssNegativeStartLosesOnlyItsEvent",
                   "a.ass",
                   kAssHead + dialogue("0:00:01.00", "0:00:02.00", "One") +
                       dialogue("-1:59:54.93", "0:01:00.00", "Lost") + dialogue("0:00:03.00", "0:00:04.50", "Three"),
                   {{1000, 2000, "One"}, {3000, 4500, "Three"}}},
    OneBadLineCase{"AssDialogueWithTooFewFieldsLosesOnlyItself",
                   "a.ass",
                   kAssHead + dialogue("0:00:01.00", "0:00:02.00", "One") +
                       "Dialogue: 0,0:00:02.00,0:00:03.00,Default\n" + dialogue("0:00:03.00", "0:00:04.50", "Three"),
                   {{1000, 2000, "One"}, {3000, 4500, "Three"}}},
    OneBadLineCase{"AssOverflowingMinutesLoseOnlyTheirEvent",
                   "a.ass",
                   kAssHead + dialogue("0:00:01.00", "0:00:02.00", "One") +
                       dialogue("00:999999999999999:00.00", "0:00:03.00", "Lost") +
                       dialogue("0:00:03.00", "0:00:04.50", "Three"),
                   {{1000, 2000, "One"}, {3000, 4500, "Three"}}},
};

// Becomes part of the test name, so case names must be unique within a list and use only
// characters GoogleTest accepts there.
auto case_name = [](const auto& info) { return std::string(info.param.name); };
INSTANTIATE_TEST_SUITE_P(SrtAndVtt, OneBadLine, ::testing::ValuesIn(kSrtAndVttFiles), case_name);
// The ASS list runs through both suites: once for parsing here, once for conversion below. Two
// instantiations of the same suite need different prefixes, while different suites may share one.
INSTANTIATE_TEST_SUITE_P(Ass, OneBadLine, ::testing::ValuesIn(kAssFiles), case_name);
INSTANTIATE_TEST_SUITE_P(Ass, OneBadAssLine, ::testing::ValuesIn(kAssFiles), case_name);

TEST(NothingReadable, AnSrtFileFailsWithItsFirstProblem) {
  testing::TempDir dir;
  testing::write_file(dir / "a.srt", "1\n00:00:01,000 -> soon\nx\n\n2\n00:00:03 -- 00:00:04\ny\n");
  ParseResult parsed = parse_subtitle_native((dir / "a.srt").string());
  EXPECT_FALSE(parsed.success);
  EXPECT_EQ(parsed.error, "Parse error: line 2: invalid timing \"00:00:01,000 -> soon\"");
  EXPECT_TRUE(parsed.subtitles.empty());
}

TEST(NothingReadable, AnAssFileFailsToParseAndToConvert) {
  testing::TempDir dir;
  const std::string input = (dir / "a.ass").string(), output = (dir / "out.srt").string();
  // The only event is the bad one, so there is no good cue to fall back on and its problem becomes
  // the error of the whole file.
  testing::write_file(input, kAssHead + dialogue("-1:59:54.93", "0:01:00.00", "Lost"));

  ParseResult parsed = parse_subtitle_native(input);
  EXPECT_FALSE(parsed.success);
  EXPECT_EQ(parsed.error, "Parse error: line 10: invalid start time \"-1:59:54.93\"");

  ConvertResult converted = convert_subtitle_file(testing::text_only_conversion(), input, output);
  EXPECT_FALSE(converted.success);
  // Conversion reports the same line and reason as parsing, under its own prefix.
  EXPECT_EQ(converted.error, "Failed to read subtitles: line 10: invalid start time \"-1:59:54.93\"");
  // A failed read must not leave an output behind, not even an empty one.
  EXPECT_FALSE(std::filesystem::exists(output));
}

}  // namespace
}  // namespace quillora
