#pragma once
// Test helpers for the services that live on the GLib main loop: the default main
// context run on a thread of its own, and a one-request HTTP/1.1 client over a socket.
#include <glib.h>

#include <functional>
#include <map>
#include <string>
#include <thread>

namespace quillora::testing {

class MainLoopThread {
 public:
  MainLoopThread() : loop_(g_main_loop_new(nullptr, FALSE)), thread_([this] { g_main_loop_run(loop_); }) {
    while (!g_main_loop_is_running(loop_)) std::this_thread::yield();
  }
  ~MainLoopThread() {
    g_main_context_invoke(nullptr, +[](gpointer loop) -> gboolean {
      g_main_loop_quit(static_cast<GMainLoop*>(loop));
      return G_SOURCE_REMOVE;
    }, loop_);
    thread_.join();
    g_main_loop_unref(loop_);
  }

 private:
  GMainLoop* loop_;
  std::thread thread_;
};

struct RawResponse {
  int status = 0;
  std::map<std::string, std::string> headers;  // names in lower case
  std::string body;
};

// Sends one request to 127.0.0.1:port and reads the answer until the server closes.
RawResponse raw_http(int port, const std::string& method, const std::string& target,
                     const std::map<std::string, std::string>& headers = {});

}  // namespace quillora::testing

namespace quillora::testing {

// A loopback HTTP/1.1 server on its own thread: each request gets the answer `respond`
// gives for its request line and body ("HTTP/1.1 ..." head and body, written as is).
class ScriptedHttpServer {
 public:
  using Responder = std::function<std::string(const std::string& request_line, const std::string& head,
                                              const std::string& body)>;
  explicit ScriptedHttpServer(Responder respond);
  ~ScriptedHttpServer();
  int port() const { return port_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  Responder respond_;
  std::thread thread_;
};

}  // namespace quillora::testing
