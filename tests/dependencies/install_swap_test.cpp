// The folder swap of an install, with renames that fail where a test says, and the start-up
// repair of every state a crash can leave.
#include "dependencies.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "swap_fixture.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using ::testing::ElementsAre;
using ::testing::HasSubstr;
using quillora::testing::busy;
using quillora::testing::denied;
using quillora::testing::install_label;
using quillora::testing::make_install;
using quillora::testing::ScriptedFileOps;
using quillora::testing::TempDir;
using quillora::testing::write_file;

// --- rename_with_retry -------------------------------------------------------------------

struct RetryCase {
  const char* name;
  // One entry per rename attempt, in order. A default-constructed code lets that attempt through,
  // and so does running past the end: {denied(), denied()} gives two refusals and then a third
  // attempt that works.
  std::vector<std::error_code> script;
  std::size_t attempts;
  // A sleep falls between two attempts and none follows the last, so this is one less than
  // `attempts`: five refusals mean four sleeps.
  int sleeps;
  std::error_code result;
};

class RenameWithRetry : public ::testing::TestWithParam<RetryCase> {};

// Runs one scripted rename on a real file and compares the returned code, the number of attempts
// and the number of sleeps, so a changed retry limit or a retry after the wrong error shows up.
TEST_P(RenameWithRetry, RetriesOnlyWhilePermissionIsDenied) {
  const RetryCase& c = GetParam();
  TempDir dir;
  write_file(dir / "from", "x");
  ScriptedFileOps files;
  files.rename_script.assign(c.script.begin(), c.script.end());
  std::error_code ec = rename_with_retry(dir / "from", dir / "to", files.ops());
  EXPECT_EQ(ec, c.result);
  // Refused attempts are recorded as well, so this counts tries and not successes.
  EXPECT_EQ(files.renames.size(), c.attempts);
  EXPECT_EQ(files.sleeps, c.sleeps);
  // An error_code is true when it holds an error, so `!c.result` expects the file at "to" exactly
  // in the cases that end without one.
  EXPECT_EQ(fs::exists(dir / "to"), !c.result);
}

// The give-up row scripts exactly five refusals: a sixth attempt would find the script used up and
// succeed, so raising the limit in rename_with_retry breaks this row. The lambda turns `name` into
// the test's suffix, which GoogleTest requires to be unique and made of letters, digits and
// underscores.
INSTANTIATE_TEST_SUITE_P(
    Cases, RenameWithRetry,
    ::testing::Values(RetryCase{"FirstAttemptWorks", {}, 1, 0, {}},
                      RetryCase{"DeniedTwiceThenWorks", {denied(), denied()}, 3, 2, {}},
                      RetryCase{"DeniedFiveTimesGivesUp", {denied(), denied(), denied(), denied(), denied()}, 5, 4,
                                denied()},
                      RetryCase{"OtherErrorIsNotRetried", {busy()}, 1, 0, busy()},
                      RetryCase{"DeniedThenOtherErrorStops", {denied(), busy()}, 2, 1, busy()}),
    [](const auto& info) { return std::string(info.param.name); });

// --- replace_install ---------------------------------------------------------------------

struct SwapCase {
  const char* name;
  bool target_present;
  bool leftover_backup;
  // Entries meet the renames in the order of the swap: target to backup, staging to target, then
  // backup to target if the second one failed. Without a current install there is nothing to move
  // aside, so the first entry meets staging to target.
  std::vector<std::error_code> script;
  bool backup_removal_fails;
  std::string error;  // empty: success
  // These three hold the label found in each folder afterwards, with "-" for a folder that is not
  // there.
  std::string target_after;
  std::string backup_after;
  std::string staging_after;
};

// Compared as a whole with the returned error, so a change of wording in replace_install has to be
// made here too. It is expected only when all five attempts were denied; another error is reported
// with its own text.
const std::string kAsideInUse =
    "Could not move the current install aside because its files are in use. Close anything using them and try "
    "again — the current install was kept.";

class ReplaceInstall : public ::testing::TestWithParam<SwapCase> {};

// Each folder gets its own label before the swap. A rename carries the label along, so reading the
// labels afterwards tells which install ended up where, on success and on failure alike.
TEST_P(ReplaceInstall, SwapsOrKeepsTheCurrentInstall) {
  const SwapCase& c = GetParam();
  TempDir dir;
  const fs::path target = dir / "whisper";
  const fs::path staging = dir / "whisper.new";
  const fs::path backup = dir / "whisper.old";
  make_install(staging, "new");
  if (c.target_present) make_install(target, "current");
  if (c.leftover_backup) make_install(backup, "stale");
  ScriptedFileOps files;
  files.rename_script.assign(c.script.begin(), c.script.end());
  // Affects removals only; the renames still follow their own script.
  if (c.backup_removal_fails) files.remove_error = busy();

  // All three folders are plain paths, so a wrong order would still compile: staging comes first,
  // then target, then backup.
  Status swapped = replace_install(staging, target, backup, files.ops());

  if (c.error.empty()) {
    EXPECT_TRUE(swapped) << swapped.error();
  } else {
    // Stops the test here when the swap unexpectedly worked, because there would be no error to
    // read on the next line.
    ASSERT_FALSE(swapped);
    EXPECT_EQ(swapped.error(), c.error);
  }
  EXPECT_EQ(install_label(target), c.target_after);
  EXPECT_EQ(install_label(backup), c.backup_after);
  EXPECT_EQ(install_label(staging), c.staging_after);
}

// A bare {} is an empty script, while the inner {} of {{}, busy()} is one rename that goes
// through. With {{}, busy(), busy()} the current install moves to whisper.old, the new one cannot
// move in, and the old one cannot move back: the target is "-", the backup "current" and staging
// "new". With only {{}, busy()} the move back has no entry left, succeeds, and the target is
// "current" again. A leftover backup that cannot be removed ends the swap before the first rename,
// so all three folders keep their labels.
INSTANTIATE_TEST_SUITE_P(
    Cases, ReplaceInstall,
    ::testing::Values(
        SwapCase{"FirstInstallIsOneRenameAndLeavesNoBackup", false, false, {}, false, "", "new", "-", "-"},
        SwapCase{"UpdateKeepsTheOldInstallAsBackup", true, false, {}, false, "", "new", "current", "-"},
        SwapCase{"LeftoverBackupIsClearedFirst", true, true, {}, false, "", "new", "current", "-"},
        SwapCase{"LeftoverBackupThatCannotBeCleared", true, true, {}, true,
                 "Could not clear a leftover backup: Device or resource busy", "current", "stale", "new"},
        SwapCase{"FirstRenameDeniedFiveTimesIsTheInUseSentence", true, false,
                 {denied(), denied(), denied(), denied(), denied()}, false, kAsideInUse, "current", "-", "new"},
        SwapCase{"FirstRenameOtherError", true, false, {busy()}, false,
                 "Could not move the current install aside: Device or resource busy (the current install was kept)",
                 "current", "-", "new"},
        SwapCase{"SecondRenameFailurePutsTheOldInstallBack", true, false, {{}, busy()}, false,
                 "Could not put the new install in place: Device or resource busy (the current install was kept)",
                 "current", "-", "new"},
        SwapCase{"SecondRenameAndRollBackFailSayTheToolIsMissingUntilTheNextStart", true, false,
                 {{}, busy(), busy()}, false,
                 "Could not put the new install in place: Device or resource busy, and the current install could "
                 "not be moved back either, so the tool is missing until the program is started again, which puts "
                 "the current install back.",
                 "-", "current", "new"},
        SwapCase{"FirstInstallRenameFailure", false, false, {busy()}, false,
                 "Could not put the new install in place: Device or resource busy (the current install was kept)",
                 "-", "-", "new"}),
    [](const auto& info) { return std::string(info.param.name); });

// --- repair_interrupted_installs ---------------------------------------------------------

struct RepairCase {
  const char* name;
  bool target;
  bool staging;
  bool backup;
  // "previous" appears only where the target is missing and a backup exists. The staging label is
  // never expected, since that folder may be incomplete.
  std::string target_after;
};

class RepairInterruptedInstalls : public ::testing::TestWithParam<RepairCase> {};

// Runs the repair with its default file operations, so the renames and removals really happen on
// disk.
TEST_P(RepairInterruptedInstalls, LeavesOnlyTheInstallFolder) {
  const RepairCase& c = GetParam();
  TempDir binaries;
  if (c.target) make_install(binaries / "whisper", "current");
  if (c.staging) make_install(binaries / "whisper.new", "half unpacked");
  if (c.backup) make_install(binaries / "whisper.old", "previous");

  repair_interrupted_installs(binaries.path());

  EXPECT_EQ(install_label(binaries / "whisper"), c.target_after);
  EXPECT_FALSE(fs::exists(binaries / "whisper.new"));
  EXPECT_FALSE(fs::exists(binaries / "whisper.old"));
}

// The three flags give 2 x 2 x 2 = 8 states and all eight are listed. An existing target wins over
// both leftovers, a backup is used only when the target is missing, and staging is thrown away in
// each state.
INSTANTIATE_TEST_SUITE_P(
    States, RepairInterruptedInstalls,
    ::testing::Values(RepairCase{"Neither", false, false, false, "-"},
                      RepairCase{"OnlyStaging", false, true, false, "-"},
                      RepairCase{"OnlyBackupIsMovedBack", false, false, true, "previous"},
                      RepairCase{"CrashBetweenTheRenamesGetsTheOldInstallBack", false, true, true, "previous"},
                      RepairCase{"InstalledWithNothingLeftOver", true, false, false, "current"},
                      RepairCase{"InstalledWithStaging", true, true, false, "current"},
                      RepairCase{"SwappedButNotCleaned", true, false, true, "current"},
                      RepairCase{"InstalledWithBoth", true, true, true, "current"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name of the fixture above because the parameterized tests are
// registered under "States/RepairInterruptedInstalls".
TEST(RepairInterruptedInstalls, FailedRecoveryIsLoggedAndTheOtherToolsAreStillRepaired) {
  TempDir binaries;
  make_install(binaries / "whisper.old", "whisper backup");
  make_install(binaries / "ytdlp.old", "ytdlp backup");
  ScriptedFileOps files;
  files.rename_script = {busy()};  // whisper comes before ytdlp in the tool table

  ::testing::internal::CaptureStderr();
  repair_interrupted_installs(binaries.path(), files.ops());
  // Fetching the text also ends the capture, so the failure messages of the checks below reach the
  // real stderr.
  std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_THAT(log, HasSubstr("[dependencies] Could not recover " + (binaries / "whisper").string() +
                             ": Device or resource busy"));
  // The backup is the only copy of the tool at this point, so a failed move must leave it where it
  // was for a later start to try again.
  EXPECT_EQ(install_label(binaries / "whisper.old"), "whisper backup");
  EXPECT_EQ(install_label(binaries / "ytdlp"), "ytdlp backup");
  // A recovery is one attempt: an install still held open is not waited for at start-up.
  EXPECT_THAT(files.renames, ElementsAre("whisper.old -> whisper", "ytdlp.old -> ytdlp"));
}

// A swap that failed part-way, followed by the plan's removal of the staging folder and
// the next start: the old install is in place every time.
struct InterruptedSwapCase {
  const char* name;
  std::vector<std::error_code> script;
};

class SwapThenRepair : public ::testing::TestWithParam<InterruptedSwapCase> {};

// After the first two scripts the old install is already in place and the repair has nothing to
// move. After {{}, busy(), busy()} it exists only as ffmpeg.old, and the repair has to bring it
// back.
TEST_P(SwapThenRepair, NextStartHasTheOldInstall) {
  TempDir binaries;
  make_install(binaries / "ffmpeg", "current");
  make_install(binaries / "ffmpeg.new", "new");
  ScriptedFileOps files;
  files.rename_script.assign(GetParam().script.begin(), GetParam().script.end());

  EXPECT_FALSE(replace_install(binaries / "ffmpeg.new", binaries / "ffmpeg", binaries / "ffmpeg.old", files.ops()));
  fs::remove_all(binaries / "ffmpeg.new");
  // Called without the scripted operations, as a new start would not inherit the failures of the
  // previous run.
  repair_interrupted_installs(binaries.path());

  EXPECT_EQ(install_label(binaries / "ffmpeg"), "current");
  EXPECT_FALSE(fs::exists(binaries / "ffmpeg.old"));
}

INSTANTIATE_TEST_SUITE_P(Failures, SwapThenRepair,
                         ::testing::Values(InterruptedSwapCase{"FirstRenameFails", {busy()}},
                                           InterruptedSwapCase{"SecondRenameFails", {{}, busy()}},
                                           InterruptedSwapCase{"SecondRenameAndRollBackFail", {{}, busy(), busy()}}),
                         [](const auto& info) { return std::string(info.param.name); });

// --- sibling_with_suffix and clear_directory --------------------------------------------

TEST(SiblingWithSuffix, NamesTheFolderBesideIt) {
  // The suffix is given without its dot, and it is added to the last path component.
  EXPECT_EQ(sibling_with_suffix("/data/binaries/qwen3-asr", "new"), fs::path("/data/binaries/qwen3-asr.new"));
  EXPECT_EQ(sibling_with_suffix("/data/binaries/mkvtoolnix", "old"), fs::path("/data/binaries/mkvtoolnix.old"));
}

TEST(ClearDirectory, EmptiesAnExistingFolderAndCreatesAMissingOne) {
  TempDir dir;
  // Puts the content one level down, so emptying the folder has to be recursive.
  make_install(dir / "ffmpeg.new" / "nested", "stale");
  // A fatal check, because fs::is_empty below throws when the folder does not exist.
  ASSERT_TRUE(clear_directory(dir / "ffmpeg.new"));
  EXPECT_TRUE(fs::is_directory(dir / "ffmpeg.new"));
  EXPECT_TRUE(fs::is_empty(dir / "ffmpeg.new"));
  // The parent "a" is missing too, so the call has to create the whole path.
  ASSERT_TRUE(clear_directory(dir / "a" / "b.new"));
  EXPECT_TRUE(fs::is_directory(dir / "a" / "b.new"));
}

// --- fix_ffsubsync_executable_name -------------------------------------------------------

struct FfsubsyncCase {
  const char* name;
  std::vector<std::string> files_before;
  // Must be written in sorted order, as it is compared with the result of sorted_names.
  std::vector<std::string> files_after;
};

// Directory iteration has no defined order, so the names are sorted to make the comparison
// repeatable.
std::vector<std::string> sorted_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

class FixFfsubsyncName : public ::testing::TestWithParam<FfsubsyncCase> {};

TEST_P(FixFfsubsyncName, RenamesTheReleaseProgramOnlyWhenTheProgramIsMissing) {
  TempDir dir;
  fs::create_directories(dir / "ffsubsync");
  for (const std::string& name : GetParam().files_before) write_file(dir / "ffsubsync" / name, name);
  // The argument is the path the program should have, not its folder; in most cases nothing exists
  // there yet and the release file lies beside it.
  fix_ffsubsync_executable_name(dir / "ffsubsync" / "ffsubsync");
  EXPECT_EQ(sorted_names(dir / "ffsubsync"), GetParam().files_after);
}

// With both release names present only the Windows one is renamed and the macOS one stays. When
// "ffsubsync" already exists nothing is touched, so a working program is not overwritten.
INSTANTIATE_TEST_SUITE_P(
    Cases, FixFfsubsyncName,
    ::testing::Values(
        FfsubsyncCase{"WindowsReleaseName", {"ffsubsync_bin_win_amd64.exe"}, {"ffsubsync"}},
        FfsubsyncCase{"MacReleaseName", {"ffsubsync_bin_macos_arm64"}, {"ffsubsync"}},
        FfsubsyncCase{"WindowsNameIsTriedFirst",
                      {"ffsubsync_bin_macos_arm64", "ffsubsync_bin_win_amd64.exe"},
                      {"ffsubsync", "ffsubsync_bin_macos_arm64"}},
        FfsubsyncCase{"ProgramAlreadyThere",
                      {"ffsubsync", "ffsubsync_bin_win_amd64.exe"},
                      {"ffsubsync", "ffsubsync_bin_win_amd64.exe"}},
        FfsubsyncCase{"NothingToRename", {"README"}, {"README"}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(FixFfsubsyncName, FailedRenameIsLogged) {
  TempDir dir;
  write_file(dir / "ffsubsync_bin_win_amd64.exe", "x");
  ScriptedFileOps files;
  files.rename_script = {busy()};
  ::testing::internal::CaptureStderr();
  fix_ffsubsync_executable_name(dir / "ffsubsync", files.ops());
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, HasSubstr("[dependencies] Could not rename " + (dir / "ffsubsync_bin_win_amd64.exe").string() +
                             " to " + (dir / "ffsubsync").string() + ": Device or resource busy"));
  // A failed rename must not cost the downloaded program: it is still there under its release
  // name.
  EXPECT_TRUE(fs::exists(dir / "ffsubsync_bin_win_amd64.exe"));
}

}  // namespace
}  // namespace quillora
