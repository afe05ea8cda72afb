/*
 * Checks the owner of a temporary file, which deletes the file when it goes unless it was
 * disarmed, and temp_path, which hands out such an owner for a name in the app's temp folder.
 * Ownership moves with the object, so the tests look at the disk after each move, assignment and
 * reset.
 */
#include "core/temp_file.h"
#include "paths.h"

#include <gtest/gtest.h>

#include <filesystem>
#include <optional>
#include <utility>

#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using quillora::testing::ScopedEnv;
using quillora::testing::TempDir;
using quillora::testing::write_file;

TEST(TempFile, ArmedFileIsDeletedWhenDroppedAndDisarmedOneIsKept) {
  TempDir dir;
  write_file(dir / "armed.wav", "x");
  write_file(dir / "kept.wav", "x");
  {
    TempFile armed(dir / "armed.wav");
    TempFile kept(dir / "kept.wav");
    kept.disarm();
  }
  EXPECT_FALSE(fs::exists(dir / "armed.wav"));
  EXPECT_TRUE(fs::exists(dir / "kept.wav"));
}

TEST(TempFile, MovedOwnershipDeletesOnceWhenTheNewOwnerDrops) {
  TempDir dir;
  write_file(dir / "audio.wav", "x");
  // Declared outside the block so that it outlives first, whose end must leave the file alone.
  std::optional<TempFile> owner;
  {
    TempFile first(dir / "audio.wav");
    owner.emplace(std::move(first));
  }
  EXPECT_TRUE(fs::exists(dir / "audio.wav")) << "the moved-from TempFile must not delete";
  owner.reset();
  EXPECT_FALSE(fs::exists(dir / "audio.wav"));
}

TEST(TempFile, AssigningOverAnArmedFileDeletesTheOldOne) {
  TempDir dir;
  write_file(dir / "a", "x");
  write_file(dir / "b", "x");
  TempFile holder(dir / "a");
  // The temporary ends with this statement, so b still being there shows that holder took it over.
  holder = TempFile(dir / "b");
  EXPECT_FALSE(fs::exists(dir / "a"));
  EXPECT_TRUE(fs::exists(dir / "b"));
}

TEST(TempPath, CreatesTheTempFolderButNotTheFile) {
  testing::TempAppFolder folder;
  auto temp = temp_path(folder.folders(), "whisper_temp.zip");
  ASSERT_TRUE(temp) << temp.error();
  EXPECT_EQ(temp->path(), folder.data() / "temp" / "whisper_temp.zip");
  EXPECT_TRUE(temp->armed());
  EXPECT_TRUE(fs::is_directory(temp->path().parent_path()));
  EXPECT_FALSE(fs::exists(temp->path()));
  write_file(temp->path(), "archive");
  // Storing a failure in the result destroys the TempFile it held, and that deletes the archive.
  temp = fail("dropped");
  EXPECT_FALSE(fs::exists(folder.data() / "temp" / "whisper_temp.zip"));
}

TEST(TempPath, FailuresAreTheFolderSentenceOrTheSystemText) {
  EXPECT_EQ(temp_path(AppFolders(), "x").error(), "Failed to get app data directory");
  testing::TempAppFolder folder;
  // A plain file named temp keeps a folder of that name from being created.
  write_file(folder.data() / "temp", "a file where the folder should be");
  auto blocked = temp_path(folder.folders(), "x");
  ASSERT_FALSE(blocked);
  EXPECT_FALSE(blocked.error().empty());
}

}  // namespace
}  // namespace quillora
