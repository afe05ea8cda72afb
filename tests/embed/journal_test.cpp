// The crash journal: entries written and dropped by a job, and the start-up sweep that removes
// what an interrupted run left behind, and never anything else.
#include <gtest/gtest.h>

#include <set>

#include "commands.h"
#include "core/text.h"
#include "embed.h"
#include "lifecycle.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::read_file;
using testing::RecordingHost;
using testing::TempAppFolder;
using testing::TempDir;
using testing::write_file;

// Lists what lies directly in the folder, without going deeper. Opening through an error_code
// makes a missing folder give an empty list instead of an exception, so an empty result alone does
// not prove that the folder exists.
std::vector<fs::path> entries_of(const fs::path& folder) {
  std::vector<fs::path> out;
  std::error_code error;
  for (const auto& item : fs::directory_iterator(folder, error)) out.push_back(item.path());
  return out;
}

TEST(JournalEntry, NamesTheTemporaryOutputAndGoesWhenDropped) {
  TempDir dir;
  const fs::path journal = dir / "data" / "embed_journal";  // parents made on the way
  const fs::path temp = dir / ".movie.subs.embedding-5.tmp";
  fs::path entry_path;
  {
    // The inner block sets the entry's lifetime: leaving it destroys the entry, and that must
    // delete the journal file.
    auto entry = write_embed_journal_entry(journal, temp);
    ASSERT_TRUE(entry.has_value());
    // Copied out because the entry no longer exists when the check after the block needs its path.
    entry_path = entry->path();
    EXPECT_EQ(entry_path.parent_path(), journal);
    EXPECT_TRUE(entry_path.filename().string().ends_with(".path")) << entry_path;
    EXPECT_EQ(read_file(entry_path), temp.string());  // no line end
  }
  EXPECT_FALSE(fs::exists(entry_path));
}

TEST(JournalEntry, RelativeTemporaryOutputIsWrittenInFull) {
  TempDir dir;
  // The journal is read by a later start, which may have another working folder, so a relative
  // name has to be completed with the current one before it is written.
  auto entry = write_embed_journal_entry(dir / "j", ".clip.subs.embedding-1.tmp");
  ASSERT_TRUE(entry.has_value());
  EXPECT_EQ(read_file(entry->path()), (fs::current_path() / ".clip.subs.embedding-1.tmp").string());
}

TEST(JournalEntry, EntriesWrittenTogetherNeverShareAName) {
  TempDir dir;
  // Holds every entry alive until the counts are taken; an entry left in the loop would delete its
  // own file at the end of each round.
  std::vector<EmbedJournalEntry> entries;
  std::set<fs::path> names;
  for (int i = 0; i < 50; ++i) {
    auto entry = write_embed_journal_entry(dir.path(), dir / (".m.embedding-" + std::to_string(i) + ".tmp"));
    ASSERT_TRUE(entry.has_value());
    names.insert(entry->path());
    entries.push_back(std::move(*entry));
  }
  EXPECT_EQ(names.size(), 50u);
  // Shows that all 50 files exist at the same time, and so also that an entry which has been moved
  // from leaves the file alone when it is destroyed.
  EXPECT_EQ(entries_of(dir.path()).size(), 50u);
}

TEST(JournalEntry, FolderThatCannotBeMadeGivesNoEntry) {
  TempDir dir;
  // With a plain file in the parent's place, making the folder fails whatever rights the test runs
  // with.
  write_file(dir / "blocked", "a file where the folder should be");
  EXPECT_FALSE(write_embed_journal_entry(dir / "blocked" / "embed_journal", dir / ".a.embedding-1.tmp").has_value());
}

// One journal entry of a sweep case: what it names and what must become of both.
struct SweepItem {
  std::string entry;         // entry file name in the journal
  std::string names;         // the entry's text; "{dir}" stands for the test folder
  // The text "true" is a special value: the test then copies the program /usr/bin/true to the
  // named place. Any other text becomes the content of the file.
  std::string file;          // a file to make at the named place first ("" for none)
  bool entry_kept;
  // Checked only when `file` is not empty, so in the case of the missing leftover its value has no
  // effect.
  bool file_kept;
};

struct SweepCase {
  const char* name;
  std::vector<SweepItem> items;
  // The whole error output expected from the sweep, compared exactly; an empty text demands that
  // the sweep says nothing.
  std::string log;  // "{dir}" stands for the test folder
};

// GoogleTest finds this through argument-dependent lookup when it shows a parameter; without it a
// case would be printed as raw bytes.
void PrintTo(const SweepCase& c, std::ostream* os) { *os << c.name; }

std::string with_dir(std::string text, const fs::path& dir) {
  const std::string marker = "{dir}";
  // Each round searches again from the start, so the loop ends only because the folder's own path
  // does not contain the marker.
  for (std::size_t at; (at = text.find(marker)) != std::string::npos;) text.replace(at, marker.size(), dir.string());
  return text;
}

// Refuses to delete any file whose name holds "locked", as a file held open elsewhere would.
std::error_code refuse_locked(const fs::path& path) {
  if (path.filename().string().find("locked") != std::string::npos) {
    return std::make_error_code(std::errc::permission_denied);
  }
  // Removing a file that is not there sets no error, so a missing leftover counts as deleted. The
  // case "missing_leftover_still_logged" rests on this.
  std::error_code error;
  fs::remove(path, error);
  return error;
}

class JournalSweep : public ::testing::TestWithParam<SweepCase> {};

TEST_P(JournalSweep, RemovesLeftoversAndEntries) {
  const SweepCase& c = GetParam();
  TempDir dir;
  const fs::path journal = dir / "embed_journal";
  fs::create_directories(journal);
  for (const SweepItem& item : c.items) {
    const std::string named = with_dir(item.names, dir.path());
    // The entry gets the text untrimmed, while the file is made at the trimmed path, so the sweep
    // finds that file only if it trims too.
    write_file(journal / item.entry, named);
    if (item.file == "true") {
      fs::copy_file("/usr/bin/true", fs::path(std::string(trim(named))));
    } else if (!item.file.empty()) {
      write_file(fs::path(std::string(trim(named))), item.file);
    }
  }

  ::testing::internal::CaptureStderr();
  recover_embed_journal(journal, refuse_locked);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), with_dir(c.log, dir.path()));

  for (const SweepItem& item : c.items) {
    SCOPED_TRACE(item.entry);
    EXPECT_EQ(fs::exists(journal / item.entry), item.entry_kept);
    if (!item.file.empty()) {
      EXPECT_EQ(fs::exists(fs::path(std::string(trim(with_dir(item.names, dir.path()))))),
                item.file_kept);
    }
  }
}

// An entry goes once its leftover is deleted or once its text turns out not to name a temporary
// output; the file in the second case stays. A failed deletion keeps the entry, so a later sweep
// can try again, and logs nothing. Text that is not valid UTF-8 leaves both in place. In the last
// case only one item logs, so the expected text does not depend on the order in which the folder
// is listed.
INSTANTIATE_TEST_SUITE_P(
    Cases, JournalSweep,
    ::testing::Values(
        SweepCase{"program_file_is_never_touched", {{"1.path", "{dir}/true", "true", false, true}}, ""},
        SweepCase{"leftover_is_deleted_and_logged",
                  {{"2.path", "{dir}/.movie.subs.embedding-2.tmp", "half a video", false, false}},
                  "[embed] removed a leftover from an interrupted run: {dir}/.movie.subs.embedding-2.tmp\n"},
        SweepCase{"named_text_is_trimmed",
                  {{"3.path", "  {dir}/.movie.embedding-3.tmp\n", "half a video", false, false}},
                  "[embed] removed a leftover from an interrupted run: {dir}/.movie.embedding-3.tmp\n"},
        SweepCase{"missing_leftover_still_logged",
                  {{"4.path", "{dir}/.gone.embedding-4.tmp", "", false, false}},
                  "[embed] removed a leftover from an interrupted run: {dir}/.gone.embedding-4.tmp\n"},
        SweepCase{"undeletable_leftover_keeps_its_entry",
                  {{"5.path", "{dir}/.locked.embedding-5.tmp", "held open", true, true}}, ""},
        SweepCase{"without_leading_dot_is_kept",
                  {{"6.path", "{dir}/movie.embedding-6.tmp", "a user's file", false, true}}, ""},
        SweepCase{"empty_entry_is_removed", {{"7.path", "", "", false, false}}, ""},
        SweepCase{"invalid_utf8_entry_is_left", {{"8.path", "{dir}/.m\xFF.embedding-8.tmp", "x", true, true}}, ""},
        SweepCase{"one_stuck_entry_does_not_stop_the_others",
                  {{"9.path", "{dir}/.locked.embedding-9.tmp", "held open", true, true},
                   {"10.path", "{dir}/.free.embedding-10.tmp", "half", false, false}},
                  "[embed] removed a leftover from an interrupted run: {dir}/.free.embedding-10.tmp\n"}),
    [](const auto& info) { return std::string(info.param.name); });

// A plain TEST may share the name JournalSweep because the parameterized tests are registered
// under "Cases/JournalSweep".
TEST(JournalSweep, FolderInTheJournalIsLeftAndMissingJournalIsQuiet) {
  TempDir dir;
  // The folder carries a name like an entry's, so the ending ".path" alone must not be enough for
  // the sweep to remove it.
  fs::create_directories(dir / "embed_journal" / "11.path");
  ::testing::internal::CaptureStderr();
  recover_embed_journal(dir / "embed_journal", refuse_locked);
  recover_embed_journal(dir / "never-made", refuse_locked);
  EXPECT_EQ(::testing::internal::GetCapturedStderr(), "");
  EXPECT_TRUE(fs::is_directory(dir / "embed_journal" / "11.path"));
}

TEST(JournalSweep, EntryWrittenByAJobThatCrashedIsSweptAtStartUp) {
  TempAppFolder folder;
  auto journal = folder.folders().data_subpath(kEmbedJournalFolder);
  ASSERT_TRUE(journal.has_value());
  const fs::path video_folder = folder.root() / "films";
  const fs::path temp = embedding_temp_path(video_folder / "movie.subs.mkv", next_run_stamp());
  // The entry is written before the file it names. A stop between the two then leaves an entry for
  // a missing file, which a sweep clears, and not a file that no entry names.
  auto entry = write_embed_journal_entry(*journal, temp);
  ASSERT_TRUE(entry.has_value());
  write_file(temp, "half a copy");
  entry->disarm();  // the job never ended: the entry stays, as after a crash

  RecordingHost host;
  AppState state;
  // The state and the start-up hooks get the same folders, so the sweep looks in the journal
  // written above.
  state.folders = folder.folders();
  ::testing::internal::CaptureStderr();
  setup_app(host, state, {"quillora"}, default_startup_hooks(state.folders));
  const std::string log = ::testing::internal::GetCapturedStderr();

  EXPECT_FALSE(fs::exists(temp));
  EXPECT_TRUE(entries_of(*journal).empty());
  // Searched for and not compared as a whole, so other lines logged during start-up do not matter.
  EXPECT_NE(log.find("[embed] removed a leftover from an interrupted run: " + temp.string() + "\n"),
            std::string::npos)
      << log;
}

}  // namespace
}  // namespace quillora
