// The quit handshake and the application folders through quillora-cli's control lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <filesystem>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

const Json kQuitRequested = Json::parse(R"({"event":"quit-requested","payload":null})");
const Json kClosed = Json::parse(R"({"window":"closed"})");

TEST(QuitThroughCli, AcknowledgedAndConfirmedCloseClosesWithoutTheWatchdog) {
  TempDir home;
  LiveCli cli(cli_home(home.path()));
  cli.send(R"({"control":"close-requested"})");
  // Each answer is awaited before the next line is sent, which fixes the order: close request,
  // acknowledgement, confirmation.
  ASSERT_TRUE(cli.wait_for(kQuitRequested));
  cli.send(R"({"id":1,"cmd":"acknowledge_quit","args":{}})");
  ASSERT_TRUE(cli.wait_for(Json::parse(R"({"id":1,"ok":null})")));
  cli.send(R"({"id":2,"cmd":"confirm_quit","args":{}})");
  ASSERT_TRUE(cli.wait_for(Json::parse(R"({"id":2,"ok":null})")));
  EXPECT_TRUE(cli.wait_for(kClosed));
  // Past the watchdog's two seconds: the acknowledged close stays the page's to decide.
  std::this_thread::sleep_for(std::chrono::milliseconds(2300));
  auto result = cli.finish();
  EXPECT_EQ(result.stderr_tail_text().find("No response to quit-requested"), std::string::npos);
  auto lines = cli.lines();
  // A watchdog that fired after the confirmed close could print a second closed line, so the count
  // must be exactly one.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kClosed), 1);
}

TEST(QuitThroughCli, UnansweredCloseIsForcedAfterTwoSeconds) {
  TempDir home;
  LiveCli cli(cli_home(home.path()));
  // Taken before the request is sent, so the measured time covers the whole wait. The 1900 ms
  // checked below leaves 100 ms of slack under the two seconds.
  auto started = std::chrono::steady_clock::now();
  cli.send(R"({"control":"close-requested"})");
  ASSERT_TRUE(cli.wait_for(kQuitRequested));
  ASSERT_TRUE(cli.wait_for(kClosed, std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  // The forced close lets the next close request through without asking the page again.
  cli.send(R"({"control":"close-requested"})");
  // No wait_for follows the second request, so the counts below rely on finish() letting its
  // output arrive.
  auto result = cli.finish();
  EXPECT_NE(result.stderr_tail_text().find("[lifecycle] No response to quit-requested; closing anyway."),
            std::string::npos);
  auto lines = cli.lines();
  // Two close requests but one question: the second request closes without asking, which gives the
  // second closed line.
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kQuitRequested), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kClosed), 2);
}

TEST(FoldersThroughCli, ModelsFolderIsCreatedUnderTheDataHome) {
  TempDir home;
  LiveCli cli(cli_home(home.path()));
  // The test only computes this path and never makes the folder, so its presence at the end is the
  // command's doing.
  const auto models = home.path() / ".local/share/nl.ferrow.QuilloraApp/models";
  cli.send(R"({"id":1,"cmd":"get_models_dir","args":{}})");
  ASSERT_TRUE(cli.wait_for(Json{{"id", 1}, {"ok", models.string()}}));
  cli.finish();
  EXPECT_TRUE(std::filesystem::is_directory(models));
}

}  // namespace
}  // namespace quillora::testing
