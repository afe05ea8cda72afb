// quillora-cli answers the page's dialogs from a script, so tests can drive screens that ask.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

std::vector<Json> run_cli_lines(const std::string& input, const std::filesystem::path& home) {
  ProcessSpec spec;
  spec.program = std::filesystem::path(QUILLORA_BINARY_DIR) / "quillora-cli";
  spec.env_set = {{"HOME", home.string()}};
  spec.env_unset = {"XDG_DATA_HOME", "XDG_CACHE_HOME"};
  spec.stdin_data = input;
  spec.capture_stdout = true;
  spec.timeout = std::chrono::seconds(20);
  ProcessResult result = run_process(spec);
  EXPECT_TRUE(result.succeeded()) << result.stderr_tail_text();
  std::vector<Json> lines;
  std::size_t start = 0;
  const std::string& out = result.stdout_text;
  while (start < out.size()) {
    std::size_t end = out.find('\n', start);
    if (end == std::string::npos) end = out.size();
    auto line = parse_json(std::string_view(out).substr(start, end - start));
    lines.push_back(line ? *line : Json("<unparsable>"));
    start = end + 1;
  }
  return lines;
}

TEST(CliDialogAnswers, DialogsTakeTheScriptedAnswersOfTheirKindInOrder) {
  TempDir home;
  auto lines = run_cli_lines(
      R"({"control":"dialog-answers","answers":[{"kind":"ask","answer":false},{"kind":"open","answer":["/v/a.mp4"]},{"kind":"ask","answer":true}]})" "\n"
      R"({"id":1,"cmd":"host:dialog.open","args":{"multiple":true}})" "\n"
      R"({"id":2,"cmd":"host:dialog.ask","args":{"text":"Remove?"}})" "\n"
      R"({"id":3,"cmd":"host:dialog.ask","args":{"text":"Sure?"}})" "\n"
      R"({"id":4,"cmd":"host:dialog.message","args":{"text":"Done"}})" "\n"
      R"({"id":5,"cmd":"host:dialog.save","args":{}})" "\n",
      home.path());
  ASSERT_EQ(lines.size(), 5u);
  EXPECT_EQ(lines[0], Json::parse(R"({"id":1,"ok":["/v/a.mp4"]})"));
  EXPECT_EQ(lines[1], Json::parse(R"({"id":2,"ok":false})"));
  EXPECT_EQ(lines[2], Json::parse(R"({"id":3,"ok":true})"));
  EXPECT_EQ(lines[3], Json::parse(R"({"id":4,"ok":null})"));
  EXPECT_EQ(lines[4], Json::parse(R"({"id":5,"err":"No answer was scripted for a save dialog."})"));
}

TEST(CliDialogAnswers, AnAnswerThatDoesNotSuitItsDialogIsRefused) {
  TempDir home;
  auto lines = run_cli_lines(R"({"control":"dialog-answers","answers":[{"kind":"ask","answer":"yes"}]})" "\n"
                             R"({"id":1,"cmd":"host:dialog.ask","args":{"text":"?"}})" "\n",
                             home.path());
  ASSERT_EQ(lines.size(), 2u);
  EXPECT_EQ(lines[0], Json::parse(R"({"error":"The scripted answer \"yes\" does not suit a ask dialog."})"));
  EXPECT_EQ(lines[1], Json::parse(R"({"id":1,"err":"No answer was scripted for a ask dialog."})"));
}

}  // namespace
}  // namespace quillora::testing
