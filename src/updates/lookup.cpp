/*
 * Finds the newest version of one tool per call. latest_tool_version picks the tool's function
 * from a constant table; that function fetches an answer from the web, reads a version out of it
 * and returns it under the candidate's update key. Requests all pass through fetch_answer, which
 * caps the body size, and a failed request or unreadable answer becomes a Failed outcome with its
 * sentence. The functions keep no state between calls.
 */
#include "updates.h"

#include <fmt/format.h>

#include <algorithm>
#include <array>
#include <expected>

#include "core/strict_json.h"
#include "core/text.h"
#include "dependencies.h"
#include "download.h"

namespace quillora {
namespace {

// No answer the lookups read comes near this; a larger one is refused rather than held.
constexpr std::size_t kAnswerLimit = 16 * 1024 * 1024;

constexpr std::size_t kMaxReleaseNameBytes = 32;
constexpr std::size_t kMaxFeedVersionBytes = 16;

// One GET of a lookup, the body read whole; a status of 400 or above ends it at its head.
std::expected<std::string, TextFailure> fetch_answer(const HttpClient& client, const std::string& url,
                                                     AcceptedStatus accepted = AcceptedStatus::BelowClientError) {
  return http_get_text(client, url, TextRequest{.max_bytes = kAnswerLimit, .accepted = accepted, .cancel = {}});
}

VersionLookup found(std::string key, std::string version) {
  return {std::move(key), VersionLookup::Outcome::Version, std::move(version)};
}
VersionLookup failed(std::string key, std::string sentence) {
  return {std::move(key), VersionLookup::Outcome::Failed, std::move(sentence)};
}
// The choice between this and a failure matters to merge_update_results: this outcome erases the
// version cached under the key, a failure leaves it in place.
VersionLookup no_version(std::string key) { return {std::move(key), VersionLookup::Outcome::NoVersion, {}}; }

// The sentence of a failed release-list request, by the stage at which it failed.
std::string release_list_failure(const TextFailure& failure) {
  switch (failure.stage) {
    case TextFailure::Stage::Send:
    case TextFailure::Stage::Cancelled: return fmt::format("Failed to query GitHub releases: {}", failure.message);
    case TextFailure::Stage::Status:
      return fmt::format("GitHub refused the release lookup (try again later): {}", failure.message);
    // A body that could not be read leaves the switch for the sentence below, the same one
    // lookup_whisper gives when the body arrives but cannot be parsed.
    case TextFailure::Stage::Body: break;
  }
  return fmt::format("Failed to parse GitHub releases response: {}", failure.message);
}

VersionLookup lookup_ytdlp(const UpdateCandidate& candidate, const HttpClient& client, const UpdateSources& sources) {
  std::string key = update_key(candidate.id, candidate.variant);
  auto body = fetch_text(client, sources.ytdlp_latest_release);
  if (!body) return failed(key, body.error());
  auto tag = parse_latest_release_tag(*body);
  if (!tag) return failed(key, tag.error());
  auto name = valid_release_name(*tag);
  if (!name) return failed(key, "yt-dlp's latest release has an unreadable name");
  return found(key, *name);
}

VersionLookup lookup_ffmpeg(const UpdateCandidate& candidate, const HttpClient& client, const UpdateSources& sources) {
  std::string key = update_key(candidate.id, candidate.variant);
  auto body = fetch_text(client, sources.ffmpeg_release_version);
  if (!body) return failed(key, body.error());
  // The whole body has to be the version, so a web page sent in its place fails on its markup
  // characters instead of being stored.
  auto name = valid_release_name(*body);
  if (!name) return failed(key, "FFmpeg's latest version could not be read");
  return found(key, *name);
}

VersionLookup lookup_mkvextract(const UpdateCandidate& candidate, const HttpClient& client,
                                const UpdateSources& sources) {
  std::string key = update_key(candidate.id, candidate.variant);
  constexpr std::string_view kUnreadable = "MKVToolNix's release feed could not be read";
  auto feed = fetch_answer(client, sources.mkvtoolnix_feed, AcceptedStatus::Success);
  // The request's own error is dropped here: a failed fetch and an unreadable feed give the user
  // the same sentence.
  if (!feed) return failed(key, std::string(kUnreadable));
  auto version = read_version_tag(*feed);
  if (!version) return failed(key, std::string(kUnreadable));
  return found(key, *version);
}

VersionLookup lookup_whisper(const UpdateCandidate& candidate, const HttpClient& client,
                             const UpdateSources& sources) {
  std::string key = update_key(candidate.id, candidate.variant);
  // Without a variant no asset can be chosen. Ending as failed, not as no version, keeps what the
  // cache holds under this key.
  if (!candidate.variant) return failed(key, "The installed Whisper build is unknown");
  // Both this test and the one for an empty predicate come before the request, so a pinned build
  // or a variant without a matching asset name costs no network call.
  if (pinned_version(key)) return no_version(key);
  AssetNameTest test = whisper_asset_predicate(*candidate.variant);
  if (!test) return no_version(key);

  auto answer = fetch_answer(client, sources.whisper_releases);
  if (!answer) return failed(key, release_list_failure(answer.error()));
  auto releases = parse_github_releases(*answer);
  if (!releases) return failed(key, fmt::format("Failed to parse GitHub releases response: {}", releases.error()));
  auto picked = pick_release_asset(*releases, test);
  if (!picked) {
    return failed(key, fmt::format("Could not find a {} whisper.cpp Windows ZIP in the recent GitHub releases.",
                                   *candidate.variant));
  }
  // The version is the tag of the release the picked asset belongs to, not simply that of the
  // first release in the list.
  return found(key, picked->release->tag_name);
}

using LookupFunction = VersionLookup (*)(const UpdateCandidate&, const HttpClient&, const UpdateSources&);

// One row of the lookup table. The id has to equal the candidate's id exactly, and every function
// shares one signature so that the caller needs no case for each tool.
struct ToolLookup {
  std::string_view id;
  LookupFunction run;
};

// The tools whose newest version is looked up; every other tool's version is pinned.
constexpr std::array<ToolLookup, 4> kLookups{{
    {"ytdlp", &lookup_ytdlp},
    {"ffmpeg", &lookup_ffmpeg},
    {"mkvextract", &lookup_mkvextract},
    {"whisper", &lookup_whisper},
}};

}  // namespace

UpdateSources update_sources(const Endpoints& endpoints) {
  // The paths are appended as they are, so each configured endpoint must come without a trailing
  // slash.
  return UpdateSources{
      endpoints.release_api + "/repos/yt-dlp/yt-dlp/releases/latest",
      endpoints.ffmpeg_build_site + "/ffmpeg/builds/release-version",
      endpoints.mkvtoolnix + "/latest-release.xml",
      endpoints.release_api + "/repos/ggml-org/whisper.cpp/releases?per_page=30",
  };
}

VersionLookup latest_tool_version(const UpdateCandidate& candidate, const HttpClient& client,
                                  const UpdateSources& sources) {
  auto row = std::ranges::find(kLookups, candidate.id, &ToolLookup::id);
  // An id outside the table is a normal case, not an error, and sends no request.
  if (row == kLookups.end()) return no_version(update_key(candidate.id, candidate.variant));
  return row->run(candidate, client, sources);
}

Result<std::string> fetch_text(const HttpClient& client, const std::string& url) {
  auto answer = fetch_answer(client, url);
  // Only the message survives here, not the stage of the failure. lookup_whisper words its
  // failures by stage and so calls fetch_answer directly.
  if (!answer) return fail(std::move(answer.error().message));
  return std::move(*answer);
}

Result<std::string> parse_latest_release_tag(std::string_view body) {
  auto json = parse_json_strict(body);
  if (!json) return fail(json.error());
  if (!json->is_object()) return fail("the answer is not a release object");
  auto tag = json->find("tag_name");
  if (tag == json->end()) return fail("missing field `tag_name`");
  // A null tag_name gets past the missing-field test and is refused here, before the value is read
  // as a string.
  if (!tag->is_string()) return fail("field `tag_name` is not a string");
  return tag->get<std::string>();
}

std::optional<std::string> valid_release_name(std::string_view text) {
  std::string_view name = trim(text);
  // The empty test must stay ahead of front(), which needs at least one character. A name of 32
  // bytes passes and one of 33 is refused; the length counts after trimming.
  if (name.empty() || name.size() > kMaxReleaseNameBytes || !is_ascii_alnum(name.front())) return std::nullopt;
  // For example, "v1.2-rc_3" passes, while "v1.2/3" fails on the slash and "v1 2" on the inner
  // space.
  bool allowed = std::ranges::all_of(name, [](char c) { return is_ascii_alnum(c) || c == '-' || c == '.' || c == '_'; });
  if (!allowed) return std::nullopt;
  return std::string(name);
}

std::optional<std::string> read_version_tag(std::string_view feed) {
  constexpr std::string_view kOpen = "<version>";
  constexpr std::string_view kClose = "</version>";
  std::size_t open = feed.find(kOpen);
  if (open == std::string_view::npos) return std::nullopt;
  std::size_t start = open + kOpen.size();
  // The search starts behind the opening tag, so a stray closing tag earlier in the feed is
  // ignored. For "<version> 88.0 </version>", start is 9 and close is 15, and the six characters
  // between them trim to "88.0".
  std::size_t close = feed.find(kClose, start);
  if (close == std::string_view::npos) return std::nullopt;
  std::string_view version = trim(feed.substr(start, close - start));
  if (version.empty() || version.size() > kMaxFeedVersionBytes || !is_ascii_digit(version.front())) {
    return std::nullopt;
  }
  // Only digits and dots pass, so "88.0" is kept and "88.0b" is refused. The number of dots is not
  // checked.
  if (!std::ranges::all_of(version, [](char c) { return is_ascii_digit(c) || c == '.'; })) return std::nullopt;
  return std::string(version);
}

}  // namespace quillora
