// The folder scans: which files each command lists, hidden entries, links back up, unreadable
// folders, and the byte-wise order of the answer.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/temp_dir.h"
#include "video.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;

// Plants one tree of wanted, unwanted, hidden and linked names in a temporary folder and compares
// what scan_directory returns for it under several extension lists, then checks the refusals and
// an empty result. The fixture builds the tree anew for each of its tests, so a name added in
// SetUp may have to be added to several expected lists. relative() cuts the folder and the one
// separator after it from the front of each path, which keeps the temporary folder's own path out
// of those lists.
std::vector<std::string> relative(const TempDir& dir, const std::vector<std::string>& paths) {
  std::vector<std::string> out;
  for (const std::string& path : paths) out.push_back(path.substr(dir.path().string().size() + 1));
  return out;
}

class FolderScan : public ::testing::Test {
 protected:
  void SetUp() override {
    for (const char* name : {"a.MP4", "b.mkv", ".c.mp4", "notes.txt", "b2.mp4", "song.flac", "MOVIE.SRT", "movie.srt.bak",
                             "x.sub", "x.idx", "pgs.sup", "b/x.mp4", "b/deep/y.webm", ".hidden/z.mp4", "noext"}) {
      fs::create_directories((dir_ / name).parent_path());
      testing::write_file(dir_ / name, "x");
    }
    // Following this link would reach a.MP4 again as b/loop/a.MP4, then once more one level
    // deeper, so the exact lists below also prove that it is not followed.
    fs::create_directory_symlink(dir_.path(), dir_ / "b" / "loop");  // a link back up
    fs::create_symlink(dir_ / "missing.mp4", dir_ / "broken.mp4");    // a broken link
  }
  TempDir dir_;
};

TEST_F(FolderScan, VideosAreListedOnceSortedByteByByteWithoutHiddenEntries) {
  auto found = scan_directory(dir_.path().string(), video_scan_extensions());
  ASSERT_TRUE(found.has_value()) << found.error();
  // The bytes that decide the order are '.' (0x2E), '/' (0x2F) and '2' (0x32): b.mkv comes before
  // b/deep/y.webm, and b2.mp4 comes last. a.MP4 shows that the case of an extension does not
  // matter.
  EXPECT_EQ(relative(dir_, *found), (std::vector<std::string>{"a.MP4", "b.mkv", "b/deep/y.webm", "b/x.mp4", "b2.mp4"}));
}

struct KindCase {
  const char* name;
  std::span<const std::string_view> (*extensions)();
  std::vector<std::string> expected;
};

class FolderScanKinds : public FolderScan, public ::testing::WithParamInterface<KindCase> {};

TEST_P(FolderScanKinds, ListTheirOwnExtensions) {
  auto found = scan_directory(dir_.path().string(), GetParam().extensions());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(relative(dir_, *found), GetParam().expected);
}

// Only the last extension counts, so movie.srt.bak is no subtitle. x.sub is listed as convertible
// and not as a subtitle.
INSTANTIATE_TEST_SUITE_P(
    Cases, FolderScanKinds,
    ::testing::Values(KindCase{"Media", media_scan_extensions, {"a.MP4", "b.mkv", "b/deep/y.webm", "b/x.mp4", "b2.mp4", "song.flac"}},
                      KindCase{"Subtitles", subtitle_scan_extensions, {"MOVIE.SRT"}},
                      KindCase{"Convertible", convertible_scan_extensions, {"pgs.sup", "x.idx", "x.sub"}}),
    [](const auto& info) { return std::string(info.param.name); });

struct RefusalCase {
  const char* name;
  std::string path;
  const char* error;
};

class FolderScanRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(FolderScanRefusal, SaysWhy) {
  auto found = scan_directory(GetParam().path, video_scan_extensions());
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), GetParam().error);
}

// An empty path gets the same answer as a missing one. The last case needs /etc/hostname to exist
// as a plain file on the machine that runs the test.
INSTANTIATE_TEST_SUITE_P(Cases, FolderScanRefusal,
                         ::testing::Values(RefusalCase{"Empty", "", "Directory does not exist"},
                                           RefusalCase{"Missing", "/no/such/folder", "Directory does not exist"},
                                           RefusalCase{"AFile", "/etc/hostname", "Path is not a directory"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(FolderScan, AnUnlistableSubFolderIsLoggedOnceAndSkippedWhileTheScanSucceeds) {
  // CI runs as root, where no permission stops a listing: the lister refuses "b" instead.
  fs::path refused = dir_ / "b";
  // The lambda holds a reference to refused, which therefore has to outlive the scan. Every other
  // folder still goes through the real list_folder.
  FolderLister lister = [&refused](const fs::path& folder) -> FolderListing {
    if (folder == refused) return std::unexpected(std::make_error_code(std::errc::permission_denied));
    return list_folder(folder);
  };
  ::testing::internal::CaptureStderr();
  auto found = scan_directory(dir_.path().string(), video_scan_extensions(), lister);
  std::string log = ::testing::internal::GetCapturedStderr();
  ASSERT_TRUE(found.has_value()) << found.error();
  // b2.mp4 sorts after everything in b, so its presence shows that the scan went on past the
  // refused folder.
  EXPECT_EQ(relative(dir_, *found), (std::vector<std::string>{"a.MP4", "b.mkv", "b2.mp4"}));
  // The whole of stderr is compared, so a second message, or any other output during the scan,
  // fails the test.
  EXPECT_EQ(log, "[scan_directory] Skipping " + refused.string() + ": " +
                     std::make_error_code(std::errc::permission_denied).message() + "\n");
}

TEST(FolderScanEmpty, AFolderWithNothingWantedAnswersAnEmptyList) {
  TempDir dir;
  testing::write_file(dir / "readme.txt", "x");
  auto found = scan_directory(dir.path().string(), video_scan_extensions());
  ASSERT_TRUE(found.has_value());
  EXPECT_TRUE(found->empty());
}

}  // namespace
}  // namespace quillora
