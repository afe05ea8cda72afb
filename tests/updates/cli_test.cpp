// check_for_updates through quillora-cli: the real dispatcher and bindings, the endpoints
// pointed at a loopback server, and the application data in a folder of the test.
#include <gmock/gmock.h>
#include <gtest/gtest.h>

#include <chrono>
#include <filesystem>
#include <string>

#include "core/json.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/fixture_server.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using quillora::testing::FixtureResponse;
using quillora::testing::FixtureServer;
using quillora::testing::TempDir;
using quillora::testing::write_file;

// Uses the real clock, cut to whole seconds like checked_at: the program runs as a process of its
// own and does not see a clock moved by the test.
std::uint64_t seconds_now() {
  return static_cast<std::uint64_t>(
      std::chrono::duration_cast<std::chrono::seconds>(std::chrono::system_clock::now().time_since_epoch()).count());
}

class UpdateCheckCli : public ::testing::Test {
 protected:
  // The answer line of call 1.
  Json check(bool force) {
    quillora::testing::CliOptions options = folder.cli_options(&server);
    // These variables are for the child process, whose requests to the loopback server must not go
    // through a proxy.
    options.env.insert({{"no_proxy", "*"}, {"NO_PROXY", "*"}});
    quillora::testing::CliRun run = quillora::testing::run_cli(
        quillora::testing::cli_call(1, "check_for_updates", {{"force", force}}), options);
    EXPECT_TRUE(run.process.succeeded()) << run.process.stderr_tail_text();
    // The number must be the one given to cli_call above. A null answer is reported together with
    // the program's output, which would otherwise not show up in the test log.
    Json answer = quillora::testing::cli_answer(run.lines, 1);
    if (answer.is_null()) ADD_FAILURE() << "no answer in: " << run.process.stdout_text;
    return answer;
  }

  quillora::testing::TempAppFolder folder;
  FixtureServer server;
};

TEST_F(UpdateCheckCli, CheckedAtComesFromTheCacheUntilForced) {
  write_file(folder.data() / "binaries/ffmpeg/ffmpeg", "program");
  FixtureResponse version;
  version.body = "8.0\n";
  server.route("/ffmpeg-build-site/ffmpeg/builds/release-version", version);

  const std::uint64_t before = seconds_now();
  Json first = check(false);
  ASSERT_TRUE(first.contains("ok")) << first.dump();
  const std::uint64_t checked_at = first["ok"]["checked_at"].get<std::uint64_t>();
  // The stamp was taken somewhere between the two clock readings, so a range is checked, not one
  // value.
  EXPECT_GE(checked_at, before);
  EXPECT_LE(checked_at, seconds_now());
  EXPECT_EQ(first["ok"]["failed"], Json::array());
  EXPECT_EQ(server.requests().size(), 1u);
  EXPECT_EQ(quillora::testing::read_file(folder.data() / "update_cache.json"),
            R"({"checked_at":)" + std::to_string(checked_at) + R"(,"latest":{"ffmpeg":"8.0"}})");

  // This is a new process, so the same time without another request can come only from the cache
  // file.
  Json second = check(false);
  EXPECT_EQ(second["ok"]["checked_at"], checked_at);
  EXPECT_EQ(server.requests().size(), 1u);

  check(true);
  EXPECT_EQ(server.requests().size(), 2u);
}

TEST_F(UpdateCheckCli, FailedLookupIsListedNotAFailure) {
  write_file(folder.data() / "binaries/mkvtoolnix/mkvextract", "program");
  server.route("/mkvtoolnix/latest-release.xml", quillora::testing::fixture_status(500));

  Json answer = check(false);

  // The whole value is compared: a failed lookup still leaves the call under "ok", and null shows
  // that no check has counted yet.
  EXPECT_EQ(answer["ok"], Json::parse(R"({"checked_at":null,"failed":["mkvextract"]})")) << answer.dump();
}

}  // namespace
}  // namespace quillora
