// The back end's shape rules hold on the checkout's src/, and each check finds the fault it is
// for in a small tree that has it.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "shape_rules.h"
#include "testsupport/build_dirs.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using Files = std::map<std::string, std::string>;

// A src/ folder of a few modules, as the checks see the real one.
const Files kModules = {
    {"core/result.h", "#pragma once\n"},
    {"transcription.h", "#pragma once\n#include \"core/result.h\"\n"},
    {"transcription/options.h", "#pragma once\n"},
    {"transcription/job.cpp", "#include \"transcription/options.h\"\n#include \"transcription.h\"\n"},
    {"live_transcription.h", "#pragma once\n"},
    {"live_transcription/phrase.cpp", "#include \"transcription.h\"\n#include \"core/result.h\"\n"},
    {"dependencies.h", "#pragma once\n"},
    {"dependencies/table.h", "#pragma once\n"},
    {"dependencies/installers.h", "#pragma once\n"},
    {"dependencies/installers/ffmpeg.cpp",
     "#include \"dependencies/installers.h\"\n#include \"dependencies/installers/steps.h\"\n#include \"dependencies.h\"\n"},
    {"dependencies/installers/steps.h", "#pragma once\n"},
    {"commands/answer.h", "inline constexpr auto kSyncCancelled = \"Sync cancelled\";\n"
                          "inline constexpr auto kPreviewCancelled = \"Preview cancelled.\";\n"},
    {"main.cpp", "#include \"transcription/options.h\"\n"},
};

fs::path write_tree(const TempDir& dir, Files files, const Files& planted) {
  for (const auto& [name, text] : planted) files[name] += text;
  for (const auto& [name, text] : files) write_file(dir.path() / "src" / name, text);
  return dir.path() / "src";
}

// One row of the table below. Both answers are compared whole and in order, so an empty list means
// that check has to stay silent: a planted include must not upset the sentence check, nor the
// other way round.
struct PlantedCase {
  // Becomes part of the test's name, so it has to be unique and made of letters and digits.
  std::string name;
  Files planted;
  std::vector<std::string> includes;   // what inner_header_includes answers
  std::vector<std::string> sentences;  // what misplaced_cancel_sentences answers
};

class PlantedFault : public ::testing::TestWithParam<PlantedCase> {};

TEST_P(PlantedFault, IsFoundWhereItWasPlanted) {
  // Has to outlive both checks, since they read the files from disk.
  TempDir dir;
  const fs::path src = write_tree(dir, kModules, GetParam().planted);
  EXPECT_EQ(inner_header_includes(src), GetParam().includes);
  // Relies on the default home, commands/answer.h, which is where kModules writes its two
  // sentences.
  EXPECT_EQ(misplaced_cancel_sentences(src), GetParam().sentences);
}

// The first row shows that kModules alone keeps both rules, its main.cpp included although that
// reaches into transcription/. A planted include is then traced like this:
// live_transcription/phrase.cpp names transcription/options.h, which is not under core/, has no
// folder transcription/options/ and belongs to transcription, not live_transcription, so it is
// reported. In the full-stop row, "Preview cancelled." stands once in the base and once in the
// planted comment, which makes 2; the count line follows the place lines.
INSTANTIATE_TEST_SUITE_P(
    Trees, PlantedFault,
    ::testing::Values(
        PlantedCase{"NothingPlanted", {}, {}, {}},
        PlantedCase{"ModuleIncludesAnotherModulesInnerHeader",
                    {{"live_transcription/phrase.cpp", "#include \"transcription/options.h\"\n"}},
                    {"live_transcription/phrase.cpp includes transcription/options.h"},
                    {}},
        PlantedCase{"ModuleHeaderIncludesAnInnerHeaderOfAnother",
                    {{"live_transcription.h", "  #include \"dependencies/table.h\"\n"}},
                    {"live_transcription.h includes dependencies/table.h"},
                    {}},
        PlantedCase{"ParentModuleReachesIntoItsSubModule",
                    {{"dependencies/table.h", "#include \"dependencies/installers/steps.h\"\n"}},
                    {"dependencies/table.h includes dependencies/installers/steps.h"},
                    {}},
        PlantedCase{"SubModuleReachesIntoItsParent",
                    {{"dependencies/installers/ffmpeg.cpp", "#include \"dependencies/table.h\"\n"}},
                    {"dependencies/installers/ffmpeg.cpp includes dependencies/table.h"},
                    {}},
        PlantedCase{"SentenceWrittenInsideAModule",
                    {{"transcription/job.cpp", "constexpr auto kDone = \"Transcription cancelled\";\n"}},
                    {},
                    {"transcription/job.cpp:3 writes \"Transcription cancelled\""}},
        PlantedCase{"SentenceWrittenTwice",
                    {{"commands/answer.h", "inline constexpr auto kAgain = \"Sync cancelled\";\n"}},
                    {},
                    {"\"Sync cancelled\" is written 2 times"}},
        PlantedCase{"SentenceWithAFullStopOrStoppedInAModuleHeader",
                    {{"live_transcription.h", "// \"Live transcription stopped\" and \"Preview cancelled.\"\n"}},
                    {},
                    {"live_transcription.h:2 writes \"Live transcription stopped\"",
                     "live_transcription.h:2 writes \"Preview cancelled.\"",
                     "\"Preview cancelled.\" is written 2 times"}},
        // Not a sentence the rule is about: lower-case words, other characters, other endings.
        PlantedCase{"TextThatOnlyLooksLikeOne",
                    {{"transcription/job.cpp",
                      "auto a = \"cancelled\"; auto b = \"job-1 cancelled\"; auto c = \"Cancelled early\";\n"}},
                    {},
                    {}}),
    [](const auto& info) { return info.param.name; });

TEST(ShapeRules, TheBackEndKeepsThemAll) {
  const fs::path src = fs::path(QUILLORA_SOURCE_DIR) / "src";
  // Comparing with an empty list, rather than asking whether the answer is empty, makes a failure
  // print the offending lines.
  EXPECT_EQ(inner_header_includes(src), std::vector<std::string>{});
  EXPECT_EQ(misplaced_cancel_sentences(src), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillora::testing
