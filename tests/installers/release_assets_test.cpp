// Reading release lists, choosing a whisper.cpp build's archive among their assets, and
// finding an archive's digest in a published checksum list.
#include "dependencies.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillora {
namespace {

// --- asset-name tests ----------------------------------------------------------------------

struct AssetNameCase {
  // Matched exactly, unlike the asset name.
  const char* variant;
  const char* name;  // as published; the installer lower-cases it
  // Whether the asset is expected to be picked for this variant.
  bool fits;
};

class WhisperAssetTest : public ::testing::TestWithParam<AssetNameCase> {};

// Goes through pick_release_asset() rather than calling the predicate directly, so the
// lower-casing of published names is covered too.
TEST_P(WhisperAssetTest, MatchesTheVariantsBuild) {
  const AssetNameCase& c = GetParam();
  AssetNameTest test = whisper_asset_predicate(c.variant);
  // An unknown variant yields a null test, so stop here before it is handed on.
  ASSERT_NE(test, nullptr);
  // A single final release with a single asset leaves the name as the only thing that can decide
  // the outcome.
  GithubRelease release{"v1", false, false, {{c.name, "https://x/" + std::string(c.name), std::nullopt}}};
  EXPECT_EQ(pick_release_asset({release}, test).has_value(), c.fits) << c.variant << " " << c.name;
}

// For cuda, both "cublas" and "cuda" names fit, but only with version 11.8.0 and a plain x64
// ending: 12.4.0, x86 and "arm64-x64" are refused. A ".sha256" file next to the archive must not
// pass for the archive. Test names join variant and index, as in "cuda3", to stay unique.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperAssetTest,
    ::testing::Values(AssetNameCase{"cpu", "whisper-bin-x64.zip", true},
                      AssetNameCase{"cpu", "whisper-bin-Win32.zip", false},
                      AssetNameCase{"cpu", "whisper-bin-x64.zip.sha256", false},
                      AssetNameCase{"cuda", "Whisper-CUBLAS-11.8.0-BIN-X64.ZIP", true},
                      AssetNameCase{"cuda", "whisper-cuda-11.8.0-bin-x64.zip", true},
                      AssetNameCase{"cuda", "whisper-cublas-11.8.0-bin-arm64-x64.zip", false},
                      AssetNameCase{"cuda", "whisper-cublas-12.4.0-bin-x64.zip", false},
                      AssetNameCase{"cuda", "whisper-cublas-11.8.0-bin-x86.zip", false}),
    [](const auto& info) { return std::string(info.param.variant) + std::to_string(info.index); });

// Variants are compared as given, without trimming or lower-casing, so "CPU" and " cpu" get no
// test. Callers have to check for null.
TEST(WhisperAssetPredicate, OnlyCpuAndCudaHaveATest) {
  EXPECT_NE(whisper_asset_predicate("cpu"), nullptr);
  EXPECT_NE(whisper_asset_predicate("cuda"), nullptr);
  for (const char* other : {"vulkan", "CPU", "Cuda", " cpu", "metal", ""}) {
    EXPECT_EQ(whisper_asset_predicate(other), nullptr) << other;
  }
}

// --- choosing the release ------------------------------------------------------------------

GithubRelease release(std::string tag, bool draft, bool prerelease, std::vector<std::string> assets) {
  // Assets keep the order given, which matters because the first fitting one wins. They carry no
  // digest, since choosing does not depend on it.
  GithubRelease r{std::move(tag), draft, prerelease, {}};
  for (auto& name : assets) r.assets.push_back({name, "https://x/" + name, std::nullopt});
  return r;
}

struct PickCase {
  const char* name;
  std::vector<GithubRelease> releases;
  // Without a value, nothing may be picked, and the asset below is not looked at.
  std::optional<std::string> tag;
  std::optional<std::string> asset;
};

class PickReleaseAsset : public ::testing::TestWithParam<PickCase> {};

// The predicate is fixed to the cpu build, so the cases differ only in release flags, list order
// and asset names.
TEST_P(PickReleaseAsset, PrefersFinalReleasesAndNeverDrafts) {
  const PickCase& c = GetParam();
  auto picked = pick_release_asset(c.releases, &is_cpu_whisper_asset);
  // Return early, because an empty result has no release or asset to read.
  if (!c.tag) {
    EXPECT_FALSE(picked.has_value());
    return;
  }
  ASSERT_TRUE(picked.has_value());
  EXPECT_EQ(picked->release->tag_name, *c.tag);
  EXPECT_EQ(picked->asset->name, *c.asset);
}

// Lists run from newest to oldest. A final release wins over a prerelease ahead of it, but only if
// it has a fitting asset: with just "whisper-src.zip" in v1, the choice falls to v3-rc, the first
// of the two prereleases. Drafts are passed over even when nothing else is there. Within a release
// the first fit wins, so "Whisper-Bin-X64.zip" is taken before its lower-case twin and reported in
// its published spelling.
INSTANTIATE_TEST_SUITE_P(
    Cases, PickReleaseAsset,
    ::testing::Values(
        PickCase{"FinalReleaseBeatsNewerPrerelease",
                 {release("v2-rc", false, true, {"whisper-bin-x64.zip"}),
                  release("v1", false, false, {"whisper-bin-x64.zip"})},
                 "v1", "whisper-bin-x64.zip"},
        PickCase{"NewestPrereleaseWhenNoFinalFits",
                 {release("v3-rc", false, true, {"whisper-bin-x64.zip"}),
                  release("v2-rc", false, true, {"whisper-bin-x64.zip"}),
                  release("v1", false, false, {"whisper-src.zip"})},
                 "v3-rc", "whisper-bin-x64.zip"},
        PickCase{"DraftsAreNeverTaken",
                 {release("v9", true, false, {"whisper-bin-x64.zip"}),
                  release("v8", true, true, {"whisper-bin-x64.zip"})},
                 std::nullopt, std::nullopt},
        PickCase{"FirstFittingAssetOfTheRelease",
                 {release("v1", false, false,
                          {"whisper-bin-x64.zip.sha256", "Whisper-Bin-X64.zip", "whisper-bin-x64.zip"})},
                 "v1", "Whisper-Bin-X64.zip"},
        PickCase{"NothingFits", {release("v1", false, false, {"whisper-bin-Win32.zip"})}, std::nullopt,
                 std::nullopt},
        PickCase{"EmptyList", {}, std::nullopt, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

// --- reading the release list --------------------------------------------------------------

TEST(ParseGithubReleases, ReadsReleasesWithDefaultsAndPublishedDigests) {
  // The first release has every field plus keys the reader does not use, "id" and "size"; the
  // second has only its assets, which shows the defaults for the rest. The three assets cover a
  // usable digest, a null one and one of another algorithm.
  auto releases = parse_github_releases(R"([
    {"tag_name": "v1.8.0", "draft": false, "prerelease": true, "id": 7,
     "assets": [{"name": "whisper-bin-x64.zip", "browser_download_url": "https://d/a.zip", "size": 3,
                 "digest": "sha256:ABCDEF0123456789abcdef0123456789abcdef0123456789abcdef0123456789"},
                {"name": "b.zip", "browser_download_url": "https://d/b.zip", "digest": null},
                {"name": "c.zip", "browser_download_url": "https://d/c.zip", "digest": "md5:00"}]},
    {"assets": []}
  ])");
  ASSERT_TRUE(releases.has_value()) << releases.error();
  ASSERT_EQ(releases->size(), 2u);
  const GithubRelease& first = (*releases)[0];
  EXPECT_EQ(first.tag_name, "v1.8.0");
  EXPECT_TRUE(first.prerelease);
  EXPECT_FALSE(first.draft);
  ASSERT_EQ(first.assets.size(), 3u);
  EXPECT_EQ(first.assets[0].browser_download_url, "https://d/a.zip");
  // The "sha256:" prefix is removed and the digits are lowered, so the value can be compared
  // directly with a computed digest.
  EXPECT_EQ(first.assets[0].sha256, "abcdef0123456789abcdef0123456789abcdef0123456789abcdef0123456789");
  // A null digest or an unsupported algorithm counts as no digest and does not spoil the list.
  EXPECT_EQ(first.assets[1].sha256, std::nullopt);
  EXPECT_EQ(first.assets[2].sha256, std::nullopt);
  const GithubRelease& second = (*releases)[1];
  // A missing tag becomes an empty string and missing flags become false, so such a release counts
  // as final.
  EXPECT_EQ(second.tag_name, "");
  EXPECT_FALSE(second.draft);
  EXPECT_FALSE(second.prerelease);
}

struct UnreadableCase {
  const char* name;
  const char* body;
};

class UnreadableReleaseList : public ::testing::TestWithParam<UnreadableCase> {};

// One bad entry fails the entire list instead of being skipped, and the error must carry some
// text.
TEST_P(UnreadableReleaseList, RefusesTheWholeAnswer) {
  auto releases = parse_github_releases(GetParam().body);
  ASSERT_FALSE(releases.has_value());
  EXPECT_FALSE(releases.error().empty());
}

// Defaults cover absent keys only: a tag or draft flag of the wrong type is an error, and so is a
// missing asset list or download URL. A repeated key is refused in a release and in an asset
// alike, rather than letting one of the two values win silently. Text after the closing bracket is
// refused even though the list before it is complete.
INSTANTIATE_TEST_SUITE_P(
    Cases, UnreadableReleaseList,
    ::testing::Values(
        UnreadableCase{"NotAList", R"({"message": "API rate limit exceeded"})"},
        UnreadableCase{"MissingAssets", R"([{"tag_name": "v1"}])"},
        UnreadableCase{"AssetWithoutUrl", R"([{"assets": [{"name": "a.zip"}]}])"},
        UnreadableCase{"DraftNotABoolean", R"([{"draft": "no", "assets": []}])"},
        UnreadableCase{"TagNotAString", R"([{"tag_name": 5, "assets": []}])"},
        UnreadableCase{"KeyGivenTwice", R"([{"tag_name": "v1", "tag_name": "v2", "assets": []}])"},
        UnreadableCase{"KeyGivenTwiceInAnAsset",
                       R"([{"assets": [{"name": "a", "name": "b", "browser_download_url": "u"}]}])"},
        UnreadableCase{"TrailingText", R"([] x)"}, UnreadableCase{"Empty", ""}),
    [](const auto& info) { return std::string(info.param.name); });

// Repeats are judged within one object, so "name" in two assets and "tag_name" in two releases are
// fine. The spaces after the list also show that trailing whitespace is allowed, unlike trailing
// text.
TEST(ParseGithubReleases, SameKeyInSiblingObjectsIsNoRepeat) {
  auto releases = parse_github_releases(
      R"([{"tag_name": "a", "assets": [{"name": "x", "browser_download_url": "u"},
                                       {"name": "y", "browser_download_url": "v"}]},
          {"tag_name": "b", "assets": []}]   )");
  ASSERT_TRUE(releases.has_value()) << releases.error();
  EXPECT_EQ(releases->size(), 2u);
}

// --- published checksums -------------------------------------------------------------------

const std::string kDigestA = "0123456789abcdef0123456789abcdef0123456789abcdef0123456789abcdef";
// The first digest in reverse, so an answer taken from the wrong line cannot compare equal.
const std::string kDigestB = "fedcba9876543210fedcba9876543210fedcba9876543210fedcba9876543210";

struct ChecksumCase {
  const char* name;
  std::string text;
  const char* file;
  // Empty when the text must yield no digest for the file.
  std::optional<std::string> digest;
};

class PublishedSha256 : public ::testing::TestWithParam<ChecksumCase> {};

// The result is optional, so one comparison covers both the digest found and the cases where none
// may be reported.
TEST_P(PublishedSha256, FindsTheFilesDigest) {
  EXPECT_EQ(published_sha256(GetParam().text, GetParam().file), GetParam().digest);
}

// A name may follow two spaces or a space and "*", and a carriage return at the line end is not
// part of it. A digest without a name is accepted for whichever file is asked about, but only when
// it stands alone: with two of them nothing tells which is meant. Names match whole, so neither
// "xa.zip" nor "a.zip.sig" answers for "a.zip". A digest needs exactly 64 hex digits; 16 digits or
// 64 times "g" give no result.
INSTANTIATE_TEST_SUITE_P(
    Cases, PublishedSha256,
    ::testing::Values(
        ChecksumCase{"ListLine", kDigestA + "  a.tar.xz\n" + kDigestB + "  b.zip\n", "b.zip", kDigestB},
        ChecksumCase{"BinaryMarker", kDigestA + " *a.zip\r\n", "a.zip", kDigestA},
        ChecksumCase{"UpperCaseIsLowered", "0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF0123456789ABCDEF  a.zip",
                     "a.zip", kDigestA},
        ChecksumCase{"LoneDigestFile", kDigestA + "\n", "ffmpeg-release-essentials.zip", kDigestA},
        ChecksumCase{"NameIsMatchedWhole", kDigestA + "  xa.zip\n" + kDigestB + "  a.zip.sig\n", "a.zip",
                     std::nullopt},
        ChecksumCase{"ShortDigestIsRefused", "0123456789abcdef  a.zip\n", "a.zip", std::nullopt},
        ChecksumCase{"NotHexIsRefused", std::string(64, 'g') + "  a.zip\n", "a.zip", std::nullopt},
        ChecksumCase{"TwoLoneDigestsNameNothing", kDigestA + "\n" + kDigestB + "\n", "a.zip", std::nullopt},
        ChecksumCase{"ErrorPage", "<html>Not Found</html>", "a.zip", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
