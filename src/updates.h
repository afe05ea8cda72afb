#pragma once
// The tool update check: the newest versions of the installed tools, looked up on the web
// and kept in the update cache.
#include <chrono>
#include <cstdint>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"
#include "dependencies.h"
#include "download.h"

namespace quillora {

// ===== lookup ================================================================
// The lookup of one installed tool's newest version on the web: where each tool's answer
// comes from, the readers of those answers, and the outcome of one lookup.

// An installed tool whose newest version may be looked up; the variant for "whisper" only.
struct UpdateCandidate {
  std::string id;
  std::optional<std::string> variant;
};

// The outcome of one lookup, under the candidate's update key.
struct VersionLookup {
  enum class Outcome {
    Version,      // text is the newest version
    NoVersion,    // the tool has no lookup (its version is pinned); text is empty
    Failed,       // text is the sentence saying why
  };
  std::string key;
  Outcome outcome = Outcome::NoVersion;
  std::string text;
};

// The addresses the lookups read, built from the endpoint configuration.
struct UpdateSources {
  std::string ytdlp_latest_release;    // release API: yt-dlp's latest release
  std::string ffmpeg_release_version;  // the FFmpeg build site's release-version text
  std::string mkvtoolnix_feed;         // the MKVToolNix latest-release feed (XML)
  std::string whisper_releases;        // release API: the 30 newest whisper.cpp releases
};

UpdateSources update_sources(const Endpoints& endpoints);

// The lookup of one candidate (blocking; one request at most).
VersionLookup latest_tool_version(const UpdateCandidate& candidate, const HttpClient& client,
                                  const UpdateSources& sources);

// GET `url` and answer the body. A failure to send or to read the body is the client's
// error text; a status of 400 or above is "server returned {code} {reason}".
Result<std::string> fetch_text(const HttpClient& client, const std::string& url);

// The `tag_name` of a latest-release answer of the release API, read strictly (the
// member is required; a repeated key or text after the value make it unreadable).
Result<std::string> parse_latest_release_tag(std::string_view body);

// The trimmed text when it is 1 to 32 bytes of ASCII letters, digits, "-", "." and "_"
// starting with a letter or digit; none otherwise.
std::optional<std::string> valid_release_name(std::string_view text);

// The trimmed text between the first "<version>" and the first "</version>" after it, when
// it is 1 to 16 bytes of digits and dots starting with a digit; none otherwise.
std::optional<std::string> read_version_tag(std::string_view feed);

// ===== check =================================================================
// The command that looks up the newest versions of the installed tools and keeps them in
// the update cache ("update_cache.json"), which answers alone for 12 hours unless a check
// is forced.

// How long a counted check answers alone.
inline constexpr std::uint64_t kUpdateCacheSeconds = 12 * 60 * 60;
// The time limit of each lookup's request.
inline constexpr std::chrono::milliseconds kLookupTimeout{15'000};

// What a check reads from outside itself; the defaults are the program's own.
struct UpdateCheckSetup {
  std::function<std::chrono::system_clock::time_point()> clock = [] { return std::chrono::system_clock::now(); };
  UpdateSources sources = update_sources(endpoints());
  std::chrono::milliseconds request_timeout = kLookupTimeout;
};

// The answer: {"checked_at": seconds or null when 0, "failed": [update keys]}.
struct UpdateCheck {
  std::uint64_t checked_at = 0;
  std::vector<std::string> failed;
};
Json update_check_json(const UpdateCheck& check);

// Looks up the installed tools' newest versions unless the cache is fresh and `force` is
// false. A failed lookup is logged and listed, never the command's failure; the command
// fails only when the application-data folder cannot be named, the HTTP client cannot
// start, the installed tools cannot be listed, or the cache cannot be saved.
Result<UpdateCheck> check_for_updates(const AppFolders& folders, bool force, const UpdateCheckSetup& setup = {});

// The tools installed in their own folders in table order ("ffprobe" left out: it comes with
// FFmpeg; programs of the system left out: they are not ours to update), each whisper.cpp
// install with its build variant.
std::vector<UpdateCandidate> list_update_candidates(const std::filesystem::path& binaries);

// Folds the lookups into the cache in their order: a version is stored, a failure is
// logged and keeps the old entry, a tool without a lookup loses its entry. `checked_at`
// moves to `now` unless every lookup that ran failed. Answers the failed keys.
std::vector<std::string> merge_update_results(UpdateCache& cache, const std::vector<VersionLookup>& lookups,
                                              std::uint64_t now);

}  // namespace quillora
