/*
 * Finds the SHA-256 digest that an archive has to match, before the archive is downloaded. A
 * pinned digest is used without any request; otherwise the source's checksum list is fetched and
 * searched for the file name. If neither gives a digest, the caller gets a failure to pass on.
 */
#include "dependencies/installers/fetch.h"

#include <fmt/format.h>

#include "dependencies.h"
#include "download.h"

namespace quillora {
Outcome<std::string> fetch_small_text(const HttpClient& client, const std::string& url, const CancelToken& cancel) {
  auto got = http_get_text(client, url, TextRequest{.cancel = cancel});
  if (got) return std::move(*got);
  // Kept apart from failures so that callers can stop and not try another source.
  if (got.error().stage == TextFailure::Stage::Cancelled) return cancelled();
  return fail(std::move(got.error().message));
}

std::string url_host(std::string_view url) {
  std::size_t scheme = url.find("://");
  if (scheme == std::string_view::npos) return std::string(url);
  std::string_view rest = url.substr(scheme + 3);
  // The path is cut off first, so an "@" or ":" inside it cannot be mistaken for part of the host.
  rest = rest.substr(0, rest.find_first_of("/?#"));
  if (std::size_t at = rest.rfind('@'); at != std::string_view::npos) rest.remove_prefix(at + 1);
  // A bracketed IPv6 host contains colons itself: "[::1]:80" gives "[::1]".
  if (rest.starts_with('[')) {
    std::size_t close = rest.find(']');
    if (close != std::string_view::npos) rest = rest.substr(0, close + 1);
  } else if (std::size_t colon = rest.find(':'); colon != std::string_view::npos) {
    rest = rest.substr(0, colon);
  }
  if (rest.empty()) return std::string(url);
  return std::string(rest);
}

Outcome<std::string> expected_archive_sha256(const HttpClient& client, const ArchiveDigest& digest,
                                            std::string_view file_name, const CancelToken& cancel) {
  if (!digest.pinned.empty()) return digest.pinned;
  if (digest.checksums_url.empty()) {
    return fail(fmt::format("No SHA-256 digest is known for {}, so it was not downloaded.", file_name));
  }
  auto list = fetch_small_text(client, digest.checksums_url, cancel);
  if (!list) {
    // Passed on unchanged, because wrapping it in a sentence would turn the cancellation into a
    // failure.
    if (list.error().cancelled()) return list;
    return fail(fmt::format("The published SHA-256 digest of {} could not be read ({}), so it was not downloaded.",
                            file_name, list.error().sentence));
  }
  auto found = published_sha256(*list, file_name);
  if (!found) {
    return fail(fmt::format("The published checksums list no SHA-256 digest for {}, so it was not downloaded.",
                            file_name));
  }
  return *found;
}

}  // namespace quillora
