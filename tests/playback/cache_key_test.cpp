// Cache keys and entries: the SipHash-1-3 vector, the key's text, what makes a new key, and
// the failures of the entry.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>

#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempAppFolder;

// One row of the vector table. The three inputs go into the hash and key_text is the text expected
// back; name only labels the test instance.
struct KeyCase {
  const char* name;
  std::string path;
  std::uint64_t size;
  // Nanoseconds since the epoch, unsigned, so a row cannot hold an earlier time. The entry tests
  // pin such a time to zero.
  unsigned __int128 modified_ns;
  const char* key_text;
};

class CacheKey : public ::testing::TestWithParam<KeyCase> {};

// Goes through cache_key_text, so a row checks the hash and its spelling together. A change to
// either one orphans the cache files that users already have, because the text is part of their
// names.
TEST_P(CacheKey, IsSipHash13OfThePathTheSizeAndTheTime) {
  const KeyCase& c = GetParam();
  EXPECT_EQ(cache_key_text(media_cache_key(c.path, c.size, c.modified_ns)), c.key_text);
}

INSTANTIATE_TEST_SUITE_P(
    Vectors, CacheKey,
    ::testing::Values(
        // The published example: a 15-byte path, so the message is 40 bytes (five blocks).
        KeyCase{"WindowsExample", "C:\\Videos\\a.mp4", 1'048'576, 1'700'000'000'123'456'700, "27565dfca7eb1cc5"},
        // Another case of the same letters is another path (values from an independent implementation).
        KeyCase{"OtherSpelling", "c:\\videos\\A.MP4", 1'048'576, 1'700'000'000'123'456'700, "c0e46591e78106ed"},
        KeyCase{"OneNanosecondLater", "C:\\Videos\\a.mp4", 1'048'576, 1'700'000'000'123'456'701, "d9d68980e2849c4e"},
        // An empty path: 25 bytes, a tail of one byte in the last block.
        KeyCase{"EmptyPath", "", 0, 0, "51cb4ff97de12fe5"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CacheKeyText, IsLowerCaseHexWithoutLeadingZeros) {
  EXPECT_EQ(cache_key_text(0xABC), "abc");
  EXPECT_EQ(cache_key_text(0), "0");
  // The two leading zero digits go and the twelve inner ones stay, which leaves 14 digits of 16.
  EXPECT_EQ(cache_key_text(0x00F0000000000001ULL), "f0000000000001");
}

// Works on a real file whose size and time are fixed in SetUp, so a test can compute the expected
// key by hand: 1'700'000'000 s and 123'456'700 ns become 1'700'000'000'123'456'700.
class CacheEntry : public ::testing::Test {
 protected:
  void SetUp() override {
    testing::write_file(media_, std::string(1'048'576, 'v'));
    set_modified(1'700'000'000, 123'456'700);
  }

  void set_modified(time_t seconds, long nanoseconds) {
    // UTIME_OMIT leaves the access time alone. A failed ASSERT here returns from this helper only,
    // and the calling test goes on.
    timespec times[2] = {{0, UTIME_OMIT}, {seconds, nanoseconds}};
    ASSERT_EQ(utimensat(AT_FDCWD, media_.c_str(), times, 0), 0);
  }

  fs::path cache_folder() const { return folder_.cache() / "video_preview"; }
  Result<MediaCacheEntry> entry(std::string_view subfolder, const std::string& path) const {
    return media_cache_entry(folder_.folders(), subfolder, path);
  }

  // Must stay above media_, whose initialiser reads it.
  TempAppFolder folder_;
  fs::path media_ = folder_.root() / "a.mp4";
};

TEST_F(CacheEntry, ReadsTheSizeAndTheModificationTimeToTheNanosecondAndMakesTheFolder) {
  auto found = entry("video_preview", media_.string());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->folder, cache_folder());
  EXPECT_TRUE(fs::is_directory(cache_folder()));
  EXPECT_EQ(found->key, media_cache_key(media_.string(), 1'048'576, 1'700'000'000'123'456'700));
}

TEST_F(CacheEntry, ATimeBeforeTheEpochCountsAsZero) {
  // Taken over unchecked, -5 s would turn into a huge unsigned number, so the expected key is the
  // one for time 0.
  set_modified(-5, 0);
  auto found = entry("video_preview", media_.string());
  ASSERT_TRUE(found.has_value()) << found.error();
  EXPECT_EQ(found->key, media_cache_key(media_.string(), 1'048'576, 0));
}

TEST_F(CacheEntry, TwoSpellingsOfOnePathGiveTwoKeysAndATouchGivesANewOne) {
  auto plain = entry("video_preview", media_.string());
  // The added "." names the same file, but the key is taken from the path's text as given.
  auto dotted = entry("video_preview", (folder_.root() / "." / "a.mp4").string());
  ASSERT_TRUE(plain && dotted);
  EXPECT_NE(plain->key, dotted->key);
  auto again = entry("video_preview", media_.string());
  ASSERT_TRUE(again);
  EXPECT_EQ(again->key, plain->key);
  // Only 100 ns later and with the same size, so the time alone has to change the key.
  set_modified(1'700'000'000, 123'456'800);
  auto touched = entry("video_preview", media_.string());
  ASSERT_TRUE(touched);
  EXPECT_NE(touched->key, plain->key);
}

TEST_F(CacheEntry, AMissingMediaFileCannotBeRead) {
  std::string missing = (folder_.root() / "gone.mp4").string();
  auto found = entry("video_preview", missing);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "Could not read " + missing + ": No such file or directory");
}

TEST_F(CacheEntry, APathWithANulInsideIsNotReadAsTheShorterPath) {
  // A C string would end at the NUL and name a.mp4, which exists. The error must also carry the
  // path in full, past the NUL.
  std::string tricky = media_.string() + std::string(1, '\0') + ".other";
  auto found = entry("video_preview", tricky);
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), "Could not read " + tricky + ": Invalid argument");
}

TEST_F(CacheEntry, ASubFolderThatCannotBeMadeAnswersTheSystemsText) {
  // A plain file takes the folder's name. The media file is readable, so the failure can only come
  // from making the folder.
  testing::write_file(folder_.cache() / "audio_playback", "a file in the way");
  auto found = entry("audio_playback", media_.string());
  ASSERT_FALSE(found.has_value());
  EXPECT_EQ(found.error(), std::make_error_code(std::errc::not_a_directory).message());
}

}  // namespace
}  // namespace quillora
