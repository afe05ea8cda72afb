// quillora-cli as a child process: JSON lines in, answers and events out.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <sstream>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"
#include "testsupport/build_dirs.h"

namespace quillora::testing {
namespace {

class Cli : public ::testing::Test {
 protected:
  CliRun run(const std::string& input) { return run_cli(input, cli_home(home_.path())); }
  TempDir home_;
};

TEST_F(Cli, CommandNameIsMatchedExactly) {
  auto result = run(R"({"id":1,"cmd":"Acknowledge_quit","args":{}})" "\n");
  ASSERT_TRUE(result.process.succeeded()) << result.process.stderr_tail_text();
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0], Json::parse(R"({"id":1,"err":"command Acknowledge_quit not found","ending":"failed"})"));
}

TEST_F(Cli, AnswersEveryCallWithItsOwnIdBeforeExiting) {
  // Task commands are still running when standard input closes; the CLI waits for them.
  auto result = run(R"({"id":"t1","cmd":"cancel_transcribe","args":{"video_path":"a.mp4"}})" "\n"
                    R"({"id":2,"cmd":"cancel_sync","args":{}})" "\n"
                    R"({"id":3,"cmd":"take_open_requests"})" "\n");
  ASSERT_TRUE(result.process.succeeded());
  std::map<std::string, Json> by_id;
  for (const Json& line : result.lines) by_id[json_text(line["id"])] = line;
  ASSERT_EQ(by_id.size(), 3u);
  EXPECT_EQ(by_id["\"t1\""], Json::parse(R"({"id":"t1","ok":false})"));
  EXPECT_EQ(by_id["2"], Json::parse(R"({"id":2,"err":"invalid args `sync_id` for command `cancel_sync`: command cancel_sync missing required key sync_id","ending":"failed"})"));
  EXPECT_EQ(by_id["3"], Json::parse(R"({"id":3,"ok":[]})"));
}

// Hostile lines: arguments nested 60,000 deep once overflowed the stack while the call was
// copied; a NUL inside a path would let the system act on a shorter name than the one named.
TEST_F(Cli, RefusesDeeplyNestedLinesAndNulInPathsWithoutActing) {
  TempDir dir;
  const std::string ass = (dir.path() / "a.ass").string();
  std::string deep = R"({"id":1,"cmd":"convert_subtitle_file","args":)" + std::string(60000, '[') +
                     std::string(60000, ']') + "}\n";
  Json convert = {{"id", 2},
                  {"cmd", "convert_subtitle_file"},
                  {"args", {{"inputPath", ass + std::string(1, '\0') + ".srt"}, {"outputPath", (dir.path() / "out.srt").string()}}}};
  Json detect = {{"id", 3}, {"cmd", "detect_subtitle_format_native"}, {"args", {{"path", "/etc/passwd" + std::string(1, '\0') + ".srt"}}}};
  auto result = run(deep + json_text(convert) + "\n" + json_text(detect) + "\n");
  ASSERT_TRUE(result.process.succeeded());
  ASSERT_EQ(result.lines.size(), 3u);
  std::map<std::string, Json> by_id;
  for (const Json& line : result.lines) by_id[json_text(line.value("id", Json(nullptr)))] = line;
  EXPECT_EQ(by_id["null"]["error"], "not a JSON object: JSON nests deeper than 512 levels");
  const std::string nul = "invalid value: a string with a NUL character, expected a path";
  EXPECT_EQ(by_id["2"]["err"], "invalid args `inputPath` for command `convert_subtitle_file`: " + nul);
  EXPECT_EQ(by_id["3"]["err"], "invalid args `path` for command `detect_subtitle_format_native`: " + nul);
  EXPECT_FALSE(std::filesystem::exists(dir.path() / "out.srt"));
}

TEST_F(Cli, ApplicationDataFolderFollowsHomeAndXdgDataHome) {
  auto defaulted = run(R"({"id":1,"cmd":"get_app_data_dir"})" "\n");
  ASSERT_EQ(defaulted.lines.size(), 1u);
  const auto under_home = home_.path() / ".local/share/nl.ferrow.QuilloraApp";
  EXPECT_EQ(defaulted.lines[0]["ok"], under_home.string());
  EXPECT_TRUE(std::filesystem::is_directory(under_home));

  TempDir data;
  CliOptions with_data = cli_home(home_.path());
  with_data.env["XDG_DATA_HOME"] = data.path().string();
  auto explicit_xdg = run_cli(R"({"id":1,"cmd":"get_models_dir"})" "\n", with_data);
  ASSERT_EQ(explicit_xdg.lines.size(), 1u);
  EXPECT_EQ(explicit_xdg.lines[0]["ok"], (data.path() / "nl.ferrow.QuilloraApp/models").string());
}

TEST_F(Cli, QuitHandshakeThroughControlLines) {
  auto result = run(R"({"control":"close-requested"})" "\n"
                    R"({"id":1,"cmd":"acknowledge_quit"})" "\n"
                    R"({"id":2,"cmd":"confirm_quit"})" "\n"
                    R"({"control":"close-requested"})" "\n");
  std::vector<Json> expected = {
      Json::parse(R"({"event":"quit-requested","payload":null})"), Json::parse(R"({"id":1,"ok":null})"),
      Json::parse(R"({"window":"closed"})"), Json::parse(R"({"id":2,"ok":null})"),
      // Once the quit was confirmed a further close goes through without asking again.
      Json::parse(R"({"window":"closed"})")};
  EXPECT_EQ(result.lines, expected);
}

TEST_F(Cli, SecondLaunchQueuesOpenRequestsForThePage) {
  auto result = run(R"({"control":"second-launch","args":["quillora","--extract","b.mkv","c.mkv"],"cwd":"/elsewhere"})" "\n"
                    R"({"id":1,"cmd":"take_open_requests"})" "\n");
  std::vector<Json> expected = {
      Json::parse(R"({"event":"open-requests-pending","payload":null})"), Json::parse(R"({"window":"shown"})"),
      Json::parse(R"({"id":1,"ok":[{"action":"extract","paths":["b.mkv","c.mkv"]}]})")};
  EXPECT_EQ(result.lines, expected);
}

TEST_F(Cli, MenuClickBecomesAMenuActionEvent) {
  auto result = run(R"({"control":"menu","id":"about"})" "\n");
  ASSERT_EQ(result.lines.size(), 1u);
  EXPECT_EQ(result.lines[0], Json::parse(R"({"event":"menu-action","payload":"about"})"));
}

TEST_F(Cli, UnreadableLineIsReportedAndTheNextLineStillRuns) {
  auto result = run("not json\n" R"({"id":9,"cmd":"acknowledge_quit"})" "\n");
  ASSERT_EQ(result.lines.size(), 2u);
  EXPECT_TRUE(result.lines[0].contains("error"));
  EXPECT_EQ(result.lines[1], Json::parse(R"({"id":9,"ok":null})"));
}

// The first line where two texts differ, as "line N: committed ... / generated ...", or "".
std::string first_difference(const std::string& committed, const std::string& generated) {
  std::istringstream a(committed), b(generated);
  std::string left, right;
  for (int line = 1;; ++line) {
    const bool more_left = static_cast<bool>(std::getline(a, left));
    const bool more_right = static_cast<bool>(std::getline(b, right));
    if (!more_left && !more_right) return "";
    if (!more_left) left = "(end of file)";
    if (!more_right) right = "(end of output)";
    if (left != right || !more_left || !more_right) {
      return "line " + std::to_string(line) + ": committed `" + left + "`, generated `" + right + "`";
    }
  }
}

// The front end's command table, the records and answers that cross the bridge, and the
// clean-up engine's turn markers reach the front end as generated modules; each committed file must be exactly what the generator prints, so the
// two sides can never drift apart.
TEST(FrontendContract, CommittedGeneratedModulesMatchTheGenerator) {
  struct Generated {
    std::string option;
    std::string file;
  };
  for (const Generated& generated : {Generated{"--command-table-ts", "frontend/shell/commandTable.generated.ts"},
                                     Generated{"--turn-markers-ts", "frontend/subtitles/turnMarkers.generated.ts"},
                                     Generated{"--wire-types-ts", "frontend/shell/wireTypes.generated.ts"}}) {
    CliOptions options;
    options.args = {generated.option};
    CliRun run = run_cli("", options);
    ASSERT_TRUE(run.process.succeeded()) << generated.option;
    const auto committed = read_file(std::filesystem::path(QUILLORA_SOURCE_DIR) / generated.file);
    EXPECT_EQ(first_difference(committed, run.process.stdout_text), "")
        << generated.file << " differs from the generator's output. Regenerate with: build/quillora-cli "
        << generated.option << " > " << generated.file;
  }
}

}  // namespace
}  // namespace quillora::testing

namespace quillora::testing {
namespace {

// Work posted to the main thread (here the quit watchdog's forced close) runs while the
// CLI waits for its next input line.
TEST(CliMainThread, UnansweredCloseRequestClosesTheWindowWhileInputStaysOpen) {
  TempDir home;
  LiveCli cli(cli_home(home.path()));
  ASSERT_TRUE(cli.send(R"({"control":"close-requested"})"));
  EXPECT_TRUE(cli.wait_for(Json::parse(R"({"event":"quit-requested","payload":null})"), std::chrono::seconds(5)));
  EXPECT_TRUE(cli.wait_for(Json::parse(R"({"window":"closed"})"), std::chrono::seconds(10)));
  EXPECT_TRUE(cli.finish().succeeded());
}

}  // namespace
}  // namespace quillora::testing
