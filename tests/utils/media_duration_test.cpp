/*
 * Checks how a media file's length is read, first from output text alone and then through a whole
 * run of the program that prints it. The second part puts a small shell script in the program's
 * place, so exit status, output and death by signal can be chosen for each case without a real
 * media file. A length is accepted only if the program ended well and its trimmed output is one
 * finite number; each other outcome has its own sentence.
 */
#include "utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using quillora::testing::TempDir;
using quillora::testing::write_file;

// An empty `expected` means that the text must be refused.
struct DurationTextCase {
  const char* name;
  std::string output;
  std::optional<double> expected;
};

class DurationText : public ::testing::TestWithParam<DurationTextCase> {};

TEST_P(DurationText, ReadsOnlyAFiniteNumber) {
  const auto& c = GetParam();
  auto value = parse_duration_text(c.output);
  // Stops the test when only one side has a value, so neither optional is read while empty.
  ASSERT_EQ(value.has_value(), c.expected.has_value()) << c.output;
  if (c.expected) {
    EXPECT_DOUBLE_EQ(*value, *c.expected);
  }
}

// The number must use up the whole text once blanks at the ends are gone: "12.5s" and two lines
// both fail. "nan" and "inf" are spellings that C number parsing accepts, so they need a refusal
// of their own. "+2.25" must pass, although std::from_chars takes no leading plus.
INSTANTIATE_TEST_SUITE_P(
    Outputs, DurationText,
    ::testing::Values(DurationTextCase{"TrailingLineEnd", "12.345000\n", 12.345},
                      DurationTextCase{"SurroundingBlanks", "  3.500000 \r\n", 3.5},
                      DurationTextCase{"Exponent", "1e2", 100.0},
                      DurationTextCase{"LeadingPlus", "+2.25", 2.25},
                      DurationTextCase{"NotAvailable", "N/A\n", std::nullopt},
                      DurationTextCase{"Empty", "", std::nullopt},
                      DurationTextCase{"OnlyBlanks", " \n", std::nullopt},
                      DurationTextCase{"NotANumber", "nan\n", std::nullopt},
                      DurationTextCase{"Infinite", "inf", std::nullopt},
                      DurationTextCase{"NegativeInfinite", "-infinity", std::nullopt},
                      DurationTextCase{"TrailingGarbage", "12.5s", std::nullopt},
                      DurationTextCase{"TwoLines", "1.0\n2.0\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// A stand-in for ffprobe: a script that checks it got exactly ffprobe's arguments.
fs::path fake_ffprobe(const TempDir& dir, const std::string& body) {
  // The script compares its joined arguments with the expected line and exits with 7 if they
  // differ. The prober then reports a failed run, so a case that expects a number or a parse
  // failure catches the change.
  fs::path program = dir / "ffprobe";
  write_file(program,
             "#!/bin/sh\n"
             "[ \"$*\" = \"-v error -show_entries format=duration -of default=noprint_wrappers=1:nokey=1 "
             "/media/clip one.mkv\" ] || { echo \"unexpected arguments: $*\" >&2; exit 7; }\n" +
                 body);
  // The owner's execute bit is needed, as a freshly written file normally lacks it and could not
  // be started.
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

// `expected` holds either the length or the error sentence, so a row cannot give both.
struct ProbeCase {
  const char* name;
  std::string script_body;
  Result<double> expected;
};

class ProbeWithStandIn : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(ProbeWithStandIn, AnswersTheDurationOrItsSentence) {
  const auto& c = GetParam();
  TempDir dir;
  // The clip need not exist, since the script looks only at its arguments; the blank in its name
  // is part of what is compared.
  auto result = probe_media_duration(fake_ffprobe(dir, c.script_body), "/media/clip one.mkv");
  ASSERT_EQ(result.has_value(), c.expected.has_value()) << (result ? "value" : result.error().sentence);
  if (c.expected) {
    EXPECT_DOUBLE_EQ(*result, *c.expected);
  } else {
    EXPECT_EQ(result.error().sentence, c.expected.error());
  }
}

// The exit status outranks the text: "5.0" followed by exit 1 is still a failed run. With exit 0
// and no usable number the parse sentence is expected instead. In the last row `$$` is the
// script's own pid, so it ends by a signal and has no exit code.
INSTANTIATE_TEST_SUITE_P(
    Outcomes, ProbeWithStandIn,
    ::testing::Values(ProbeCase{"Duration", "printf '12.345000\\n'\n", 12.345},
                      ProbeCase{"NotAvailable", "echo N/A\n", fail("Failed to parse duration")},
                      ProbeCase{"NoOutput", "exit 0\n", fail("Failed to parse duration")},
                      ProbeCase{"NanIsRejected", "echo nan\n", fail("Failed to parse duration")},
                      ProbeCase{"NonZeroExitDespiteANumber", "echo 5.0; exit 1\n",
                                fail("ffprobe failed to get duration")},
                      ProbeCase{"KilledBySignal", "kill -9 $$\n", fail("ffprobe failed to get duration")}),
    [](const auto& info) { return std::string(info.param.name); });

// A program that cannot be started must be told apart from one that ran and failed: the sentence
// has its own beginning and includes the system's text for ENOENT.
TEST(ProbeMediaDuration, MissingProgramSaysItCouldNotRun) {
  TempDir dir;
  auto result = probe_media_duration(dir / "no-such-ffprobe", dir / "clip.mkv");
  ASSERT_FALSE(result);
  EXPECT_THAT(result.error().sentence, ::testing::StartsWith("Failed to run ffprobe: "));
  EXPECT_THAT(result.error().sentence, ::testing::HasSubstr(std::strerror(ENOENT)));
}

}  // namespace
}  // namespace quillora
