// Reading ffsubsync's error stream: stage phrases and progress bars to percentages, the
// heartbeat on a given clock, the error line, the offset, the last lines, and the sentences
// that refuse a finished run.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>
#include <utility>
#include <vector>

#include "subtitles/sync.h"

namespace quillora::sync_detail {
namespace {

using namespace std::chrono_literals;

using Report = std::pair<std::int32_t, std::string>;
using Reports = std::vector<Report>;

// Expected message for the 15% report that a reference phrase gives when the reference is a video.
// Tests compare it byte for byte with what the reader sends, so a change of wording there has to
// be made here too. Being a string_view, it needs an explicit std::string conversion to go into a
// Report.
constexpr std::string_view kVideoStage = "Extracting audio from the video (this is the slow part)...";
// Expected message of a heartbeat. It differs from the "Extracting audio..." text of a progress
// bar, so a test can tell from the message which of the two raised the percentage.
constexpr std::string_view kHeartbeat = "Extracting audio (this may take several minutes)...";

// A reader over fresh slots that records its reports.
struct ReaderRun {
  // The callback keeps `this` and appends to `reports`, so the run must stay where it was built.
  // With the default start, time begins at the clock's epoch and no real time enters the test.
  explicit ReaderRun(bool is_video, Clock::time_point start = Clock::time_point{})
      : reader(slots, [this](std::int32_t p, const std::string& m) { reports.emplace_back(p, m); }, is_video, start) {}
  // Members are built in the order of their declaration. The reader comes last because it is given
  // `slots` and a callback that writes `reports`, and both must exist before it and outlive it.
  SyncLogSlots slots;
  Reports reports;
  FfsubsyncLogReader reader;
};

// --- The reader on a stream ------------------------------------------------------------------

struct StreamCase {
  // Becomes the last part of the test's name, so it must be unique in the suite and hold only
  // letters, digits and underscores.
  std::string name;
  // Chooses the message for the reference stage: at 15% a video gives kVideoStage, a subtitle
  // gives "Reading the reference subtitle...".
  bool is_video = true;
  std::vector<std::string> chunks;  // fed in order, then the stream ends
  // The whole sequence in order. An extra, missing or repeated report fails the case, so {}
  // demands that nothing was reported.
  Reports reports;
  // nullopt is itself an expectation: the stream must leave no error line. The same holds for
  // `offset` below, unlike `last_lines`, where nullopt skips the check.
  std::optional<std::string> error_line;
  std::optional<double> offset;
  // An empty vector and an empty optional mean different things here. `std::vector<std::string>{}`
  // demands that no line was kept, as in the first case, where the input is nothing but bars; `{}`
  // or nullopt leaves the kept lines unchecked.
  std::optional<std::vector<std::string>> last_lines;  // checked when given
};

// GoogleTest finds this by argument-dependent lookup, so it must stay in the namespace of its
// type. Without it a failure would show the parameter as raw bytes.
void PrintTo(const StreamCase& c, std::ostream* os) { *os << c.name; }

class ReaderStreams : public ::testing::TestWithParam<StreamCase> {};

// Runs a whole stream through one reader, then compares the reports it sent and the values it left
// in the slots. Error line and offset follow opposite rules: the first real error stays ("bad
// input", not "the second complaint"), while a later offset replaces an earlier one (1.0, then
// 3.5).
TEST_P(ReaderStreams, ReportAndKeepWhatTheJobNeeds) {
  const StreamCase& c = GetParam();
  ReaderRun run(c.is_video);
  // Chunks stand for reads, not lines: one may hold several lines or end inside a word, or between
  // \r and \n. They all arrive at the same instant, so the clock plays no part in these cases.
  for (const std::string& chunk : c.chunks) run.reader.feed(chunk, Clock::time_point{});
  // Needed for a last line that has no line end. In "INFO:ffsubsync:computing alignments" the 90%
  // report and the kept line depend on this call.
  run.reader.end_of_stream(Clock::time_point{});
  EXPECT_EQ(run.reports, c.reports);
  EXPECT_EQ(run.slots.error_line(), c.error_line);
  EXPECT_EQ(run.slots.offset(), c.offset);
  if (c.last_lines) {
    // The kept text is already cleaned: outer blanks are trimmed, blank lines dropped and a record
    // cut down to its message. A line with the time and level but no place at its end still loses
    // those two columns, while one with the unknown level NOTICE stays whole.
    EXPECT_EQ(run.slots.last_lines(), *c.last_lines);
  }
}

// Numbers start at 1, so a count of 13 gives "step 1" to "step 13". The text holds no stage
// phrase, error or offset, so such lines affect nothing but the kept lines.
std::vector<std::string> numbered_lines(int count) {
  std::vector<std::string> lines;
  for (int i = 1; i <= count; ++i) lines.push_back("INFO:ffsubsync:step " + std::to_string(i));
  return lines;
}

// `count` must not exceed the number of lines, or the first iterator would lie before the
// beginning. For 13 lines and a count of 12 the result is "step 2" to "step 13".
std::vector<std::string> last_of(const std::vector<std::string>& lines, std::size_t count) {
  return {lines.end() - static_cast<std::ptrdiff_t>(count), lines.end()};
}

// A record as ffsubsync's log writes it with "COLUMNS" = 400: the time column (blank when it
// repeats), the level padded to 8, the message, blanks up to the place at the right edge.
std::string log_record(std::string_view time, std::string_view level, std::string_view message,
                       std::string_view place) {
  // The message starts at column 29: 20 for the time and 9 for the level, which is its padding to
  // 8 plus one blank. "[12/17/26 22:40:01]" has 19 characters, so one blank follows it.
  std::string line = fmt::format("{:<20}{:<9}{}", time, level, message);
  // Time, level, message and place must fit in 400 together, because the subtraction is unsigned
  // and would wrap round to a huge count. For "offset seconds: 2.500" and "aligners.py:94" it is
  // 400 - 50 - 14 = 336 blanks.
  line.append(400 - line.size() - place.size(), ' ');
  return line + std::string(place) + "\n";
}

// Ends the last line too, so the reader sees each line complete before the stream ends.
std::string joined_lines(const std::vector<std::string>& lines) {
  std::string text;
  for (const std::string& line : lines) text += line + "\n";
  return text;
}

// The values expected for bars fit 20 + 0.65 * percent, rounded down: 10% gives 26, 50% gives 52,
// 60% gives 59 and 100% gives 85. A bar that would lower the figure is not reported, as with 9%,
// which gives 25 after 26. "1a2%" adds nothing after 24 for the same reason: read as 2 it gives
// 21, whereas 12 would give 27 and a report. Stage phrases are free of this rule, so a second
// reference phrase goes from 90 back to 15.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReaderStreams,
    ::testing::Values(
        StreamCase{"BarsOnlyRaiseThePercentage",
                   true,
                   {" 10%|#         | 10/100 [00:01<00:09, 9.00it/s]\r  9%|#         | 9/100 [00:01<00:10, 9.00it/s]\r"},
                   {{26, "Extracting audio... ~00:09 remaining"}},
                   std::nullopt,
                   std::nullopt,
                   std::vector<std::string>{}},
        StreamCase{"UnknownRemainingTimeGivesThePlainMessage",
                   true,
                   {" 10%|#         | 10/100 [00:05<?, ?it/s]\r 50%|#####     | 50/100 [00:05<01:10,  1.20it/s]\r"},
                   {{26, "Extracting audio..."}, {52, "Extracting audio... ~01:10 remaining"}},
                   std::nullopt,
                   std::nullopt,
                   {}},
        StreamCase{"FullBarIs85AndZeroRemainingIsNotShown",
                   true,
                   {"100%|##########| 100/100 [00:20<00:00,  4.90it/s]\n"},
                   {{85, "Extracting audio..."}},
                   std::nullopt,
                   std::nullopt,
                   {}},
        StreamCase{"BarWithoutDigitsOrBracketsIsReadAsFarAsItGoes",
                   true,
                   {"x%|###| no bracket\r", "abc 7%| 7/100 00:01<00:09, 1it/s\r", "1a2%|#| [00:01<00:02, 1it/s]\r"},
                   {{24, "Extracting audio..."}},
                   std::nullopt,
                   std::nullopt,
                   {}},
        StreamCase{"VideoStagesInTheirOrderEvenWhenLower",
                   true,
                   {"INFO:ffsubsync.ffsubsync:extracting speech segments from reference 'talk.mkv'...\n",
                    " 60%|######    | 60/100 [00:05<00:03, 9.00it/s]\r",
                    "INFO:ffsubsync.ffsubsync:extracting speech segments from subtitles file in.srt...\n",
                    "INFO:ffsubsync.ffsubsync:computing alignments...\n",
                    "INFO:ffsubsync.ffsubsync:extracting speech segments from reference again\n",
                    "INFO:ffsubsync.ffsubsync:writing output to out.srt\n"},
                   {{15, std::string(kVideoStage)},
                    {59, "Extracting audio... ~00:03 remaining"},
                    {88, "Reading the subtitle to sync..."},
                    {90, "Computing alignment..."},
                    {15, std::string(kVideoStage)},
                    {95, "Writing synchronized subtitles..."}},
                   std::nullopt,
                   std::nullopt,
                   std::nullopt},
        StreamCase{"ReferenceSubtitleStageHasItsOwnMessage",
                   false,
                   {"INFO:ffsubsync:extracting speech segments from reference 'ref.srt'...\n"},
                   {{15, "Reading the reference subtitle..."}},
                   std::nullopt,
                   std::nullopt,
                   std::nullopt},
        StreamCase{"FirstRealErrorLineWinsAndTheFlagComplaintIsOnlyALogLine",
                   true,
                   {"ffsubsync: error: unrecognized arguments: -B -S -I -c\n", "ValueError: bad input\n",
                    "ffsubsync: error: the second complaint\n"},
                   {},
                   "bad input",
                   std::nullopt,
                   std::vector<std::string>{"ffsubsync: error: unrecognized arguments: -B -S -I -c",
                                            "ValueError: bad input", "ffsubsync: error: the second complaint"}},
        StreamCase{"LaterOffsetReplacesTheEarlierOne",
                   true,
                   {"INFO:ffsubsync.aligners:offset seconds: 1.0\n", "INFO:ffsubsync.aligners:offset seconds: 3.5\n"},
                   {},
                   std::nullopt,
                   3.5,
                   std::nullopt},
        StreamCase{"LastLineWithoutLineEndIsTakenAtTheEnd",
                   true,
                   {"INFO:ffsubsync:offset seconds: -2.25\nINFO:ffsubsync:computing alignments"},
                   {{90, "Computing alignment..."}},
                   std::nullopt,
                   -2.25,
                   std::vector<std::string>{"INFO:ffsubsync:offset seconds: -2.25", "INFO:ffsubsync:computing alignments"}},
        StreamCase{"LinesSplitAcrossReadsAreJoined",
                   true,
                   {"INFO:ffsubsync:extracting speech seg", "ments from subtitle\r", "\nValue", "Error: late\n"},
                   {{88, "Reading the subtitle to sync..."}},
                   "late",
                   std::nullopt,
                   std::vector<std::string>{"INFO:ffsubsync:extracting speech segments from subtitle", "ValueError: late"}},
        StreamCase{"InvalidUtf8IsReplacedAndBlankLinesSkipped",
                   true,
                   {"  \xff" "bad\r\n\r\n   \n\tkept  \n"},
                   {},
                   std::nullopt,
                   std::nullopt,
                   std::vector<std::string>{"\xEF\xBF\xBD" "bad", "kept"}},
        StreamCase{"RecordsInTheLogsOwnLayoutKeepOnlyTheirMessage",
                   true,
                   {log_record("[12/17/26 22:40:01]", "INFO", "extracting speech segments from reference 'talk.mkv'...",
                               "ffsubsync.py:285"),
                    log_record("", "INFO", "offset seconds: 2.500", "aligners.py:94"),
                    log_record("", "ERROR", "ValueError: bad input", "ffsubsync.py:674"),
                    log_record("[12/17/26 22:40:02]", "WARNING", "[Errno 2] No such file or directory: 'gone.mkv'",
                               "ffsubsync.py:674"),
                    // Not a record: no level word, or the place is not last.
                    "[12/17/26 22:40:02] NOTICE   kept whole   ffsubsync.py:1\n",
                    "[12/17/26 22:40:02] INFO     ffsubsync.py:12 is named here\n"},
                   {{15, std::string(kVideoStage)}},
                   "bad input",
                   2.5,
                   std::vector<std::string>{"extracting speech segments from reference 'talk.mkv'...",
                                            "offset seconds: 2.500", "ValueError: bad input",
                                            "[Errno 2] No such file or directory: 'gone.mkv'",
                                            "[12/17/26 22:40:02] NOTICE   kept whole   ffsubsync.py:1",
                                            "ffsubsync.py:12 is named here"}},
        StreamCase{"OnlyTheLastTwelveLinesAreKept",
                   true,
                   {joined_lines(numbered_lines(13))},
                   {},
                   std::nullopt,
                   std::nullopt,
                   last_of(numbered_lines(13), 12)}),
    [](const auto& info) { return info.param.name; });

// --- The heartbeat ---------------------------------------------------------------------------

struct HeartbeatCase {
  std::string name;
  bool is_video = true;
  // May hold several lines joined by \n, since the test adds just the final line end. nullopt
  // means the reader has seen no stage at all when the idle periods begin.
  std::optional<std::string> first_line;  // fed at the start instant
  // Measured from the start, not from the previous entry, and listed in rising order as a clock
  // would give them.
  std::vector<int> idle_at_ms;            // idle periods, in milliseconds after the start
  Reports reports;                        // after the first line's own report
};

void PrintTo(const HeartbeatCase& c, std::ostream* os) { *os << c.name; }

class Heartbeats : public ::testing::TestWithParam<HeartbeatCase> {};

// The quiet time counts from the last report, and exactly 11 seconds are enough. After the 15%
// report at 0, the instants 100 and 10999 ms give nothing and 11000 gives 16; then 21999 is one
// millisecond short and 22000 gives 17.
TEST_P(Heartbeats, RaiseOnePercentPerElevenQuietSeconds) {
  const HeartbeatCase& c = GetParam();
  Clock::time_point start{};
  ReaderRun run(c.is_video, start);
  if (c.first_line) run.reader.feed(*c.first_line + "\n", start);
  // Taken after the first line was fed, so its own reports stay out of the comparison. In the case
  // with a full bar that skips two of them, 15 and 85.
  std::size_t before = run.reports.size();
  for (int ms : c.idle_at_ms) run.reader.idle(start + std::chrono::milliseconds(ms));
  EXPECT_EQ(Reports(run.reports.begin() + static_cast<std::ptrdiff_t>(before), run.reports.end()), c.reports);
}

// With these instants each idle period falls exactly on the limit, so a heartbeat is due at each
// one unless the stage or the ceiling forbids it.
std::vector<int> every_eleven_seconds(int count) {
  std::vector<int> instants;
  for (int i = 1; i <= count; ++i) instants.push_back(i * 11000);
  return instants;
}

// Both ends are included: 16 to 85 makes 70 reports.
Reports heartbeats_from(int first, int last) {
  Reports reports;
  for (int p = first; p <= last; ++p) reports.emplace_back(p, std::string(kHeartbeat));
  return reports;
}

// Has no line end of its own; the tests add it. With a video reference it opens the audio phase at
// 15%, so the first heartbeat after it is 16.
constexpr std::string_view kReferenceLine = "INFO:ffsubsync:extracting speech segments from reference 'a.mkv'";

// NeverPast85 offers 90 chances: 70 of them climb from 15 to 85 and the other 20 must give
// nothing. The cases that expect {} each remove one condition for a heartbeat: a video reference,
// an audio phase that has begun, one that has not ended, or a percentage below 85.
INSTANTIATE_TEST_SUITE_P(
    Cases, Heartbeats,
    ::testing::Values(
        HeartbeatCase{"ElevenWholeSecondsAfterTheLastReport",
                      true,
                      std::string(kReferenceLine),
                      {100, 10999, 11000, 21999, 22000},
                      {{16, std::string(kHeartbeat)}, {17, std::string(kHeartbeat)}}},
        HeartbeatCase{"NeverPast85", true, std::string(kReferenceLine), every_eleven_seconds(90), heartbeats_from(16, 85)},
        HeartbeatCase{"NoneForAReferenceSubtitle", false, std::string(kReferenceLine), every_eleven_seconds(5), {}},
        HeartbeatCase{"NoneBeforeTheAudioPhase", true, std::nullopt, every_eleven_seconds(5), {}},
        HeartbeatCase{"NoneAfterTheAudioPhaseEnded",
                      true,
                      "INFO:ffsubsync:extracting speech segments from subtitles file a.srt",
                      every_eleven_seconds(5),
                      {}},
        HeartbeatCase{"NoneWhenABarAlreadyReached85",
                      true,
                      std::string(kReferenceLine) + "\n100%|##########| 100/100 [00:20<00:00, 4.90it/s]",
                      every_eleven_seconds(3),
                      {}}),
    [](const auto& info) { return info.param.name; });

// The bar at 8 s reports 21 and restarts the count. At 12 s only 4 s have been quiet, although 12
// have passed since the stage line, so a reader that counted from the stage would fail here. At 19
// s the 11 seconds are complete and 22 follows. Being a plain TEST, it runs under "Heartbeats",
// while the cases above run under "Cases/Heartbeats".
TEST(Heartbeats, ABarReportRestartsTheQuietPeriod) {
  Clock::time_point start{};
  ReaderRun run(true, start);
  run.reader.feed(std::string(kReferenceLine) + "\n", start);
  run.reader.feed(" 2%|          | 2/100 [00:08<01:30, 1.1it/s]\r", start + 8s);
  run.reader.idle(start + 12s);
  run.reader.idle(start + 19s);
  EXPECT_EQ(run.reports, (Reports{{15, std::string(kVideoStage)},
                                  {21, "Extracting audio... ~01:30 remaining"},
                                  {22, std::string(kHeartbeat)}}));
}

// --- Single lines ----------------------------------------------------------------------------

struct ErrorLineCase {
  std::string line;
  // The text left after the prefix or the exception's name, without outer blanks; nullopt when the
  // line is not to be shown as an error.
  std::optional<std::string> error;
};

// The quotes make leading and trailing blanks visible in a failure, which matters for lines such
// as "ValueError:    ".
void PrintTo(const ErrorLineCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class ErrorLines : public ::testing::TestWithParam<ErrorLineCase> {};

// An exception line needs a name without blanks or colons that ends in Error or Exception, then ":
// " and some text. The split is at the first such colon, so "it broke: badly" stays whole.
// "ErrorLog" fails because the word is not at the end, and "INFO:ffsubsync:Error" because of its
// colons.
TEST_P(ErrorLines, AreArgumentErrorsAndExceptions) {
  EXPECT_EQ(ffsubsync_error_line(GetParam().line), GetParam().error);
}

// The complaint about "-B -S -I -c" is passed over even with "--more" after it, while one about
// "--gss" counts as an error. No name generator is given, so these tests are numbered from 0; the
// lines themselves hold characters that a test name may not.
INSTANTIATE_TEST_SUITE_P(
    Lines, ErrorLines,
    ::testing::Values(ErrorLineCase{"ffsubsync: error: the following arguments are required: -i", "the following arguments are required: -i"},
                      ErrorLineCase{"ffsubsync: error:   spaced out  ", "spaced out"},
                      ErrorLineCase{"ffsubsync: error: unrecognized arguments: -B -S -I -c", std::nullopt},
                      ErrorLineCase{"ffsubsync: error: unrecognized arguments: -B -S -I -c --more", std::nullopt},
                      ErrorLineCase{"ffsubsync: error: unrecognized arguments: --gss", "unrecognized arguments: --gss"},
                      ErrorLineCase{"ffsubsync: error:", std::nullopt},
                      ErrorLineCase{"ValueError: bad input", "bad input"},
                      ErrorLineCase{"subprocess.CalledProcessError: Command 'ffmpeg' returned 1",
                                    "Command 'ffmpeg' returned 1"},
                      ErrorLineCase{"my_module.FailureException: it broke: badly", "it broke: badly"},
                      ErrorLineCase{"ValueError:    ", std::nullopt},
                      ErrorLineCase{"ValueError:no space", std::nullopt},
                      ErrorLineCase{"Traceback (most recent call last): x", std::nullopt},
                      ErrorLineCase{"Bad Error: spaces in the name", std::nullopt},
                      ErrorLineCase{"ErrorLog: not a class of error", std::nullopt},
                      ErrorLineCase{": Error", std::nullopt},
                      ErrorLineCase{"INFO:ffsubsync:Error: a log line", std::nullopt}));

struct OffsetCase {
  std::string line;
  // Compared exactly, with no tolerance, so the parser must give the same double as the literal.
  std::optional<double> offset;
};

void PrintTo(const OffsetCase& c, std::ostream* os) { *os << '"' << c.line << '"'; }

class OffsetLines : public ::testing::TestWithParam<OffsetCase> {};

// The word runs to the next blank and must be a number from end to end: "-59.8 (framerate ratio
// 1.0)" gives -59.8, but "1.5s" gives nothing rather than 1.5. Blanks before the word are
// optional, a plus sign and an exponent are accepted, and the marker's letter case counts.
TEST_P(OffsetLines, ReadTheWordAfterTheMarker) { EXPECT_EQ(parse_offset_seconds(GetParam().line), GetParam().offset); }

INSTANTIATE_TEST_SUITE_P(Lines, OffsetLines,
                         ::testing::Values(OffsetCase{"INFO:ffsubsync.aligners:offset seconds: 1.000", 1.0},
                                           OffsetCase{"offset seconds:   -59.8 (framerate ratio 1.0)", -59.8},
                                           OffsetCase{"offset seconds:+2", 2.0},
                                           OffsetCase{"offset seconds: 1e1", 10.0},
                                           OffsetCase{"offset seconds:", std::nullopt},
                                           OffsetCase{"offset seconds: abc", std::nullopt},
                                           OffsetCase{"offset seconds: 1.5s", std::nullopt},
                                           OffsetCase{"Offset Seconds: 1.0", std::nullopt}));

// --- The refusals ----------------------------------------------------------------------------

struct FailureCase {
  std::string name;
  std::optional<std::string> error_line;
  std::vector<std::string> last_lines;
  // Shows up in the message only when there is neither an error line nor a last line;
  // FewerThanThree passes 2 and expects no trace of it.
  std::int32_t code = 1;
  std::string message;
};

void PrintTo(const FailureCase& c, std::ostream* os) { *os << c.name; }

class FailureMessages : public ::testing::TestWithParam<FailureCase> {};

// Three sources in falling order: the error line, then up to three of the last lines, oldest first
// and joined by a dash, then the exit code. In the first case "a" and "b" are ignored because an
// error line exists. Negative codes and codes above 128 are printed as they are.
TEST_P(FailureMessages, PreferTheErrorLineThenTheLastLines) {
  const FailureCase& c = GetParam();
  EXPECT_EQ(sync_failure_message(c.error_line, c.last_lines, c.code), c.message);
}

INSTANTIATE_TEST_SUITE_P(
    Cases, FailureMessages,
    ::testing::Values(
        FailureCase{"ErrorLine", "bad input", {"a", "b"}, 1, "Synchronization failed: bad input"},
        FailureCase{"LastThreeOfTwentyInOrder",
                    std::nullopt,
                    {"l1", "l2", "l3", "l4", "l5", "l6", "l7", "l8", "l9", "l10",
                     "l11", "l12", "l13", "l14", "l15", "l16", "l17", "l18", "l19", "l20"},
                    1,
                    "Synchronization failed: l18 \u2014 l19 \u2014 l20"},
        FailureCase{"FewerThanThree", std::nullopt, {"only"}, 2, "Synchronization failed: only"},
        FailureCase{"NothingButTheCode", std::nullopt, {}, -3, "Synchronization failed (ffsubsync exited with code -3)."},
        FailureCase{"SignalCode", std::nullopt, {}, 137, "Synchronization failed (ffsubsync exited with code 137)."}),
    [](const auto& info) { return info.param.name; });

struct MatchCase {
  std::string name;
  double offset = 0;
  SyncOptions options;
  bool is_video = true;
  // nullopt means the offset is accepted; otherwise this is the full refusal, compared word for
  // word.
  std::optional<std::string> message;
};

void PrintTo(const MatchCase& c, std::ostream* os) { *os << c.name; }

class NoGoodMatch : public ::testing::TestWithParam<MatchCase> {};

// An offset is refused when its size, whatever its sign, comes within half a second of the limit
// or goes past it. With a limit of 60, 59.4 passes and 59.5 is refused; with 120, 59.8 passes and
// 119.7 is refused.
TEST_P(NoGoodMatch, RefusesOffsetsAtTheEdge) {
  const MatchCase& c = GetParam();
  EXPECT_EQ(no_good_match_message(c.offset, c.options, c.is_video), c.message);
}

// An empty `max` leaves the limit unset, which the expected messages show as 60 s. Passing 60
// outright must therefore behave the same, as SixtyIsTheDefault checks. The other options keep
// their defaults.
SyncOptions with_max(std::optional<std::int32_t> max, bool auditok = false) {
  SyncOptions options;
  options.max_offset_seconds = max;
  options.use_auditok = auditok;
  return options;
}

// The advice depends on the run. Turning off auditok is suggested only when it was on and the
// reference is a video, and another audio track only for a video; raising Max offset comes last in
// each refusal. The offset is printed with its sign and one decimal, so -70 appears as -70.0.
INSTANTIATE_TEST_SUITE_P(
    Cases, NoGoodMatch,
    ::testing::Values(
        MatchCase{"JustInsideTheDefault", 59.4, with_max(std::nullopt), true, std::nullopt},
        MatchCase{"SixtyIsTheDefault", 59.4, with_max(60), true, std::nullopt},
        MatchCase{"WorkedExample",
                  -59.8,
                  with_max(std::nullopt, true),
                  true,
                  "No good match found: ffsubsync's best guess (-59.8 s) sits at the edge of the 60 s Max offset, so "
                  "the subtitle was left as it was. Try again: turn off auditok voice detection, or pick another audio "
                  "track if the video has several, or raise Max offset if the subtitle really is that far off."},
        MatchCase{"HalfASecondFromTheEdge",
                  59.5,
                  with_max(std::nullopt),
                  true,
                  "No good match found: ffsubsync's best guess (+59.5 s) sits at the edge of the 60 s Max offset, so "
                  "the subtitle was left as it was. Try again: pick another audio track if the video has several, or "
                  "raise Max offset if the subtitle really is that far off."},
        MatchCase{"BeyondTheEdge",
                  -70,
                  with_max(std::nullopt),
                  false,
                  "No good match found: ffsubsync's best guess (-70.0 s) sits at the edge of the 60 s Max offset, so "
                  "the subtitle was left as it was. Try again: raise Max offset if the subtitle really is that far off."},
        MatchCase{"AuditokHintOnlyForAVideo",
                  119.7,
                  with_max(120, true),
                  false,
                  "No good match found: ffsubsync's best guess (+119.7 s) sits at the edge of the 120 s Max offset, so "
                  "the subtitle was left as it was. Try again: raise Max offset if the subtitle really is that far off."},
        MatchCase{"ALargerLimitAcceptsWhatSixtyRefuses", 59.8, with_max(120), true, std::nullopt}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillora::sync_detail
