// `transcribe_video` with the real whisper-cli of this build and a model without weights: the
// program accepts every argument the job passes, its own "progress = N%" lines move the
// events, it finds no speech and writes an empty SRT, and a cancel ends it. Recognised text
// and GPU failures are the fake program's part (transcribe_cli_test.cpp).
#include <gtest/gtest.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "testsupport/child_watch.h"
#include "testsupport/system_programs.h"
#include "testsupport/whisper_models.h"
#include "transcribe_env.h"

namespace quillora::testing {
namespace {

Json transcribe_args(const fs::path& video, Json extra = Json::object()) {
  Json args = {{"video_path", video.string()}, {"language", "en"}, {"model", "base"}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

bool folder_empty(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

fs::path input_copy(const AppDataFolder& folder, const fs::path& media) {
  fs::path copy = folder.home() / "media" / media.filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(media, copy);
  return copy;
}

// Half an hour of silence in a small file: whisper-cli works through it window by window for
// several seconds, long enough to be cancelled while it runs.
const fs::path& long_silence() {
  static TempDir folder;
  static const fs::path file = [] {
    fs::path made = folder / "silence.flac";
    ProcessSpec spec;
    spec.program = "ffmpeg";
    spec.args = {"-v", "error", "-f", "lavfi", "-i", "anullsrc=r=16000:cl=mono", "-t", "1800", "-y", made.string()};
    spec.timeout = std::chrono::seconds(60);
    if (!run_process(spec).succeeded()) throw std::runtime_error("ffmpeg could not make the silence");
    return made;
  }();
  return file;
}

class RealWhisper : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_TRUE(fs::is_regular_file(built_whisper_cli())) << "whisper-cli was not built (run scripts/setup)";
    folder_.install_ffmpeg();
    folder_.install_real_whisper();
    folder_.install_weightless_model();
    folder_.install_weightless_vad_model();
  }

  // quillora-cli over the folder. whisper.cpp's OpenMP threads wait without spinning: the
  // test machine runs many suites at once, and spinning threads there turn a run of a
  // fraction of a second into minutes.
  CliSession session() { return CliSession(folder_, "normal", {{"OMP_WAIT_POLICY", "PASSIVE"}}); }

  // The whisper-cli child of the CLI while it runs (its own process group); 0 when none.
  pid_t running_whisper(CliSession& cli) {
    for (pid_t child : children_of(cli.pid())) {
      std::string name = read_proc_file("/proc/" + std::to_string(child) + "/comm");
      if (name.starts_with("main")) return child;
    }
    return 0;
  }

  AppDataFolder folder_;
};

struct ArgumentCase {
  std::string name;
  Json options;
};

class RealWhisperArguments : public RealWhisper, public ::testing::WithParamInterface<ArgumentCase> {};

// An argument whisper-cli does not know ends it with "error: unknown argument" and exit 1,
// which fails the job; every option of the request reaches the argument list.
TEST_P(RealWhisperArguments, ProgramAcceptsThemAndTheJobCompletesWithItsOutput) {
  fs::path video = input_copy(folder_, generated_media().speech_video);
  CliSession cli = session();
  cli.call(1, "transcribe_video", transcribe_args(video, GetParam().options));
  Json answer = cli.wait_answer(1);
  std::string language = GetParam().options.value("language", "en");
  fs::path expected = video.parent_path() / ("talk." + language + ".srt");
  ASSERT_EQ(answer, Json({{"id", 1}, {"ok", expected.string()}}));
  // No speech in a model without weights: an empty subtitle file.
  EXPECT_EQ(read_file(expected), "");
  Json done = cli.events().back();
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["output"], expected.string());
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Options, RealWhisperArguments,
    ::testing::Values(ArgumentCase{"Defaults", Json::object()},
                      ArgumentCase{"OnTheCpu", {{"use_gpu", false}}},
                      ArgumentCase{"WithVoiceActivityDetection", {{"use_vad", true}}},
                      ArgumentCase{"WithAPrompt", {{"initial_prompt", "Quillora, whisper.cpp and \"quotes\""}}},
                      ArgumentCase{"PromptWithReducedHallucinations",
                                   {{"initial_prompt", "A sermon."}, {"reduce_hallucinations", true}}},
                      ArgumentCase{"ShortLinesWithoutTimestampTuning",
                                   {{"max_chars_per_line", 20}, {"max_lines_per_subtitle", 1},
                                    {"optimize_whisper_timestamps", false}}},
                      ArgumentCase{"AnotherLanguage", {{"language", "de"}}}),
    [](const auto& info) { return info.param.name; });

TEST_F(RealWhisper, ItsProgressLinesMoveTheEventsOfStepTwo) {
  fs::path audio = input_copy(folder_, generated_media().long_audio);  // 200 s: seven 30 s windows
  CliSession cli = session();
  cli.call(1, "transcribe_video", transcribe_args(audio));
  ASSERT_TRUE(cli.wait_answer(1).contains("ok")) << json_text(cli.wait_answer(1));

  std::vector<int> moved;
  for (const Json& event : cli.events()) {
    if (event["step"] == 2 && event["status"] == "transcribing" && event["percentage"].get<int>() > 0) {
      moved.push_back(event["percentage"].get<int>());
    }
  }
  // whisper.cpp prints a line per window; the job turns them into rising percentages that
  // stay below 100 until the job completes.
  ASSERT_GE(moved.size(), 3u);
  EXPECT_TRUE(std::is_sorted(moved.begin(), moved.end()));
  EXPECT_LE(moved.back(), 99);
  EXPECT_EQ(cli.events().back()["status"], "completed");
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

TEST_F(RealWhisper, CancelEndsTheRunningProgramAndLeavesNothingBehind) {
  fs::path audio = input_copy(folder_, long_silence());
  CliSession cli = session();
  cli.call(1, "transcribe_video", transcribe_args(audio));
  // Its first progress line: whisper-cli is working through the windows.
  ASSERT_TRUE(cli.wait_event([](const Json& p) { return p["status"] == "transcribing" && p["percentage"] > 0; },
                             std::chrono::seconds(180)));
  pid_t whisper = running_whisper(cli);
  ASSERT_NE(whisper, 0) << "whisper-cli ended before it could be cancelled";

  auto started = std::chrono::steady_clock::now();
  cli.call(2, "cancel_transcribe", {{"video_path", audio.string()}});
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", true}}));
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Transcription cancelled"}, {"ending", "cancelled"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  EXPECT_TRUE(group_is_gone(whisper));  // the process layer gives each program its own group
  EXPECT_EQ(children_of(cli.pid()), std::vector<pid_t>{});
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  EXPECT_FALSE(fs::exists(audio.parent_path() / "silence.en.srt"));
}

// A new Linux user's first subtitle, through quillora-cli: nothing installed, Debian's ffmpeg
// and ffprobe the only programs on PATH. The status names them from the system; whisper.cpp
// is installed from the build beside the program; a transcription completes; removing
// whisper.cpp leaves the system's programs alone.
TEST(FirstSubtitle, FreshProfileWithTheSystemsFfmpegTranscribesAfterInstallingWhisper) {
  ASSERT_TRUE(fs::is_regular_file(built_whisper_cli())) << "whisper-cli was not built (run scripts/setup)";
  AppDataFolder folder;
  fs::path system_bin = folder.home() / "system-bin";
  ASSERT_TRUE(link_system_ffmpeg(system_bin));
  folder.install_weightless_model();
  fs::path video = input_copy(folder, generated_media().speech_video);
  CliSession cli(folder, "normal", {{"PATH", system_bin.string()}, {"OMP_WAIT_POLICY", "PASSIVE"}});

  cli.call(1, "check_all_dependencies_detailed");
  Json before = cli.wait_answer(1)["ok"];
  for (const char* id : {"ffmpeg", "ffprobe"}) {
    EXPECT_EQ(before[id]["installed"], true) << id;
    EXPECT_EQ(before[id]["source"], "system") << id;
    EXPECT_EQ(before[id]["path"], (system_bin / id).string()) << id;
    EXPECT_TRUE(before[id]["version"].is_string()) << id;
  }
  EXPECT_EQ(before["whisper"]["installed"], false);
  EXPECT_EQ(before["whisper"]["not_installable"], nullptr);

  cli.call(2, "download_whisper", {{"variant", "cpu"}});
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", "whisper.cpp (CPU) installed successfully"}}));
  std::vector<int> percentages;
  for (const Json& line : cli.lines()) {
    if (line.value("event", "") == "download-progress") percentages.push_back(line["payload"]["percentage"]);
  }
  ASSERT_FALSE(percentages.empty());
  EXPECT_TRUE(std::is_sorted(percentages.begin(), percentages.end()));
  EXPECT_EQ(percentages.back(), 100);

  cli.call(3, "check_all_dependencies_detailed");
  Json installed = cli.wait_answer(3)["ok"];
  EXPECT_EQ(installed["whisper"]["version"], "whisper.cpp 1.9.1 (CPU)");
  EXPECT_EQ(installed["whisper"]["variant"], "cpu");
  EXPECT_EQ(installed["whisper"]["source"], "own");
  EXPECT_EQ(installed["whisper"]["update"], nullptr);

  cli.call(4, "transcribe_video", transcribe_args(video));
  EXPECT_EQ(cli.wait_answer(4), Json({{"id", 4}, {"ok", (video.parent_path() / "talk.en.srt").string()}}));

  cli.call(5, "delete_dependency", {{"dependency", "whisper"}});
  EXPECT_EQ(cli.wait_answer(5), Json({{"id", 5}, {"ok", "whisper has been removed successfully"}}));
  cli.call(6, "delete_dependency", {{"dependency", "ffmpeg"}});
  EXPECT_EQ(cli.wait_answer(6)["err"], "ffmpeg comes from the system (" + (system_bin / "ffmpeg").string() +
                                           "); only a copy that Quillora installed can be removed.");
  cli.call(7, "check_all_dependencies_fast");
  Json after = cli.wait_answer(7)["ok"];
  EXPECT_EQ(after["whisper"]["installed"], false);
  EXPECT_EQ(after["ffmpeg"]["source"], "system");
  EXPECT_TRUE(fs::exists(system_bin / "ffmpeg"));
  EXPECT_FALSE(fs::exists(folder.app_dir() / "binaries/whisper"));
}

}  // namespace
}  // namespace quillora::testing
