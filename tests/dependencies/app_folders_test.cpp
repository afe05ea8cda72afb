/*
 * Checks where the app keeps its data, cache and resources, as derived from environment variables.
 * Each test sets or unsets the variables through ScopedEnv, then builds AppFolders from the
 * environment and compares the answers with paths in a temporary folder. The order matters:
 * folders are asked for after the variables are in place. Looking up a subpath creates nothing,
 * while the calls for the models, binaries and cache folders create what they return.
 */
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>

#include "paths.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using quillora::testing::ScopedEnv;
using quillora::testing::TempDir;
using quillora::testing::write_file;

struct BaseCase {
  const char* name;
  const char* xdg_data;   // nullptr: unset; otherwise relative to the temp folder unless it is "relative"
  const char* home;       // as above
  const char* expected;   // relative to the temp folder; nullptr: no folder
};

class AppDataBase : public ::testing::TestWithParam<BaseCase> {};

TEST_P(AppDataBase, FollowsTheXdgRules) {
  const auto& c = GetParam();
  TempDir dir;
  ScopedEnv env;
  // Puts a name under the temp folder as an absolute path; the word relative gives a path with no
  // root instead, to test that such a value is passed over.
  auto place = [&](const char* value) {
    return std::string(value) == "relative" ? std::string("relative/data") : (dir / value).string();
  };
  if (c.xdg_data) env.set("XDG_DATA_HOME", place(c.xdg_data)); else env.unset("XDG_DATA_HOME");
  if (c.home) env.set("HOME", place(c.home)); else env.unset("HOME");

  AppFolders folders = AppFolders::from_environment();
  auto models = folders.data_subpath("models");
  // With no base folder the three lookups must fail with the same sentence, so the test ends here
  // and never reads a path from a failed result.
  if (!c.expected) {
    ASSERT_FALSE(models);
    EXPECT_EQ(models.error(), "Failed to get app data directory");
    EXPECT_EQ(folders.data_dir().error(), "Failed to get app data directory");
    EXPECT_EQ(folders.binaries_dir().error(), "Failed to get app data directory");
    return;
  }
  ASSERT_TRUE(models) << models.error();
  EXPECT_EQ(*models, dir / c.expected / "nl.ferrow.QuilloraApp" / "models");
  EXPECT_FALSE(fs::exists(*models)) << "the lookup alone creates nothing";
}

// In HomeDefault, HOME is home inside the temp folder and XDG_DATA_HOME is unset, so models ends
// up in home/.local/share/nl.ferrow.QuilloraApp/models. The relative case gives the same answer
// because the XDG rules accept absolute paths only.
INSTANTIATE_TEST_SUITE_P(
    Environments, AppDataBase,
    ::testing::Values(BaseCase{"XdgDataHome", "xdg", "home", "xdg"},
                      BaseCase{"HomeDefault", nullptr, "home", "home/.local/share"},
                      BaseCase{"RelativeXdgIsIgnored", "relative", "home", "home/.local/share"},
                      BaseCase{"NoFolderAtAll", nullptr, nullptr, nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(AppFolders, ModelsAndBinariesAreCreatedAndStayTheSame) {
  TempDir dir;
  ScopedEnv env;
  env.set("XDG_DATA_HOME", dir.path().string());
  AppFolders folders = AppFolders::from_environment();
  auto models = folders.models_dir();
  ASSERT_TRUE(models) << models.error();
  EXPECT_TRUE(fs::is_directory(*models));
  // The second call meets a folder that already exists, which must not count as a failure.
  EXPECT_EQ(folders.models_dir().value(), *models);
  auto binaries = folders.binaries_dir();
  ASSERT_TRUE(binaries) << binaries.error();
  EXPECT_EQ(*binaries, dir / "nl.ferrow.QuilloraApp" / "binaries");
  EXPECT_TRUE(fs::is_directory(*binaries));
  EXPECT_EQ(folders.data_dir().value(), dir / "nl.ferrow.QuilloraApp");
}

TEST(AppFolders, FolderThatCannotBeCreatedAnswersTheSystemText) {
  TempDir dir;
  // A plain file takes the place of the base folder, so the path is known but nothing can be
  // created below it.
  write_file(dir / "blocker", "a file where a folder should be");
  ScopedEnv env;
  env.set("XDG_DATA_HOME", (dir / "blocker").string());
  env.set("XDG_CACHE_HOME", (dir / "blocker").string());
  AppFolders folders = AppFolders::from_environment();
  for (auto result : {folders.data_dir(), folders.models_dir(), folders.binaries_dir(), folders.cache_dir()}) {
    ASSERT_FALSE(result);
    EXPECT_FALSE(result.error().empty());
    // Keeps two failures apart: a base folder that is unknown has the fixed sentence, one that
    // cannot be created has the system's text.
    EXPECT_NE(result.error(), "Failed to get app data directory");
  }
}

TEST(AppFolders, CacheFolderFollowsXdgCacheHome) {
  TempDir dir;
  ScopedEnv env;
  env.set("XDG_CACHE_HOME", (dir / "cache").string());
  EXPECT_EQ(AppFolders::from_environment().cache_dir().value(), dir / "cache" / "nl.ferrow.QuilloraApp");
  // XDG_CACHE_HOME comes before HOME, so it has to go before the default under .cache can show.
  env.unset("XDG_CACHE_HOME");
  env.set("HOME", (dir / "home").string());
  EXPECT_EQ(AppFolders::from_environment().cache_dir().value(), dir / "home" / ".cache" / "nl.ferrow.QuilloraApp");
  EXPECT_TRUE(fs::is_directory(dir / "home" / ".cache" / "nl.ferrow.QuilloraApp"));
  // With both variables gone there is no base left, and the cache has a sentence of its own,
  // different from the one for data.
  env.unset("HOME");
  EXPECT_EQ(AppFolders::from_environment().cache_dir().error(), "Failed to get app cache directory");
}

TEST(AppFolders, ResourcesFolderIsTheOverrideOrBesideTheProgram) {
  ScopedEnv env;
  env.set("QUILLORA_RESOURCES_DIR", "/opt/quillora/share");
  // The override is returned as it stands; the test does not create that folder.
  EXPECT_EQ(resources_dir(), fs::path("/opt/quillora/share"));
  env.unset("QUILLORA_RESOURCES_DIR");
  auto beside = resources_dir();
  ASSERT_TRUE(beside);
  // On Linux this link leads to the running program, here the test binary, so its parent is the
  // folder beside the program.
  EXPECT_EQ(*beside, fs::read_symlink("/proc/self/exe").parent_path());
}

}  // namespace
}  // namespace quillora
