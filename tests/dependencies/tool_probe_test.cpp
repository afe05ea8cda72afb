/*
 * Reads a whisper build's variant from marker files and a tool's version from the output of a real
 * run. For the version, fake_tool writes a shell script into a temporary folder, and
 * probe_tool_version starts it and turns its output into one line or none. The rule for that line
 * is also tested alone, on plain strings. The scripts need /bin/sh, so the tests depend on a
 * Unix-like system.
 */
#include "dependencies.h"

#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <optional>
#include <string>

#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using quillora::testing::TempDir;
using quillora::testing::write_file;

struct VariantCase {
  const char* name;
  std::optional<std::string> variant_txt;
  std::optional<std::string> version_txt;
  std::optional<std::string> expected;
};

class WhisperVariant : public ::testing::TestWithParam<VariantCase> {};

TEST_P(WhisperVariant, FromTheMarkerFiles) {
  const auto& c = GetParam();
  TempDir dir;
  // None leaves the file out and an empty text creates an empty file, two states that the cases
  // keep apart.
  if (c.variant_txt) write_file(dir / "variant.txt", *c.variant_txt);
  if (c.version_txt) write_file(dir / "version.txt", *c.version_txt);
  EXPECT_EQ(read_whisper_variant(dir.path()), c.expected);
}

// A blank or undecodable "variant.txt" is passed over in favour of "version.txt". There "cuda" is
// looked for before "vulkan", whatever their order in the text, and a text naming no GPU means
// "cpu". Without either source the answer is none, not "cpu".
INSTANTIATE_TEST_SUITE_P(
    Folders, WhisperVariant,
    ::testing::Values(
        VariantCase{"VariantTrimmedAndLowered", " CUDA\n", std::nullopt, "cuda"},
        VariantCase{"VariantWinsOverVersion", "vulkan", "whisper.cpp cuda build", "vulkan"},
        VariantCase{"EmptyVariantFallsThroughToVersion", "", "whisper.cpp v1.8.4 Vulkan", "vulkan"},
        VariantCase{"BlankVariantFallsThroughToVersion", " \n", "CPU build", "cpu"},
        VariantCase{"CudaBeforeVulkan", std::nullopt, "built with Vulkan and CUDA", "cuda"},
        VariantCase{"Metal", std::nullopt, "Metal build", "metal"},
        VariantCase{"NoGpuNamedIsCpu", std::nullopt, "whisper.cpp v1.8.4", "cpu"},
        VariantCase{"InvalidUtf8VariantIsUnreadable", std::string("\xff\xfe"), "cuda 12", "cuda"},
        VariantCase{"NeitherFile", std::nullopt, std::nullopt, std::nullopt},
        VariantCase{"VariantOnlyButEmpty", "", std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

struct LineCase {
  const char* name;
  std::string output;
  std::optional<std::string> expected;
};

class FirstLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(FirstLine, IsTheTrimmedFirstLine) {
  EXPECT_EQ(first_output_line(GetParam().output), GetParam().expected);
}

// Only the very first line counts: "\n1.0\n" gives none, and the later 1.0 is not searched for. An
// invalid byte becomes the replacement character U+FFFD, so the rest of the line survives.
INSTANTIATE_TEST_SUITE_P(
    Outputs, FirstLine,
    ::testing::Values(LineCase{"OneLine", "2025.01.15", "2025.01.15"},
                      LineCase{"CrLfThenMore", "ffmpeg version 7.1\r\nbuilt with gcc\r\n", "ffmpeg version 7.1"},
                      LineCase{"LeadingEmptyLine", "\n1.0\n", std::nullopt},
                      LineCase{"OnlyBlanks", "   \n", std::nullopt},
                      LineCase{"Empty", "", std::nullopt},
                      LineCase{"Blanks", "  v1.2 \n", "v1.2"},
                      LineCase{"InvalidUtf8Replaced", "v1\xff\n", "v1\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

// A stand-in program whose first argument must be the version flag.
fs::path fake_tool(const TempDir& dir, const std::string& body) {
  fs::path program = dir / "tool";
  // Any call other than exactly one argument "--version" ends with code 9, so a wrong or
  // additional argument shows up as a missing version.
  write_file(program, "#!/bin/sh\n[ \"$#\" = 1 ] && [ \"$1\" = --version ] || exit 9\n" + body);
  fs::permissions(program, fs::perms::owner_all);
  return program;
}

struct ProbeCase {
  const char* name;
  std::string body;
  std::optional<std::string> expected;
};

class VersionProbe : public ::testing::TestWithParam<ProbeCase> {};

TEST_P(VersionProbe, ReadsTheFirstLineOfASuccessfulRun) {
  TempDir dir;
  EXPECT_EQ(probe_tool_version(fake_tool(dir, GetParam().body), "--version"), GetParam().expected);
}

// The exit state outweighs the output: a printed 1.0 is dropped when the script ends with 1. In
// the crash case the shell kills itself, so it ends by a signal and has no exit code.
INSTANTIATE_TEST_SUITE_P(
    Programs, VersionProbe,
    ::testing::Values(ProbeCase{"VersionLine", "printf '2025.01.15\\r\\nextra\\n'\n", "2025.01.15"},
                      ProbeCase{"NonZeroExitDespiteAVersion", "echo 1.0; exit 1\n", std::nullopt},
                      ProbeCase{"StandardErrorIsIgnored", "echo noise >&2; echo 3.2\n", "3.2"},
                      ProbeCase{"OnlyStandardError", "echo 3.2 >&2\n", std::nullopt},
                      ProbeCase{"Crash", "kill -9 $$\n", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(VersionProbe, MissingProgramGivesNone) {
  TempDir dir;
  EXPECT_EQ(probe_tool_version(dir / "absent", "--version"), std::nullopt);
}

TEST(VersionProbe, ProgramThatReadsItsInputIsNotLeftWaiting) {
  TempDir dir;
  auto started = std::chrono::steady_clock::now();
  // cat returns only at the end of its input, so 4.0 is printed only if the probe gives the
  // program an input that ends.
  EXPECT_EQ(probe_tool_version(fake_tool(dir, "cat >/dev/null; echo 4.0\n"), "--version"), "4.0");
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(10));
}

}  // namespace
}  // namespace quillora
