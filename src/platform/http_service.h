#pragma once
// The page's HTTP requests ("host:http.fetch"): https only (and http to 127.0.0.1 when
// the test configuration allows the loopback endpoints), with method, headers, body and
// a time-out; answered {status, headers, body}. A request that names a `requestId` can
// be aborted by the page with "host:http.abort" {requestId}. Runs on the GLib main loop.
#include <functional>
#include <memory>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// Whether the address's host lies under the reserved ".invalid" domain: a placeholder for a
// value that belongs to a release build, never looked up.
bool is_placeholder_host(std::string_view url);

// Whether the page may send a request to this address.
bool page_http_allowed(std::string_view url, bool allow_loopback);

class HttpService {
 public:
  explicit HttpService(bool allow_loopback);
  // Aborts the requests still running; their callers get "The request was aborted.".
  ~HttpService();
  HttpService(const HttpService&) = delete;
  HttpService& operator=(const HttpService&) = delete;

  void fetch(const Json& args, std::function<void(Result<Json>)> done);
  // Aborts the request with that id; answers whether one was running.
  Result<Json> abort(const Json& args);

  struct Impl;

 private:
  std::shared_ptr<Impl> impl_;  // shared with the requests still running
};

}  // namespace quillora
