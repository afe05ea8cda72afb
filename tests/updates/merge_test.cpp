// Folding the lookups of one check into the update cache.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "updates.h"

namespace quillora {
namespace {

using Outcome = VersionLookup::Outcome;

VersionLookup version(std::string key, std::string text) { return {std::move(key), Outcome::Version, std::move(text)}; }
VersionLookup failure(std::string key) { return {std::move(key), Outcome::Failed, "no answer"}; }
// NoVersion is not a failure: it is the outcome for tools that have no lookup.
VersionLookup none(std::string key) { return {std::move(key), Outcome::NoVersion, {}}; }

// Two different times, so that checked_at shows whether the merge counted as a check.
constexpr std::uint64_t kBefore = 1'000;
constexpr std::uint64_t kNow = 90'000;

struct MergeCase {
  const char* name;
  std::vector<VersionLookup> lookups;
  std::uint64_t checked_at;  // after the merge
  LatestVersions latest;     // after the merge
  // Keys in the order of the lookups: ytdlp before ffmpeg when they failed in that order.
  std::vector<std::string> failed;
};

class MergeUpdateResults : public ::testing::TestWithParam<MergeCase> {};

TEST_P(MergeUpdateResults, FoldsLookupsIntoTheCache) {
  UpdateCache cache{kBefore, {{"ffmpeg", "7.0"}, {"ytdlp", "2024.01.01"}, {"whisper-vulkan", "v1.8.0"}}};
  const MergeCase& c = GetParam();
  // Changes the cache in place and returns the failed keys, so it has to run before the two
  // expectations on the cache.
  EXPECT_EQ(merge_update_results(cache, c.lookups, kNow), c.failed);
  EXPECT_EQ(cache.checked_at, c.checked_at);
  EXPECT_EQ(cache.latest, c.latest);
}

// The time stays at 1000 only when something failed and no version was found. NoVersion does not
// outweigh a failure, while NoVersion alone, or no lookups at all, moves the time to 90000.
// Entries change only for the keys looked up: a version replaces or adds, a failure keeps,
// NoVersion removes, and removing a key that is not there, such as ffsubsync, does nothing.
INSTANTIATE_TEST_SUITE_P(
    Cases, MergeUpdateResults,
    ::testing::Values(
        MergeCase{"NoLookupsCountsAsACheck", {}, kNow,
                  {{"ffmpeg", "7.0"}, {"ytdlp", "2024.01.01"}, {"whisper-vulkan", "v1.8.0"}}, {}},
        MergeCase{"VersionsReplaceAndAdd",
                  {version("ffmpeg", "7.1"), version("mkvextract", "97.0")},
                  kNow,
                  {{"ffmpeg", "7.1"}, {"mkvextract", "97.0"}, {"ytdlp", "2024.01.01"}, {"whisper-vulkan", "v1.8.0"}},
                  {}},
        MergeCase{"EveryLookupFailedKeepsCheckedAtAndEntries",
                  {failure("ytdlp"), failure("ffmpeg")},
                  kBefore,
                  {{"ffmpeg", "7.0"}, {"ytdlp", "2024.01.01"}, {"whisper-vulkan", "v1.8.0"}},
                  {"ytdlp", "ffmpeg"}},
        MergeCase{"OneVersionAmongFailuresCounts",
                  {failure("ytdlp"), version("ffmpeg", "7.1"), failure("mkvextract")},
                  kNow,
                  {{"ffmpeg", "7.1"}, {"ytdlp", "2024.01.01"}, {"whisper-vulkan", "v1.8.0"}},
                  {"ytdlp", "mkvextract"}},
        MergeCase{"NoVersionRemovesTheEntryAndIsNotCounted",
                  {none("whisper-vulkan"), failure("ffmpeg")},
                  kBefore,
                  {{"ffmpeg", "7.0"}, {"ytdlp", "2024.01.01"}},
                  {"ffmpeg"}},
        MergeCase{"OnlyToolsWithoutLookupCount",
                  {none("whisper-vulkan"), none("ffsubsync")},
                  kNow,
                  {{"ffmpeg", "7.0"}, {"ytdlp", "2024.01.01"}},
                  {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(MergeUpdateResults, FailedLookupIsLoggedWithItsKeyAndSentence) {
  UpdateCache cache;
  ::testing::internal::CaptureStderr();
  // The sentence reaches only the log; the returned list holds the key alone.
  merge_update_results(cache, {{"whisper", Outcome::Failed, "The installed Whisper build is unknown"}}, kNow);
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_THAT(log, ::testing::HasSubstr("[updates] Could not look up whisper: The installed Whisper build is unknown\n"));
}

TEST(UpdateCheckAnswer, ZeroCheckedAtIsNull) {
  // Zero is the mark for never checked and must not appear as a moment in 1970. The failed keys
  // keep their order.
  EXPECT_EQ(json_text(update_check_json({0, {"ytdlp", "ffmpeg"}})), R"({"checked_at":null,"failed":["ytdlp","ffmpeg"]})");
  EXPECT_EQ(json_text(update_check_json({1700000000, {}})), R"({"checked_at":1700000000,"failed":[]})");
}

}  // namespace
}  // namespace quillora
