// The quit handshake and the application folders through quillora-cli's control lines.
#include <gtest/gtest.h>

#include <algorithm>
#include <condition_variable>
#include <filesystem>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

const std::filesystem::path kCli = std::filesystem::path(QUILLORA_BINARY_DIR) / "quillora-cli";

// quillora-cli kept running with standard input open, so detached watchdogs can act.
class LiveCli {
 public:
  explicit LiveCli(const std::filesystem::path& home) {
    ProcessSpec spec;
    spec.program = kCli;
    spec.env_set = {{"HOME", home.string()}};
    spec.env_unset = {"XDG_DATA_HOME", "XDG_CACHE_HOME"};
    spec.stderr_tail_lines = 50;
    spec.timeout = std::chrono::seconds(30);
    spec.on_stdout_line = [this](std::string_view line) {
      auto json = parse_json(line);
      std::lock_guard lock(mutex_);
      lines_.push_back(json ? *json : Json(std::string(line)));
      changed_.notify_all();
    };
    auto started = ChildProcess::start(spec);
    if (!started) throw std::runtime_error(started.error());
    child_ = std::move(*started);
  }

  void send(const std::string& line) { child_->write_stdin(line + "\n"); }

  // Waits until a line equal to `expected` has been written; false after the time limit.
  bool wait_for(const Json& expected, std::chrono::milliseconds limit = std::chrono::seconds(5)) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, limit, [&] { return std::find(lines_.begin(), lines_.end(), expected) != lines_.end(); });
  }

  std::vector<Json> lines() {
    std::lock_guard lock(mutex_);
    return lines_;
  }

  ProcessResult finish() {
    child_->close_stdin();
    return child_->wait();
  }

 private:
  std::unique_ptr<ChildProcess> child_;
  std::mutex mutex_;
  std::condition_variable changed_;
  std::vector<Json> lines_;
};

const Json kQuitRequested = Json::parse(R"({"event":"quit-requested","payload":null})");
const Json kClosed = Json::parse(R"({"window":"closed"})");

TEST(QuitThroughCli, AcknowledgedAndConfirmedCloseClosesWithoutTheWatchdog) {
  TempDir home;
  LiveCli cli(home.path());
  cli.send(R"({"control":"close-requested"})");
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
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kClosed), 1);
}

TEST(QuitThroughCli, UnansweredCloseIsForcedAfterTwoSeconds) {
  TempDir home;
  LiveCli cli(home.path());
  auto started = std::chrono::steady_clock::now();
  cli.send(R"({"control":"close-requested"})");
  ASSERT_TRUE(cli.wait_for(kQuitRequested));
  ASSERT_TRUE(cli.wait_for(kClosed, std::chrono::seconds(5)));
  EXPECT_GE(std::chrono::steady_clock::now() - started, std::chrono::milliseconds(1900));
  // The forced close lets the next close request through without asking the page again.
  cli.send(R"({"control":"close-requested"})");
  auto result = cli.finish();
  EXPECT_NE(result.stderr_tail_text().find("[lifecycle] No response to quit-requested; closing anyway."),
            std::string::npos);
  auto lines = cli.lines();
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kQuitRequested), 1);
  EXPECT_EQ(std::count(lines.begin(), lines.end(), kClosed), 2);
}

TEST(FoldersThroughCli, ModelsFolderIsCreatedUnderTheDataHome) {
  TempDir home;
  LiveCli cli(home.path());
  const auto models = home.path() / ".local/share/nl.ferrow.QuilloraApp/models";
  cli.send(R"({"id":1,"cmd":"get_models_dir","args":{}})");
  ASSERT_TRUE(cli.wait_for(Json{{"id", 1}, {"ok", models.string()}}));
  cli.finish();
  EXPECT_TRUE(std::filesystem::is_directory(models));
}

}  // namespace
}  // namespace quillora::testing
