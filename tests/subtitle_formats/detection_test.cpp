/*
 * Checks how a subtitle format is found from a path and, where the extension says nothing, from
 * the content. The table hands path and content straight to detect_subtitle_format. The later
 * tests go through detect_subtitle_format_native, which reads the file itself, and show that an
 * unreadable or undecodable file leaves the path as the sole evidence.
 */
#include <gtest/gtest.h>

#include <optional>
#include <string>

#include "subtitle_formats.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

struct DetectionCase {
  const char* name;
  const char* path;
  // An empty optional means that no content was supplied, which is a different input from an empty
  // string; the table has a row for both.
  std::optional<std::string> content;
  SubtitleFormatDetected format;
  DetectionConfidence confidence;
  bool native;
};

using F = SubtitleFormatDetected;
using C = DetectionConfidence;

class DetectionTable : public ::testing::TestWithParam<DetectionCase> {};

TEST_P(DetectionTable, AnswersFormatConfidenceAndSupport) {
  const DetectionCase& c = GetParam();
  // The view points into the parameter's own string, which outlives the call, so nothing is
  // copied.
  auto content = c.content ? std::optional<std::string_view>(*c.content) : std::nullopt;
  FormatDetection d = detect_subtitle_format(c.path, content);
  EXPECT_EQ(format_word(d.format), format_word(c.format));
  EXPECT_EQ(d.confidence, c.confidence);
  EXPECT_EQ(d.native_support, c.native);
}

// A known extension settles the matter: a.sub stays Sub although its content starts with WEBVTT.
// The .txt rows depend on content. WEBVTT is matched in upper case, after white space or a
// byte-order mark. A script header counts as ASS when its ScriptType is v4.00+ and otherwise as
// SSA, even with [V4+ Styles]. The timing arrow is looked for in the first five lines, so one on
// line six gives Unknown.
INSTANTIATE_TEST_SUITE_P(
    Subtitles, DetectionTable,
    ::testing::Values(
        DetectionCase{"UpperCaseSrtExtension", "/x/Movie.SRT", std::nullopt, F::Srt, C::High, true},
        DetectionCase{"VttExtension", "a.vtt", std::nullopt, F::Vtt, C::High, true},
        DetectionCase{"WebvttExtension", "a.webvtt", std::nullopt, F::Vtt, C::High, true},
        DetectionCase{"AssExtension", "a.ass", std::nullopt, F::Ass, C::High, true},
        DetectionCase{"SsaExtension", "a.ssa", std::nullopt, F::Ssa, C::High, true},
        DetectionCase{"SubExtensionWinsOverContent", "a.sub", std::string("WEBVTT\n"), F::Sub, C::Medium, true},
        DetectionCase{"NoContentNoExtension", "a.txt", std::nullopt, F::Unknown, C::Low, false},
        DetectionCase{"WebvttAfterWhiteSpace", "a.txt", std::string("  \nWEBVTT\n\n00:01.000 --> 00:02.000\nx"),
                      F::Vtt, C::High, true},
        DetectionCase{"LowerCaseWebvttIsNotVtt", "a.txt", std::string("webvtt\nhello"), F::Unknown, C::Low, false},
        DetectionCase{"WebvttAfterByteOrderMark", "a.txt", std::string("\xEF\xBB\xBFWEBVTT\n"), F::Vtt, C::High, true},
        DetectionCase{"ScriptInfoWithoutScriptTypeIsSsa", "a.txt", std::string("[Script Info]\nTitle: x\n"),
                      F::Ssa, C::High, true},
        DetectionCase{"ScriptInfoWithV4PlusIsAss", "a.txt",
                      std::string("[Script Info]\nScriptType: v4.00+\n"), F::Ass, C::High, true},
        DetectionCase{"V4PlusStylesAloneIsSsa", "a.txt", std::string("[V4+ Styles]\n"), F::Ssa, C::High, true},
        DetectionCase{"BraceFirstLineIsMicroDvd", "a.txt", std::string("{1}{25}Hello\r\n"), F::Sub, C::Medium, true},
        DetectionCase{"ArrowOnFifthLineIsSrt", "a.txt",
                      std::string("a\nb\nc\nd\n00:00:01,000 --> 00:00:02,000\n"), F::Srt, C::Medium, true},
        DetectionCase{"ArrowOnSixthLineIsUnknown", "a.txt",
                      std::string("a\nb\nc\nd\ne\n00:00:01,000 --> 00:00:02,000\n"), F::Unknown, C::Low, false},
        DetectionCase{"EmptyContent", "a.txt", std::string(""), F::Unknown, C::Low, false}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(DetectSubtitleFormatNative, MissingFileWithoutKnownExtensionIsUnknown) {
  // A failed read isn't reported separately: the caller gets the same low-confidence Unknown as
  // for a path that tells nothing.
  FormatDetection d = detect_subtitle_format_native("/nonexistent/quillora/file.txt");
  EXPECT_EQ(d.format, F::Unknown);
  EXPECT_EQ(d.confidence, C::Low);
  EXPECT_FALSE(d.native_support);
}

TEST(DetectSubtitleFormatNative, ReadsContentOfFileWithoutKnownExtension) {
  testing::TempDir dir;
  // The .txt extension gives no hint, so the Ass answer can come from the file's content alone.
  testing::write_file(dir / "notes.txt", "[Script Info]\nScriptType: v4.00+\n");
  FormatDetection d = detect_subtitle_format_native((dir / "notes.txt").string());
  EXPECT_EQ(d.format, F::Ass);
  EXPECT_TRUE(d.native_support);
}

TEST(DetectSubtitleFormatNative, FileThatIsNotUtf8FallsBackToThePath) {
  testing::TempDir dir;
  // The bytes FF, FE and FD can't occur in UTF-8. Since the text before them would be enough for
  // Vtt, the expected Unknown proves that the whole content is discarded, not just the broken end.
  testing::write_file(dir / "notes.txt", "WEBVTT\n\xFF\xFE\xFD");
  FormatDetection d = detect_subtitle_format_native((dir / "notes.txt").string());
  EXPECT_EQ(d.format, F::Unknown);
}

}  // namespace
}  // namespace quillora
