// The model and removal commands through quillora-cli: their argument keys, answers and
// refusals as the front end sees them.
#include <gtest/gtest.h>

#include <filesystem>

#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;

TEST(CliModelCommands, DownloadRemoveAndRefuseThroughTheDispatcher) {
  TempAppFolder folder;
  FixtureServer server;
  server.route("/model-hub/ggerganov/whisper.cpp/resolve/main/ggml-base.bin", FixtureResponse{.body = "base model"});
  fs::path app_data = folder.data();
  // This folder gives the hostile name below a real path to follow: "ggml-" + "a/../../x" + ".bin"
  // under models leads through ggml-a up to x.bin in the application data. Without the folder the
  // path would not resolve, and x.bin would survive even if the name were not refused.
  fs::create_directories(app_data / "models" / "ggml-a");
  write_file(app_data / "x.bin", "keep");

  // All five commands go into one run, and the answers are matched by id, not by their place in
  // the output. The argument keys differ between commands: the download takes "model_name", the
  // removal "modelName".
  auto lines = run_cli_lines(cli_call(1, "download_whisper_model", {{"model_name", "base"}}) +
                                 cli_call(2, "delete_model", {{"modelName", "a/../../x"}}) +
                                 cli_call(3, "delete_dependency", {{"dependency", "foo"}}) +
                                 cli_call(4, "download_whisper", {{"variant", "cuda"}}) +
                                 cli_call(5, "cancel_download", {{"dependency", "whisper-tiny"}}),
                             folder.cli_options(&server));

  EXPECT_EQ(cli_answer(lines, 1), Json::parse(R"({"id":1,"ok":"Whisper base model installed successfully"})"));
  EXPECT_EQ(read_file(app_data / "models" / "ggml-base.bin"), "base model");
  EXPECT_EQ(cli_answer(lines, 2), Json::parse(R"({"id":2,"err":"\"a/../../x\" is not a model name.","ending":"failed"})"));
  EXPECT_EQ(read_file(app_data / "x.bin"), "keep");
  EXPECT_EQ(cli_answer(lines, 3), Json::parse(R"({"id":3,"err":"Unknown dependency: foo","ending":"failed"})"));
  EXPECT_EQ(cli_answer(lines, 4).value("err", ""),
            "This build has no GPU whisper.cpp for Linux: install the CPU build, which runs on any x86-64 processor.");
  // Cancelling a download that is not running is no error; it answers null.
  EXPECT_EQ(cli_answer(lines, 5), Json::parse(R"({"id":5,"ok":null})"));
  auto events = cli_progress(lines);
  // Only the first command gets as far as downloading, so the last progress event has to be its
  // completion.
  ASSERT_FALSE(events.empty());
  EXPECT_EQ(events.back()["dependency"], "whisper-base");
  EXPECT_EQ(events.back()["status"], "completed");

  // Removal needs a run of its own, started after the download has ended. The second call covers a
  // valid model name with no file behind it.
  auto removal = run_cli_lines(cli_call(1, "delete_model", {{"modelName", "base"}}) +
                                   cli_call(2, "delete_model", {{"modelName", "small"}}),
                               folder.cli_options(&server));
  EXPECT_EQ(cli_answer(removal, 1), Json::parse(R"({"id":1,"ok":"Model base has been removed successfully"})"));
  EXPECT_EQ(cli_answer(removal, 2), Json::parse(R"({"id":2,"err":"Model small is not installed","ending":"failed"})"));
  EXPECT_FALSE(fs::exists(app_data / "models" / "ggml-base.bin"));
}

}  // namespace
}  // namespace quillora::testing
