// Removing installed tools: the tool table's folders, the claims that keep jobs away, the
// dubbing runtime's voice model files, and the wording of a removal that failed.
#include "dependencies/installers/removal.h"

#include <gtest/gtest.h>

#include <cerrno>
#include <cstring>
#include <future>
#include <mutex>

#include "installer_fixture.h"
#include "testsupport/scoped_env.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

// Fixture for removals through delete_dependency(): install() puts tiny files under the
// application data folder, the test calls the removal on `state`, then checks the disk, the
// returned sentence and the claims in state.tool_locks.
class DeleteDependency : public InstallerTest {
 protected:
  // PATH holds only the test's folder of system programs, empty unless a test fills it.
  void SetUp() override {
    InstallerTest::SetUp();
    fs::create_directories(system_bin());
    // Without this, a copy of yt-dlp or ffmpeg on the machine could be found through PATH, and the
    // refusal would say that the tool comes from the system instead of "ytdlp is not installed".
    env_.set("PATH", system_bin().string());
  }
  fs::path system_bin() const { return folder_.root() / "system-bin"; }
  ScopedEnv env_;
  fs::path binaries() const { return app_data() / "binaries"; }
  fs::path models() const { return app_data() / "models"; }
  void install(const fs::path& file) {
    fs::create_directories(file.parent_path());
    write_file(file, "x");
  }
};

struct RefusalCase {
  const char* dependency;
  const char* installed;  // a file under "binaries" made first, or empty
  const char* error;
};

class DeleteDependencyRefuses : public DeleteDependency, public ::testing::WithParamInterface<RefusalCase> {};

TEST_P(DeleteDependencyRefuses, LeavesEverythingInPlace) {
  const RefusalCase& c = GetParam();
  // An empty string, not a null pointer, marks a case without files: the first character is read,
  // so `installed` must point at something.
  if (*c.installed) install(binaries() / c.installed);
  auto removed = delete_dependency(state, c.dependency);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), c.error);
  if (*c.installed) {
    EXPECT_TRUE(fs::exists(binaries() / c.installed));
  }
  // A refusal must leave no update claim behind, or the next install would be told that the tool
  // is already being updated. Both names are checked since they share one folder.
  EXPECT_FALSE(state.tool_locks.tool_updating("ffmpeg"));
  EXPECT_FALSE(state.tool_locks.tool_updating("ffprobe"));
}

// "FFmpeg" is refused as unknown although ffmpeg's file is there, so names are matched with their
// case. The dependency doubles as the test's name, and GoogleTest wants those unique and made of
// letters, digits and underscores, so a name with a hyphen would not do here.
INSTANTIATE_TEST_SUITE_P(
    Cases, DeleteDependencyRefuses,
    ::testing::Values(RefusalCase{"foo", "", "Unknown dependency: foo"},
                      RefusalCase{"FFmpeg", "ffmpeg/ffmpeg", "Unknown dependency: FFmpeg"},
                      RefusalCase{"ytdlp", "", "ytdlp is not installed"},
                      RefusalCase{"ffprobe", "ffmpeg/ffprobe",
                                  "FFprobe is installed together with FFmpeg. Remove FFmpeg instead."}),
    [](const auto& info) { return std::string(info.param.dependency); });

TEST_F(DeleteDependency, FfmpegTakesFfprobeAlongAndLeavesModels) {
  install(binaries() / "ffmpeg" / "ffmpeg");
  install(binaries() / "ffmpeg" / "ffprobe");
  install(binaries() / "ytdlp" / "yt-dlp");
  install(models() / "ggml-base.bin");
  install(models() / "demucs" / "htdemucs_ft.yaml");

  auto removed = delete_dependency(state, "ffmpeg");

  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_EQ(*removed, "ffmpeg has been removed successfully");
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg"));
  EXPECT_TRUE(fs::exists(binaries() / "ytdlp" / "yt-dlp"));
  EXPECT_TRUE(fs::exists(models() / "ggml-base.bin"));
  EXPECT_TRUE(fs::exists(models() / "demucs" / "htdemucs_ft.yaml"));
  // The claim is given back: an install may follow at once.
  EXPECT_TRUE(state.tool_locks.claim_tools_for_update({"ffmpeg", "ffprobe"}).has_value());
}

// Removal only ever touches the program's own copy: a program of the system is refused with a
// sentence that says where it is, and after the own copy goes the system's stays.
TEST_F(DeleteDependency, ProgramOfTheSystemIsNeverRemoved) {
  fs::create_symlink("/usr/bin/ffmpeg", system_bin() / "ffmpeg");
  fs::create_symlink("/usr/bin/ffprobe", system_bin() / "ffprobe");

  // No copy of the program's own is installed yet, so the lookup ends at PATH. The sentence names
  // the link itself, not the program it points to.
  auto refused = delete_dependency(state, "ffmpeg");
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "ffmpeg comes from the system (" + (system_bin() / "ffmpeg").string() +
                                 "); only a copy that Quillora installed can be removed.");

  install(binaries() / "ffmpeg" / "ffmpeg");
  install(binaries() / "ffmpeg" / "ffprobe");
  auto removed = delete_dependency(state, "ffmpeg");
  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg"));
  // Reading the link shows that it is still there with its old target; the check after it shows
  // that the removal did not follow the link either.
  EXPECT_EQ(fs::read_symlink(system_bin() / "ffmpeg"), "/usr/bin/ffmpeg");
  EXPECT_TRUE(fs::exists("/usr/bin/ffmpeg"));
}

TEST_F(DeleteDependency, DubbingRuntimeTakesItsVoiceModelsAlong) {
  install(binaries() / "dubbing-runtime" / "python" / "python");
  install(models() / "chatterbox-mtl" / "ve.pt");
  install(models() / "demucs" / "htdemucs_ft.yaml");
  install(models() / "dubbing_models.json");
  // The control: this file would vanish too if the models folder were emptied as a whole instead
  // of by name.
  install(models() / "ggml-base.bin");

  auto removed = delete_dependency(state, "dubbing-runtime");

  ASSERT_TRUE(removed.has_value()) << removed.error();
  EXPECT_FALSE(fs::exists(binaries() / "dubbing-runtime"));
  EXPECT_FALSE(fs::exists(models() / "chatterbox-mtl"));
  EXPECT_FALSE(fs::exists(models() / "demucs"));
  EXPECT_FALSE(fs::exists(models() / "dubbing_models.json"));
  EXPECT_TRUE(fs::exists(models() / "ggml-base.bin"));
}

TEST_F(DeleteDependency, AJobUsingAnyToolOfTheFolderBlocksIt) {
  install(binaries() / "ffmpeg" / "ffmpeg");
  for (const char* held : {"ffmpeg", "ffprobe"}) {
    // The claim lives in `job` for one pass of the loop. In the second pass ffprobe is held while
    // ffmpeg is asked for, and the sentence has to name ffprobe, the tool that is really busy.
    auto job = state.tool_locks.claim_tools({held});
    ASSERT_TRUE(job.has_value());
    auto removed = delete_dependency(state, "ffmpeg");
    ASSERT_FALSE(removed.has_value());
    EXPECT_EQ(removed.error(), fmt::format("{} is in use by a running job. Wait for it to finish, then try again.", held));
    EXPECT_TRUE(fs::exists(binaries() / "ffmpeg" / "ffmpeg"));
  }
}

TEST_F(DeleteDependency, AnInstallUnderWayBlocksIt) {
  install(binaries() / "ffmpeg" / "ffmpeg");
  // Kept in a variable, the mark stands for an install that is still running during the call. An
  // update claim gives another sentence than the job's claim in the test above.
  auto install_mark = state.tool_locks.claim_tools_for_update({"ffmpeg", "ffprobe"});
  ASSERT_TRUE(install_mark.has_value());
  auto removed = delete_dependency(state, "ffmpeg");
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "ffmpeg is already being updated.");
  EXPECT_TRUE(fs::exists(binaries() / "ffmpeg" / "ffmpeg"));
}

TEST_F(DeleteDependency, DubbingRuntimeWaitsForTheEngineSlot) {
  install(binaries() / "dubbing-runtime" / "python" / "python");
  std::unique_lock slot(state.dubbing.engine_mutex);  // a dubbing request is talking to the engine
  // The removal gets its own thread because trying a non-recursive standard mutex on the thread
  // that already owns it is undefined behaviour. `slot` is still held while get() waits, so a
  // removal that waited for the mutex instead of giving up would hang here.
  auto removed = std::async(std::launch::async, [&] { return delete_dependency(state, "dubbing-runtime"); }).get();
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), "The dubbing runtime is in use. Try again when the current dubbing job has finished.");
  EXPECT_TRUE(fs::exists(binaries() / "dubbing-runtime" / "python" / "python"));
  EXPECT_FALSE(state.tool_locks.tool_updating("dubbing-runtime"));
}

TEST_F(DeleteDependency, FailedRemovalIsWordedAndReleasesTheClaim) {
  install(binaries() / "ytdlp" / "yt-dlp");
  // Takes the place of the step that deletes from disk: it reports the error and touches nothing,
  // so the failure does not depend on file permissions, which would not stop a test run as root.
  RemoveEntry held_open = [](const fs::path&) { return std::make_error_code(std::errc::permission_denied); };
  auto removed = delete_dependency(state, "ytdlp", held_open);
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(),
            "ytdlp could not be removed because its files are still in use. Wait for any running job to finish, then "
            "try again \u2014 if it keeps failing, restart the app.");
  // The sentence asks the user to try again, and a second try can get through only if the claim is
  // gone.
  EXPECT_FALSE(state.tool_locks.tool_updating("ytdlp"));
}

struct WordingCase {
  int error;
  bool in_use;
};

class RemovalFailureMessage : public ::testing::TestWithParam<WordingCase> {};

TEST_P(RemovalFailureMessage, PermissionKindsAskTheUserToWait) {
  std::error_code error(GetParam().error, std::generic_category());
  std::string text = removal_failure_message("parakeet", error);
  if (GetParam().in_use) {
    EXPECT_TRUE(text.starts_with("parakeet could not be removed because its files are still in use.")) << text;
  } else {
    EXPECT_EQ(text, "parakeet could not be removed: " + error.message());
  }
}

// The first four codes get the advice to wait, the other three the system's own text.
// strerrorname_np() is a glibc function that turns the number of EACCES into "EACCES", which makes
// a valid test name.
INSTANTIATE_TEST_SUITE_P(Errors, RemovalFailureMessage,
                         ::testing::Values(WordingCase{EACCES, true}, WordingCase{EPERM, true},
                                           WordingCase{EBUSY, true}, WordingCase{ETXTBSY, true},
                                           WordingCase{EIO, false}, WordingCase{ENOTEMPTY, false},
                                           WordingCase{EROFS, false}),
                         [](const auto& info) { return std::string(strerrorname_np(info.param.error)); });

TEST(DeleteDependencyTask, StopsAtTheFirstFailureAndRemovesVoiceModelsOnlyForTheRuntime) {
  TempDir root;
  std::vector<fs::path> asked;
  // Records the paths in the order asked and deletes nothing. A path ending in "demucs" fails,
  // which puts the failure in the middle of the dubbing runtime's list.
  RemoveEntry record = [&](const fs::path& path) {
    asked.push_back(path);
    return path.filename() == "demucs" ? std::make_error_code(std::errc::io_error) : std::error_code();
  };
  EXPECT_TRUE(delete_dependency_task(root.path() / "binaries" / "parakeet", "parakeet", root.path() / "models", record)
                  .has_value());
  EXPECT_EQ(asked, std::vector<fs::path>{root.path() / "binaries" / "parakeet"});

  asked.clear();
  auto failed = delete_dependency_task(root.path() / "binaries" / "dubbing-runtime", "dubbing-runtime",
                                       root.path() / "models", record);
  ASSERT_FALSE(failed.has_value());
  EXPECT_EQ(failed.error(), "dubbing-runtime could not be removed: " + std::make_error_code(std::errc::io_error).message());
  // The runtime's folder and chatterbox-mtl succeed, demucs fails, and dubbing_models.json, which
  // a full removal also deletes, is not asked for. The extra parentheses keep the macro from
  // splitting the list at its commas.
  EXPECT_EQ(asked, (std::vector<fs::path>{root.path() / "binaries" / "dubbing-runtime",
                                          root.path() / "models" / "chatterbox-mtl", root.path() / "models" / "demucs"}));
}

}  // namespace
}  // namespace quillora::testing
