#pragma once
// The lookup of one installed tool's newest version on the web: where each tool's answer
// comes from, the readers of those answers, and the outcome of one lookup.
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "download/endpoints.h"
#include "download/http_client.h"

namespace quillora {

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

}  // namespace quillora
