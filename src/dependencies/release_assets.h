#pragma once
// Release lists of the code-hosting service's API and the choice of a build's archive
// among their assets, shared by the whisper.cpp installer and the update check.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

struct GithubAsset {
  std::string name;
  std::string browser_download_url;
  // The SHA-256 the service publishes for the asset (its "digest" member, "sha256:{hex}"),
  // lower-case hex; none when the release lists no digest of that form.
  std::optional<std::string> sha256;
};

struct GithubRelease {
  std::string tag_name;  // empty when absent
  bool draft = false;
  bool prerelease = false;
  std::vector<GithubAsset> assets;
};

// A release list: a JSON array of releases. Other keys are ignored; a missing `assets`,
// `name` or `browser_download_url`, a member of the wrong type, a key given twice in one
// object or anything after the value makes the whole answer unreadable (the error says why).
Result<std::vector<GithubRelease>> parse_github_releases(std::string_view body);

// A test on an asset's lower-cased name.
using AssetNameTest = bool (*)(std::string_view lower_name);

bool is_cpu_whisper_asset(std::string_view lower_name);
bool is_cuda_whisper_asset(std::string_view lower_name);
// "cpu" and "cuda" (exact) have a test; every other variant has none.
AssetNameTest whisper_asset_predicate(std::string_view variant);

struct ReleaseAsset {
  const GithubRelease* release;
  const GithubAsset* asset;
};

// The first ".zip" asset (lower-cased name of at least 4 bytes) that passes the test: first
// among final releases in list order, then, when none fits, among prereleases too. Drafts
// are never taken.
std::optional<ReleaseAsset> pick_release_asset(const std::vector<GithubRelease>& releases, AssetNameTest test);

// The digest for `file_name` in a published checksum text: lines of "{hex}  {name}" (a "*"
// before the name allowed), or a text that is one digest alone. None when no 64-digit
// hexadecimal digest is given for that file. Answered in lower case.
std::optional<std::string> published_sha256(std::string_view checksums, std::string_view file_name);

}  // namespace quillora
