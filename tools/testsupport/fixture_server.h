#pragma once
// A scripted HTTP/1.1 server for tests, in the test's own process: it listens on
// 127.0.0.1 only, on a port the system picks, and answers each request from the route
// of its path. Every answer closes its connection. Routes can give a status code, extra
// headers, a body with or without Content-Length (or with a made-up one), a body sent
// in slow pieces, and a stall: the connection stays open and silent until the client
// goes away or the server stops. Each request is logged with its headers.
#include <chrono>
#include <condition_variable>
#include <cstdint>
#include <functional>
#include <map>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <utility>
#include <vector>

namespace quillora::testing {

struct FixtureRequest {
  std::string method;
  std::string path;  // as sent, query included
  std::vector<std::pair<std::string, std::string>> headers;
  // The first header of that name (case-insensitive), or none.
  std::optional<std::string> header(std::string_view name) const;
};

struct FixtureResponse {
  int status = 200;
  std::string reason;  // empty: the usual phrase of the status
  std::vector<std::pair<std::string, std::string>> headers;
  std::string body;
  // Content-Length: the body's size by default; a given number is sent as is (a lie
  // when it differs from the body); without_length sends none and ends the body by
  // closing the connection.
  std::optional<std::uint64_t> content_length;
  bool without_length = false;
  // The body goes out in pieces of this size with this pause before each piece after the first.
  std::size_t piece_size = 64 * 1024;
  std::chrono::milliseconds piece_delay{0};
  // After this many body bytes the server sends nothing more and keeps the connection
  // open until the client closes it or the server stops.
  std::optional<std::size_t> stall_after;
};

// Answers of common shapes.
FixtureResponse fixture_status(int status, std::string body = {});
FixtureResponse fixture_redirect(const std::string& location, int status = 302);

class FixtureServer {
 public:
  using Handler = std::function<FixtureResponse(const FixtureRequest&)>;

  // Starts listening at once; a failure to listen throws (tests only).
  FixtureServer();
  ~FixtureServer();
  FixtureServer(const FixtureServer&) = delete;
  FixtureServer& operator=(const FixtureServer&) = delete;

  std::uint16_t port() const { return port_; }
  // "http://127.0.0.1:{port}" + path.
  std::string url(std::string_view path) const;

  // The answer for a path (exact match, query included). Unknown paths answer 404.
  void route(std::string path, FixtureResponse response);
  void route(std::string path, Handler handler);
  // A chain of `hops` redirects: path -> path/1 -> ... -> path/{hops}, which answers `final`.
  void redirect_chain(const std::string& path, int hops, FixtureResponse final);

  // Every request received so far, in arrival order.
  std::vector<FixtureRequest> requests() const;
  // Waits until at least `count` requests arrived; false on time-out.
  bool wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const;

 private:
  void accept_loop();
  void serve(int client);
  Handler handler_for(const std::string& path) const;

  int listen_fd_ = -1;
  int stop_fd_ = -1;  // eventfd, readable once the server stops
  std::uint16_t port_ = 0;
  std::thread acceptor_;

  mutable std::mutex mutex_;
  mutable std::condition_variable request_arrived_;
  std::map<std::string, Handler> routes_;
  std::vector<FixtureRequest> requests_;
  std::vector<std::thread> connections_;
};

}  // namespace quillora::testing
