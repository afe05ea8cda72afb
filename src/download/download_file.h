#pragma once
// The one streaming download of the tool manager: an address into a file, with a size
// limit, byte progress at most every 100 ms, cancellation and an optional SHA-256 check.
#include <cstdint>
#include <filesystem>
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"
#include "download/http_client.h"
#include "download/progress.h"

namespace quillora {

class Host;
class DownloadRegistration;

// 4096 MB of 1,048,576 bytes.
inline constexpr std::uint64_t kDownloadSizeLimit = 4'294'967'296ULL;

struct DownloadRequest {
  std::string url;
  std::filesystem::path destination;  // created, or truncated when it exists
  std::string dependency;             // the download key, `dependency` of every event
  CancelToken cancel;                 // the registration's flag
  std::optional<std::string> label;   // opens the progress message; "Downloading" when none
  std::optional<std::string> expected_sha256;
  std::optional<DownloadProgressRange> range;
  std::uint64_t size_limit = kDownloadSizeLimit;
};

// Streams the answer's body into the destination and answers the number of bytes
// written, or one sentence. A partial file is left for the caller to delete, except
// after a digest mismatch: bytes that failed the check are removed at once.
Result<std::uint64_t> download_to_file(const HttpClient& client, Host& host, const DownloadRequest& request);

// The sentence of a file whose SHA-256 is not the expected one.
std::string checksum_mismatch_message(std::string_view expected, std::string_view actual);

// One file of a multi-file download.
struct DownloadItem {
  std::string url;
  std::filesystem::path destination;
  std::optional<std::string> sha256;
  std::string label;  // names the file for the user ("the speech runtime")
  DownloadProgressRange range;
};

// Fetches the items in order with the label "Downloading {item label}" and each item's
// range; the first failure ends the list. Fails with "Download cancelled" when the
// registration's flag is set after an item, even when that item finished.
Status download_labeled(const HttpClient& client, Host& host, std::span<const DownloadItem> items,
                        std::string_view dependency, const DownloadRegistration& registration);

}  // namespace quillora
