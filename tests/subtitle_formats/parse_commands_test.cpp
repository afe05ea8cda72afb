/*
 * Checks the two parse commands, one taking a path and one taking content with an optional
 * filename. Both answer with a ParseResult that holds the detected format, the blocks in seconds
 * and any error or warnings, so failures are read from the result. The tables cover timing,
 * failures and the choice of format; the last tests check that parsing content leaves no temporary
 * files behind and that parallel calls don't mix their content.
 */
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "subtitle_formats.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using F = SubtitleFormatDetected;

TEST(ParseSubtitleNative, SrtCueBecomesBlockInSeconds) {
  testing::TempDir dir;
  testing::write_file(dir / "a.srt",
                      "1\n01:02:03,450 --> 01:02:05,000\nHello\nthere\n\n2\n01:02:06,000 --> 01:02:07,000\nBye\n");
  ParseResult result = parse_subtitle_native((dir / "a.srt").string());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.format, F::Srt);
  EXPECT_FALSE(result.error.has_value());
  EXPECT_TRUE(result.warnings.empty());
  ASSERT_EQ(result.subtitles.size(), 2u);
  const SubtitleBlock& first = result.subtitles[0];
  // 1 h, 2 min and 3.45 s make 3600 + 120 + 3.45 = 3723.45 seconds.
  EXPECT_DOUBLE_EQ(first.start_time, 3723.45);
  EXPECT_DOUBLE_EQ(first.end_time, 3725.0);
  EXPECT_EQ(first.text, "Hello\nthere");
  EXPECT_EQ(first.index, 1);
  EXPECT_EQ(result.subtitles[1].index, 2);
  EXPECT_TRUE(first.id.starts_with("sub_1_")) << first.id;
  // "sub_1_" has six characters, so the rest of the id is the time stamp. A stamp in seconds would
  // be a thousand times smaller and fail the comparison.
  EXPECT_GT(std::stoll(first.id.substr(6)), 1'600'000'000'000LL);  // milliseconds since the epoch
}

// Parsing keeps the event text raw, with its override blocks and \N markers, and counts the
// drawing as a block. Cleaning up is left to the conversion to SRT.
TEST(ParseSubtitleNative, AssEventsKeepOverridesAndDrawings) {
  testing::TempDir dir;
  testing::write_file(dir / "a.ass",
                      "[Script Info]\nScriptType: v4.00+\n[Events]\n"
                      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
                      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\b1}Bold\\Nnext\n"
                      "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,{\\p1}m 0 0 l 10 10{\\p0}\n");
  ParseResult result = parse_subtitle_native((dir / "a.ass").string());
  ASSERT_TRUE(result.success);
  EXPECT_EQ(result.format, F::Ass);
  ASSERT_EQ(result.subtitles.size(), 2u);
  EXPECT_EQ(result.subtitles[0].text, "{\\b1}Bold\\Nnext");
  EXPECT_EQ(result.subtitles[1].text, "{\\p1}m 0 0 l 10 10{\\p0}");
}

struct MicroDvdTimingCase {
  const char* name;
  std::string text;
  double start, end;
};

class MicroDvdTiming : public ::testing::TestWithParam<MicroDvdTimingCase> {};

// The rate comes from the file's first line if it has one, and the bar in the text becomes a line
// break.
TEST_P(MicroDvdTiming, FramesBecomeSecondsAtTheFileRate) {
  testing::TempDir dir;
  testing::write_file(dir / "a.sub", GetParam().text);
  ParseResult result = parse_subtitle_native((dir / "a.sub").string());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(result.format, F::Sub);
  ASSERT_EQ(result.subtitles.size(), 1u);
  EXPECT_DOUBLE_EQ(result.subtitles[0].start_time, GetParam().start);
  EXPECT_DOUBLE_EQ(result.subtitles[0].end_time, GetParam().end);
  EXPECT_EQ(result.subtitles[0].text, "Hello\nworld");
}

// ASCII text as UTF-16LE without a byte-order mark.
std::string ascii_utf16le(std::string_view text) {
  std::string out;
  // The low byte comes first and the high byte is zero, which holds for ASCII alone.
  for (char c : text) out += std::string{c, '\0'};
  return out;
}

INSTANTIATE_TEST_SUITE_P(Subtitles, MicroDvdTiming,
                         ::testing::Values(MicroDvdTimingCase{"At25Fps", "{1}{1}25\n{25}{50}Hello|world\n", 1.0, 2.0},
                                           // Regression: the rate line was looked for in the undecoded bytes.
                                           MicroDvdTimingCase{"Utf16RateLineIsRead",
                                                              ascii_utf16le("{1}{1}25\n{25}{50}Hello|world\n"), 1.0, 2.0},
                                           MicroDvdTimingCase{"AtDefaultRate", "{25}{50}Hello|world\n",
                                                              25 / 23.976, 50 / 23.976}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ParseFailureCase {
  const char* name;
  const char* file;         // created in the folder unless null
  std::string content;
  F format;
  bool success;
  std::optional<std::string> error;
  std::vector<std::string> warnings;
};

class ParseOutcomes : public ::testing::TestWithParam<ParseFailureCase> {};

TEST_P(ParseOutcomes, ReportsInsideTheResult) {
  const ParseFailureCase& c = GetParam();
  testing::TempDir dir;
  // A null file still yields a path, but nothing is written there, so the parse meets a missing
  // file.
  std::string path = (dir / (c.file ? c.file : "missing.srt")).string();
  if (c.file) testing::write_file(path, c.content);
  ParseResult result = parse_subtitle_native(path);
  EXPECT_EQ(result.success, c.success);
  EXPECT_EQ(result.format, c.format);
  EXPECT_EQ(result.error, c.error);
  EXPECT_EQ(result.warnings, c.warnings);
  // Holds for the successful rows too: in this table success means that the file was read without
  // error, not that it had cues.
  EXPECT_TRUE(result.subtitles.empty());
}

// The format tells how far the parse got. A missing file gives Unknown in spite of its .srt name,
// while a timing error, reported with a line number counted from 1, keeps Srt. Files without cues
// succeed with a warning and no error.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, ParseOutcomes,
    ::testing::Values(
        ParseFailureCase{"MissingFile", nullptr, "", F::Unknown, false,
                         "Failed to read file: No such file or directory", {}},
        ParseFailureCase{"UnknownFormat", "notes.txt", "just some notes\n", F::Unknown, false,
                         "Format not natively supported. Use FFmpeg conversion.", {}},
        ParseFailureCase{"ReaderFailure", "bad.srt", "1\n00:00:01,000 --> never\nx\n", F::Srt, false,
                         "Parse error: line 2: invalid timing \"00:00:01,000 --> never\"", {}},
        ParseFailureCase{"EmptySrt", "empty.srt", "", F::Srt, true, std::nullopt, {"No subtitles found in file"}},
        ParseFailureCase{"OnlyBlockHasNoText", "blank.srt", "1\n00:00:01,000 --> 00:00:02,000\n\n", F::Srt, true,
                         std::nullopt, {"No subtitles found in file"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSubtitleNative, FormatIsTheDetectionsWordNotTheReadersKind) {
  // ".webvtt" is detected as vtt by its name, while the reader, which does not know that
  // extension, chooses its parser by the content.
  testing::TempDir dir;
  testing::write_file(dir / "a.webvtt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
  ParseResult result = parse_subtitle_native((dir / "a.webvtt").string());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  // The cue below was parsed from SRT text, yet the result reports the format found from the name.
  EXPECT_EQ(result.format, F::Vtt);
  ASSERT_EQ(result.subtitles.size(), 1u);
  EXPECT_EQ(result.subtitles[0].text, "Hi");
}

struct ContentCase {
  const char* name;
  std::string content;
  // Without a filename the content is taken as SRT; with one, the name and the content decide the
  // format together.
  std::optional<std::string> filename;
  F format;
  bool success;
  std::size_t blocks;
};

class ParseContent : public ::testing::TestWithParam<ContentCase> {};

TEST_P(ParseContent, ParsesAsAFileOfTheDetectedFormat) {
  const ContentCase& c = GetParam();
  ParseResult result = parse_subtitle_content_native(c.content, c.filename);
  EXPECT_EQ(result.format, c.format);
  EXPECT_EQ(result.success, c.success) << result.error.value_or("");
  EXPECT_EQ(result.subtitles.size(), c.blocks);
}

// The timings have no hours part, which the SRT parser must also accept for the row that reads
// this text without a filename.
const std::string kVtt = "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n";

// kVtt appears twice: without a filename it is reported as Srt, and under a .txt name its header
// makes it Vtt, with one block either way. The a.txt cue without a number line still gives a
// block, as does the ASS event without a Format line. The MicroDVD rate line isn't counted.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, ParseContent,
    ::testing::Values(
        ContentCase{"NoFilenameMeansSrt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n", std::nullopt, F::Srt, true, 1},
        ContentCase{"NoFilenameReadsWebVttAsSrt", kVtt, std::nullopt, F::Srt, true, 1},
        ContentCase{"TxtNameWithWebVttContent", kVtt, "captions.txt", F::Vtt, true, 1},
        ContentCase{"UnplaceableContentIsReadAsSrt", "00:00:01,000 --> 00:00:02,000\nHi\n", std::string("a.txt"),
                    F::Srt, true, 1},
        ContentCase{"AssByName", "[Script Info]\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,D,,0,0,0,,x\n",
                    "a.ass", F::Ass, true, 1},
        ContentCase{"MicroDvdByContent", "{1}{1}25\n{25}{50}x\n", "a.txt", F::Sub, true, 1}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ParseSubtitleContentNative, LeavesNothingInTheTemporaryFolder) {
  auto tmp = std::filesystem::temp_directory_path();
  // Counts the entries whose name starts with "subtitle_parse"; the comparison adds 1 for a match
  // and 0 otherwise.
  auto count = [&] {
    std::size_t n = 0;
    for (const auto& entry : std::filesystem::directory_iterator(tmp))
      n += entry.path().filename().string().starts_with("subtitle_parse");
    return n;
  };
  // Comparing with an earlier count, not with zero, keeps leftovers of other runs from failing the
  // test. A parse running in another process between the two counts could still change the number.
  std::size_t before = count();
  parse_subtitle_content_native("1\n00:00:01,000 --> 00:00:02,000\nHi\n", std::nullopt);
  EXPECT_EQ(count(), before);
}

// Regression: overlapping calls shared one temporary file named by the process id, so a
// call could parse the other call's content.
TEST(ParseSubtitleContentNative, ConcurrentCallsEachGetTheirOwnContent) {
  constexpr int kThreads = 8, kRounds = 200;
  std::vector<std::thread> threads;
  // Each thread writes to its own element, so no lock is needed. The elements must stay separate
  // objects: a vector<bool> would pack them into shared bytes and create a data race.
  std::vector<int> mismatches(kThreads, 0);
  for (int t = 0; t < kThreads; ++t) {
    // The number t is copied because the loop goes on changing it while the thread runs; the
    // vector can be taken by reference since it outlives the joined threads.
    threads.emplace_back([t, &mismatches] {
      std::string text = "thread " + std::to_string(t);
      std::string content = "1\n00:00:01,000 --> 00:00:02,000\n" + text + "\n";
      for (int r = 0; r < kRounds; ++r) {
        ParseResult result = parse_subtitle_content_native(content, std::nullopt);
        // The size is tested first, so that a failed or empty parse counts as a mismatch instead
        // of reading a block that isn't there.
        if (result.subtitles.size() != 1 || result.subtitles[0].text != text) ++mismatches[t];
      }
    });
  }
  // All threads must be joined before the counts are read, and before the vector of threads is
  // destroyed, since destroying a joinable thread ends the program.
  for (auto& thread : threads) thread.join();
  for (int t = 0; t < kThreads; ++t) EXPECT_EQ(mismatches[t], 0) << "thread " << t;
}

}  // namespace
}  // namespace quillora
