#include "utils.h"

#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <algorithm>
#include <cstring>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using ::testing::MatchesRegex;
using quillora::testing::read_file;
using quillora::testing::TempDir;
using quillora::testing::write_file;

// Lists the folder itself without descending, and includes dot files, so a forgotten temporary
// file shows up. The names are sorted because directory_iterator gives them in no fixed order and
// the callers compare whole lists.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  for (const auto& entry : fs::directory_iterator(folder)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

TEST(AtomicWrite, ReplacesTheFileAndLeavesNothingBeside) {
  TempDir dir;
  write_file(dir / "update_cache.json", "old");
  ASSERT_TRUE(write_file_atomically(dir / "update_cache.json", "new contents"));
  EXPECT_EQ(read_file(dir / "update_cache.json"), "new contents");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"update_cache.json"});
}

// Empty contents are a valid write: the file must exist with size 0, and not be skipped because
// there was nothing to write.
TEST(AtomicWrite, CreatesAMissingFileAndWritesZeroBytes) {
  TempDir dir;
  ASSERT_TRUE(write_file_atomically(dir / "empty.txt", ""));
  EXPECT_TRUE(fs::exists(dir / "empty.txt"));
  EXPECT_EQ(fs::file_size(dir / "empty.txt"), 0u);
}

TEST(AtomicWrite, TemporaryNameCarriesTheProcessAndACountThatGrows) {
  TempDir dir;
  auto first = atomic_write_temp_path(dir / "update_cache.json");
  auto second = atomic_write_temp_path(dir / "update_cache.json");
  // The temporary file must be in the destination's own folder, because a rename cannot cross from
  // one file system to another.
  EXPECT_EQ(first.parent_path(), dir.path());
  std::string prefix = ".update_cache.json." + std::to_string(::getpid()) + "-";
  ASSERT_TRUE(first.filename().string().starts_with(prefix)) << first;
  ASSERT_TRUE(first.filename().string().ends_with(".tmp")) << first;
  // Cuts the count out between the prefix and the four characters of ".tmp". For
  // ".update_cache.json.4242-7.tmp" the prefix has 24 characters and the name 29, so 29 - 24 - 4 =
  // 1 character is taken: "7".
  auto counter = [&](const fs::path& p) {
    std::string name = p.filename().string();
    return std::stoull(name.substr(prefix.size(), name.size() - prefix.size() - 4));
  };
  EXPECT_EQ(counter(second), counter(first) + 1);
}

TEST(AtomicWrite, NameThatIsNotUnicodeBecomesFile) {
  TempDir dir;
  // The byte 0xff can never occur in UTF-8, so the name cannot be carried over as text; the whole
  // of it, extension included, gives way to "file".
  auto temp = atomic_write_temp_path(dir / std::string("bad\xff.json"));
  EXPECT_THAT(temp.filename().string(), MatchesRegex("\\.file\\.[0-9]+-[0-9]+\\.tmp"));
}

// The error must be the system's own text for ENOENT. The empty folder afterwards shows that the
// writer does not create missing parent folders.
TEST(AtomicWrite, MissingFolderFailsWithTheSystemTextAndCreatesNothing) {
  TempDir dir;
  auto result = write_file_atomically(dir / "absent" / "file.json", "x");
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::strerror(ENOENT));
  EXPECT_TRUE(folder_names(dir.path()).empty());
}

TEST(AtomicWrite, FailedRenameRemovesTheTemporaryFile) {
  // A non-empty folder cannot be replaced by a file: the rename is the step that fails.
  TempDir dir;
  write_file(dir / "target" / "inside.txt", "keep");
  auto result = write_file_atomically(dir / "target", "new");
  ASSERT_FALSE(result);
  EXPECT_FALSE(result.error().empty());
  // Only the folder that was there may remain, and its file must be untouched: a failed
  // replacement cleans up its own temporary file and nothing else.
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"target"});
  EXPECT_EQ(read_file(dir / "target" / "inside.txt"), "keep");
}

// Lowers the file-size limit so that a write stops half-way with EFBIG, as a full disk would.
class FileSizeLimit {
 public:
  // SIGXFSZ has to be ignored before the limit drops, because its default action ends the process;
  // when ignored, the write returns EFBIG instead. Only the soft limit is lowered. The hard limit
  // stays, so the process may raise the soft one again without special rights.
  explicit FileSizeLimit(rlim_t bytes) {
    getrlimit(RLIMIT_FSIZE, &saved_);
    old_handler_ = signal(SIGXFSZ, SIG_IGN);
    rlimit limited = saved_;
    limited.rlim_cur = bytes;
    setrlimit(RLIMIT_FSIZE, &limited);
  }
  // Undone in reverse order: the limit goes back up while the signal is still ignored, so no write
  // can meet the low limit with the default action in place.
  ~FileSizeLimit() {
    setrlimit(RLIMIT_FSIZE, &saved_);
    signal(SIGXFSZ, old_handler_);
  }

 private:
  // Limit and handler belong to the whole process, not to this object, so the earlier values are
  // kept here and put back when the scope ends.
  rlimit saved_{};
  sighandler_t old_handler_;
};

TEST(AtomicWrite, WriteFailingHalfWayLeavesTheOldFileIntact) {
  TempDir dir;
  write_file(dir / "library.json", "the old complete file");
  // Four times the limit: 64 KiB of the 256 KiB can be written before the system refuses more, so
  // the failure comes with part of the data already on disk.
  std::string big(256 * 1024, 'n');
  Status result;
  {
    // The inner block ends the limit before the checks run, so that reading back and test
    // reporting work under the normal limit.
    FileSizeLimit limit(64 * 1024);
    result = write_file_atomically(dir / "library.json", big);
  }
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), std::strerror(EFBIG));
  EXPECT_EQ(read_file(dir / "library.json"), "the old complete file");
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"library.json"});
}

// Eight threads make 25 writes each, 200 in all, to one path. Every writer uses a single letter of
// its own, so a file mixed from two writers would contain two different letters.
TEST(AtomicWrite, ConcurrentWritesOfOneFileAllSucceedAndOneWins) {
  TempDir dir;
  constexpr int kWriters = 8;
  std::vector<std::thread> writers;
  // Each thread counts only in its own element, and the vector never changes size, so no lock is
  // needed. The counts are read after the joins.
  std::vector<int> failures(kWriters, 0);
  for (int w = 0; w < kWriters; ++w) {
    // `w` is captured by value because the loop goes on changing it while the thread runs; the
    // rest outlives the threads, which are joined below.
    writers.emplace_back([&, w] {
      std::string content(4096, static_cast<char>('a' + w));
      for (int i = 0; i < 25; ++i) {
        if (!write_file_atomically(dir / "shared.json", content)) ++failures[w];
      }
    });
  }
  for (auto& t : writers) t.join();
  EXPECT_EQ(failures, std::vector<int>(kWriters, 0));
  std::string final_content = read_file(dir / "shared.json");
  // The size is asserted first: it reveals a file cut short, and it makes reading
  // `final_content[0]` valid.
  ASSERT_EQ(final_content.size(), 4096u);
  EXPECT_EQ(final_content, std::string(4096, final_content[0]));  // one writer's bytes, never mixed
  EXPECT_EQ(folder_names(dir.path()), std::vector<std::string>{"shared.json"});
}

}  // namespace
}  // namespace quillora

namespace quillora {
namespace {

// Only our own temporary names, only from before the start, only in the folder itself.
TEST(AtomicWriteSweep, RemovesOnlyStaleTemporaryNamesOfOurOwnPattern) {
  namespace fs = std::filesystem;
  // Inside this namespace `testing` is quillora::testing, so this is the folder class and not
  // GoogleTest's function of the same name.
  testing::TempDir dir;
  // Taken from the file clock because it is compared with files' modification times. Old entries
  // are set a full hour earlier, so coarse time stamps cannot blur the result.
  const auto started = fs::file_time_type::clock::now();
  const auto before = started - std::chrono::hours(1);
  // `old` sets the file's time back before the start; `removed` is what the sweep must do. Both
  // the age and the name have to match, and the rows break one condition at a time.
  struct Entry {
    const char* name;
    bool old;
    bool removed;
  };
  const Entry entries[] = {
      {".update_cache.json.4242-0.tmp", true, true},
      {".a b.srt.1-17.tmp", true, true},
      {".update_cache.json.4242-1.tmp", false, false},  // a write of this run
      {"update_cache.json.4242-0.tmp", true, false},    // no leading dot
      {".notes.tmp", true, false},                      // no pid and counter
      {".x.12-ab.tmp", true, false},
      {".x.-3.tmp", true, false},
      {"settings.json.tmp", true, false},               // the page's own saving name
      {"sub/.nested.json.1-2.tmp", true, false},        // below the folder
  };
  for (const Entry& e : entries) {
    testing::write_file(dir / e.name, "x");
    if (e.old) fs::last_write_time(dir / e.name, before);
  }
  // The count returned must match the two rows marked as removed; a folder that does not exist
  // counts as 0 and is no error.
  EXPECT_EQ(sweep_stale_atomic_temps(dir.path(), started), 2u);
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
  EXPECT_EQ(sweep_stale_atomic_temps(dir / "missing", started), 0u);
}

// ---- what stands at the destination -------------------------------------------------

// A character device in the test's own folder (the null device's numbers), where the system
// lets this process make one; none otherwise.
bool make_device(const fs::path& path) { return ::mknod(path.c_str(), S_IFCHR | 0600, makedev(1, 3)) == 0; }

// One kind of thing standing at the destination and what a write must do with it. `refusal`
// decides which check runs; `written_file` is read only when there is no refusal, so refused rows
// leave it null.
struct DestinationCase {
  const char* name;
  // Builds what stands at dir/out.srt; false when this machine cannot make it.
  std::function<bool(const fs::path& dir)> make;
  std::optional<std::string> refusal;  // the failure, or none when written
  const char* written_file;            // relative to dir: where the bytes land when written
};

class AtomicWriteDestination : public ::testing::TestWithParam<DestinationCase> {};

TEST_P(AtomicWriteDestination, RefusesWhatIsNoFileAndWritesThroughLinks) {
  const DestinationCase& c = GetParam();
  TempDir dir;
  // Making a device node usually needs special rights, so a machine that refuses skips the row
  // instead of failing it.
  if (!c.make(dir.path())) GTEST_SKIP() << "cannot make this here";
  const fs::path destination = dir / "out.srt";
  // symlink_status does not follow links. With status, a link replaced by a regular file would
  // look unchanged, as both would report the target's kind.
  const auto kind_before = fs::symlink_status(destination).type();
  auto written = write_file_atomically(destination, "new bytes");
  if (c.refusal) {
    ASSERT_FALSE(written);
    EXPECT_EQ(written.error(), *c.refusal);
  } else {
    ASSERT_TRUE(written) << written.error();
    EXPECT_EQ(read_file(dir / c.written_file), "new bytes");
  }
  // What stood at the destination (a link, a pipe, a device) is still that.
  EXPECT_EQ(fs::symlink_status(destination).type(), kind_before == fs::file_type::not_found
                                                        ? fs::file_type::regular
                                                        : kind_before);
  for (const auto& name : folder_names(dir.path())) EXPECT_FALSE(name.ends_with(".tmp")) << name;
}

INSTANTIATE_TEST_SUITE_P(
    Cases, AtomicWriteDestination,
    ::testing::Values(
        DestinationCase{"NamedPipe", [](const fs::path& d) { return ::mkfifo((d / "out.srt").c_str(), 0600) == 0; },
                        "not a regular file", nullptr},
        DestinationCase{"CharacterDevice", [](const fs::path& d) { return make_device(d / "out.srt"); },
                        "not a regular file", nullptr},
        DestinationCase{"LinkToADevice",
                        [](const fs::path& d) {
                          // The link is relative to its own folder and may be made before its
                          // target exists. What counts is whether the device could be made, so
                          // that is the answer returned.
                          fs::create_symlink("null", d / "out.srt");
                          return make_device(d / "null");
                        },
                        "not a regular file", nullptr},
        DestinationCase{"Folder", [](const fs::path& d) { return fs::create_directory(d / "out.srt"); },
                        "Is a directory", nullptr},
        DestinationCase{"LinkToAFile",
                        [](const fs::path& d) {
                          write_file(d / "target.srt", "old");
                          fs::create_symlink("target.srt", d / "out.srt");
                          return true;
                        },
                        std::nullopt, "target.srt"},
        DestinationCase{"LinkToALinkInAnotherFolder",
                        [](const fs::path& d) {
                          // "target.srt" in the middle link is relative to `sub`, where that link
                          // is, not to the folder of out.srt. Resolving it from the wrong folder
                          // would write dir/target.srt and miss the expected file.
                          write_file(d / "sub/target.srt", "old");
                          fs::create_symlink("target.srt", d / "sub/middle.srt");
                          fs::create_symlink(d / "sub/middle.srt", d / "out.srt");
                          return true;
                        },
                        std::nullopt, "sub/target.srt"},
        DestinationCase{"LinkToNothingYet",
                        [](const fs::path& d) {
                          // The link points to a missing file. The write must create later.srt and
                          // keep the link, not put a regular file in the link's place.
                          fs::create_symlink("later.srt", d / "out.srt");
                          return true;
                        },
                        std::nullopt, "later.srt"},
        DestinationCase{"LinkLoop",
                        [](const fs::path& d) {
                          // The link names itself, so following it never ends; the writer must
                          // report ELOOP instead of replacing the link.
                          fs::create_symlink("out.srt", d / "out.srt");
                          return true;
                        },
                        std::strerror(ELOOP), nullptr}),
    [](const auto& info) { return std::string(info.param.name); });

// A pid that named a process which has ended: a child that exited and was reaped.
pid_t ended_process_id() {
  // The child leaves with _exit so that it does not run the parent's exit handlers or flush copies
  // of its buffers. The waitpid matters too: until it is reaped, an ended child still occupies its
  // pid and would look like an existing process.
  pid_t child = ::fork();
  if (child == 0) ::_exit(0);
  ::waitpid(child, nullptr, 0);
  return child;
}

TEST(AtomicWrite, RemovesTheTemporariesOfThatFileLeftByEndedProcesses) {
  TempDir dir;
  const std::string dead = std::to_string(ended_process_id());
  // The parent of the test process serves as a running process that is not this one.
  const std::string alive = std::to_string(::getppid());
  struct Entry {
    std::string name;
    bool removed;
  };
  // Removal needs both the exact ".out.srt.<pid>-<count>.tmp" form and a pid that has ended. This
  // process's own name stays, since another of its threads could be writing. Its count of 900 is
  // well above what the tests here reach, so the write below does not pick that name itself.
  const std::vector<Entry> entries = {
      {".out.srt." + dead + "-0.tmp", true},
      {".out.srt." + dead + "-12.tmp", true},
      {".out.srt." + alive + "-0.tmp", false},                        // its writer may still be at work
      {".out.srt." + std::to_string(::getpid()) + "-900.tmp", false},  // this process's own
      {".other.srt." + dead + "-0.tmp", false},                       // another file's
      {".out.srt.partial." + dead + ".tmp", false},                   // not this writer's name
  };
  for (const Entry& e : entries) write_file(dir / e.name, "left behind");
  ASSERT_TRUE(write_file_atomically(dir / "out.srt", "new"));
  for (const Entry& e : entries) EXPECT_EQ(fs::exists(dir / e.name), !e.removed) << e.name;
  EXPECT_EQ(read_file(dir / "out.srt"), "new");
}

}  // namespace
}  // namespace quillora
