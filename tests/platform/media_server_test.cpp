/*
 * Runs a real MediaServer on a loopback port and checks what a client gets back: whole files, byte
 * ranges, refusals, and an answer after a pipe or a shrinking file. The fixture starts the server
 * over a temporary scope folder, cuts its base URL into a port and a token path, and runs the main
 * loop on another thread while the test thread waits for answers. Requests are built with
 * media_url and usually sent through get(), then compared by status, headers and body. The last
 * test needs no server and checks only the choice of media type by extension.
 */
#include "platform/media_server.h"

#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <fcntl.h>
#include <sys/stat.h>

#include <chrono>
#include <filesystem>
#include <future>

#include "loopback_http.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::TempDir;
using namespace std::chrono_literals;

// A server over a scope folder holding a 1000-byte "clip.mp4", and a file outside it.
class MediaServerTest : public ::testing::Test {
 protected:
  void SetUp() override {
    // Byte i is 'a' + i % 26, so byte 500 is 'g' (500 % 26 = 6). A range that starts a few bytes
    // off therefore gives a different text and not just a right length.
    for (int i = 0; i < 1000; ++i) bytes_ += static_cast<char>('a' + i % 26);
    testing::write_file(scope_ / "clip.mp4", bytes_);
    testing::write_file(scope_ / "empty.wav", "");
    testing::write_file(outside_ / "secret.mp4", "CONTENT-OF-SECRET");
    fs::create_directory(scope_ / "folder");
    auto server = MediaServer::start(access_);
    ASSERT_TRUE(server) << server.error();
    server_ = std::move(*server);
    // A failed start returns from SetUp above this line, so the loop never runs without a server,
    // and TearDown then resets two null pointers.
    loop_ = std::make_unique<testing::MainLoopThread>();
    const std::string& base = server_->base_url();
    port_ = std::stoi(base.substr(base.rfind(':') + 1));
    // The search begins behind the "//" of the scheme, so the first slash it finds is the one that
    // opens the token.
    path_prefix_ = base.substr(base.find('/', base.find("//") + 2));  // "/<token>"
  }
  void TearDown() override {
    // The reverse of the order in SetUp: the loop goes first, so the server is not destroyed
    // underneath a running loop.
    loop_.reset();
    server_.reset();
  }

  testing::RawResponse get(const fs::path& file, std::map<std::string, std::string> headers = {},
                           const std::string& method = "GET") {
    std::string url = media_url(path_prefix_, file);
    return testing::raw_http(port_, method, url, headers);
  }

  TempDir scope_;
  TempDir outside_;
  // Must stay below scope_, whose path its initialiser reads. The server is started with this
  // object, and a file picked later through access_ has to be served without a restart.
  PathAccess access_{{scope_.path()}};
  std::unique_ptr<MediaServer> server_;
  std::unique_ptr<testing::MainLoopThread> loop_;
  int port_ = 0;
  std::string path_prefix_;
  std::string bytes_;
};

TEST_F(MediaServerTest, ListensOnLoopbackWithATokenInEveryUrl) {
  const std::string& base = server_->base_url();
  EXPECT_TRUE(base.starts_with("http://127.0.0.1:")) << base;
  EXPECT_EQ(path_prefix_.size(), 33u) << "a slash and 32 hexadecimal digits: " << base;
}

TEST_F(MediaServerTest, AnswersTheWholeFileWithItsTypeAndRangeSupport) {
  auto answer = get(scope_ / "clip.mp4");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, bytes_);
  EXPECT_EQ(answer.headers["content-type"], "video/mp4");
  EXPECT_EQ(answer.headers["accept-ranges"], "bytes");
  EXPECT_EQ(answer.headers["content-length"], "1000");
}

// first and length cut the expected body out of bytes_. They are read only for status 206, so the
// refused case leaves them at 0.
struct RangeRequest {
  const char* name;
  const char* range;
  int status;
  const char* content_range;
  std::size_t first;
  std::size_t length;
};

class MediaServerRanges : public MediaServerTest, public ::testing::WithParamInterface<RangeRequest> {};

TEST_P(MediaServerRanges, AnswersByteRanges) {
  const RangeRequest& c = GetParam();
  auto answer = get(scope_ / "clip.mp4", {{"Range", c.range}});
  EXPECT_EQ(answer.status, c.status);
  EXPECT_EQ(answer.headers["content-range"], c.content_range);
  if (c.status == 206) EXPECT_EQ(answer.body, bytes_.substr(c.first, c.length));
}

// Both ends of a range are included, so 0-99 is 100 bytes. An open range runs to the last byte,
// 500 to 999. The suffix form counts back from the end: 1000 - 10 = 990. The last valid offset is
// 999, so a start at 1000 cannot be met and the answer names only the file's size.
INSTANTIATE_TEST_SUITE_P(
    Ranges, MediaServerRanges,
    ::testing::Values(RangeRequest{"first_bytes", "bytes=0-99", 206, "bytes 0-99/1000", 0, 100},
                      RangeRequest{"seek_to_middle", "bytes=500-", 206, "bytes 500-999/1000", 500, 500},
                      RangeRequest{"tail", "bytes=-10", 206, "bytes 990-999/1000", 990, 10},
                      RangeRequest{"past_the_end", "bytes=1000-", 416, "bytes */1000", 0, 0}),
    [](const auto& info) { return std::string(info.param.name); });

// HEAD has to give the headers of the matching GET: bytes 10 to 19 are 19 - 10 + 1 = 10 bytes,
// announced but not sent.
TEST_F(MediaServerTest, HeadAnswersTheLengthWithoutABody) {
  auto answer = get(scope_ / "clip.mp4", {{"Range", "bytes=10-19"}}, "HEAD");
  EXPECT_EQ(answer.status, 206);
  EXPECT_EQ(answer.headers["content-length"], "10");
  EXPECT_EQ(answer.body, "");
}

struct Refusal {
  const char* name;
  int status;
};

// A wrong token or a path outside the scopes gives 403; 404 is kept for paths inside a scope that
// name no file, a folder included. In the dot-dot case "%2e%2e" is an ordinary name to
// std::filesystem, so it reaches the server still encoded and becomes ".." only when decoded
// there.
TEST_F(MediaServerTest, RefusesRequestsWithoutTheTokenOrOutsideTheScopes) {
  std::string file = (scope_ / "clip.mp4").string();
  struct Case {
    const char* name;
    std::string target;
    int status;
  } cases[] = {
      {"no token", file, 403},
      {"wrong token", "/00000000000000000000000000000000" + file, 403},
      {"outside the scopes", media_url(path_prefix_, outside_ / "secret.mp4"), 403},
      {"dot dot out", path_prefix_ + (scope_ / "%2e%2e" / outside_.path().filename() / "secret.mp4").string(), 403},
      {"system file", path_prefix_ + "/etc/passwd", 403},
      {"missing file", media_url(path_prefix_, scope_ / "none.mp4"), 404},
      {"a folder", media_url(path_prefix_, scope_ / "folder"), 404},
  };
  for (const Case& c : cases) {
    auto answer = testing::raw_http(port_, "GET", c.target);
    EXPECT_EQ(answer.status, c.status) << c.name << ": " << c.target;
    // Checked apart from the status, because an answer could carry the right code and still leak
    // the file in its body.
    EXPECT_EQ(answer.body.find("CONTENT-OF-SECRET"), std::string::npos) << c.name;
  }
  // Token and path are both valid here, so the method alone is the ground for refusal.
  EXPECT_EQ(testing::raw_http(port_, "POST", media_url(path_prefix_, scope_ / "clip.mp4")).status, 405);
}

TEST_F(MediaServerTest, PickedFilesOutsideTheScopesAreServed) {
  access_.allow_picked(outside_ / "secret.mp4");
  auto answer = get(outside_ / "secret.mp4");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.body, "CONTENT-OF-SECRET");
}

TEST_F(MediaServerTest, FileNamesWithUrlCharactersAreServedAsNamed) {
  // A decoy for "%41.mp4": %41 is an encoded 'A', so an address that is escaped too little or
  // decoded twice would lead to this file and its different content.
  testing::write_file(scope_ / "A.mp4", "WRONG-FILE");
  // Each name has a character with a meaning in addresses: a percent sign without digits, '#' and
  // '?', which would end the path, and '+', which must not turn into a space.
  for (const char* name : {"100%.mp4", "%41.mp4", "a b#c?d.mp4", "d\u00e9j\u00e0 vu.mkv", "semi;colon+plus.mp4"}) {
    testing::write_file(scope_ / name, std::string("CONTENT-OF-") + name);
    auto answer = get(scope_ / name);
    EXPECT_EQ(answer.status, 200) << name;
    EXPECT_EQ(answer.body, std::string("CONTENT-OF-") + name);
  }
}

TEST_F(MediaServerTest, ANamedPipeIsRefusedWithoutStoppingTheServer) {
  fs::path pipe = scope_ / "pipe.mp4";
  ASSERT_EQ(::mkfifo(pipe.c_str(), 0600), 0);
  // Opening a pipe for reading normally blocks until somebody opens it for writing, so the request
  // runs on its own thread and can be timed. The future of std::async waits for its task when
  // destroyed, so the test could not even fail while the request hangs.
  auto answer = std::async(std::launch::async, [&] { return get(pipe); });
  bool in_time = answer.wait_for(2s) == std::future_status::ready;
  if (!in_time) {
    // The server waits for a writer on its loop: give it one so the test can end.
    int writer = ::open(pipe.c_str(), O_WRONLY | O_NONBLOCK);
    answer.wait();
    // With O_NONBLOCK the open fails at once when nobody is reading the pipe, and then there is no
    // descriptor to close.
    if (writer >= 0) ::close(writer);
  }
  ASSERT_TRUE(in_time) << "the server's loop waited for a writer of the pipe";
  EXPECT_EQ(answer.get().status, 404);
  EXPECT_EQ(get(scope_ / "clip.mp4").status, 200);
}

TEST_F(MediaServerTest, AnEmptyFileIsServedWhole) {
  auto answer = get(scope_ / "empty.wav");
  EXPECT_EQ(answer.status, 200);
  EXPECT_EQ(answer.headers["content-type"], "audio/wav");
  EXPECT_EQ(answer.body, "");
}

TEST_F(MediaServerTest, LargeFilesAndRangesSpanningManyPiecesArriveIntact) {
  // The extra 123 bytes keep the length from being a round number of kilobytes, so the last piece
  // is a short one.
  std::string big(3 * 1024 * 1024 + 123, '\0');
  // The values change from byte to byte: i = 0, 1, 2 give 0, 247 and 238 (494 - 256), so a piece
  // shifted by a few bytes does not match.
  for (std::size_t i = 0; i < big.size(); ++i) big[i] = static_cast<char>((i * 7919) >> 5);
  testing::write_file(scope_ / "film.mkv", big);
  auto whole = get(scope_ / "film.mkv");
  EXPECT_EQ(whole.status, 200);
  // Compared inside EXPECT_TRUE, since EXPECT_EQ would print megabytes of binary data on a
  // mismatch.
  EXPECT_TRUE(whole.body == big) << "whole body differs (" << whole.body.size() << " bytes)";
  auto middle = get(scope_ / "film.mkv", {{"Range", "bytes=262000-2000000"}});
  EXPECT_EQ(middle.status, 206);
  EXPECT_TRUE(middle.body == big.substr(262000, 2000000 - 262000 + 1)) << middle.body.size() << " bytes";
}

// The answer is read as the client takes it; a file cut short meanwhile must not bring
// the program down (a memory-mapped file would raise SIGBUS here).
TEST_F(MediaServerTest, AFileThatShrinksWhileServedBreaksOffTheAnswerAndTheServerLivesOn) {
  // Far more than the socket buffers should hold, so the server is still in the middle of the file
  // when it shrinks.
  const std::size_t size = 32 * 1024 * 1024;
  testing::write_file(scope_ / "growing.mp4", std::string(size, 'x'));
  // A bare socket in place of get(), because the test has to pause between two reads of the same
  // answer.
  int fd = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  // Set before connecting, so the small buffer limits from the start how far the server can run
  // ahead of this client.
  int small = 4096;
  ::setsockopt(fd, SOL_SOCKET, SO_RCVBUF, &small, sizeof small);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_port = htons(static_cast<uint16_t>(port_));
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ASSERT_EQ(::connect(fd, reinterpret_cast<sockaddr*>(&address), sizeof address), 0);
  std::string request = "GET " + media_url(path_prefix_, scope_ / "growing.mp4") +
                        " HTTP/1.1\r\nHost: 127.0.0.1\r\nConnection: close\r\n\r\n";
  ASSERT_EQ(::send(fd, request.data(), request.size(), MSG_NOSIGNAL), static_cast<ssize_t>(request.size()));
  char buffer[65536];
  // Waiting for the first bytes matters: if the file shrank before the answer began, the server
  // would simply serve a file of 1000 bytes.
  ASSERT_GT(::recv(fd, buffer, sizeof buffer, 0), 0) << "the answer has started";
  fs::resize_file(scope_ / "growing.mp4", 1000);
  std::size_t received = 0;
  // Ends on 0, an orderly close, as well as on -1, a reset connection; either one counts as broken
  // off.
  for (ssize_t n; (n = ::recv(fd, buffer, sizeof buffer, 0)) > 0;) received += static_cast<std::size_t>(n);
  ::close(fd);
  EXPECT_LT(received, size) << "the promised length cannot have been sent";
  EXPECT_EQ(get(scope_ / "clip.mp4").status, 200) << "the server still answers";
}

// The extension is compared without regard to case, and a missing one gets the same general type
// as an unknown one.
TEST(MediaMimeType, ByExtensionInAnyCase) {
  EXPECT_EQ(media_mime_type("/a/b.MKV"), "video/x-matroska");
  EXPECT_EQ(media_mime_type("/a/b.webm"), "video/webm");
  EXPECT_EQ(media_mime_type("/a/b.m4a"), "audio/mp4");
  EXPECT_EQ(media_mime_type("/a/b.wav"), "audio/wav");
  EXPECT_EQ(media_mime_type("/a/b"), "application/octet-stream");
  EXPECT_EQ(media_mime_type("/a/b.exe"), "application/octet-stream");
}

}  // namespace
}  // namespace quillora
