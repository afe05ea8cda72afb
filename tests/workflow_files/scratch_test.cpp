// A run's scratch folder: made once per run id, and deleted (it or what is in it) without
// ever reaching outside a scratch folder, also through links.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/app_folder.h"
#include "testsupport/temp_dir.h"
#include "workflow_files.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::write_file;

// One sentence for every refusal, whatever the reason; the refusal tests compare it in full.
constexpr std::string_view kRefused = "Refusing to delete something that is not in a workflow scratch folder.";

class Scratch : public ::testing::Test {
 protected:
  // Only builds the path. The folder itself appears when the first scratch folder is made, and
  // some tests rely on it not being there yet.
  fs::path temp() const { return folder_.data_path("temp"); }
  fs::path outside() const { return folder_.root() / "outside"; }

  // {temp}/workflow-r with a file, a nested folder and a link to a folder outside, and that
  // outside folder with a file of its own.
  fs::path make_run_folder() {
    auto made = create_workflow_scratch(folder_.folders(), "r");
    // EXPECT is used because ASSERT cannot stand in a function that returns a value.
    EXPECT_TRUE(made.has_value());
    fs::path run = *made;
    write_file(run / "job.srt", "job");
    write_file(run / "other.srt", "other");
    write_file(run / "nested/deep/audio.wav", "audio");
    write_file(outside() / "keep.txt", "keep");
    // This is the trap for the deleting tests: a deletion that walked through the link would take
    // keep.txt with it.
    fs::create_directory_symlink(outside(), run / "nested/out");
    return run;
  }

  void expect_outside_intact() {
    EXPECT_EQ(read_file(outside() / "keep.txt"), "keep");
  }

  testing::TempAppFolder folder_;
};

TEST_F(Scratch, TheSameRunIdGivesTheSameFolder) {
  auto first = create_workflow_scratch(folder_.folders(), "run-1");
  ASSERT_TRUE(first.has_value()) << first.error();
  // The file marks the folder between the two calls, so a second call that emptied it or made it
  // anew would be noticed.
  write_file(fs::path(*first) / "kept.txt", "kept");
  auto second = create_workflow_scratch(folder_.folders(), "run-1");
  ASSERT_TRUE(second.has_value()) << second.error();
  // The run id goes into the folder's name unchanged, after "workflow-".
  EXPECT_EQ(*first, (temp() / "workflow-run-1").string());
  EXPECT_EQ(*second, *first);
  EXPECT_EQ(read_file(fs::path(*first) / "kept.txt"), "kept");
}

TEST_F(Scratch, ALongestRunIdIsTaken) {
  // Four characters and sixty digits make 64, the longest id that is taken; the refused ids below
  // include one of 65. The underscore is allowed too.
  std::string id = "run_" + std::string(60, '9');
  auto made = create_workflow_scratch(folder_.folders(), id);
  ASSERT_TRUE(made.has_value()) << made.error();
  EXPECT_TRUE(fs::is_directory(*made));
}

class ScratchRunIds : public Scratch, public ::testing::WithParamInterface<std::string> {};

TEST_P(ScratchRunIds, AreRefusedBeforeTheDiskIsTouched) {
  auto made = create_workflow_scratch(folder_.folders(), GetParam());
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error(), "Invalid run id.");
  // The temp folder may not even have been made: the id has to be checked first, since it becomes
  // part of a path.
  EXPECT_FALSE(fs::exists(temp()));
}

// The last id needs its length of 3, because built from the bare literal it would end at the NUL
// and be just "a". The bytes \xc3\xa9 are one accented letter in UTF-8, so letters outside ASCII
// are refused.
INSTANTIATE_TEST_SUITE_P(Cases, ScratchRunIds,
                         ::testing::Values("../x", std::string(65, 'a'), "", "a/b", "run 1", "r\xc3\xa9", "run.1",
                                           std::string("a\0b", 3)));

TEST_F(Scratch, WithoutAnApplicationFolderTheFolderSentenceIsPassedOn) {
  AppFolders none;
  // The run id is a valid one, so the error can only come from the missing folder.
  EXPECT_EQ(create_workflow_scratch(none, "run-1").error(), "Failed to get app data directory");
  EXPECT_EQ(remove_workflow_scratch(none, "/tmp").error(), "Failed to get app data directory");
}

TEST_F(Scratch, RemovingAFileDeletesOnlyThatFile) {
  fs::path run = make_run_folder();
  ASSERT_TRUE(remove_workflow_scratch(folder_.folders(), (run / "job.srt").string()));
  EXPECT_FALSE(fs::exists(run / "job.srt"));
  EXPECT_EQ(read_file(run / "other.srt"), "other");
  EXPECT_EQ(read_file(run / "nested/deep/audio.wav"), "audio");
}

TEST_F(Scratch, RemovingTheFolderDeletesItWholeAndALinkInsideOnlyAsALink) {
  fs::path run = make_run_folder();
  ASSERT_TRUE(remove_workflow_scratch(folder_.folders(), run.string()));
  // symlink_status also sees a broken link, which a plain exists would report as gone.
  EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
  // Only the run's folder goes; the temp folder around it stays for other runs.
  EXPECT_TRUE(fs::is_directory(temp()));
  expect_outside_intact();
}

TEST_F(Scratch, AFolderInsideGoesWithWhatIsInIt) {
  fs::path run = make_run_folder();
  // The nested folder holds the link to the outside folder, so this deletion also meets it and may
  // remove only the link.
  ASSERT_TRUE(remove_workflow_scratch(folder_.folders(), (run / "nested").string()));
  EXPECT_FALSE(fs::exists(fs::symlink_status(run / "nested")));
  EXPECT_EQ(read_file(run / "job.srt"), "job");
  expect_outside_intact();
}

struct RefusedCase {
  const char* name;
  // A function and not a fixed path, because both folders get their names only when the test runs.
  std::function<fs::path(const fs::path& temp, const fs::path& outside)> path;
};

class ScratchRefusals : public Scratch, public ::testing::WithParamInterface<RefusedCase> {};

TEST_P(ScratchRefusals, DeleteNothing) {
  fs::path run = make_run_folder();
  // The name looks right but lies one level too deep, for the case that asks for
  // temp/x/workflow-r.
  write_file(temp() / "x/workflow-r/inner.txt", "inner");
  write_file(temp() / "loose.txt", "loose");
  fs::path asked = GetParam().path(temp(), outside());
  auto removed = remove_workflow_scratch(folder_.folders(), asked.string());
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), kRefused);
  EXPECT_EQ(read_file(temp() / "x/workflow-r/inner.txt"), "inner");
  EXPECT_EQ(read_file(temp() / "loose.txt"), "loose");
  EXPECT_EQ(read_file(run / "job.srt"), "job");
  expect_outside_intact();
}

// A link inside the run folder is judged by where it leads when it is asked for by name, so
// nested/out is refused here, although deleting the folder around it removes the link without
// complaint.
INSTANTIATE_TEST_SUITE_P(
    Cases, ScratchRefusals,
    ::testing::Values(
        RefusedCase{"TheTempFolder", [](const fs::path& temp, const fs::path&) { return temp; }},
        RefusedCase{"TheTempFolderWithASlash", [](const fs::path& temp, const fs::path&) { return temp / ""; }},
        RefusedCase{"AScratchNameDeeperDown",
                    [](const fs::path& temp, const fs::path&) { return temp / "x/workflow-r"; }},
        RefusedCase{"AFileInTempItself", [](const fs::path& temp, const fs::path&) { return temp / "loose.txt"; }},
        RefusedCase{"AFileElsewhere", [](const fs::path&, const fs::path& outside) { return outside / "keep.txt"; }},
        RefusedCase{"UpAndOutByDots",
                    [](const fs::path& temp, const fs::path& outside) {
                      // As text this path starts inside workflow-r, then steps back into temp and
                      // on to keep.txt. A check that compared only the beginning of the text would
                      // let it through.
                      return temp / "workflow-r/.." / fs::relative(outside / "keep.txt", temp);
                    }},
        RefusedCase{"ALinkInsideThatLeadsOut",
                    [](const fs::path& temp, const fs::path&) { return temp / "workflow-r/nested/out"; }},
        RefusedCase{"AFileBehindALinkThatLeadsOut",
                    [](const fs::path& temp, const fs::path&) { return temp / "workflow-r/nested/out/keep.txt"; }}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(Scratch, AFolderOutsideIsRefusedBeforeAnyTempFolderExists) {
  write_file(outside() / "keep.txt", "keep");
  ASSERT_FALSE(fs::exists(temp()));
  // There is no temp folder to compare with at this point; the answer still has to be the refusal
  // and not success or a system error.
  auto removed = remove_workflow_scratch(folder_.folders(), outside().string());
  ASSERT_FALSE(removed.has_value());
  EXPECT_EQ(removed.error(), kRefused);
  expect_outside_intact();
}

// A path that does not exist counts as success, wherever it would have been: a missing file in a
// run folder, a run folder that was never made, and a place outside temp altogether.
TEST_F(Scratch, AMissingPathIsAlreadyGone) {
  make_run_folder();
  EXPECT_TRUE(remove_workflow_scratch(folder_.folders(), (temp() / "workflow-r/never.srt").string()));
  EXPECT_TRUE(remove_workflow_scratch(folder_.folders(), (temp() / "workflow-gone").string()));
  EXPECT_TRUE(remove_workflow_scratch(folder_.folders(), (folder_.root() / "nowhere/at/all").string()));
}

TEST_F(Scratch, ALinkFromElsewhereDeletesTheScratchFileItLeadsTo) {
  fs::path run = make_run_folder();
  fs::path link = folder_.root() / "shortcut.srt";
  fs::create_symlink(run / "job.srt", link);
  // The path asked for lies outside temp, but it leads to a file in a scratch folder, and the
  // place it leads to decides.
  ASSERT_TRUE(remove_workflow_scratch(folder_.folders(), link.string()));
  EXPECT_FALSE(fs::exists(run / "job.srt"));
  EXPECT_EQ(read_file(run / "other.srt"), "other");
}

// The scratch folder is swapped for a link to a folder outside between the check and the
// deletion: the deletion must not follow it.
TEST_F(Scratch, AFolderSwappedForALinkAfterTheCheckIsRemovedOnlyAsALink) {
  fs::path run = make_run_folder();
  write_file(outside() / "job.srt", "outside job");
  // Passed as the last argument and run after the check has passed. The real folder moves away
  // with its contents, and a link to the outside folder takes its name.
  auto swap = [&] {
    fs::rename(run, temp() / "moved-away");
    fs::create_directory_symlink(outside(), run);
  };
  // The removal succeeds because the name it was asked to clear is gone afterwards; what stood
  // there by then was just the link.
  ASSERT_TRUE(remove_workflow_scratch(folder_.folders(), run.string(), swap));
  EXPECT_FALSE(fs::exists(fs::symlink_status(run)));
  // The outside folder has a job.srt as well, so a deletion that followed the link would find a
  // file of the expected name to delete.
  EXPECT_EQ(read_file(outside() / "job.srt"), "outside job");
  expect_outside_intact();
}

TEST_F(Scratch, AFileBehindAFolderSwappedForALinkIsNotReached) {
  fs::path run = make_run_folder();
  write_file(outside() / "job.srt", "outside job");
  auto swap = [&] {
    fs::rename(run, temp() / "moved-away");
    fs::create_directory_symlink(outside(), run);
  };
  // Here the swapped folder is a step on the way to the file and not the thing to delete.
  // Following it would reach the outside job.srt, so the call has to stop with an error.
  auto removed = remove_workflow_scratch(folder_.folders(), (run / "job.srt").string(), swap);
  ASSERT_FALSE(removed.has_value());
  // The system's reason is "Not a directory", because a link now stands where the path needs a
  // real folder.
  EXPECT_EQ(removed.error(), "Could not clear " + (run / "job.srt").string() + ": Not a directory");
  EXPECT_EQ(read_file(outside() / "job.srt"), "outside job");
}

}  // namespace
}  // namespace quillora
