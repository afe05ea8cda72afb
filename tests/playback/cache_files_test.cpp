// Finding FFmpeg, the scratch-name counter, and moving a finished file into the cache,
// also across file systems.
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <thread>

#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// own and system say which programs exist on disk before the call, and found says which of them
// must be returned.
struct FfmpegPlaces {
  const char* name;
  bool own;     // the program's own copy in its install folder
  bool system;  // an ffmpeg on PATH
  const char* found;  // "own", "system", or "" for none
};

class RequireFfmpeg : public ::testing::TestWithParam<FfmpegPlaces> {};

TEST_P(RequireFfmpeg, TakesTheOwnCopyElseTheSystemsProgram) {
  const auto& c = GetParam();
  testing::TempAppFolder folder;
  testing::ScopedEnv env;
  fs::path own = folder.data_path("binaries/ffmpeg/ffmpeg");
  fs::path system = folder.root() / "system-bin/ffmpeg";
  // Both folders are always made, but a program only where the case wants one, so a missing
  // program means an empty folder and not a missing path.
  for (const auto& [wanted, program] : {std::pair{c.own, own}, std::pair{c.system, system}}) {
    fs::create_directories(program.parent_path());
    if (!wanted) continue;
    testing::write_file(program, "#!/bin/sh\n");
    // Adds the right to execute, without which the script could not be run as a program.
    fs::permissions(program, fs::perms::owner_all);
  }
  // Replaces PATH and does not extend it, so an ffmpeg installed on the machine cannot be found by
  // accident.
  env.set("PATH", system.parent_path().string());
  auto found = require_ffmpeg(folder.folders());
  if (std::string(c.found).empty()) {
    ASSERT_FALSE(found.has_value());
    EXPECT_EQ(found.error(), "FFmpeg not found. Please download FFmpeg from Settings first.");
    return;
  }
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(*found, std::string(c.found) == "own" ? own : system);
}

INSTANTIATE_TEST_SUITE_P(Places, RequireFfmpeg,
                         ::testing::Values(FfmpegPlaces{"Neither", false, false, ""},
                                           FfmpegPlaces{"OnlyTheSystems", false, true, "system"},
                                           FfmpegPlaces{"OnlyTheOwn", true, false, "own"},
                                           FfmpegPlaces{"TheOwnWins", true, true, "own"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(ScratchNumber, EveryCallGetsItsOwnNumber) {
  std::uint64_t first = next_scratch_number();
  // Exactly one higher only because no other thread is taking numbers yet; once the threads run,
  // the test asks just for different numbers.
  EXPECT_EQ(next_scratch_number(), first + 1);
  std::vector<std::vector<std::uint64_t>> taken(4);
  std::vector<std::thread> threads;
  // Each thread fills its own list, so the lists need no lock. The outer vector must not grow
  // meanwhile, since the threads hold references into it.
  for (auto& mine : taken) {
    threads.emplace_back([&mine] {
      for (int i = 0; i < 1000; ++i) mine.push_back(next_scratch_number());
    });
  }
  for (auto& thread : threads) thread.join();
  std::set<std::uint64_t> all;
  for (const auto& mine : taken) all.insert(mine.begin(), mine.end());
  // Four threads take 1000 numbers each. A set drops duplicates, so one number given out twice
  // would leave fewer than 4000.
  EXPECT_EQ(all.size(), 4000u);
}

// A folder on /dev/shm (tmpfs), another file system than the test's temporary folder.
class ShmFolder {
 public:
  ShmFolder() {
    char name[] = "/dev/shm/quillora-test-XXXXXX";
    // mkdtemp writes the chosen name over the X's, which is why name is an array and not a pointer
    // to a literal. On failure it returns null and path_ stays empty, which the tests take as no
    // such folder.
    if (mkdtemp(name)) path_ = name;
  }
  ~ShmFolder() {
    // The form of remove_all with an error code does not throw on a failed removal, which a
    // destructor must not do.
    std::error_code ignored;
    if (!path_.empty()) fs::remove_all(path_, ignored);
  }
  const fs::path& path() const { return path_; }

 private:
  fs::path path_;
};

dev_t device_of(const fs::path& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 ? info.st_dev : 0;
}

class MoveIntoCache : public ::testing::Test {
 protected:
  void SetUp() override { testing::write_file(scratch_, "finished copy"); }

  // Skips the test where /dev/shm is missing or on the same file system.
  bool other_file_system() {
    // A rename works only within one file system, so the tests for the copying path mean something
    // only when the two device numbers differ.
    if (shm_.path().empty() || device_of(shm_.path()) == device_of(dir_.path())) return false;
    return true;
  }

  TempDir dir_;
  // Built from dir_, which therefore has to be declared first.
  fs::path scratch_ = dir_ / "preview_abc_1.mp4";
  ShmFolder shm_;
};

// Within one file system the finished file takes the place of the older one and the scratch name
// is gone afterwards, so there is nothing left to clean up.
TEST_F(MoveIntoCache, OnOneFileSystemRenamesOverAnOlderFile) {
  fs::path target = dir_ / "remux_v1_abc.mp4";
  testing::write_file(target, "older copy");
  ASSERT_TRUE(move_into_cache(scratch_, target));
  EXPECT_EQ(testing::read_file(target), "finished copy");
  EXPECT_FALSE(fs::exists(scratch_));
}

TEST_F(MoveIntoCache, AcrossFileSystemsCopiesThroughAPartFile) {
  if (!other_file_system()) GTEST_SKIP() << "/dev/shm is not another file system here";
  fs::path target = shm_.path() / "proxy_v1_abc.mp4";
  ASSERT_TRUE(move_into_cache(scratch_, target));
  EXPECT_EQ(testing::read_file(target), "finished copy");
  // Copied, not renamed: the scratch file is left to its owner, and no ".part" remains.
  EXPECT_TRUE(fs::exists(scratch_));
  EXPECT_FALSE(fs::exists(shm_.path() / "proxy_v1_abc.mp4.part"));
}

// Unlike the rename, this way does not replace an existing target: the file already in the cache
// stays, and the move still counts as a success.
TEST_F(MoveIntoCache, AcrossFileSystemsATargetAlreadyThereIsKeptWithoutCopying) {
  if (!other_file_system()) GTEST_SKIP() << "/dev/shm is not another file system here";
  fs::path target = shm_.path() / "proxy_v1_abc.mp4";
  testing::write_file(target, "made by another run");
  ASSERT_TRUE(move_into_cache(scratch_, target));
  EXPECT_EQ(testing::read_file(target), "made by another run");
  EXPECT_FALSE(fs::exists(shm_.path() / "proxy_v1_abc.mp4.part"));
}

// The system's reason is put behind a readable opening, and the scratch file must outlive the
// failure so that its owner can still use or remove it.
TEST_F(MoveIntoCache, ATargetFolderThatIsGoneIsWorded) {
  auto moved = move_into_cache(scratch_, dir_ / "gone" / "remux_v1_abc.mp4");
  ASSERT_FALSE(moved.has_value());
  EXPECT_EQ(moved.error(), "Failed to cache the audio: No such file or directory");
  EXPECT_TRUE(fs::exists(scratch_));
}

}  // namespace
}  // namespace quillora
