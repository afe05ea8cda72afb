/*
 * Serves scripted HTTP answers over real loopback sockets. One acceptor thread takes connections
 * and gives each its own thread, where serve() reads one request, looks up its handler, logs the
 * request, runs the handler and sends the answer at the pace it asks for. Routes, the request log
 * and the thread list are shared under mutex_. The poll() waits watch stop_fd_ too; the destructor
 * makes it readable to end them, and joins the threads before it closes either descriptor.
 */
#include "testsupport/fixture_server.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <cctype>
#include <cerrno>
#include <cstring>
#include <stdexcept>
#include <string_view>

namespace quillora::testing {
namespace {

bool iequals(std::string_view a, std::string_view b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](char x, char y) {
           return std::tolower(static_cast<unsigned char>(x)) == std::tolower(static_cast<unsigned char>(y));
         });
}

std::string_view usual_reason(int status) {
  switch (status) {
    case 200: return "OK";
    case 204: return "No Content";
    case 206: return "Partial Content";
    case 301: return "Moved Permanently";
    case 302: return "Found";
    case 303: return "See Other";
    case 307: return "Temporary Redirect";
    case 308: return "Permanent Redirect";
    case 400: return "Bad Request";
    case 403: return "Forbidden";
    case 404: return "Not Found";
    case 500: return "Internal Server Error";
    case 503: return "Service Unavailable";
    default: return "Status";
  }
}

// Waits until the socket can take more or the server stops; false when stopping or the
// peer went away.
bool wait_writable(int fd, int stop_fd) {
  pollfd fds[2] = {{fd, POLLOUT, 0}, {stop_fd, POLLIN, 0}};
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return false;
    if (fds[0].revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
    if (fds[0].revents & POLLOUT) return true;
  }
}

bool send_all(int fd, int stop_fd, std::string_view bytes) {
  while (!bytes.empty()) {
    if (!wait_writable(fd, stop_fd)) return false;
    // MSG_NOSIGNAL turns a vanished client into an error return instead of a SIGPIPE, which would
    // by default end the test process. send() may take only part of the bytes, and the loop goes
    // on with the rest.
    ssize_t n = ::send(fd, bytes.data(), bytes.size(), MSG_NOSIGNAL);
    if (n < 0 && errno == EINTR) continue;
    if (n <= 0) return false;
    bytes.remove_prefix(static_cast<std::size_t>(n));
  }
  return true;
}

// Sleeps for the pause, or until the server stops (false).
bool pause(int stop_fd, std::chrono::milliseconds delay) {
  pollfd fd{stop_fd, POLLIN, 0};
  // poll() gives 0 only when the time ran out; a stop gives 1 and an error -1, and both count as
  // false.
  return ::poll(&fd, 1, static_cast<int>(delay.count())) == 0;
}

// Holds the connection open, reading and dropping whatever comes, until the client
// closes it or the server stops.
void hold_open(int fd, int stop_fd) {
  pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
  char sink[4096];
  while (true) {
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    if (fds[0].revents & (POLLIN | POLLHUP | POLLERR)) {
      ssize_t got = ::recv(fd, sink, sizeof sink, 0);
      if (got <= 0) return;
    }
  }
}

// Reads up to the blank line and parses the request line and headers; a body is not interpreted.
// Time-out, stop, early close or a request line without two spaces give nullopt, and serve() then
// ends without an answer.
std::optional<FixtureRequest> read_request(int fd, int stop_fd) {
  std::string data;
  char buffer[4096];
  while (data.find("\r\n\r\n") == std::string::npos) {
    pollfd fds[2] = {{fd, POLLIN, 0}, {stop_fd, POLLIN, 0}};
    // The five seconds count anew for each wait, not for the whole request.
    int n = ::poll(fds, 2, 5000);
    if (n <= 0 || (fds[1].revents & POLLIN)) return std::nullopt;
    ssize_t got = ::recv(fd, buffer, sizeof buffer, 0);
    if (got <= 0) return std::nullopt;
    data.append(buffer, static_cast<std::size_t>(got));
    // Caps the data at 1 MiB (1048576 bytes) for a client that never sends the blank line.
    if (data.size() > 1 << 20) return std::nullopt;
  }
  FixtureRequest request;
  std::string_view head(data.data(), data.find("\r\n\r\n"));
  std::size_t line_end = head.find("\r\n");
  std::string_view line = head.substr(0, line_end);
  std::size_t sp1 = line.find(' ');
  std::size_t sp2 = line.find(' ', sp1 + 1);
  if (sp1 == std::string_view::npos || sp2 == std::string_view::npos) return std::nullopt;
  request.method = std::string(line.substr(0, sp1));
  request.path = std::string(line.substr(sp1 + 1, sp2 - sp1 - 1));
  // `head` ends before the blank line, so the last header has no line break: find() gives npos,
  // substr() takes the rest and the loop ends after it. A line without a colon is skipped.
  while (line_end != std::string_view::npos) {
    head.remove_prefix(line_end + 2);
    line_end = head.find("\r\n");
    line = head.substr(0, line_end);
    std::size_t colon = line.find(':');
    if (colon == std::string_view::npos) continue;
    std::string_view value = line.substr(colon + 1);
    while (!value.empty() && value.front() == ' ') value.remove_prefix(1);
    request.headers.emplace_back(std::string(line.substr(0, colon)), std::string(value));
  }
  return request;
}

}  // namespace

std::optional<std::string> FixtureRequest::header(std::string_view name) const {
  for (const auto& [key, value] : headers) {
    if (iequals(key, name)) return value;
  }
  return std::nullopt;
}

FixtureResponse fixture_status(int status, std::string body) {
  FixtureResponse response;
  response.status = status;
  response.body = std::move(body);
  return response;
}

FixtureResponse fixture_redirect(const std::string& location, int status) {
  FixtureResponse response;
  response.status = status;
  response.headers.emplace_back("Location", location);
  return response;
}

FixtureServer::FixtureServer() {
  listen_fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  stop_fd_ = ::eventfd(0, EFD_CLOEXEC);
  if (listen_fd_ < 0 || stop_fd_ < 0) throw std::runtime_error("fixture server: no socket");
  int one = 1;
  ::setsockopt(listen_fd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  address.sin_port = 0;
  if (::bind(listen_fd_, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      ::listen(listen_fd_, 64) != 0) {
    throw std::runtime_error(std::string("fixture server: ") + std::strerror(errno));
  }
  // Port 0 let the system choose, so the real number has to be asked for before url() can use it.
  // The socket already listens, so early clients wait in its queue until the acceptor runs.
  socklen_t length = sizeof address;
  ::getsockname(listen_fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  acceptor_ = std::thread([this] { accept_loop(); });
}

FixtureServer::~FixtureServer() {
  std::uint64_t one = 1;
  // Nothing reads the eventfd, so it stays readable and wakes each thread that polls it, now or
  // later.
  [[maybe_unused]] auto ignored = ::write(stop_fd_, &one, sizeof one);
  // The acceptor goes first, so no connection can be added after the swap below.
  if (acceptor_.joinable()) acceptor_.join();
  std::vector<std::thread> connections;
  {
    std::lock_guard lock(mutex_);
    // The threads are joined outside the lock, since serve() takes mutex_ itself and the two would
    // otherwise deadlock.
    connections.swap(connections_);
  }
  for (auto& thread : connections) thread.join();
  ::close(listen_fd_);
  ::close(stop_fd_);
}

std::string FixtureServer::url(std::string_view path) const {
  return "http://127.0.0.1:" + std::to_string(port_) + std::string(path);
}

void FixtureServer::route(std::string path, FixtureResponse response) {
  route(std::move(path), Handler([response = std::move(response)](const FixtureRequest&) { return response; }));
}

void FixtureServer::route(std::string path, Handler handler) {
  std::lock_guard lock(mutex_);
  routes_[std::move(path)] = std::move(handler);
}

void FixtureServer::redirect_chain(const std::string& path, int hops, FixtureResponse final) {
  // With path /a and 2 hops, /a leads to /a/1, /a/1 to /a/2, and /a/2 gives the final answer. With
  // 0 hops the path itself gives it.
  for (int hop = 0; hop < hops; ++hop) {
    std::string from = hop == 0 ? path : path + "/" + std::to_string(hop);
    route(from, fixture_redirect(path + "/" + std::to_string(hop + 1)));
  }
  route(hops == 0 ? path : path + "/" + std::to_string(hops), std::move(final));
}

std::vector<FixtureRequest> FixtureServer::requests() const {
  std::lock_guard lock(mutex_);
  return requests_;
}

bool FixtureServer::wait_for_requests(std::size_t count, std::chrono::milliseconds limit) const {
  std::unique_lock lock(mutex_);
  return request_arrived_.wait_for(lock, limit, [&] { return requests_.size() >= count; });
}

FixtureServer::Handler FixtureServer::handler_for(const std::string& path) const {
  std::lock_guard lock(mutex_);
  auto it = routes_.find(path);
  // Handed out as a copy, so the handler runs without mutex_ and may itself call route() or
  // requests(). Handlers of parallel connections can run at the same time, so state they share
  // needs its own protection.
  if (it != routes_.end()) return it->second;
  return [](const FixtureRequest&) { return fixture_status(404, "not found"); };
}

void FixtureServer::accept_loop() {
  while (true) {
    pollfd fds[2] = {{listen_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0 && errno == EINTR) continue;
    if (n < 0 || (fds[1].revents & POLLIN)) return;
    int client = ::accept4(listen_fd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (client < 0) continue;
    std::lock_guard lock(mutex_);
    connections_.emplace_back([this, client] {
      serve(client);
      ::close(client);
    });
  }
}

void FixtureServer::serve(int client) {
  auto request = read_request(client, stop_fd_);
  if (!request) return;
  Handler handler = handler_for(request->path);
  {
    std::lock_guard lock(mutex_);
    // Logged before the handler runs, so wait_for_requests() can return while the answer is still
    // on its way.
    requests_.push_back(*request);
  }
  request_arrived_.notify_all();

  FixtureResponse response = handler(*request);
  std::string head = "HTTP/1.1 " + std::to_string(response.status) + " " +
                     (response.reason.empty() ? std::string(usual_reason(response.status)) : response.reason) +
                     "\r\n";
  for (const auto& [name, value] : response.headers) head += name + ": " + value + "\r\n";
  if (!response.without_length) {
    std::uint64_t length = response.content_length.value_or(response.body.size());
    head += "Content-Length: " + std::to_string(length) + "\r\n";
  }
  head += "Connection: close\r\n\r\n";
  if (!send_all(client, stop_fd_, head)) return;

  std::string_view body = response.body;
  // stall_after cuts the sending short but not the announced length. Without it, a 150000-byte
  // body at the default piece size goes out as 65536, 65536 and 18928 bytes. piece_size must be
  // above 0 for the loop to advance.
  std::size_t limit = std::min(body.size(), response.stall_after.value_or(body.size()));
  std::size_t sent = 0;
  while (sent < limit) {
    if (sent > 0 && response.piece_delay.count() > 0 && !pause(stop_fd_, response.piece_delay)) return;
    std::size_t piece = std::min(response.piece_size, limit - sent);
    if (!send_all(client, stop_fd_, body.substr(sent, piece))) return;
    sent += piece;
  }
  // A stall skips the shutdown, because the client must see silence and not the end of the body.
  // In the normal case the write side is shut down, which is what ends a body sent without
  // Content-Length.
  if (response.stall_after) {
    hold_open(client, stop_fd_);
    return;
  }
  ::shutdown(client, SHUT_WR);
  // Let the client read to the end before the socket closes under it.
  hold_open(client, stop_fd_);
}

}  // namespace quillora::testing
