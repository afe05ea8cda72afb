// The run folders: names, a count that keeps two fetches of one millisecond apart, and the
// finished file of a download folder that earlier runs may have left files in.
#include <gtest/gtest.h>

#include <cctype>
#include <chrono>
#include <filesystem>
#include <set>
#include <string>

#include "testsupport/app_folder.h"
#include "testsupport/temp_dir.h"
#include "youtube/run_folders.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using testing::write_file;

// Exercises the folder helpers on real temporary directories. The name check decides whether a
// file is unfinished, and the search for the newest finished file is tested with such names, with
// folders and with files whose write times are set by hand. The run folders are made below "temp"
// of the application folder, and RemovedWhenDone deletes a folder when its scope ends. Failures
// are compared by their text, which is the system's own when a file operation fails.
struct NameCase {
  const char* name;
  bool unfinished;
};

class DownloadNames : public ::testing::TestWithParam<NameCase> {};

TEST_P(DownloadNames, AreFinishedOrNot) { EXPECT_EQ(is_unfinished_download(GetParam().name), GetParam().unfinished); }

// The marker has to be a complete piece of the name: "abc.partial.webm" contains ".part" and is
// still finished. Fragment files carry a number after "part-Frag", so a fixed list of endings
// would miss them. Case counts, as "abc.PART" shows.
INSTANTIATE_TEST_SUITE_P(Names, DownloadNames,
                         ::testing::Values(NameCase{"abc.webm", false}, NameCase{"abc.m4a", false},
                                           NameCase{"abc.webm.part", true}, NameCase{"abc.webm.ytdl", true},
                                           NameCase{"abc.temp", true}, NameCase{"abc.f251.webm.part-Frag12", true},
                                           NameCase{"abc.part-Frag3.part", true}, NameCase{"abc.partial.webm", false},
                                           NameCase{"abc.PART", false}),
                         [](const auto& info) {
                           // GoogleTest accepts only letters, digits and underscores here, so
                           // "abc.webm.part" becomes "abc_webm_part". Two rows must not end up
                           // with the same label.
                           std::string label = info.param.name;
                           // The cast to unsigned char in the loop is needed because
                           // `std::isalnum` is undefined for negative values.
                           for (char& c : label)
                             if (!std::isalnum(static_cast<unsigned char>(c))) c = '_';
                           return label;
                         });

// Uses the file clock itself, so the age needs no conversion between clocks.
void set_age(const fs::path& file, std::chrono::minutes age) {
  fs::last_write_time(file, fs::file_time_type::clock::now() - age);
}

TEST(NewestFinishedFile, PassesOverPartialFilesFoldersAndOlderFiles) {
  TempDir dir;
  for (const char* stale : {"abc.m4a", "abc.mp4", "abc.opus", "abc.mka", "abc.ogg"}) {
    write_file(dir / stale, "old");
    set_age(dir / stale, std::chrono::minutes(60));
  }
  // Five minutes old beats the finished files of sixty minutes, but the partial files below are
  // written now and are newer still. Choosing by time alone would therefore return one of them.
  write_file(dir / "abc.webm", "new");
  set_age(dir / "abc.webm", std::chrono::minutes(5));
  for (const char* partial : {"abc.webm.part", "abc.webm.ytdl", "abc.f251.webm.part-Frag1", "abc.temp"})
    write_file(dir / partial, "newest but unfinished");
  // The folder is new and its name has no unfinished marker, so it can be passed over only for not
  // being a file.
  fs::create_directories(dir / "newest-folder");
  auto found = newest_finished_file(dir.path());
  ASSERT_TRUE(found) << found.error();
  EXPECT_EQ(*found, std::optional<fs::path>(dir / "abc.webm"));
}

TEST(NewestFinishedFile, AnswersNothingWhenOnlyPartialFilesAreLeft) {
  TempDir dir;
  write_file(dir / "abc.webm.part", "half");
  fs::create_directories(dir / "abc.webm");
  auto found = newest_finished_file(dir.path());
  ASSERT_TRUE(found) << found.error();
  // Finding nothing is a success that holds no path; an error is kept for a folder that cannot be
  // listed.
  EXPECT_EQ(*found, std::nullopt);
}

TEST(NewestFinishedFile, AFolderThatCannotBeListedFailsWithTheSystemText) {
  TempDir dir;
  auto found = newest_finished_file(dir / "missing");
  ASSERT_FALSE(found);
  EXPECT_EQ(found.error(), "No such file or directory");
}

TEST(YoutubeTempDir, FoldersMadeInOneMillisecondAreStillApart) {
  testing::TempAppFolder folder;
  std::set<fs::path> made;
  for (int i = 0; i < 50; ++i) {
    auto dir = youtube_temp_dir(folder.folders(), "subs");
    ASSERT_TRUE(dir) << dir.error();
    EXPECT_TRUE(fs::is_directory(*dir));
    EXPECT_EQ(dir->parent_path(), folder.data_path("temp"));
    EXPECT_TRUE(dir->filename().string().starts_with("youtube_subs_")) << *dir;
    // The set drops repeated paths, so a final size of 50 means that no two calls gave the same
    // folder.
    made.insert(*dir);
  }
  EXPECT_EQ(made.size(), 50u);
}

TEST(RunFolders, WithoutAnApplicationFolderAnswerItsSentence) {
  AppFolders none;
  EXPECT_EQ(youtube_temp_dir(none, "subs"), Result<fs::path>(fail("Failed to get app data directory")));
  EXPECT_EQ(youtube_audio_dir(none, "abc"), Result<fs::path>(fail("Failed to get app data directory")));
}

TEST(RunFolders, AFileInTheWayAnswersTheSystemText) {
  testing::TempAppFolder folder;
  // With a plain file named "temp", no folder can be made below it, and the system's reason has to
  // reach the caller.
  write_file(folder.data_path("temp"), "a file where the temp folder belongs");
  auto dir = youtube_audio_dir(folder.folders(), "abc");
  ASSERT_FALSE(dir);
  EXPECT_EQ(dir.error(), "Not a directory");
}

// Each guard sits in a block of its own, so its destructor has run before the next statement.
TEST(RemovedWhenDone, RemovesTheFolderWithEverythingInIt) {
  TempDir dir;
  fs::create_directories(dir / "run" / "inner");
  write_file(dir / "run" / "inner" / "x.json3", "{}");
  { RemovedWhenDone removed(dir / "run"); }
  EXPECT_FALSE(fs::exists(dir / "run"));
  { RemovedWhenDone removed(dir / "never-made"); }  // nothing to remove is no failure
}

}  // namespace
}  // namespace quillora
