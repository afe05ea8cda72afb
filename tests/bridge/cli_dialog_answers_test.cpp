// quillora-cli answers the page's dialogs from a script, so tests can drive screens that ask.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

// Drives quillora-cli with a block of JSON lines and compares its parsed output lines with exact
// expected answers. Each test sends the dialog-answers control line first, because the host:dialog
// calls after it draw on that script. The helper records a failed exit with the stderr tail but
// still returns the lines, so callers check the count before indexing.
std::vector<Json> run_cli_lines(const std::string& input, const std::filesystem::path& home) {
  CliRun run = run_cli(input, cli_home(home));
  EXPECT_TRUE(run.process.succeeded()) << run.process.stderr_tail_text();
  return run.lines;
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
  // Six lines go in and five come out: an accepted control line prints nothing.
  ASSERT_EQ(lines.size(), 5u);
  // The open call takes the second entry, past an ask still waiting; the asks then get false and
  // true.
  EXPECT_EQ(lines[0], Json::parse(R"({"id":1,"ok":["/v/a.mp4"]})"));
  EXPECT_EQ(lines[1], Json::parse(R"({"id":2,"ok":false})"));
  EXPECT_EQ(lines[2], Json::parse(R"({"id":3,"ok":true})"));
  // A message needs no scripted answer, unlike a save.
  EXPECT_EQ(lines[3], Json::parse(R"({"id":4,"ok":null})"));
  EXPECT_EQ(lines[4], Json::parse(R"({"id":5,"err":"No answer was scripted for a save dialog.","ending":"failed"})"));
}

TEST(CliDialogAnswers, AnAnswerThatDoesNotSuitItsDialogIsRefused) {
  TempDir home;
  auto lines = run_cli_lines(R"({"control":"dialog-answers","answers":[{"kind":"ask","answer":"yes"}]})" "\n"
                             R"({"id":1,"cmd":"host:dialog.ask","args":{"text":"?"}})" "\n",
                             home.path());
  ASSERT_EQ(lines.size(), 2u);
  // The refused entry is not kept, so the ask below finds no answer.
  EXPECT_EQ(lines[0], Json::parse(R"({"error":"The scripted answer \"yes\" does not suit a ask dialog."})"));
  EXPECT_EQ(lines[1], Json::parse(R"({"id":1,"err":"No answer was scripted for a ask dialog.","ending":"failed"})"));
}

}  // namespace
}  // namespace quillora::testing
