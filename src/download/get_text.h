#pragma once
// Small texts read whole from the web: checksum lists, release answers, version feeds.
// The client's own settings give the time limits; the caller gives the size cap, the
// statuses that count as an answer, and the cancel token.
#include <cstddef>
#include <expected>
#include <string>

#include "core/cancel.h"
#include "download/http_client.h"

namespace quillora {

enum class AcceptedStatus {
  Success,           // 200 to 299
  BelowClientError,  // anything under 400
};

struct TextRequest {
  std::size_t max_bytes = 1 << 20;
  AcceptedStatus accepted = AcceptedStatus::Success;
  CancelToken cancel;
};

// Where a GET went wrong: before an answer came, at its status, while its body came in,
// or by the cancel token.
struct TextFailure {
  enum class Stage { Send, Status, Body, Cancelled };
  Stage stage = Stage::Send;
  // The client's error text; for Status "server returned {code} {reason}"; for a body over
  // the cap "the answer is larger than {n} MiB".
  std::string message;
};

// GET `url`, following redirects, and answer the whole body.
std::expected<std::string, TextFailure> http_get_text(const HttpClient& client, const std::string& url,
                                                      const TextRequest& request = {});

}  // namespace quillora
