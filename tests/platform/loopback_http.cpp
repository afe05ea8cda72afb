/*
 * Gives tests a blocking HTTP client and a small scripted server, both on plain sockets at
 * 127.0.0.1. The client sends one request, reads until the connection closes and splits the text
 * into status, headers and body. The server handles one connection after another on its own
 * thread, reads a request to its end and sends back what the callback returns.
 */
#include "loopback_http.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cctype>

namespace quillora::testing {

RawResponse raw_http(int port, const std::string& method, const std::string& target,
                     const std::map<std::string, std::string>& headers) {
  RawResponse response;
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
    ::close(fd);
    // Status 0 tells the caller that no usable answer came; the check on the head below returns
    // the same.
    return response;
  }
  // The read loop stops only when the server closes, so the request has to ask for that.
  std::string request = method + " " + target + " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n";
  for (const auto& [name, value] : headers) request += name + ": " + value + "\r\n";
  request += "\r\n";
  (void)::send(fd, request.data(), request.size(), MSG_NOSIGNAL);
  std::string text;
  char buffer[65536];
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) text.append(buffer, static_cast<std::size_t>(n));
  ::close(fd);

  std::size_t head_end = text.find("\r\n\r\n");
  // "HTTP/1.1 200" is 12 characters long, with the status code at positions 9 to 11.
  if (head_end == std::string::npos || text.size() < 12) return response;
  response.status = std::stoi(text.substr(9, 3));
  std::size_t line = text.find("\r\n") + 2;
  // The last header's line break is found at head_end itself, which moves line past it and ends
  // the loop.
  while (line < head_end) {
    std::size_t next = text.find("\r\n", line);
    std::string header = text.substr(line, next - line);
    std::size_t colon = header.find(':');
    if (colon != std::string::npos) {
      std::string name = header.substr(0, colon);
      for (char& c : name) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
      std::size_t value = header.find_first_not_of(' ', colon + 1);
      // A repeated header keeps its last value.
      response.headers[name] = value == std::string::npos ? "" : header.substr(value);
    }
    line = next + 2;
  }
  response.body = text.substr(head_end + 4);
  return response;
}

}  // namespace quillora::testing

namespace quillora::testing {

ScriptedHttpServer::ScriptedHttpServer(Responder respond) : respond_(std::move(respond)) {
  fd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd_, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd_, 8);
  socklen_t length = sizeof address;
  ::getsockname(fd_, reinterpret_cast<sockaddr*>(&address), &length);
  port_ = ntohs(address.sin_port);
  // Started last, as it uses fd_ and respond_ at once. The callback runs on this thread.
  thread_ = std::thread([this] {
    for (;;) {
      int client = ::accept(fd_, nullptr, nullptr);
      if (client < 0) return;
      std::string text;
      char buffer[8192];
      std::size_t head_end = std::string::npos;
      std::size_t body_length = 0;
      for (ssize_t n; (n = ::recv(client, buffer, sizeof buffer, 0)) > 0;) {
        text.append(buffer, static_cast<std::size_t>(n));
        // Searches the whole text each time because the blank line may be split between two reads.
        if (head_end == std::string::npos && (head_end = text.find("\r\n\r\n")) != std::string::npos) {
          std::string lower = text.substr(0, head_end);
          for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
          if (std::size_t at = lower.find("content-length:"); at != std::string::npos) {
            // 15 is the length of "content-length:"; stoul skips the space after it. Without the
            // header the request ends with its head.
            body_length = std::stoul(lower.substr(at + 15));
          }
        }
        if (head_end != std::string::npos && text.size() >= head_end + 4 + body_length) break;
      }
      if (head_end != std::string::npos) {
        std::string head = text.substr(0, head_end);
        std::string answer = respond_(head.substr(0, head.find("\r\n")), head, text.substr(head_end + 4));
        (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
      }
      ::close(client);
    }
  });
}

ScriptedHttpServer::~ScriptedHttpServer() {
  ::shutdown(fd_, SHUT_RDWR);
  ::close(fd_);
  // The shutdown makes accept fail, which ends the thread's loop.
  thread_.join();
}

}  // namespace quillora::testing
