/*
 * Checks two URL rules by table, then drives the HTTP service with real requests against servers
 * on loopback. The test body runs on its own thread, while the service is built, called and
 * destroyed on the main loop's thread. The fixture posts each call there and carries the answer
 * back through a promise and future. The servers run on further threads: one stalls, one gathers
 * requests until enough are open, and the scripted one computes its answer from the request. What
 * those threads share with the test thread is atomic, guarded by a mutex or handed over by a
 * future.
 */
#include "platform/http_service.h"

#include <arpa/inet.h>
#include <glib.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <future>
#include <mutex>
#include <thread>
#include <vector>

#include <fmt/format.h>

#include "loopback_http.h"
#include "testsupport/wait.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

struct UrlCase {
  const char* url;
  bool loopback_allowed;
  bool allowed;
};

class PageHttpScope : public ::testing::TestWithParam<UrlCase> {};

TEST_P(PageHttpScope, OnlyHttpsAndTheTestLoopback) {
  EXPECT_EQ(page_http_allowed(GetParam().url, GetParam().loopback_allowed), GetParam().allowed) << GetParam().url;
}

INSTANTIATE_TEST_SUITE_P(
    Urls, PageHttpScope,
    ::testing::Values(UrlCase{"https://api.deepseek.com/v1/chat/completions", false, true},
                      UrlCase{"HTTPS://example.com/", false, true},
                      UrlCase{"http://example.com/", false, false},
                      UrlCase{"http://example.com/", true, false},
                      UrlCase{"http://127.0.0.1:8080/x", false, false},
                      UrlCase{"http://127.0.0.1:8080/x", true, true},
                      UrlCase{"http://localhost:8080/x", true, false},
                      UrlCase{"https://user:pw@example.com/", false, false},
                      UrlCase{"file:///etc/passwd", true, false},
                      UrlCase{"quillora://app/index.html", true, false},
                      UrlCase{"https:///nohost", false, false},
                      UrlCase{"not a url", true, false},
                      UrlCase{"", true, false}));

struct PlaceholderCase {
  const char* url;
  bool placeholder;
};

class PlaceholderHosts : public ::testing::TestWithParam<PlaceholderCase> {};

TEST_P(PlaceholderHosts, OnlyTheReservedInvalidDomain) {
  EXPECT_EQ(is_placeholder_host(GetParam().url), GetParam().placeholder) << GetParam().url;
}

// The last label of the host decides, whatever its case and with or without a trailing dot. The
// false cases put "invalid" in the first label, inside a longer label and in the path, where a
// plain text search would wrongly match.
INSTANTIATE_TEST_SUITE_P(Urls, PlaceholderHosts,
                         ::testing::Values(PlaceholderCase{"https://quillora.invalid/latest.json", true},
                                           PlaceholderCase{"https://reviews.quillora.invalid/x", true},
                                           PlaceholderCase{"https://QUILLORA.INVALID./", true},
                                           PlaceholderCase{"https://invalid/", true},
                                           PlaceholderCase{"https://invalid.example.com/", false},
                                           PlaceholderCase{"https://quillora-invalid.com/", false},
                                           PlaceholderCase{"https://example.com/quillora.invalid", false},
                                           PlaceholderCase{"not a url", false}));

// A listening socket on 127.0.0.1 at a free port; answers the socket and sets `port`.
int listen_on_loopback(int backlog, int& port) {
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // sin_port stays zero from the braces, which makes bind pick a free port. getsockname then
  // writes the chosen one back into the same struct, so no test depends on a fixed port number.
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  ::listen(fd, backlog);
  socklen_t length = sizeof address;
  ::getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  port = ntohs(address.sin_port);
  return fd;
}

// A loopback server that accepts connections and never answers; it notes when the
// client hangs up.
class StallingServer {
 public:
  StallingServer() {
    // The socket must be listening and port_ set before the thread starts, because the thread
    // accepts on fd_ at once. A client may connect even before accept runs, since the backlog
    // holds it.
    fd_ = listen_on_loopback(4, port_);
    thread_ = std::thread([this] {
      int client = ::accept(fd_, nullptr, nullptr);
      // accept fails when the destructor shuts the listening socket down, which is how the thread
      // ends if no client ever came.
      if (client < 0) return;
      accepted_ = true;
      char buffer[4096];
      // What arrives is dropped. recv returns 0 when the client closes and a negative number on a
      // reset; both end the loop and count as hanging up.
      while (::recv(client, buffer, sizeof buffer, 0) > 0) {
      }
      hung_up_ = true;
      ::close(client);
    });
  }
  ~StallingServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    // Once a client has been accepted, the thread ends only after that client hangs up. A test
    // must therefore have its request finished or aborted before the server leaves scope, or this
    // join keeps waiting.
    thread_.join();
  }
  int port() const { return port_; }
  bool accepted() const { return accepted_; }
  bool hung_up() const { return hung_up_; }

 private:
  int fd_ = -1;
  int port_ = 0;
  std::atomic<bool> accepted_{false};
  std::atomic<bool> hung_up_{false};
  std::thread thread_;
};

// Runs fn on the main loop's thread.
void on_loop(std::function<void()> fn) {
  // The GLib callback is a plain function pointer with one data pointer, so the function travels
  // on the heap and the callback takes ownership. The call can return before fn has run, so a
  // caller that captures locals by reference has to wait for it.
  auto* work = new std::function<void()>(std::move(fn));
  g_main_context_invoke(nullptr, +[](gpointer data) -> gboolean {
    std::unique_ptr<std::function<void()>> fn(static_cast<std::function<void()>*>(data));
    (*fn)();
    // Removes the source after one run. A second run would use the function that the unique_ptr
    // has already freed.
    return G_SOURCE_REMOVE;
  }, work);
}

// service_ is touched only inside functions posted to the loop, so it needs no lock. The test
// thread learns of results through futures.
class HttpServiceTest : public ::testing::Test {
 protected:
  // The service lives on the loop's thread, like in the program.
  void SetUp() override { loop_ = std::make_unique<testing::MainLoopThread>(); }
  // The order matters: the service is destroyed on the loop's thread while the loop still runs,
  // and only then is the loop stopped and joined. Waiting also keeps the local promise alive until
  // the posted function has set it. A test that made no service passes through here too, as
  // resetting an empty pointer does nothing.
  void TearDown() override {
    std::promise<void> gone;
    on_loop([&] {
      service_.reset();
      gone.set_value();
    });
    gone.get_future().wait();
    loop_.reset();
  }

  std::future<Result<Json>> fetch(Json args) {
    // The promise is shared because std::function needs a copyable callable and a promise can only
    // be moved. Sharing also keeps it alive after this method returns, which is before the answer
    // comes.
    auto answer = std::make_shared<std::promise<Result<Json>>>();
    auto future = answer->get_future();
    on_loop([this, args, answer] {
      // The first request creates the service with loopback allowed and later ones reuse it. A
      // test that needs other settings fills service_ itself first.
      if (!service_) service_ = std::make_unique<HttpService>(true);
      service_->fetch(args, [answer](Result<Json> result) { answer->set_value(std::move(result)); });
    });
    return future;
  }

  // Blocks until the loop has run the call, which is what makes capturing the locals by reference
  // valid. A fetch must have been posted before, since that is what creates the service.
  Result<Json> abort(const std::string& id) {
    std::promise<Result<Json>> answer;
    on_loop([&] { answer.set_value(service_->abort(Json{{"requestId", id}})); });
    return answer.get_future().get();
  }

  std::unique_ptr<testing::MainLoopThread> loop_;
  std::unique_ptr<HttpService> service_;
};

TEST_F(HttpServiceTest, TheRequestIsAbortedWithin200MillisecondsWhileTheServerStalls) {
  StallingServer server;
  auto answer = fetch({{"url", fmt::format("http://127.0.0.1:{}/stall", server.port())},
                       {"method", "GET"},
                       {"headers", Json::object()},
                       {"requestId", "r1"}});
  ASSERT_TRUE(testing::wait_until([&] { return server.accepted(); })) << "the server never took the request";
  // Leaves the request open for a while after the connection was accepted, so that the check below
  // shows a request that is really stuck and not one that is about to end.
  std::this_thread::sleep_for(500ms);
  ASSERT_EQ(answer.wait_for(0ms), std::future_status::timeout) << "the server has not answered";

  // Taken before the abort is posted, so the measured time includes the trip to the loop and back.
  // The wait_for below starts counting only after abort has returned, which makes the check on
  // elapsed the stricter one.
  auto asked = Clock::now();
  EXPECT_EQ(abort("r1"), Json(true));
  ASSERT_EQ(answer.wait_for(200ms), std::future_status::ready) << "the abort did not end the request in time";
  auto elapsed = Clock::now() - asked;
  Result<Json> result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The request was aborted.");
  EXPECT_LT(elapsed, 200ms);
  // The server's thread notices the close on its own schedule, possibly after the answer has
  // reached the test, so this is polled and not read once.
  EXPECT_TRUE(testing::wait_until([&] { return server.hung_up(); })) << "the connection is closed";
  EXPECT_EQ(abort("r1"), Json(false)) << "a finished request is forgotten";
}

TEST_F(HttpServiceTest, AStalledRequestEndsWithItsTimeOut) {
  StallingServer server;
  auto started = Clock::now();
  // Only the address and the time-out are given, so this also covers a request without method,
  // headers or id. The 300 milliseconds come back in the message as 0.3 seconds.
  auto answer = fetch({{"url", fmt::format("http://127.0.0.1:{}/stall", server.port())}, {"timeoutMs", 300}});
  ASSERT_EQ(answer.wait_for(3s), std::future_status::ready);
  // The bound lies 10 milliseconds under the time-out to leave room for timer rounding.
  EXPECT_GE(Clock::now() - started, 290ms);
  Result<Json> result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "127.0.0.1 did not answer within 0.3 seconds.");
}

// Each line in headers must end with its own CRLF, because the CRLF that follows them in the
// format is the blank line closing the head. With no headers and the body "landed", the head ends
// "Content-Length: 6", "Connection: close" and then the blank line.
std::string http_answer(const std::string& status, const std::string& headers, const std::string& body) {
  return fmt::format("HTTP/1.1 {}\r\nContent-Length: {}\r\nConnection: close\r\n{}\r\n{}", status, body.size(),
                     headers, body);
}

TEST_F(HttpServiceTest, SendsMethodHeadersAndBodyAndAnswersStatusHeadersAndText) {
  // The server reports what it saw as JSON in its answer, so the expectations run on the test's
  // thread and not on the server's.
  testing::ScriptedHttpServer server([](const std::string& line, const std::string& head, const std::string& body) {
    bool authorised = head.find("Authorization: Bearer sk-1") != std::string::npos;
    bool typed = head.find("Content-Type: application/json") != std::string::npos;
    bool agent = head.find("User-Agent: QuilloraApp/1.0") != std::string::npos;
    // X-Echo is sent twice to show that repeated headers are joined into one value, "one, two",
    // under a lower-case name.
    return http_answer("201 Created", "X-Echo: one\r\nX-Echo: two\r\nContent-Type: application/json\r\n",
                       fmt::format(R"({{"line":"{}","auth":{},"typed":{},"agent":{},"body":{}}})", line, authorised,
                                   typed, agent, body));
  });
  auto answer = fetch({{"url", fmt::format("http://127.0.0.1:{}/v1/chat", server.port())},
                       {"method", "post"},
                       {"headers", {{"Authorization", "Bearer sk-1"}, {"Content-Type", "application/json"}}},
                       {"body", R"({"q":"h\u00e9"})"}});
  Result<Json> result = answer.get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["status"], 201);
  EXPECT_EQ((*result)["headers"]["x-echo"], "one, two");
  EXPECT_EQ((*result)["headers"]["content-type"], "application/json");
  Json body = Json::parse((*result)["body"].get<std::string>());
  EXPECT_EQ(body["line"], "POST /v1/chat HTTP/1.1");
  EXPECT_EQ(body["auth"], true);
  EXPECT_EQ(body["typed"], true) << "the page's Content-Type is kept";
  EXPECT_EQ(body["agent"], true);
  // Both sides are parsed before comparing, so it does not matter whether the accented letter
  // travels escaped or as UTF-8.
  EXPECT_EQ(body["body"], Json::parse(R"({"q":"h\u00e9"})"));
}

TEST_F(HttpServiceTest, AnErrorStatusIsAnAnswerNotAFailure) {
  testing::ScriptedHttpServer server([](const std::string&, const std::string&, const std::string&) {
    return http_answer("429 Too Many Requests", "Retry-After: 3\r\n", R"({"error":{"message":"slow down"}})");
  });
  Result<Json> result = fetch({{"url", fmt::format("http://127.0.0.1:{}/", server.port())}}).get();
  ASSERT_TRUE(result) << result.error();
  EXPECT_EQ((*result)["status"], 429);
  EXPECT_EQ((*result)["headers"]["retry-after"], "3");
}

TEST_F(HttpServiceTest, RedirectsAreFollowedOnlyToAddressesThePageMayReach) {
  testing::ScriptedHttpServer server([](const std::string& line, const std::string&, const std::string&) {
    // The space after the path marks the end of the target, so a longer path with the same start
    // does not match.
    if (line.starts_with("POST /moved ")) return http_answer("303 See Other", "Location: /landing\r\n", "");
    if (line.starts_with("GET /landing ")) return http_answer("200 OK", "", "landed");
    if (line.starts_with("GET /away ")) return http_answer("302 Found", "Location: http://example.com/x\r\n", "");
    if (line.starts_with("GET /file ")) return http_answer("302 Found", "Location: file:///etc/passwd\r\n", "");
    // Echoes the request line, so an unexpected method or path shows up in the failed body
    // comparison.
    return http_answer("404 Not Found", "", line);
  });
  Result<Json> landed =
      fetch({{"url", fmt::format("http://127.0.0.1:{}/moved", server.port())}, {"method", "POST"}, {"body", "x"}}).get();
  ASSERT_TRUE(landed) << landed.error();
  EXPECT_EQ((*landed)["body"], "landed") << "a 303 after a POST is followed with GET";
  // One target is plain http outside loopback, the other is not http at all. The first hop is
  // allowed in both cases, so the error can only come from checking the redirect's target.
  for (const char* path : {"/away", "/file"}) {
    Result<Json> away = fetch({{"url", fmt::format("http://127.0.0.1:{}{}", server.port(), path)}}).get();
    ASSERT_FALSE(away) << path << ": " << json_text(*away);
    EXPECT_NE(away.error().find("which the program may not reach"), std::string::npos) << away.error();
  }
}

TEST_F(HttpServiceTest, CredentialHeadersAreNotForwardedOnARedirectToAnotherOrigin) {
  // The head is put in lower case before searching because header names may be written in any
  // case; that is why the value is searched as "bearer" too.
  auto carried = [](std::string head) {
    for (char& c : head) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    return fmt::format(R"({{"auth":{},"cookie":{},"other":{}}})",
                       head.find("authorization: bearer sk-1") != std::string::npos,
                       head.find("cookie: session=1") != std::string::npos,
                       head.find("x-other: kept") != std::string::npos);
  };
  testing::ScriptedHttpServer elsewhere([&](const std::string&, const std::string& head, const std::string&) {
    return http_answer("200 OK", "", carried(head));
  });
  const int elsewhere_port = elsewhere.port();
  testing::ScriptedHttpServer origin([&](const std::string& line, const std::string& head, const std::string&) {
    if (line.starts_with("GET /away ")) {
      return http_answer("302 Found", fmt::format("Location: http://127.0.0.1:{}/landing\r\n", elsewhere_port), "");
    }
    if (line.starts_with("GET /near ")) return http_answer("302 Found", "Location: /landing\r\n", "");
    return http_answer("200 OK", "", carried(head));
  });
  const Json headers{{"authorization", "Bearer sk-1"}, {"Cookie", "session=1"}, {"X-Other", "kept"}};
  struct Case {
    const char* path;
    bool same_origin;
  };
  // /near is the counter-check: it shows that the credentials do survive a redirect, so their
  // absence after /away is due to the change of origin.
  for (const Case& c : {Case{"/away", false}, Case{"/near", true}}) {
    Result<Json> result =
        fetch({{"url", fmt::format("http://127.0.0.1:{}{}", origin.port(), c.path)}, {"headers", headers}}).get();
    ASSERT_TRUE(result) << c.path << ": " << result.error();
    Json seen = Json::parse((*result)["body"].get<std::string>());
    EXPECT_EQ(seen["auth"], c.same_origin) << c.path;
    EXPECT_EQ(seen["cookie"], c.same_origin) << c.path;
    EXPECT_EQ(seen["other"], true) << c.path << ": other headers go along";
  }
}

TEST_F(HttpServiceTest, RequestsStillRunningWhenTheServiceGoesAwayAreAbortedSafely) {
  StallingServer server;
  auto answer = fetch({{"url", fmt::format("http://127.0.0.1:{}/stall", server.port())}});
  ASSERT_TRUE(testing::wait_until([&] { return server.accepted(); })) << "the server never took the request";
  std::promise<void> gone;
  on_loop([&] {
    service_.reset();
    gone.set_value();
  });
  gone.get_future().wait();
  // Destroying the service still owes the caller an answer. The callback holds its own share of
  // the promise, so it can be answered even though the service is gone.
  ASSERT_EQ(answer.wait_for(2s), std::future_status::ready);
  Result<Json> result = answer.get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "The request was aborted.");
}

TEST_F(HttpServiceTest, NoServerAtTheAddressIsAFailureThatNamesTheHost) {
  int port = 0;
  {
    // Opened only to learn a port number. The server is gone at the end of the block, so nothing
    // listens there when the request is made.
    testing::ScriptedHttpServer closed([](const std::string&, const std::string&, const std::string&) { return ""; });
    port = closed.port();
  }
  Result<Json> result = fetch({{"url", fmt::format("http://127.0.0.1:{}/", port)}}).get();
  ASSERT_FALSE(result);
  EXPECT_TRUE(result.error().starts_with("Could not reach 127.0.0.1: ")) << result.error();
}

TEST_F(HttpServiceTest, HeadersThatCouldSmuggleLinesOrAreNotTextAreRefused) {
  StallingServer server;
  const std::string url = fmt::format("http://127.0.0.1:{}/", server.port());
  // In order: a line break inside a value, a space in a name, a value that is not a string, an
  // empty name and a colon in a name.
  for (const Json& headers : {Json{{"X-A", "a\r\nInjected: 1"}}, Json{{"Bad Name", "x"}}, Json{{"X-A", 5}},
                              Json{{"", "x"}}, Json{{"X-A:", "x"}}}) {
    Result<Json> result = fetch({{"url", url}, {"headers", headers}}).get();
    ASSERT_FALSE(result) << json_text(headers);
    EXPECT_TRUE(result.error().starts_with("The header ")) << result.error();
  }
  // A connection made by mistake would reach the server's thread a little later, so it gets time
  // to show before the flag is read.
  std::this_thread::sleep_for(20ms);
  EXPECT_FALSE(server.accepted()) << "nothing was sent";
}

TEST_F(HttpServiceTest, RefusedAddressesAreNeverRequested) {
  StallingServer server;
  // Without the test loopback allowance a plain-http address is refused before sending.
  auto answer = std::make_shared<std::promise<Result<Json>>>();
  // Builds the service here because the fixture's fetch would create one with loopback allowed.
  on_loop([&, answer] {
    service_ = std::make_unique<HttpService>(false);
    service_->fetch({{"url", fmt::format("http://127.0.0.1:{}/", server.port())}},
                    [answer](Result<Json> result) { answer->set_value(std::move(result)); });
  });
  Result<Json> result = answer->get_future().get();
  ASSERT_FALSE(result);
  EXPECT_NE(result.error().find("only https addresses are allowed"), std::string::npos) << result.error();
  std::this_thread::sleep_for(50ms);
  EXPECT_FALSE(server.accepted());
}

// A loopback server that holds every request until `wanted` are open at the same time (or a
// time limit passes), then answers each with the most it saw open at once.
class GatheringServer {
 public:
  explicit GatheringServer(int wanted) : wanted_(wanted) {
    fd_ = listen_on_loopback(16, port_);
    acceptor_ = std::thread([this] {
      for (;;) {
        int client = ::accept(fd_, nullptr, nullptr);
        if (client < 0) return;
        // Held while the thread is added to handlers_. The new handler needs the same mutex to
        // count itself, so it waits there until this scope ends.
        std::lock_guard lock(mutex_);
        handlers_.emplace_back([this, client] { serve(client); });
      }
    });
  }
  ~GatheringServer() {
    ::shutdown(fd_, SHUT_RDWR);
    ::close(fd_);
    acceptor_.join();
    std::lock_guard lock(mutex_);
    for (std::thread& handler : handlers_) handler.join();
  }
  int port() const { return port_; }

 private:
  void serve(int client) {
    std::string text;
    char buffer[4096];
    while (text.find("\r\n\r\n") == std::string::npos) {
      ssize_t n = ::recv(client, buffer, sizeof buffer, 0);
      if (n <= 0) break;
      text.append(buffer, static_cast<std::size_t>(n));
    }
    int most = 0;
    {
      std::unique_lock lock(mutex_);
      // With five wanted, the first four handlers raise most_ to 1, 2, 3 and 4 and wait; the fifth
      // makes it 5 and wakes them all.
      most_ = std::max(most_, ++open_);
      changed_.notify_all();
      // Waits on most_ and not on open_, since open_ falls again as handlers finish while most_
      // never goes down. A handler that wakes late therefore still sees the goal reached. After
      // three seconds it goes on with whatever was counted.
      changed_.wait_for(lock, 3s, [this] { return most_ >= wanted_; });
      most = most_;
    }
    std::string answer = fmt::format("HTTP/1.1 200 OK\r\nContent-Length: {}\r\nConnection: close\r\n\r\n{}",
                                     std::to_string(most).size(), most);
    (void)::send(client, answer.data(), answer.size(), MSG_NOSIGNAL);
    {
      std::lock_guard lock(mutex_);
      --open_;
    }
    ::close(client);
  }

  const int wanted_;
  int fd_ = -1;
  int port_ = 0;
  // Guards open_, most_ and handlers_.
  std::mutex mutex_;
  std::condition_variable changed_;
  int open_ = 0;
  int most_ = 0;
  std::vector<std::thread> handlers_;
  std::thread acceptor_;
};

TEST_F(HttpServiceTest, RequestsToOneHostAreInFlightAtTheSameTime) {
  constexpr int kRequests = 5;  // the most AI batches the page sends at once
  GatheringServer server(kRequests);
  std::vector<std::future<Result<Json>>> answers;
  // All requests are posted before the first answer is awaited. If the service ran them one by
  // one, the first would sit out the server's time limit alone and come back with "1" where "5" is
  // expected.
  for (int i = 0; i < kRequests; ++i) {
    answers.push_back(fetch({{"url", fmt::format("http://127.0.0.1:{}/chat/{}", server.port(), i)}, {"method", "POST"},
                             {"body", "{}"}}));
  }
  for (auto& answer : answers) {
    Result<Json> result = answer.get();
    ASSERT_TRUE(result) << result.error();
    EXPECT_EQ((*result)["body"], std::to_string(kRequests)) << "requests open at once when the server answered";
  }
}

TEST_F(HttpServiceTest, APlaceholderAddressIsNeverRequested) {
  // The address uses https, so the refusal is due to its host and not to its scheme.
  Result<Json> result = fetch({{"url", "https://quillora.invalid/latest.json"}}).get();
  ASSERT_FALSE(result);
  EXPECT_EQ(result.error(), "https://quillora.invalid/latest.json is a placeholder address of this build; it is not requested.");
}

}  // namespace
}  // namespace quillora
