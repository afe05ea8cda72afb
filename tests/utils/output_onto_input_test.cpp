// Which outputs are the input itself: the same file reached by any name, or, for an output
// that does not exist yet, the same path once normalised.
#include "utils.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

struct OutputCase {
  const char* name;
  const char* output;  // in the test's folder
  bool refused;
};
void PrintTo(const OutputCase& c, std::ostream* os) { *os << c.name; }

class OutputOntoInput : public ::testing::TestWithParam<OutputCase> {};

// The folder holds film.mkv (the input), other.mkv, link.mkv (a symbolic link to the input),
// hard.mkv (a hard link to it) and dangling.mkv (a link to nothing).
TEST_P(OutputOntoInput, IsRefusedOnlyWhenItIsTheInput) {
  testing::TempDir dir;
  testing::write_file(dir / "film.mkv", "video");
  testing::write_file(dir / "other.mkv", "video");
  fs::create_symlink(dir / "film.mkv", dir / "link.mkv");
  fs::create_hard_link(dir / "film.mkv", dir / "hard.mkv");
  fs::create_symlink(dir / "gone.mkv", dir / "dangling.mkv");
  fs::create_directory(dir / "sub");
  auto answer = refuse_output_onto_input(dir.path() / GetParam().output, {dir / "subs.srt", dir / "film.mkv"});
  EXPECT_EQ(!answer.has_value(), GetParam().refused);
  if (!answer)
    EXPECT_EQ(answer.error(),
              "The output is the input file itself; choose another name so that the input is not overwritten.");
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, OutputOntoInput,
    ::testing::Values(OutputCase{"TheInput", "film.mkv", true}, OutputCase{"ASymbolicLink", "link.mkv", true},
                      OutputCase{"AHardLink", "hard.mkv", true}, OutputCase{"DotsInThePath", "sub/../film.mkv", true},
                      OutputCase{"AFolderThatDoesNotExist", "missing/../film.mkv", true},
                      OutputCase{"AnotherFileWithTheSameBytes", "other.mkv", false},
                      OutputCase{"ANewFile", "film.srt", false}, OutputCase{"ALinkToNothing", "dangling.mkv", false},
                      OutputCase{"AnInputThatDoesNotExistYet", "subs.srt", true}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
