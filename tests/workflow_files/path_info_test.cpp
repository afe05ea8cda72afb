// path_info: what a file, a folder, a link and nothing read as, and the times it answers.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <functional>

#include "testsupport/temp_dir.h"
#include "workflow_files.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::string_literals;
using testing::TempDir;
using testing::write_file;

// Gives the entry itself one exact modified time, so the cases can name the milliseconds they
// expect. Seconds before the epoch are passed as a negative number.
void set_modified(const fs::path& path, time_t seconds, long nanoseconds) {
  // utimensat takes two times, the access time first and the modified time second; both get the
  // same value.
  timespec times[2] = {{seconds, nanoseconds}, {seconds, nanoseconds}};
  // ASSERT_EQ works only in a function returning void, and a failure leaves just this helper: the
  // calling lambda goes on, with the test already marked as failed.
  ASSERT_EQ(utimensat(AT_FDCWD, path.c_str(), times, AT_SYMLINK_NOFOLLOW), 0) << path;
}

struct InfoCase {
  const char* name;
  // It runs inside the test body, because the temporary folder does not exist yet when the
  // parameters are built.
  std::function<std::string(const fs::path& dir)> make;  // prepares the path, answers it
  Json expected;
};

class PathInfoCases : public ::testing::TestWithParam<InfoCase> {};

TEST_P(PathInfoCases, AnswersTheFiveFieldsInOrder) {
  TempDir dir;
  std::string path = GetParam().make(dir.path());
  // The dumped texts are compared, so the keys have to come out in the same order and not only
  // with the same values.
  EXPECT_EQ(path_info_json(path_info(path)).dump(), GetParam().expected.dump());
}

// The modified time is in milliseconds since the epoch: 1'700'000'000 seconds and 123'456'789
// nanoseconds are expected as 1'700'000'000'123.
Json record(bool exists, bool is_file, bool is_directory, std::uint64_t size, std::uint64_t modified) {
  return {{"exists", exists}, {"is_file", is_file}, {"is_directory", is_directory}, {"size", size}, {"modified", modified}};
}

INSTANTIATE_TEST_SUITE_P(
    Cases, PathInfoCases,
    ::testing::Values(
        InfoCase{"File",
                 [](const fs::path& dir) {
                   write_file(dir / "a.srt", "12345");
                   set_modified(dir / "a.srt", 1'700'000'000, 123'456'789);
                   return (dir / "a.srt").string();
                 },
                 record(true, true, false, 5, 1'700'000'000'123)},
        InfoCase{"FolderHasNoSize",
                 [](const fs::path& dir) {
                   fs::create_directory(dir / "f");
                   write_file(dir / "f/inner", std::string(10000, 'x'));
                   // The time is set after the inner file is written, since adding an entry
                   // changes the folder's own time. The nanoseconds are cut and not rounded:
                   // 999'999'999 gives 999 milliseconds, so 86'400'999 in all.
                   set_modified(dir / "f", 86'400, 999'999'999);
                   return (dir / "f").string();
                 },
                 record(true, false, true, 0, 86'400'999)},
        InfoCase{"LinkReadsAsItsFile",
                 [](const fs::path& dir) {
                   write_file(dir / "target.wav", "abc");
                   // Only the target gets this time. The link made next has a fresh time and a
                   // size of its own, so 3 bytes and 1'000'000 can only come from following it.
                   set_modified(dir / "target.wav", 1000, 0);
                   fs::create_symlink(dir / "target.wav", dir / "link.wav");
                   return (dir / "link.wav").string();
                 },
                 record(true, true, false, 3, 1'000'000)},
        InfoCase{"TimeBeforeTheEpochIsZero",
                 [](const fs::path& dir) {
                   write_file(dir / "old.txt", "x");
                   // Five seconds before the epoch has no unsigned value, so 0 is expected and not
                   // a number wrapped round to a huge one.
                   set_modified(dir / "old.txt", -5, 0);
                   return (dir / "old.txt").string();
                 },
                 record(true, true, false, 1, 0)},
        InfoCase{"Missing", [](const fs::path& dir) { return (dir / "gone.srt").string(); },
                 record(false, false, false, 0, 0)},
        InfoCase{"BrokenLink",
                 [](const fs::path& dir) {
                   fs::create_symlink(dir / "gone", dir / "dangling");
                   return (dir / "dangling").string();
                 },
                 record(false, false, false, 0, 0)},
        InfoCase{"BelowAFile",
                 [](const fs::path& dir) {
                   write_file(dir / "file", "x");
                   // Here a regular file stands where a folder is needed, which the system reports
                   // differently from a missing name; the answer is the same.
                   return (dir / "file/inner").string();
                 },
                 record(false, false, false, 0, 0)},
        InfoCase{"NulByteNamesNothing",
                 [](const fs::path& dir) {
                   write_file(dir / "real", "x");
                   // The s suffix keeps the NUL and the text after it. Cut at the NUL, the path
                   // would name the file "real", which exists, so the case shows that the whole
                   // string counts.
                   return (dir / "real").string() + "\0.srt"s;
                 },
                 record(false, false, false, 0, 0)},
        InfoCase{"Empty", [](const fs::path&) { return std::string(); }, record(false, false, false, 0, 0)}),
    [](const auto& param) { return std::string(param.param.name); });

}  // namespace
}  // namespace quillora
