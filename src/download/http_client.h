#pragma once
// The one HTTP client of the back end, over libcurl. A client is a set of settings; each
// request opens its own transfer. Proxies come from the environment the way libcurl
// reads them (http_proxy, https_proxy, no_proxy ...). Only http:// and https:// are
// spoken, also after a redirect.
//
// Cancellation: the caller's CancelToken is watched while the transfer waits for data
// (its descriptor wakes the wait at once) and at every piece of data, so a transfer
// from a server that has stopped sending ends as soon as it is cancelled.
#include <chrono>
#include <cstdint>
#include <expected>
#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/cancel.h"
#include "core/result.h"

namespace quillora {

inline constexpr std::string_view kUserAgent = "QuilloraApp/1.0";

struct HttpClientSettings {
  std::optional<std::string> user_agent = std::string(kUserAgent);  // none: the library's own
  long max_redirects = 10;
  std::chrono::milliseconds timeout{0};  // for the whole request; 0: none
  std::chrono::milliseconds connect_timeout{30'000};
  // A transfer during which nothing arrives for this long (no head, no body byte) ends
  // with a transfer error, so a stalled server cannot hold a download for ever; one that
  // averages under a byte a second over that time (rounded up to whole seconds) ends
  // with the library's "Operation too slow" text. 0: never.
  std::chrono::milliseconds stall_timeout{60'000};
};

// The head of the answer that ends the redirect chain.
struct HttpResponseHead {
  long status = 0;
  std::optional<std::uint64_t> content_length;  // none when not announced
};

struct HttpStreamHandler {
  // Called once, before any body byte; a failure ends the request with that sentence.
  std::function<Status(const HttpResponseHead&)> on_head;
  // Called for every piece of the body in order; a failure ends the request.
  std::function<Status(std::string_view piece)> on_piece;
};

enum class HttpFailureKind {
  Request,    // no answer: not sent, refused, too many redirects ...
  Transfer,   // the answer broke off after its head
  Handler,    // a handler refused; message is its sentence
  Cancelled,  // the cancel token was woken before the transfer finished
};

struct HttpFailure {
  HttpFailureKind kind = HttpFailureKind::Request;
  std::string message;  // the client's error text, or the handler's sentence
};

class HttpClient {
 public:
  explicit HttpClient(HttpClientSettings settings = {});
  const HttpClientSettings& settings() const { return settings_; }

  // GET `url`, following redirects, streaming the body into the handler.
  std::expected<void, HttpFailure> get(const std::string& url, const HttpStreamHandler& handler,
                                       const CancelToken& cancel) const;

 private:
  HttpClientSettings settings_;
};

// The installers' client: user agent "QuilloraApp/1.0", at most 10 redirects, no
// time-out of its own. Fails with the library's error text when it cannot start.
Result<HttpClient> build_http_client();

// The standard reason phrase of an HTTP status code; empty when the code has none.
std::string_view http_reason_phrase(long status);

}  // namespace quillora
