// The install step: plans, verification of staged programs (small shell scripts stand in
// for the tools), the tool claim around the swap, the dubbing engine slot and marker files.
#include "dependencies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <future>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "testsupport/app_folder.h"
#include "testsupport/scoped_env.h"
#include "swap_fixture.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using quillora::testing::busy;
using quillora::testing::install_label;
using quillora::testing::make_install;
using quillora::testing::read_file;
using quillora::testing::ScopedEnv;
using quillora::testing::ScriptedFileOps;
using quillora::testing::TempDir;
using quillora::testing::write_file;

// Writes a shell script under the name of a tool, creating parent folders for nested paths such as
// python/bin/python3.11. Without the executable flag the owner may read and write the file but not
// run it, which gives a program that is present yet cannot start.
void write_program(const fs::path& path, const std::string& body, bool executable = true) {
  fs::create_directories(path.parent_path());
  write_file(path, "#!/bin/sh\n" + body + "\n");
  fs::permissions(path, executable ? fs::perms::owner_all : fs::perms::owner_read | fs::perms::owner_write);
}

// The script prints the name it was started under, so one body serves several tools: saved as
// ffprobe it answers "ffprobe version 9.9 test build".
const std::string kPrintsVersion = "echo \"$(basename \"$0\") version 9.9 test build\"";
// Starts and ends normally, but prints nothing and reports failure. Whether that passes depends on
// the tool: whisper is refused with it, the speech runtime is accepted.
const std::string kExitsOne = "exit 1";
// $$ is the shell's own process id, so the script dies from a signal instead of returning an exit
// status.
const std::string kCrashes = "kill -SEGV $$";
// Acts like a program whose shared library is missing: a message on the error stream and status
// 127, the usual status for a command that could not be run.
const std::string kLoaderFails = "echo 'error while loading shared libraries' >&2; exit 127";

// --- verify_staged_install ---------------------------------------------------------------

struct StagedProgram {
  std::string path;  // inside the staging folder
  std::string body;
  bool executable = true;
};

struct VerifyCase {
  const char* name;
  // Ids of dependencies, which need not match the file names in programs: ytdlp is looked for as
  // yt-dlp and whisper as main.
  std::vector<std::string> ids;
  std::vector<StagedProgram> programs;
  std::string error;  // empty: verified
};

class VerifyStagedInstall : public ::testing::TestWithParam<VerifyCase> {};

TEST_P(VerifyStagedInstall, ChecksEveryProgramOfTheFolder) {
  const VerifyCase& c = GetParam();
  TempDir staging;
  for (const StagedProgram& program : c.programs) write_program(staging / program.path, program.body, program.executable);
  Status verified = verify_staged_install(staging.path(), c.ids);
  if (c.error.empty()) {
    EXPECT_TRUE(verified) << verified.error();
  } else {
    ASSERT_FALSE(verified);
    EXPECT_EQ(verified.error(), c.error);
  }
}

// The recogniser itself always exits with 1, and cases built on it still pass, so the verdict here
// turns on sherpa-onnx-version, whose body and executable flag the caller picks.
const std::vector<StagedProgram> kParakeetWith(const std::string& runtime_body, bool executable = true) {
  return {{"sherpa-onnx-vad-with-offline-asr", kExitsOne}, {"sherpa-onnx-version", runtime_body, executable}};
}

// Tools such as ytdlp and mkvextract have to print a version and also exit with 0: silence with
// status 0 is refused, and so is a version followed by status 1. The speech runtime only has to
// start, so status 1 is accepted, while a crash, status 127 or a file that cannot be run is
// refused. A missing file has a different text from one that will not start, and an unknown id is
// passed over without an error.
INSTANTIATE_TEST_SUITE_P(
    Cases, VerifyStagedInstall,
    ::testing::Values(
        VerifyCase{"FfmpegFolderWithBothPrograms",
                   {"ffmpeg", "ffprobe"},
                   {{"ffmpeg", kPrintsVersion}, {"ffprobe", kPrintsVersion}},
                   ""},
        VerifyCase{"FfmpegFolderWithoutFfprobe",
                   {"ffmpeg", "ffprobe"},
                   {{"ffmpeg", kPrintsVersion}},
                   "The download did not contain ffprobe, so the current install was kept."},
        VerifyCase{"ProgramThatPrintsNoVersion",
                   {"ytdlp"},
                   {{"yt-dlp", "exit 0"}},
                   "The downloaded ytdlp would not start, so the current install was kept."},
        VerifyCase{"ProgramThatFailsItsVersionSwitch",
                   {"mkvextract"},
                   {{"mkvextract", "echo 'mkvextract v1.0'; exit 1"}},
                   "The downloaded mkvextract would not start, so the current install was kept."},
        VerifyCase{"WhisperThatCannotTellItsVersion", {"whisper"}, {{"main", kExitsOne}},
                   "The downloaded whisper would not start, so the current install was kept."},
        VerifyCase{"WhisperThatAnswersItsVersion", {"whisper"}, {{"main", "echo 'whisper.cpp version: 1.9.1'"}}, ""},
        VerifyCase{"WhisperMissing", {"whisper"}, {}, "The download did not contain whisper, so the current install was kept."},
        VerifyCase{"SpeechEngineWithoutItsRuntime",
                   {"parakeet"},
                   {{"sherpa-onnx-vad-with-offline-asr", kExitsOne}},
                   "The download did not contain its speech runtime, so the current install was kept."},
        VerifyCase{"SpeechRuntimeThatExitsWithOneStarts", {"parakeet"}, kParakeetWith(kExitsOne), ""},
        VerifyCase{"SpeechRuntimeThatCrashes", {"qwen3asr"}, kParakeetWith(kCrashes),
                   "The downloaded speech runtime would not start, so the current install was kept."},
        VerifyCase{"SpeechRuntimeMissingALibrary", {"diarization"},
                   {{"sherpa-onnx-offline-speaker-diarization", kExitsOne}, {"sherpa-onnx-version", kLoaderFails}},
                   "The downloaded speech runtime would not start, so the current install was kept."},
        VerifyCase{"SpeechRuntimeThatCannotBeRun", {"parakeet"}, kParakeetWith(kExitsOne, false),
                   "The downloaded speech runtime would not start, so the current install was kept."},
        VerifyCase{"DubbingRuntimeIsNeverSwappedInUnchecked",
                   {"dubbing-runtime"},
                   {{"python/bin/python3.11", kExitsOne}},
                   "The dubbing runtime cannot be checked in this build, so the current install was kept."},
        VerifyCase{"UnknownIdIsSkipped", {"nonsense"}, {}, ""}),
    [](const auto& info) { return std::string(info.param.name); });

// --- plan_install ------------------------------------------------------------------------

class WithAppData : public ::testing::Test {
 protected:
  fs::path binaries() const { return folder.data_path("binaries"); }
  const AppFolders& folders() const { return folder.folders(); }

  // GoogleTest builds a new fixture object for each test, so every test gets its own app folder
  // and no install is carried over.
  testing::TempAppFolder folder;
};

using PlanInstall = WithAppData;

TEST_F(PlanInstall, FfprobeSharesTheFfmpegFolderAndStartsWithAnEmptyStagingFolder) {
  // Leaves the remains of an interrupted install in the staging folder. The plan must clear them,
  // or old files could be swapped in together with the new download.
  make_install(binaries() / "ffmpeg.new", "half unpacked");
  auto plan = plan_install(folders(), "ffprobe");
  ASSERT_TRUE(plan) << plan.error();
  EXPECT_EQ(plan->target(), binaries() / "ffmpeg");
  EXPECT_EQ(plan->staging(), binaries() / "ffmpeg.new");
  EXPECT_EQ(plan->backup(), binaries() / "ffmpeg.old");
  // Asking for ffprobe brings in ffmpeg as well, because both live in one folder and can only be
  // replaced together.
  EXPECT_THAT(plan->folder_ids(), ElementsAre("ffmpeg", "ffprobe"));
  EXPECT_TRUE(fs::is_directory(plan->staging()));
  EXPECT_TRUE(fs::is_empty(plan->staging()));
}

TEST_F(PlanInstall, UnknownIdIsRefused) {
  // Ids are matched with their exact case, so FFmpeg is not ffmpeg.
  auto plan = plan_install(folders(), "FFmpeg");
  ASSERT_FALSE(plan);
  EXPECT_EQ(plan.error(), "Unknown dependency: FFmpeg");
}

TEST_F(PlanInstall, DroppingAnArmedPlanRemovesTheStagingFolderOnce) {
  auto plan = plan_install(folders(), "ytdlp");
  ASSERT_TRUE(plan);
  write_file(plan->staging() / "yt-dlp", "x");
  {
    // Takes over the staging folder and ends at the closing brace, which is when ytdlp.new must
    // go. The emptied plan lives on until the test ends.
    InstallPlan moved(std::move(*plan));
    // Stands at the plan's target, to show that dropping a plan clears the staging folder and
    // leaves an install alone.
    make_install(binaries() / "ytdlp", "installed");
  }
  EXPECT_FALSE(fs::exists(binaries() / "ytdlp.new"));
  EXPECT_EQ(install_label(binaries() / "ytdlp"), "installed");
}

// --- install_from_staging ----------------------------------------------------------------

class InstallFromStaging : public WithAppData {
 protected:
  // A plan for FFmpeg with both staged programs; "current" installed when asked.
  InstallPlan staged_ffmpeg(bool installed) {
    if (installed) make_install(binaries() / "ffmpeg", "current");
    auto plan = plan_install(folders(), "ffmpeg");
    EXPECT_TRUE(plan) << plan.error();
    // This file holds the label that install_label reads back, so after a swap "new" or "current"
    // tells which of the two folders is in place.
    write_file(plan->staging() / "id.txt", "new");
    write_program(plan->staging() / "ffmpeg", kPrintsVersion);
    write_program(plan->staging() / "ffprobe", kPrintsVersion);
    // Moved out on purpose: returning *plan alone would ask for a copy, and the staging folder
    // must have one owner. The local plan that ends here no longer has it and so leaves the folder
    // standing for the caller.
    return std::move(*plan);
  }

  // Looks at update marks only, so a test may still hold a use claim of its own when it calls
  // this.
  void expect_no_claims() {
    for (const char* id : {"ffmpeg", "ffprobe"}) EXPECT_FALSE(state.tool_locks.tool_updating(id)) << id;
  }

  AppState state;
};

TEST_F(InstallFromStaging, FirstInstallPutsTheStagingFolderInPlace) {
  ASSERT_TRUE(install_from_staging(state, staged_ffmpeg(false)));
  EXPECT_EQ(install_label(binaries() / "ffmpeg"), "new");
  // The staging folder became the install by being renamed, so nothing is left under its old name.
  // With no earlier install there was nothing to back up either.
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.new"));
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.old"));
  expect_no_claims();
}

TEST_F(InstallFromStaging, UpdateReplacesTheInstallAndRemovesTheBackup) {
  ASSERT_TRUE(install_from_staging(state, staged_ffmpeg(true)));
  EXPECT_EQ(install_label(binaries() / "ffmpeg"), "new");
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.new"));
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.old"));
  expect_no_claims();
}

TEST_F(InstallFromStaging, BothIdsOfTheFolderAreMarkedWhileTheFoldersAreSwapped) {
  ScriptedFileOps files;
  SwapFileOps ops = files.ops();
  std::vector<std::string> seen;
  // The original function is copied before ops.rename is replaced; a lambda that called ops.rename
  // itself would call itself without end.
  auto rename = ops.rename;
  // Runs in the middle of the swap, the one moment when the marks can be seen from outside, and
  // then passes the call on so that the folders really move.
  ops.rename = [&](const fs::path& from, const fs::path& to) {
    for (const char* id : {"ffmpeg", "ffprobe"}) {
      seen.push_back(std::string(id) + (state.tool_locks.tool_updating(id) ? " updating" : " free"));
    }
    return rename(from, to);
  };
  ASSERT_TRUE(install_from_staging(state, staged_ffmpeg(true), ops));
  // An update takes two renames, the current install to ffmpeg.old and then ffmpeg.new to ffmpeg.
  // Each rename notes both ids, which makes four entries.
  EXPECT_THAT(seen, ElementsAre("ffmpeg updating", "ffprobe updating", "ffmpeg updating", "ffprobe updating"));
  expect_no_claims();
}

TEST_F(InstallFromStaging, BrokenDownloadFailsBeforeAnythingIsClaimed) {
  InstallPlan plan = staged_ffmpeg(true);
  // Breaks the download after the plan was made, so it is the check inside install_from_staging
  // that has to notice.
  fs::remove(plan.staging() / "ffprobe");
  auto job = state.tool_locks.claim_tools({"ffmpeg"});  // a running job is not disturbed
  ASSERT_TRUE(job);
  Status installed = install_from_staging(state, std::move(plan));
  ASSERT_FALSE(installed);
  // The text proves the order of the steps. The job above holds ffmpeg, so a claim tried before
  // the check would have answered that ffmpeg is in use.
  EXPECT_EQ(installed.error(), "The download did not contain ffprobe, so the current install was kept.");
  EXPECT_EQ(install_label(binaries() / "ffmpeg"), "current");
  // The plan was moved into the call, and its end removes the rejected download.
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.new"));
  EXPECT_EQ(state.tool_locks.use_count("ffmpeg"), 1u);
  expect_no_claims();
}

TEST_F(InstallFromStaging, RunningJobOfEitherProgramRefusesTheInstall) {
  // The job uses ffprobe while the install was planned for ffmpeg. It is still refused, since the
  // claim covers both ids of the shared folder.
  auto job = state.tool_locks.claim_tools({"ffprobe"});
  ASSERT_TRUE(job);
  Status installed = install_from_staging(state, staged_ffmpeg(true));
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(), "ffprobe is in use by a running job. Wait for it to finish, then try again.");
  EXPECT_EQ(install_label(binaries() / "ffmpeg"), "current");
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.new"));
  expect_no_claims();
}

TEST_F(InstallFromStaging, FailedSwapKeepsTheCurrentInstallAndGivesTheClaimBack) {
  ScriptedFileOps files;
  // One entry per rename: the first, which moves the current install aside, succeeds, and the
  // second, which moves the new one in, fails as busy. The backup then has to go back, and the
  // checks below see that as the label "current" and no ffmpeg.old.
  files.rename_script = {{}, busy()};
  Status installed = install_from_staging(state, staged_ffmpeg(true), files.ops());
  ASSERT_FALSE(installed);
  EXPECT_EQ(installed.error(),
            "Could not put the new install in place: Device or resource busy (the current install was kept)");
  EXPECT_EQ(install_label(binaries() / "ffmpeg"), "current");
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.new"));
  EXPECT_FALSE(fs::exists(binaries() / "ffmpeg.old"));
  expect_no_claims();
  // The tool can be installed again at once.
  EXPECT_TRUE(install_from_staging(state, staged_ffmpeg(false)));
  EXPECT_EQ(install_label(binaries() / "ffmpeg"), "new");
}

TEST_F(InstallFromStaging, BackupThatCannotBeRemovedDoesNotFailTheInstall) {
  ScriptedFileOps files;
  // Makes removal fail after both renames have worked. The new install is already in place by
  // then, so a backup that stays behind is no reason to report failure.
  files.remove_error = busy();
  ASSERT_TRUE(install_from_staging(state, staged_ffmpeg(true), files.ops()));
  EXPECT_EQ(install_label(binaries() / "ffmpeg"), "new");
  // The leftover folder is the old install, still whole under its backup name.
  EXPECT_EQ(install_label(binaries() / "ffmpeg.old"), "current");
  expect_no_claims();
}

// --- stop_dubbing_worker_for_install -----------------------------------------------------

Status stop_from_another_thread(AppState& state, std::vector<std::string> ids) {
  // The tests hold engine_mutex themselves, and a thread must not try a std::mutex that it already
  // owns, so the call is made from a second thread. get() waits for the answer, which keeps the
  // references to state valid.
  return std::async(std::launch::async, [&state, ids] { return stop_dubbing_worker_for_install(state, ids); }).get();
}

TEST(StopDubbingWorkerForInstall, OtherToolsNeverTouchTheEngineSlot) {
  AppState state;
  // Held until the test ends, so a call that waited for the engine would never return. Success for
  // ffmpeg shows that the slot is not needed for ids other than the runtime.
  std::lock_guard busy_engine(state.dubbing.engine_mutex);  // a dubbing request is talking to the engine
  EXPECT_TRUE(stop_from_another_thread(state, {"ffmpeg", "ffprobe"}));
}

TEST(StopDubbingWorkerForInstall, BusyEngineRefusesTheRuntimeReplacement) {
  AppState state;
  std::lock_guard busy_engine(state.dubbing.engine_mutex);
  // The answer has to come while the lock is still held: a busy engine means an immediate refusal,
  // not a wait for the dubbing job.
  Status stopped = stop_from_another_thread(state, {"dubbing-runtime"});
  ASSERT_FALSE(stopped);
  EXPECT_EQ(stopped.error(), "The dubbing runtime is in use. Try again when the current dubbing job has finished.");
}

TEST(StopDubbingWorkerForInstall, IdleEngineLeavesTheSlotEmpty) {
  AppState state;
  int engine_storage = 0;
  bool released = false;
  // The pointer gets a deleter of its own that just records the call. Dropping the last reference
  // then sets released instead of deleting engine_storage, which lives on the stack.
  state.dubbing.engine = std::shared_ptr<DubbingWorker>(reinterpret_cast<DubbingWorker*>(&engine_storage),
                                                        [&released](DubbingWorker*) { released = true; });
  // Any number other than 0 will do, so that the reset to 0 can be seen below.
  state.dubbing.engine_pid = 4242;
  ASSERT_TRUE(stop_dubbing_worker_for_install(state, {"dubbing-runtime"}));
  EXPECT_EQ(state.dubbing.engine, nullptr);
  EXPECT_TRUE(released);
  EXPECT_EQ(state.dubbing.engine_pid, 0u);
  // The slot is free again for the next dubbing request.
  EXPECT_TRUE(state.dubbing.engine_mutex.try_lock());
  // The try_lock above has taken the mutex, and destroying a std::mutex that is still locked is
  // undefined behaviour, so it is given back before state ends.
  state.dubbing.engine_mutex.unlock();
}

// --- marker files ------------------------------------------------------------------------

struct MarkerCase {
  const char* name;
  std::string content;
  std::optional<std::string> value;
};

class ReadMarker : public ::testing::TestWithParam<MarkerCase> {};

TEST_P(ReadMarker, TrimsAndTreatsEmptyOrDamagedAsAbsent) {
  TempDir folder;
  write_file(folder / "variant.txt", GetParam().content);
  EXPECT_EQ(read_marker(folder.path(), "variant.txt"), GetParam().value);
}

// Blanks and line ends go from both sides, so "  v1.8.4 \r\n" reads as v1.8.4, and a marker with
// nothing left counts as absent. The byte 0xFF cannot occur in UTF-8, and it makes the whole
// marker absent instead of being replaced. That literal is split because d and a would otherwise
// be read as part of the hex escape.
INSTANTIATE_TEST_SUITE_P(Cases, ReadMarker,
                         ::testing::Values(MarkerCase{"LineEndIsTrimmed", "cuda\n", "cuda"},
                                           MarkerCase{"WindowsLineEndAndBlanks", "  v1.8.4 \r\n", "v1.8.4"},
                                           MarkerCase{"Empty", "", std::nullopt},
                                           MarkerCase{"OnlyWhiteSpace", " \n\t", std::nullopt},
                                           MarkerCase{"NotUtf8", "cu\xff" "da", std::nullopt}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(Markers, MissingFileIsAbsentAndWrittenValueHasNoLineEnd) {
  TempDir folder;
  EXPECT_EQ(read_marker(folder.path(), "release.txt"), std::nullopt);
  ASSERT_TRUE(write_marker(folder.path(), "release.txt", "b6192"));
  // Compared byte for byte through read_file, since read_marker would trim a line end and hide it.
  EXPECT_EQ(read_file(folder / "release.txt"), "b6192");
  // Writing a marker does not create its folder, so a missing one is reported as a failure.
  EXPECT_FALSE(write_marker(folder / "missing folder", "version.txt", "x"));
}

}  // namespace
}  // namespace quillora
