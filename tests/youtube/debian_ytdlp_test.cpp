// Debian's real yt-dlp behind the three commands, kept offline by a proxy address at a closed
// loopback port: each command line is accepted by the real program, and its failure to
// connect is worded as one.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <string>

#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"

namespace quillora {
namespace {

// A loopback port that nothing listens on: bound once by us, then closed.
int closed_loopback_port() {
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&address), sizeof address);
  socklen_t length = sizeof address;
  getsockname(fd, reinterpret_cast<sockaddr*>(&address), &length);
  close(fd);
  return ntohs(address.sin_port);
}

TEST(DebianYtdlp, EveryCommandOfflineAnswersThatYoutubeCouldNotBeReached) {
  testing::TempAppFolder folder;
  auto linked = testing::link_system_program("yt-dlp", folder.data_path("binaries/ytdlp/yt-dlp"));
  ASSERT_TRUE(linked) << linked.error();
  testing::CliOptions options = folder.cli_options();
  std::string proxy = "http://127.0.0.1:" + std::to_string(closed_loopback_port());
  for (const char* name : {"HTTPS_PROXY", "https_proxy", "HTTP_PROXY", "http_proxy", "ALL_PROXY", "all_proxy"})
    options.env[name] = proxy;
  options.unset = {"NO_PROXY", "no_proxy", "QUILLORA_ENDPOINTS_BASE"};
  options.env["PATH"] = "/usr/bin:/bin";
  options.timeout = std::chrono::seconds(120);

  std::string input = testing::cli_input(
      {Json{{"id", 1}, {"cmd", "youtube_probe"}, {"args", {{"url", "https://youtu.be/dQw4w9WgXcQ"}}}},
       Json{{"id", 2}, {"cmd", "youtube_download_audio"}, {"args", {{"url", "dQw4w9WgXcQ"}}}},
       Json{{"id", 3},
            {"cmd", "youtube_fetch_transcript"},
            {"args", {{"url", "dQw4w9WgXcQ"}, {"lang", "en"}, {"auto", true}}}}});
  auto lines = testing::run_cli_lines(input, options);
  for (int id = 1; id <= 3; ++id) {
    EXPECT_EQ(testing::cli_answer(lines, id),
              (Json{{"id", id}, {"err", "Could not reach YouTube. Check your internet connection and try again."}, {"ending", "failed"}}))
        << "call " << id;
  }
}

}  // namespace
}  // namespace quillora
