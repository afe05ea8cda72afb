/*
 * Checks the folder-clearing and path-joining helpers of paths.h. The ClearScratchDir tests fill a
 * real folder under a TempDir, clear it, and look at what is left on disk and on stderr. The
 * JoinInside cases touch no disk: they join text to a fixed base and compare the resulting path.
 */
#include "paths.h"

#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using testing::TempDir;
using testing::write_file;

TEST(ClearScratchDir, EmptiesFilesAndNestedFoldersButKeepsTheFolder) {
  TempDir dir;
  auto temp = dir / "temp";
  write_file(temp / "a.wav", "x");
  // Nothing else creates run/deep, so write_file has to make the missing parents, and the clearing
  // has to reach a file two levels down.
  write_file(temp / "run" / "deep" / "b.txt", "y");
  clear_scratch_dir(temp);
  EXPECT_TRUE(std::filesystem::is_directory(temp));
  EXPECT_TRUE(std::filesystem::is_empty(temp));
}

TEST(ClearScratchDir, LogsOneLinePerEntryThatCannotBeRemovedAndGoesOn) {
  TempDir dir;
  auto temp = dir / "temp";
  write_file(temp / "locked.wav", "x");
  write_file(temp / "free.wav", "y");
  // Refuses one file by name and hands the rest to remove_entry, so the failure does not depend on
  // the permissions of the account running the test.
  auto refuse_locked = [](const std::filesystem::path& entry) {
    if (entry.filename() == "locked.wav") return std::make_error_code(std::errc::permission_denied);
    return remove_entry(entry);
  };
  ::testing::internal::CaptureStderr();
  clear_scratch_dir(temp, refuse_locked);
  std::string log = ::testing::internal::GetCapturedStderr();
  // The whole of stderr is compared, so an extra line, such as one for free.wav, fails the test
  // too.
  EXPECT_EQ(log, "[paths] Could not remove stale scratch file " + (temp / "locked.wav").string() +
                     ": Permission denied\n");
  EXPECT_TRUE(std::filesystem::exists(temp / "locked.wav"));
  EXPECT_FALSE(std::filesystem::exists(temp / "free.wav"));
}

TEST(ClearScratchDir, MissingFolderIsLeftAloneSilently) {
  TempDir dir;
  ::testing::internal::CaptureStderr();
  clear_scratch_dir(dir / "never-made");
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
}

struct InsideCase {
  const char* name;
  std::string relative;
  std::string expected;
};

class JoinInside : public ::testing::TestWithParam<InsideCase> {};

TEST_P(JoinInside, NeverLeavesTheBaseFolder) {
  EXPECT_EQ(join_inside("/opt/quillora", GetParam().relative), std::filesystem::path(GetParam().expected));
}

// A ".." is dropped rather than resolved: resources/bible/../../../x.json stays under
// resources/bible. An absolute path loses its root and C:/Windows/x its "C:", so the base stays in
// front.
INSTANTIATE_TEST_SUITE_P(Cases, JoinInside,
                         ::testing::Values(InsideCase{"plain", "resources/bible/kjv.json", "/opt/quillora/resources/bible/kjv.json"},
                                           InsideCase{"dot_dot_escape", "../../etc/passwd", "/opt/quillora/etc/passwd"},
                                           InsideCase{"inner_dot_dot", "resources/bible/../../../x.json", "/opt/quillora/resources/bible/x.json"},
                                           InsideCase{"absolute", "/etc/passwd", "/opt/quillora/etc/passwd"},
                                           InsideCase{"drive_name", "C:/Windows/x", "/opt/quillora/Windows/x"}),
                         [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
