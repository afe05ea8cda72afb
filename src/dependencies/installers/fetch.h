#pragma once
// Small texts the installers read from the web before a download: published checksum
// lists. Also the host part of an address, by which the installers name a source.
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"
#include "download.h"

namespace quillora {

// The body of a GET, at most 1 MiB. A refused status gives "server returned {code} {reason}";
// a set cancel flag ends it as cancelled; otherwise the failure is the client's error text.
Outcome<std::string> fetch_small_text(const HttpClient& client, const std::string& url, const CancelToken& cancel);

// "example.org" of "https://user@example.org:8080/x"; the whole address when it has no host.
std::string url_host(std::string_view url);

// Where an archive's expected SHA-256 comes from: a digest held in configuration, or the
// checksum list its source publishes beside it.
struct ArchiveDigest {
  std::string pinned;         // 64 hex digits, or empty
  std::string checksums_url;  // a list of "{hex}  {file name}" lines, or empty
};

// The expected digest of `file_name`, or the sentence saying that none could be had (a
// refused status keeps its "server returned {code}" words; a cancellation stays one). An
// archive is never installed without one.
Outcome<std::string> expected_archive_sha256(const HttpClient& client, const ArchiveDigest& digest,
                                            std::string_view file_name, const CancelToken& cancel);

}  // namespace quillora
