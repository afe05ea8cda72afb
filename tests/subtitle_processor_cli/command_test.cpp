// process_subtitle_detailed through quillora-cli and the real dispatcher.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <string>

#include "core/json.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

// Sends each call as one line and answers the reply lines by id.
std::map<Json, Json> call_cli(const std::vector<Json>& calls) {
  // Every run gets its own home folder, so settings left by an earlier run cannot change the
  // answers.
  testing::TempDir home;
  testing::CliRun run = testing::run_cli(testing::cli_input(calls), testing::cli_home(home.path()));
  // EXPECT rather than ASSERT, because ASSERT macros need a function returning void; the tail of
  // the error output explains a failed run.
  EXPECT_TRUE(run.process.succeeded()) << run.process.stderr_tail_text();
  return testing::cli_answers(run.lines);
}

Json call(int id, Json args) { return Json{{"id", id}, {"cmd", "process_subtitle_detailed"}, {"args", std::move(args)}}; }

TEST(ProcessSubtitleDetailedCommand, AnswersCleanedTextAndStatsOrTheArgumentError) {
  const std::string loop =
      "1\n00:00:01,000 --> 00:00:04,000\nI love you I love you I love you I love you I love you.\n";
  // One process answers all five calls, so a rejected argument must not stop the calls after it
  // from being answered.
  auto answers = call_cli({
      call(1, {{"subtitleContent", loop}, {"options", {{"collapse_repeated_phrases", true}}}}),
      call(2, {{"subtitleContent", loop}, {"options", {{"max_repetitions", -1}}}}),
      call(3, {{"subtitleContent", ""}, {"options", nullptr}}),
      call(4, {{"options", Json::object()}}),
      call(5, {{"subtitleContent", loop}, {"options", {{"remove_sdh", "no"}}}}),
  });

  // An id without an answer gives null here, so this stops the test before the lookup of "ok"
  // below.
  ASSERT_TRUE(answers[1].contains("ok")) << answers[1].dump();
  const Json& ok = answers[1]["ok"];
  ASSERT_TRUE(ok.is_array());
  ASSERT_EQ(ok.size(), 2u);
  // The cue holds the phrase five times: three stay, an ellipsis stands for the other two, and the
  // block ends with an empty line.
  EXPECT_EQ(ok[0], "1\n00:00:01,000 --> 00:00:04,000\nI love you I love you I love you...\n\n");
  EXPECT_EQ(ok[1]["collapsed_loops"], 1);
  EXPECT_EQ(ok[1]["original_count"], 1);
  EXPECT_EQ(ok[1].size(), 19u);
  // Key order is part of the payload: `collapsed_loops` sorts before `original_count`, so an
  // object that sorted its keys would fail here.
  EXPECT_EQ(ok[1].begin().key(), "original_count");

  EXPECT_EQ(answers[2]["err"],
            "invalid args `options` for command `process_subtitle_detailed`: invalid value: integer `-1`, expected u64");

  ASSERT_TRUE(answers[3].contains("ok")) << answers[3].dump();
  EXPECT_EQ(answers[3]["ok"][0], "");
  // Null options are accepted and empty content counts nothing; the printed key names the counter
  // that is not zero.
  for (const auto& counter : answers[3]["ok"][1].items()) EXPECT_EQ(counter.value(), 0) << counter.key();

  EXPECT_EQ(answers[4]["err"],
            "invalid args `subtitleContent` for command `process_subtitle_detailed`: "
            "command process_subtitle_detailed missing required key subtitleContent");
  EXPECT_EQ(answers[5]["err"],
            "invalid args `options` for command `process_subtitle_detailed`: "
            "invalid type: string \"no\", expected a boolean");
}

}  // namespace
}  // namespace quillora
