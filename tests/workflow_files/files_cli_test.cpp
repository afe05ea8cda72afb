// The file commands through quillora-cli, as the page receives their answers: the records'
// keys in their order, a missing optional argument, and a scratch folder's life.
#include <gtest/gtest.h>

#include <filesystem>
#include <map>
#include <utility>

#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// Runs a fixed chain of calls through one CLI and checks the answers afterwards. Later calls use
// what earlier ones made: the placed file is replaced, copied into the scratch folder, and then
// deleted with it.
TEST(FilesCli, AnswersAsThePageReadsThem) {
  testing::TempAppFolder folder;
  fs::path destination = folder.root() / "results/cues.srt";
  fs::path scratch = folder.data_path("temp/workflow-run-1");
  // Ids are positions counted from 1. Call 2 leaves "source" out and call 3 sends it as null; both
  // must be taken as not given.
  const std::vector<std::pair<std::string, Json>> calls = {
      {"create_workflow_scratch", {{"run_id", "run-1"}}},
      {"place_output_file", {{"content", "1\n"}, {"destination", destination.string()}, {"replace", false}}},
      {"place_output_file",
       {{"source", nullptr}, {"content", "2\n"}, {"destination", destination.string()}, {"replace", true}}},
      {"place_output_file",
       {{"source", destination.string()}, {"destination", (scratch / "copy.srt").string()}, {"replace", false}}},
      {"path_info", {{"path", (scratch / "copy.srt").string()}}},
      {"remove_workflow_scratch", {{"path", scratch.string()}}},
      {"path_info", {{"path", scratch.string()}}},
      {"create_workflow_scratch", {{"run_id", "../x"}}},
  };
  // One call at a time: each builds on the one before.
  testing::LiveCli cli(folder.cli_options());
  std::map<Json, Json> answers;
  for (std::size_t i = 0; i < calls.size(); ++i) {
    int id = static_cast<int>(i) + 1;
    cli.call(id, calls[i].first, calls[i].second);
    answers[Json(id)] = cli.wait_answer(id);
  }
  // Gives the "ok" value as text, or the whole answer if the call failed, so that a mismatch shows
  // the error. Comparing text makes the order of the keys count.
  auto ok = [&](int id) { return answers[Json(id)].contains("ok") ? answers[Json(id)]["ok"].dump() : answers[Json(id)].dump(); };

  EXPECT_EQ(ok(1), Json(scratch.string()).dump());
  EXPECT_EQ(ok(2), Json({{"status", "placed"}, {"path", destination.string()}, {"replaced", false}}).dump());
  EXPECT_EQ(ok(3), Json({{"status", "placed"}, {"path", destination.string()}, {"replaced", true}}).dump());
  EXPECT_EQ(ok(4), Json({{"status", "placed"}, {"path", (scratch / "copy.srt").string()}, {"replaced", false}}).dump());
  Json info = answers[Json(5)]["ok"];
  ASSERT_TRUE(info.is_object()) << answers[Json(5)].dump();
  std::vector<std::string> keys;
  for (auto it = info.begin(); it != info.end(); ++it) keys.push_back(it.key());
  EXPECT_EQ(keys, (std::vector<std::string>{"exists", "is_file", "is_directory", "size", "modified"}));
  // The two bytes of "2\n", so the copy was taken after the replacement.
  EXPECT_EQ(info["size"], 2);
  // The limit tells milliseconds from seconds: a present-day time in seconds is about a thousand
  // times smaller.
  EXPECT_GT(info["modified"].get<std::uint64_t>(), 1'600'000'000'000u);
  EXPECT_EQ(ok(6), "null");
  // A path that no longer exists is a normal answer with zeros, not an error.
  EXPECT_EQ(ok(7), R"({"exists":false,"is_file":false,"is_directory":false,"size":0,"modified":0})");
  EXPECT_EQ(answers[Json(8)], Json({{"id", 8}, {"err", "Invalid run id."}, {"ending", "failed"}}));
  EXPECT_EQ(testing::read_file(destination), "2\n");
  // The scratch folder is gone with the copy in it, while the destination outside it was kept.
  EXPECT_FALSE(fs::exists(scratch));
}

}  // namespace
}  // namespace quillora
