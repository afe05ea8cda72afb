/*
 * Runs convert_subtitle_file on small files in a temporary folder and checks both the returned
 * record and what is left on disk. ASS and MicroDVD texts go through a conversion set up for text
 * only, while image formats are expected to stop at the model check, which shows that they took
 * the OCR branch. MicroDVD files are also read by parse_subtitle_native, which must agree with the
 * converter on texts and times. The remaining tests cover encodings, missing input and outputs
 * that cannot be written or already exist.
 */
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <ostream>
#include <vector>
#include <string>

#include "subtitle_ocr.h"
#include "testsupport/temp_dir.h"
#include "text_conversion.h"

namespace quillora {
namespace {

// Ends with the Format line, so Dialogue lines can follow at once. Its ten fields set the order
// that dialogue() fills in.
const std::string kAssHead =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\nFormat: Name, Fontname\nStyle: Default,Arial\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n";

// Effect comes last as a parameter because it is mostly empty, but before the text in the line.
// The text has to be the final field, since it may contain commas of its own.
std::string dialogue(const char* start, const char* end, const char* text, const char* effect = "") {
  return fmt::format("Dialogue: 0,{},{},Default,,0,0,0,{},{}\n", start, end, effect, text);
}

struct ConvertCase {
  const char* name;
  const char* input_name;
  std::string input;
  // Decides how expected is read: as the whole SRT file on success, as the exact error message
  // otherwise.
  bool success;
  std::string expected;  // the SRT file, or the error
  std::uint64_t count;
};

class ConvertTable : public ::testing::TestWithParam<ConvertCase> {};

// Each case gets a fresh folder, so on failure the check that no output exists cannot be upset by
// another case.
TEST_P(ConvertTable, WritesSrtOrReportsWhy) {
  const ConvertCase& c = GetParam();
  testing::TempDir dir;
  std::string input = (dir / c.input_name).string(), output = (dir / "out.srt").string();
  testing::write_file(input, c.input);
  ConvertResult result = convert_subtitle_file(testing::text_only_conversion(), input, output);
  // The output path is returned in both outcomes, even when no file was written.
  EXPECT_EQ(result.output_path, output);
  EXPECT_EQ(result.success, c.success);
  EXPECT_EQ(result.subtitle_count, c.count);
  if (c.success) {
    EXPECT_FALSE(result.error.has_value());
    EXPECT_EQ(testing::read_file(output), c.expected);
  } else {
    EXPECT_EQ(result.error, c.expected);
    EXPECT_FALSE(std::filesystem::exists(output)) << "no output is written on failure";
  }
}

// Effects are dropped when "fx" stands as a word in any case, so "FX" and "Karaoke fx" go but
// "fxs" stays. Equal starts keep their file order: "Later" precedes "Same start". ASS colours are
// stored blue, green, red, so 00FFFF becomes #ffff00, and open tags are closed at the end. ASS
// output ends with a line break, MicroDVD output does not. Rate lines reading "fast" or 1 are
// neither used as a rate nor shown as cues, so frame 24 falls at 24 / 23.976 = 1.001 s.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, ConvertTable,
    ::testing::Values(
        ConvertCase{"AssDropsDrawingsEffectsAndEmptyText", "film.ass",
                    kAssHead + dialogue("0:00:01.00", "0:00:02.00", "{\\p1}m 0 0 l 100 0 100 100{\\p0}") +
                        dialogue("0:00:01.00", "0:00:02.00", "sparkle", "FX") +
                        dialogue("0:00:01.00", "0:00:02.00", "sparkle", "Karaoke fx") +
                        dialogue("0:00:01.00", "0:00:02.00", "{\\pos(320,50)}") +
                        dialogue("0:00:01.00", "0:00:02.00", "{\\i1}{\\i0}") +
                        dialogue("0:00:03.00", "0:00:04.00", "kept", "fxs"),
                    true, "1\n00:00:03,000 --> 00:00:04,000\nkept\n", 1},
        ConvertCase{"AssSortsByStartAndClosesTags", "film.ssa",
                    kAssHead + dialogue("0:00:05.00", "0:00:06.00", "{\\i1}Later") +
                        dialogue("0:00:01.00", "0:00:02.50", "  {\\an8}First\\Nline  ") +
                        dialogue("0:00:05.00", "0:00:07.00", "{\\c&H00FFFF&}Same start"),
                    true,
                    "1\n00:00:01,000 --> 00:00:02,500\nFirst\nline\n\n"
                    "2\n00:00:05,000 --> 00:00:06,000\n<i>Later</i>\n\n"
                    "3\n00:00:05,000 --> 00:00:07,000\n<font color=\"#ffff00\">Same start</font>\n",
                    3},
        ConvertCase{"AssHoursOfHundredKept", "film.ass", kAssHead + dialogue("100:00:00.00", "100:00:01.50", "x"),
                    true, "1\n100:00:00,000 --> 100:00:01,500\nx\n", 1},
        ConvertCase{"TxtWithScriptInfoIsAss", "notes.txt", kAssHead + dialogue("0:00:01.00", "0:00:02.00", "x"),
                    true, "1\n00:00:01,000 --> 00:00:02,000\nx\n", 1},
        ConvertCase{"AssWithOnlyDrawings", "film.ass", kAssHead + dialogue("0:00:01.00", "0:00:02.00", "{\\p2}m"),
                    false, "No subtitle entries found in file", 0},
        ConvertCase{"AssExtensionWithSrtContent", "film.ass", "1\n00:00:01,000 --> 00:00:02,000\nx\n", false,
                    "Failed to read subtitles: no [Script Info] or [Events] section found", 0},
        ConvertCase{"MicroDvdAt25Fps", "film.sub", "{1}{1}25\n{25}{50}Hello|world\n", true,
                    "1\n00:00:01,000 --> 00:00:02,000\nHello\nworld", 1},
        ConvertCase{"MicroDvdAtDefaultRate", "film.sub", "{25}{50}Hello|world\n", true,
                    "1\n00:00:01,043 --> 00:00:02,085\nHello\nworld", 1},
        ConvertCase{"MicroDvdSkipsCodeOnlyAndEmptyLines", "film.sub",
                    "{1}{1}25\n{10}{20}{y:i}\n{30}{40}\nnot a cue\n{50}{75}{y:b}Bold|{c:$0000FF}two\n", true,
                    "1\n00:00:02,000 --> 00:00:03,000\nBold\ntwo", 1},
        ConvertCase{"MicroDvdRateLineNeedsANumberAboveOne", "film.sub", "{1}{1}fast\n{1}{1}1\n{24}{48}x\n", true,
                    "1\n00:00:01,001 --> 00:00:02,002\nx", 1},
        ConvertCase{"MicroDvdWithoutEntries", "film.sub", "{1}{1}25\n", false,
                    "No subtitle entries found in MicroDVD file", 0},
        ConvertCase{"SrtIsUnsupported", "film.srt", "1\n00:00:01,000 --> 00:00:02,000\nx\n", false,
                    "Unsupported format. Supported: ASS, SSA, SUP (PGS), IDX/SUB (VobSub), MicroDVD SUB.", 0},
        ConvertCase{"VttIsUnsupported", "film.vtt", "WEBVTT\n", false,
                    "Unsupported format. Supported: ASS, SSA, SUP (PGS), IDX/SUB (VobSub), MicroDVD SUB.", 0},
        ConvertCase{"NotUtf8", "film.sub", "{1}{2}\xFF\xFE", false,
                    "Failed to read file: stream did not contain valid UTF-8", 0}),
    [](const auto& info) { return std::string(info.param.name); });

// ---- MicroDVD read the same by both commands ----------------------------------------

struct Cue {
  // Start and end are in seconds, already rounded to whole milliseconds by cues_of.
  double start;
  double end;
  std::string text;
  // Compares the doubles exactly, which works only because of that rounding.
  bool operator==(const Cue&) const = default;
};

// GoogleTest calls this to show a mismatch; it must stay in the namespace of Cue to be found.
void PrintTo(const Cue& cue, std::ostream* out) { *out << cue.start << "-" << cue.end << " " << cue.text; }

// The blocks of a parse, times in whole milliseconds as an SRT file keeps them.
std::vector<Cue> cues_of(const ParseResult& parsed) {
  std::vector<Cue> cues;
  // A whole number divided by 1000 gives the same double as the decimal literal in the table. For
  // example, 25 / 23.976 = 1.04271 s becomes 1043 / 1000, which equals 1.043. Without this step
  // the direct parse would differ from the times read back from the SRT file.
  for (const SubtitleBlock& block : parsed.subtitles)
    cues.push_back({std::round(block.start_time * 1000) / 1000, std::round(block.end_time * 1000) / 1000, block.text});
  return cues;
}

struct MicroDvdCase {
  const char* name;
  std::string input;
  std::vector<Cue> cues;
};

class MicroDvdBothWays : public ::testing::TestWithParam<MicroDvdCase> {};

// Takes two routes to the same cues: parsing the .sub directly, and converting it to SRT and
// parsing that output. A difference in frame rate, line splitting or rounding between the two
// commands shows up as a mismatch with the shared table.
TEST_P(MicroDvdBothWays, ConvertAndParseGiveTheSameCuesAndTimes) {
  const MicroDvdCase& c = GetParam();
  testing::TempDir dir;
  const std::string input = (dir / "film.sub").string(), output = (dir / "out.srt").string();
  testing::write_file(input, c.input);

  ParseResult parsed = parse_subtitle_native(input);
  ASSERT_TRUE(parsed.success) << parsed.error.value_or("");
  EXPECT_EQ(cues_of(parsed), c.cues);

  ConvertResult converted = convert_subtitle_file(testing::text_only_conversion(), input, output);
  ASSERT_TRUE(converted.success) << converted.error.value_or("");
  EXPECT_EQ(converted.subtitle_count, c.cues.size());
  // Reads the converted file with the same parser, so the SRT passes through the same rounding and
  // comparison as the source.
  EXPECT_EQ(cues_of(parse_subtitle_native(output)), c.cues);
}

// The UTF-8 byte order mark. Being a std::string, it can be joined with the literals below by +.
const std::string kBom = "\xEF\xBB\xBF";

// The times reveal whether the mark was skipped. With the rate line recognised, frame 25 is 25 /
// 25 = 1.0 s; were it missed behind the mark, the default rate would give 1.043 s. Without a rate
// line, frames 75 and 100 fall at 3.128 s and 4.171 s, and a mark left in place would cost the
// first cue.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, MicroDvdBothWays,
    ::testing::Values(
        MicroDvdCase{"ByteOrderMarkBeforeTheFirstCue", kBom + "{25}{50}Hello\n{75}{100}World\n",
                     {{1.043, 2.085, "Hello"}, {3.128, 4.171, "World"}}},
        MicroDvdCase{"ByteOrderMarkBeforeTheRateLine", kBom + "{1}{1}25\n{25}{50}Hello\n{75}{100}World\n",
                     {{1.0, 2.0, "Hello"}, {3.0, 4.0, "World"}}},
        MicroDvdCase{"ByteOrderMarkAndWindowsLineEnds", kBom + "{1}{1}25\r\n{25}{50}Hello|there\r\n",
                     {{1.0, 2.0, "Hello\nthere"}}},
        MicroDvdCase{"NoByteOrderMark", "{1}{1}25\n{25}{50}Hello\n", {{1.0, 2.0, "Hello"}}}),
    [](const auto& info) { return std::string(info.param.name); });

// Byte DF is "ß" in Windows-1252 and not valid UTF-8 in this place; the output must hold the UTF-8
// form. The literal is split because the following "e" is a hex digit and would join the escape.
// MicroDVD input differs: the NotUtf8 row above is refused.
TEST(ConvertSubtitleFile, Windows1252AssIsTranscoded) {
  testing::TempDir dir;
  testing::write_file(dir / "a.ass", kAssHead + dialogue("0:00:01.00", "0:00:02.00", "Die Stra\xDF" "e"));
  ConvertResult result = convert_subtitle_file(testing::text_only_conversion(), (dir / "a.ass").string(), (dir / "a.srt").string());
  ASSERT_TRUE(result.success) << result.error.value_or("");
  EXPECT_EQ(testing::read_file(dir / "a.srt"), "1\n00:00:01,000 --> 00:00:02,000\nDie Straße\n");
}

// The .sub holds valid MicroDVD text that would convert by itself, so the error from the model
// check proves that the .idx beside it decided the branch.
TEST(ConvertSubtitleFile, SubWithSiblingIdxGoesToImageConversion) {
  testing::TempDir dir;
  testing::write_file(dir / "film.sub", "{25}{50}text\n");
  testing::write_file(dir / "film.idx", "# VobSub index file, v7\n");
  testing::NoModelsConversion ocr;
  ConvertResult result = convert_subtitle_file(ocr.conversion, (dir / "film.sub").string(), (dir / "out.srt").string());
  EXPECT_FALSE(result.success);
  EXPECT_EQ(result.error, "No SHA-256 digest is known for pp-ocrv5_mobile_rec.onnx, so it was not downloaded.");
  // The VobSub branch reports under the ".idx" path.
  auto events = ocr.host.events();
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events[0].payload["inputPath"], (dir / "film.idx").string());
  EXPECT_EQ(events[0].payload["message"], "Checking OCR models…");
}

// The files are empty, yet the model error is reported, so models are checked before the content
// is read. A new conversion for each name keeps the first event its own, and the path in it keeps
// the case it was given in.
TEST(ConvertSubtitleFile, ImageExtensionsInAnyCaseGoToImageConversion) {
  testing::TempDir dir;
  for (const char* name : {"film.SUP", "film.sup", "film.IDX"}) {
    testing::NoModelsConversion ocr;
    testing::write_file(dir / name, "");
    ConvertResult result = convert_subtitle_file(ocr.conversion, (dir / name).string(), (dir / "out.srt").string());
    EXPECT_EQ(result.error, "No SHA-256 digest is known for pp-ocrv5_mobile_rec.onnx, so it was not downloaded.")
        << name;
    EXPECT_EQ(ocr.host.events().at(0).payload["inputPath"], (dir / name).string());
  }
}

// With no .idx beside it, the name goes to the text branch, where reading fails. The wording after
// the colon is the POSIX system message.
TEST(ConvertSubtitleFile, MissingInputIsReported) {
  testing::TempDir dir;
  ConvertResult result = convert_subtitle_file(testing::text_only_conversion(), (dir / "none.sub").string(), (dir / "out.srt").string());
  EXPECT_EQ(result.error, "Failed to read file: No such file or directory");
}

// Both inputs are valid, so the failure can come only from writing. The ASS and MicroDVD branches
// use different prefixes, and each is fixed here.
TEST(ConvertSubtitleFile, UnwritableOutputIsReported) {
  testing::TempDir dir;
  testing::write_file(dir / "a.ass", kAssHead + dialogue("0:00:01.00", "0:00:02.00", "x"));
  testing::write_file(dir / "b.sub", "{25}{50}x\n");
  std::string folder = dir.path().string();  // a folder cannot be written as a file
  ConvertResult ass = convert_subtitle_file(testing::text_only_conversion(), (dir / "a.ass").string(), folder);
  EXPECT_EQ(ass.error, "Failed to write output file: Is a directory");
  ConvertResult sub = convert_subtitle_file(testing::text_only_conversion(), (dir / "b.sub").string(), folder);
  EXPECT_EQ(sub.error, "Failed to write: Is a directory");
  // One cue had been read, but nothing was written, so the count must be 0.
  EXPECT_EQ(sub.subtitle_count, 0u);
}

// The old content is far longer than the new, so bytes left over from an overwrite without
// truncation would show up after the text.
TEST(ConvertSubtitleFile, ReplacesAnExistingOutput) {
  testing::TempDir dir;
  testing::write_file(dir / "a.sub", "{25}{50}x\n");
  testing::write_file(dir / "out.srt", std::string(1000, 'z'));
  ASSERT_TRUE(convert_subtitle_file(testing::text_only_conversion(), (dir / "a.sub").string(), (dir / "out.srt").string()).success);
  EXPECT_EQ(testing::read_file(dir / "out.srt"), "1\n00:00:01,043 --> 00:00:02,085\nx");
}

}  // namespace
}  // namespace quillora
