/*
 * Turns the JSON list of GitHub releases into structs, picks the zip asset that fits a whisper.cpp
 * variant, and finds a file's digest in a published checksum text. Parsing is strict about
 * structure: one malformed release or asset fails the whole list. A missing or malformed asset
 * digest is tolerated and simply left out. Digests from either source come out in lower case.
 */
#include "dependencies.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/json.h"
#include "core/strict_json.h"
#include "core/text.h"

namespace quillora {
namespace {

Result<std::string> required_text(const Json& object, std::string_view key) {
  auto it = object.find(key);
  if (it == object.end()) return fail(fmt::format("missing field `{}`", key));
  if (!it->is_string()) return fail(fmt::format("field `{}` is not a string", key));
  return it->get<std::string>();
}

// Only a missing key gives `absent`. A member that is present with another type, JSON null
// included, is an error. The member pointer lets one body serve both strings and booleans.
template <class T>
Result<T> optional_member(const Json& object, std::string_view key, T absent, bool (Json::*is_type)() const noexcept,
                          std::string_view type_name) {
  auto it = object.find(key);
  if (it == object.end()) return absent;
  if (!((*it).*is_type)()) return fail(fmt::format("field `{}` is not a {}", key, type_name));
  return it->get<T>();
}

// A SHA-256 has 32 bytes, hence 64 hex digits; both letter cases are accepted.
bool is_hex_digest(std::string_view text) {
  return text.size() == 64 && std::ranges::all_of(text, [](char c) {
           return (c >= '0' && c <= '9') || (c >= 'a' && c <= 'f') || (c >= 'A' && c <= 'F');
         });
}

// "sha256:{hex}" of the asset's "digest" member; anything else gives none.
std::optional<std::string> asset_sha256(const Json& asset) {
  auto digest = json_string(asset, "digest");
  constexpr std::string_view kPrefix = "sha256:";
  if (!digest || !digest->starts_with(kPrefix)) return std::nullopt;
  std::string hex = digest->substr(kPrefix.size());
  if (!is_hex_digest(hex)) return std::nullopt;
  return to_lower_ascii(hex);
}

Result<GithubAsset> read_asset(const Json& value) {
  if (!value.is_object()) return fail("an asset is not an object");
  auto name = required_text(value, "name");
  if (!name) return fail(name.error());
  auto url = required_text(value, "browser_download_url");
  if (!url) return fail(url.error());
  // The digest cannot make the asset fail: asset_sha256 gives none for a missing or odd value.
  return GithubAsset{std::move(*name), std::move(*url), asset_sha256(value)};
}

Result<GithubRelease> read_release(const Json& value) {
  if (!value.is_object()) return fail("a release is not an object");
  GithubRelease release;
  auto tag = optional_member<std::string>(value, "tag_name", "", &Json::is_string, "string");
  if (!tag) return fail(tag.error());
  release.tag_name = std::move(*tag);
  auto draft = optional_member<bool>(value, "draft", false, &Json::is_boolean, "boolean");
  if (!draft) return fail(draft.error());
  release.draft = *draft;
  auto prerelease = optional_member<bool>(value, "prerelease", false, &Json::is_boolean, "boolean");
  if (!prerelease) return fail(prerelease.error());
  release.prerelease = *prerelease;
  auto assets = value.find("assets");
  if (assets == value.end()) return fail("missing field `assets`");
  if (!assets->is_array()) return fail("field `assets` is not a list");
  for (const Json& entry : *assets) {
    auto asset = read_asset(entry);
    if (!asset) return fail(asset.error());
    release.assets.push_back(std::move(*asset));
  }
  return release;
}

// The first match in list order wins, by release and then by asset. The answer points into
// `releases`, which must outlive it unchanged. `test` must not be null.
std::optional<ReleaseAsset> first_fitting(const std::vector<GithubRelease>& releases, AssetNameTest test,
                                          bool admit_prereleases) {
  for (const GithubRelease& release : releases) {
    if (release.draft || (release.prerelease && !admit_prereleases)) continue;
    for (const GithubAsset& asset : release.assets) {
      std::string lower = to_lower_ascii(asset.name);
      // The tests see the lower-case copy, while the answer keeps the asset with its original
      // name. The ".zip" condition matters for the CUDA test, which does not look at the
      // extension.
      if (lower.size() >= 4 && test(lower) && lower.ends_with(".zip")) return ReleaseAsset{&release, &asset};
    }
  }
  return std::nullopt;
}

bool contains(std::string_view text, std::string_view part) { return text.find(part) != std::string_view::npos; }

}  // namespace

Result<std::vector<GithubRelease>> parse_github_releases(std::string_view body) {
  auto json = parse_json_strict(body);
  if (!json) return fail(json.error());
  if (!json->is_array()) return fail("the answer is not a list of releases");
  std::vector<GithubRelease> releases;
  for (const Json& entry : *json) {
    auto release = read_release(entry);
    if (!release) return fail(release.error());
    releases.push_back(std::move(*release));
  }
  return releases;
}

// Matches a part of the name, yet "whisper-blas-bin-x64.zip" stays out because "blas-" breaks up
// the text sought.
bool is_cpu_whisper_asset(std::string_view lower_name) { return contains(lower_name, "whisper-bin-x64.zip"); }

// "whisper-cublas-11.8.0-bin-x64.zip" fits; the same name with 12.4.0 does not.
bool is_cuda_whisper_asset(std::string_view lower_name) {
  return (contains(lower_name, "cublas-11.8") || contains(lower_name, "cuda-11.8")) && contains(lower_name, "x64") &&
         !contains(lower_name, "arm64");
}

// Any other variant, "vulkan" included, gives null, which the caller has to check before passing
// the result to pick_release_asset.
AssetNameTest whisper_asset_predicate(std::string_view variant) {
  if (variant == "cpu") return &is_cpu_whisper_asset;
  if (variant == "cuda") return &is_cuda_whisper_asset;
  return nullptr;
}

// Two passes, so an older stable release with a fitting asset wins over a newer prerelease. Drafts
// are skipped in both.
std::optional<ReleaseAsset> pick_release_asset(const std::vector<GithubRelease>& releases, AssetNameTest test) {
  if (auto found = first_fitting(releases, test, false)) return found;
  return first_fitting(releases, test, true);
}

// Reads lines of a digest, a gap and a file name, as sha256sum prints them. The lines are
// collected first because the rule for a bare digest depends on how many there are.
std::optional<std::string> published_sha256(std::string_view checksums, std::string_view file_name) {
  std::vector<std::string_view> lines;
  // After the last line `start` becomes size + 1, which ends the loop. A text ending in a newline
  // gives one more, empty line, which is dropped.
  for (std::size_t start = 0; start <= checksums.size();) {
    std::size_t end = checksums.find('\n', start);
    if (end == std::string_view::npos) end = checksums.size();
    std::string_view line = trim(checksums.substr(start, end - start));
    if (!line.empty()) lines.push_back(line);
    start = end + 1;
  }
  for (std::string_view line : lines) {
    std::size_t gap = line.find_first_of(" \t");
    std::string_view digest = line.substr(0, gap);
    if (!is_hex_digest(digest)) continue;
    if (gap == std::string_view::npos) {
      // A digest without a name cannot say which file it belongs to, so it counts only when it is
      // the sole non-empty line.
      if (lines.size() == 1) return to_lower_ascii(digest);
      continue;
    }
    std::string_view name = trim(line.substr(gap));
    // sha256sum puts "*" before the name of a file read in binary mode; it is not part of the
    // name.
    if (name.starts_with('*')) name.remove_prefix(1);
    // The whole name must match, so the line for "yt-dlp" does not answer for "yt-dlp_linux".
    if (name == file_name) return to_lower_ascii(digest);
  }
  return std::nullopt;
}

}  // namespace quillora
