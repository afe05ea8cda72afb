/*
 * Runs parse_subtitle_text and parse_clock over tables of small texts and compares the results
 * with hand-written values. One table expects a document kind and its events, a second expects a
 * refusal with an exact message, and a third covers single clock strings up to the edge of the
 * 64-bit range. A last test joins the first two: a text with good and bad cues still reads, and
 * the messages for the bad ones go into the skipped list. Events are first copied into a small
 * local struct, which gives them equality and readable failure output.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "subtitle_formats/reader.h"

namespace quillora::subtitle {
namespace {

// Holds the four event fields under test. The default for effect lets rows of formats without
// effects stop after the text. The defaulted comparison covers every member, so an effect that
// turns up unexpectedly still fails such a row.
struct Ev {
  std::int64_t start, end;
  std::string text;
  std::string effect = {};
  bool operator==(const Ev&) const = default;
};

// GoogleTest finds this operator by argument-dependent lookup, so it has to stay in the namespace
// of Ev; without it a mismatch would be shown as raw bytes. Text is written unescaped, so a line
// break in an event also breaks the failure message.
std::ostream& operator<<(std::ostream& os, const Ev& e) {
  return os << "{" << e.start << ", " << e.end << ", \"" << e.text << "\", \"" << e.effect << "\"}";
}

// The name becomes part of the GoogleTest test name, so it must be unique within the table and
// hold only letters, digits and underscores. The extension is given without its dot.
struct ReadCase {
  const char* name;
  const char* extension;
  // An owning string, because a row may be built by adding to kAssHeader, and a plain pointer into
  // that temporary would dangle.
  std::string text;
  DocumentKind kind;
  // Expected in the order the reader returns them. Times are milliseconds, except in the MicroDVD
  // row, where start and end stay frame numbers.
  std::vector<Ev> events;
};

class ReaderTable : public ::testing::TestWithParam<ReadCase> {};

// The fatal assertion ends the test before a failed result is dereferenced. The skipped list is
// not looked at here, so a passing row says nothing about what the reader left out.
TEST_P(ReaderTable, ReadsEvents) {
  const ReadCase& c = GetParam();
  auto document = parse_subtitle_text(c.text, c.extension);
  ASSERT_TRUE(document.has_value()) << document.error();
  EXPECT_EQ(document->kind, c.kind);
  std::vector<Ev> got;
  // Copies just the compared fields out of the reader's own event type, so the table does not
  // depend on how that type compares or prints.
  for (const auto& e : document->events) got.push_back({e.start, e.end, e.text, e.effect});
  EXPECT_EQ(got, c.events);
}

// Stops right after the [Events] heading, so a row that uses it has to bring its own Format line
// before the Dialogue lines.
const std::string kAssHeader =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
    "Format: Name, Fontname\nStyle: Default,Arial\n\n[Events]\n";

// Digits after the comma are a decimal fraction, so "03,5" is 3500 ms and "27,46" ends in 460 ms.
// Hours are not limited to two digits: 123:45:06,789 is 442,800,000 + 2,700,000 + 6,789 =
// 445,506,789. A blank line ends an SRT cue only when a new cue head follows; otherwise it stays
// in the text, while the blanks before the next head are dropped. Literals are split after some
// hex escapes because an escape takes in all hex digits that follow, and "\xBF1" would be read as
// one.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, ReaderTable,
    ::testing::Values(
        ReadCase{"SrtMultiLineAndCrLf", "srt",
                 "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\nTwo\r\n\r\n2\r\n00:00:03,5 --> 00:00:04,250\r\nThree\r\n",
                 DocumentKind::Srt, {{1000, 2000, "One\nTwo"}, {3500, 4250, "Three"}}},
        ReadCase{"SrtHoursOfHundredAndMoreKeptAsTheyAre", "srt",
                 "1\n100:00:00,000 --> 123:45:06,789\nLate\n", DocumentKind::Srt,
                 {{360'000'000, 445'506'789, "Late"}}},
        ReadCase{"SrtWithoutNumbersOrBlankLines", "srt",
                 "00:00:01.000 --> 00:00:02.000 X1:10 X2:20\nA\n00:00:03,000 --> 00:00:04,000\nB",
                 DocumentKind::Srt, {{1000, 2000, "A"}, {3000, 4000, "B"}}},
        ReadCase{"SrtBlankLineInsideTextIsKept", "srt",
                 "1\n00:00:01,000 --> 00:00:02,000\nA\n\nstill A\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
                 DocumentKind::Srt, {{1000, 2000, "A\n\nstill A"}, {3000, 4000, "B"}}},
        ReadCase{"SrtCueWithoutTextIsDropped", "srt",
                 "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
                 DocumentKind::Srt, {{3000, 4000, "B"}}},
        ReadCase{"EmptySrt", "srt", "", DocumentKind::Srt, {}},
        ReadCase{"WebVttIdentifiersNotesAndSettings", "vtt",
                 "WEBVTT - title\nKind: captions\n\nNOTE a comment\n--> not a cue\n\nSTYLE\n::cue {}\n\n"
                 "intro\n00:01.000 --> 00:02.500 align:start line:0\n<v Bob>Hi</v>\nthere\n\n"
                 "01:00:00.000 --> 01:00:01.000\nHour\n",
                 DocumentKind::WebVtt, {{1000, 2500, "<v Bob>Hi</v>\nthere"}, {3'600'000, 3'601'000, "Hour"}}},
        ReadCase{"AssTextKeepsCommasOverridesAndLineMarkers", "ass",
                 kAssHeader +
                     "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                     "Comment: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,not an event\n"
                     "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,{\\i1}Hello, world\\Nagain \n"
                     "Dialogue: 0,1:00:00.00,1:00:01.00,Default,,0,0,0,Karaoke fx,{\\k20}la\n",
                 DocumentKind::Ass,
                 {{1500, 3000, "{\\i1}Hello, world\\Nagain "}, {3'600'000, 3'601'000, "{\\k20}la", "Karaoke fx"}}},
        ReadCase{"AssFieldsInAnotherOrder", "ass",
                 "[Script Info]\n[Events]\nFormat: End, Start, Effect, Text\nDialogue: 0:00:03.00,0:00:02.00,fx,a, b\n",
                 DocumentKind::Ass, {{2000, 3000, "a, b", "fx"}}},
        ReadCase{"SsaByScriptTypeWhenExtensionSaysNothing", "txt",
                 "[Script Info]\nScriptType: v4.00\n\n[Events]\n"
                 "Format: Marked, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                 "Dialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0000,0000,0000,,Old style\n",
                 DocumentKind::Ssa, {{1000, 2000, "Old style"}}},
        ReadCase{"MicroDvdKeepsFramesAndSkipsRateLine", "sub",
                 "{1}{1}25\n{25}{50}Hello|{y:i}world\n{60}{70}\n{80}{90} last \n", DocumentKind::MicroDvd,
                 {{25, 50, "Hello\n{y:i}world"}, {80, 90, "last"}}},
        ReadCase{"UnknownExtensionChoosesByContent", "txt", "WEBVTT\n\n00:01.000 --> 00:02.000\nx\n",
                 DocumentKind::WebVtt, {{1000, 2000, "x"}}},
        ReadCase{"SrtCarriageReturnLineEnds", "srt",
                 "1\r00:00:01,000 --> 00:00:02,000\rA\r\r2\r00:00:03,000 --> 00:00:04,000\rB\r",
                 DocumentKind::Srt, {{1000, 2000, "A"}, {3000, 4000, "B"}}},
        ReadCase{"SrtShortClockForms", "srt",
                 "0:00:01,000 --> 00:29:27,46\nA\n\n00:29:28 --> 00:29:29\nB\n", DocumentKind::Srt,
                 {{1000, 1'767'460, "A"}, {1'768'000, 1'769'000, "B"}}},
        ReadCase{"SrtByteOrderMarkBeforeTheFirstNumber", "srt", "\xEF\xBB\xBF" "1\n00:00:01,000 --> 00:00:02,000\nA\n",
                 DocumentKind::Srt, {{1000, 2000, "A"}}},
        ReadCase{"SrtArrowInsideTextStaysText", "srt",
                 "1\n00:00:01,000 --> 00:00:02,000\nA --> B\nA -> B\n", DocumentKind::Srt,
                 {{1000, 2000, "A --> B\nA -> B"}}},
        ReadCase{"SrtNumberLineInsideTextStaysText", "srt",
                 "1\n00:00:01,000 --> 00:00:02,000\nCount:\n-3\n\n2\n00:00:03,000 --> 00:00:04,000\nB\n",
                 DocumentKind::Srt, {{1000, 2000, "Count:\n-3"}, {3000, 4000, "B"}}},
        // Cue heads indented with Unicode spaces (no-break, ideographic) are still cue heads;
        // text lines that start with a non-ASCII letter or an indented number stay text.
        ReadCase{"SrtCueHeadsIndentedWithUnicodeSpaces", "srt",
                 "\xE3\x80\x80" "1\n\xC2\xA0" "00:00:01,000 --> 00:00:02,000\n\xC3\x89lan\n\t42 apples\n\n"
                 "\xC2\xA0" "00:00:03,000 --> 00:00:04,000\nB\n",
                 DocumentKind::Srt, {{1000, 2000, "\xC3\x89lan\n\t42 apples"}, {3000, 4000, "B"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// The error is compared as a whole, so its wording, its quoted text and its line number, counted
// from 1, are all fixed by the table.
struct ReadErrorCase {
  const char* name;
  const char* extension;
  std::string text;
  std::string error;
};

class ReaderErrorTable : public ::testing::TestWithParam<ReadErrorCase> {};

// These texts hold nothing usable, so the whole read must fail. The fatal assertion comes first
// because error() may be read only once the result is known to be a failure.
TEST_P(ReaderErrorTable, RefusesWithReason) {
  const ReadErrorCase& c = GetParam();
  auto document = parse_subtitle_text(c.text, c.extension);
  ASSERT_FALSE(document.has_value());
  EXPECT_EQ(document.error(), c.error);
}

INSTANTIATE_TEST_SUITE_P(
    Subtitles, ReaderErrorTable,
    ::testing::Values(
        ReadErrorCase{"SrtBadTiming", "srt", "1\n00:00:01,000 --> soon\nx\n",
                      "line 2: invalid timing \"00:00:01,000 --> soon\""},
        ReadErrorCase{"SrtNotSubtitles", "srt", "hello world\n",
                      "line 1: expected a subtitle number or a timing line"},
        ReadErrorCase{"SrtOnlyBrokenCues", "srt", "notes\n\n1\n00:00:01,000 -> 1s\nx\n",
                      "line 1: expected a subtitle number or a timing line"},
        ReadErrorCase{"AssOnlyBrokenDialogue", "ass", "[Events]\nDialogue: 0,-1:00:00.00,0:00:02.00,Default,,0,0,0,,x\n",
                      "line 2: invalid start time \"-1:00:00.00\""},
        ReadErrorCase{"VttWithoutHeader", "vtt", "00:01.000 --> 00:02.000\nx\n", "line 1: missing the WEBVTT header"},
        ReadErrorCase{"VttBadTiming", "vtt", "WEBVTT\n\n00:01.000 --> 00:xx.000\nx\n",
                      "line 3: invalid timing \"00:01.000 --> 00:xx.000\""},
        ReadErrorCase{"AssWithoutSections", "ass", "1\n00:00:01,000 --> 00:00:02,000\nx\n",
                      "no [Script Info] or [Events] section found"},
        ReadErrorCase{"AssBadStart", "ass", "[Events]\nDialogue: 0,later,0:00:02.00,Default,,0,0,0,,x\n",
                      "line 2: invalid start time \"later\""},
        ReadErrorCase{"AssTooFewFields", "ass", "[Events]\nDialogue: 0,0:00:01.00\n",
                      "line 2: the Dialogue line has fewer fields than its Format line"},
        ReadErrorCase{"AssFormatWithoutText", "ass", "[Events]\nFormat: Start, End\n",
                      "line 2: the Format line has no Start, End or Text field"},
        ReadErrorCase{"MicroDvdWithoutAnyFrameLine", "sub", "just text\n",
                      "no line has the MicroDVD form {start}{end}text"},
        ReadErrorCase{"UnrecognisedContent", "txt", "plain notes\n", "the subtitle format could not be recognised"}),
    [](const auto& info) { return std::string(info.param.name); });

// An empty ms means the text must be refused, which is different from a clock of zero.
struct ClockCase {
  const char* text;
  std::optional<std::int64_t> ms;
};

class ClockTable : public ::testing::TestWithParam<ClockCase> {};

// Compares optionals, so a refused text has to give no value at all; a result of 0 would fail.
TEST_P(ClockTable, ParsesToMilliseconds) { EXPECT_EQ(parse_clock(GetParam().text), GetParam().ms); }

// INT64_MAX is 9,223,372,036,854,775,807 ms. Of that, 2562047788015 hours take
// 9,223,372,036,854,000,000, and the remaining 775,807 ms are 12:55,807, so one millisecond more
// must be refused and not wrap. Minutes and seconds may exceed 59: 99:99,999 is 5,940,000 +
// 99,999. Digits past the third are cut, not rounded, so ",23456" gives 234 ms. With two parts the
// first is minutes. No name generator is passed, so cases are numbered by position and an inserted
// row renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Subtitles, ClockTable,
                         ::testing::Values(ClockCase{"01:02:03,450", 3'723'450}, ClockCase{"0:00:05.07", 5070},
                                           ClockCase{"02:03.5", 123'500}, ClockCase{"1000:00:00,001", 3'600'000'001},
                                           ClockCase{"00:00:01", 1000}, ClockCase{"00:00:01,23456", 1234},
                                           ClockCase{"-00:00:01,000", std::nullopt},
                                           ClockCase{"1:2:3:4", std::nullopt}, ClockCase{"12", std::nullopt},
                                           ClockCase{"00:00:01,x", std::nullopt},
                                           ClockCase{"2562047788015:12:55,807", INT64_MAX},
                                           ClockCase{"2562047788015:12:55,808", std::nullopt},
                                           ClockCase{"999999999999999:00:00,000", std::nullopt},
                                           ClockCase{"00:999999999999999:00,000", std::nullopt},
                                           ClockCase{"00:00:999999999999999,000", 999'999'999'999'999'000},
                                           ClockCase{"999999999999999:00.000", std::nullopt},
                                           ClockCase{"00:99:99,999", 99 * 60'000 + 99'999},
                                           // the usual shape, read straight, and its near misses
                                           ClockCase{" 01:02:03,450\t", 3'723'450},
                                           ClockCase{"\xC2\xA0" "01:02:03.450\xE3\x80\x80", 3'723'450},
                                           ClockCase{"01:02:03;450", std::nullopt},
                                           ClockCase{"0a:02:03,450", std::nullopt},
                                           ClockCase{"01:02:03,45x", std::nullopt}));

// One good cue is enough for the read to succeed; the faults then land in skipped with the wording
// a full refusal would use. The stray first line and the bad timing each give one message. The "B"
// below the bad timing is dropped with its cue: it neither joins the text of "A" nor gets a
// message of its own.
TEST(Reader, NamesWhatItLeftOutWithTheLine) {
  auto document = parse_subtitle_text(
      "Ripped by someone\n\n1\n00:00:01,000 --> 00:00:02,000\nA\n\n2\n00:00:03,000 --> soon\nB\n\n"
      "3\n00:00:05,000 --> 00:00:06,000\nC\n",
      "srt");
  ASSERT_TRUE(document.has_value()) << document.error();
  std::vector<Ev> got;
  for (const auto& e : document->events) got.push_back({e.start, e.end, e.text, e.effect});
  EXPECT_EQ(got, (std::vector<Ev>{{1000, 2000, "A"}, {5000, 6000, "C"}}));
  EXPECT_EQ(document->skipped, (std::vector<std::string>{"line 1: expected a subtitle number or a timing line",
                                                          "line 8: invalid timing \"00:00:03,000 --> soon\""}));
}

}  // namespace
}  // namespace quillora::subtitle
