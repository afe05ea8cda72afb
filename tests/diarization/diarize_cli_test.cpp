// `diarize_audio` and `cancel_diarization` through quillora-cli, with Debian's ffmpeg,
// espeak-ng speech and the fake speaker-detection program.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <thread>

#include "diarize_env.h"
#include "testsupport/child_watch.h"
#include "testsupport/cli_runner.h"
#include "utils.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

// The whole `err` sentence of a cancelled run, whether `cancel_diarization` stopped it or a second
// run of the same path took its place.
constexpr const char* kCancelled = "Speaker detection cancelled";

// Builds the complete payload so that a test compares whole events, which also catches a missing
// or an extra key. The order of the keys counts as well, because the completion event is compared
// as text.
Json progress(const std::string& audio, const std::string& status, int percentage, const std::string& message) {
  return {{"audio", audio}, {"status", status}, {"percentage", percentage}, {"message", message}};
}

class DiarizeCli : public ::testing::Test {
 protected:
  // Each CLI started in one test gets the same folder and the same fake log, so the log gathers
  // all the runs of that test.
  CliOptions options(const std::string& scenario) const {
    CliOptions options;
    options.env = folder_.cli_environment(scenario);
    options.timeout = 120s;
    return options;
  }

  std::unique_ptr<LiveCli> start(const std::string& scenario) { return std::make_unique<LiveCli>(options(scenario)); }

  // Picks the progress payloads out of the lines received so far, in their order. `is_object()`
  // has to come first, since `value()` throws on JSON that is not an object.
  static std::vector<Json> events(const LiveCli& cli) {
    std::vector<Json> payloads;
    for (const Json& line : cli.lines()) {
      if (line.is_object() && line.value("event", "") == "diarize-progress") payloads.push_back(line["payload"]);
    }
    return payloads;
  }

  // Waits until `count` events satisfy `predicate`.
  static bool wait_event(LiveCli& cli, const std::function<bool(const Json&)>& predicate, int count = 1) {
    // Each pass counts again from the CLI's first event, so events that arrived before the call
    // count too and `count` is a total, not a number of new events. The deadline only limits how
    // long a failing test takes.
    auto deadline = std::chrono::steady_clock::now() + 60s;
    while (std::chrono::steady_clock::now() < deadline) {
      auto all = events(cli);
      if (std::count_if(all.begin(), all.end(), predicate) >= count) return true;
      std::this_thread::sleep_for(5ms);
    }
    return false;
  }

  // Keeps one entry for each start of the program, so the size is the number of runs and index 0
  // is the earliest one logged.
  std::vector<Json> program_runs() const {
    std::vector<Json> runs;
    for (const Json& entry : folder_.fake_log()) {
      if (entry["event"] == "start") runs.push_back(entry);
    }
    return runs;
  }

  // A cancelled run: its answer, no completion, no child or program group left, no scratch.
  void expect_cancelled_cleanly(LiveCli& cli, const Json& id) {
    // Waiting for the answer comes first: the checks below look at what is left once the run has
    // ended. Comparing the whole object also rules out an `ok` beside the error.
    EXPECT_EQ(cli.wait_answer(id), Json({{"id", id}, {"err", kCancelled}, {"ending", "cancelled"}}));
    for (const Json& event : events(cli)) EXPECT_NE(event["status"], "completed");
    EXPECT_EQ(children_of(cli.pid()), std::vector<pid_t>{});
    // Covers every run logged in this test, not just the cancelled one. When the program never
    // started, the loop has nothing to check.
    for (const Json& run : program_runs()) EXPECT_TRUE(group_is_gone(run["pgid"].get<pid_t>())) << json_text(run);
    EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  }

  // GoogleTest builds a new fixture for each test, so no test sees another's log or scratch files.
  DiarizeFolder folder_;
};

TEST_F(DiarizeCli, FindsTurnsSortsAndRenumbersThemWithProgressOnTheWay) {
  fs::path audio = speech_mp4();
  auto cli = start("normal");
  // Both options are sent as null, meaning no choice: the option file checked below then ends with
  // a cluster threshold of 1 and has no cluster count.
  cli->call(1, "diarize_audio", {{"audio_path", audio.string()}, {"num_speakers", nullptr}, {"threshold", nullptr}});
  Json answer = cli->wait_answer(1);
  Json turns = Json::array();
  // Turns are ordered by start and may overlap: the second starts at 1.2, before the first ends at
  // 2.5. Speakers are numbered in order of first appearance, so the third turn is `speaker_001`
  // again and the next new voice gets `speaker_003`.
  turns.push_back({{"start", 0.0}, {"end", 2.5}, {"speaker", "speaker_001"}});
  turns.push_back({{"start", 1.2}, {"end", 3.0}, {"speaker", "speaker_002"}});
  turns.push_back({{"start", 2.6}, {"end", 4.0}, {"speaker", "speaker_001"}});
  turns.push_back({{"start", 4.5}, {"end", 5.0}, {"speaker", "speaker_003"}});
  EXPECT_EQ(answer, Json({{"id", 1}, {"ok", turns}}));
  // The text form pins the order of the keys and that a start of zero is written as 0.0.
  EXPECT_EQ(json_text(answer["ok"][0]), R"({"start":0.0,"end":2.5,"speaker":"speaker_001"})");

  // Preparing, diarizing at 0, each stream's rising progress (the streams interleave in
  // any order), and the completion last.
  std::string path = audio.string();
  std::vector<Json> seen = events(*cli);
  // Seven is one preparing event, one diarizing event at 0, four progress events and the
  // completion. It is an ASSERT because the fixed indexes below need all seven.
  ASSERT_EQ(seen.size(), 7u) << json_text(seen);
  EXPECT_EQ(seen[0], progress(path, "preparing", 0, "Preparing the audio..."));
  EXPECT_EQ(seen[1], progress(path, "diarizing", 0, "Detecting speakers..."));
  std::vector<int> rising;
  for (std::size_t i = 2; i < 6; ++i) {
    // The event's own percentage goes into the expected value, so this checks the other three
    // fields. The percentages are collected and compared after sorting, as their order is not
    // fixed.
    EXPECT_EQ(seen[i], progress(path, "diarizing", seen[i]["percentage"].get<int>(), "Detecting speakers..."));
    rising.push_back(seen[i]["percentage"].get<int>());
  }
  std::sort(rising.begin(), rising.end());
  EXPECT_EQ(rising, (std::vector<int>{12, 42, 70, 99}));
  EXPECT_EQ(json_text(seen[6]),
            json_text(progress(path, "completed", 100, "Speaker detection finished")));  // keys in order

  // The program ran from its own folder with the option file and the audio named relative
  // to it, and the option file held the exact lines.
  auto runs = program_runs();
  ASSERT_EQ(runs.size(), 1u);
  // With process id 4321 the option file would be `../../temp/diarize_4321_0.cfg`. The two steps
  // up lead from `binaries/diarization` to the application-data folder, where `temp` lies beside
  // `binaries`.
  std::string stem = "diarize_" + std::to_string(cli->pid()) + "_0";
  // `canonical` resolves symbolic links, so the comparison also holds when the temporary folder is
  // reached through one.
  EXPECT_EQ(fs::path(runs[0]["cwd"].get<std::string>()), fs::canonical(folder_.program_dir()));
  EXPECT_EQ(runs[0]["args"], Json({"--config=../../temp/" + stem + ".cfg", "../../temp/" + stem + ".wav"}));
  // The machine's core count, capped at 8: 4 cores give 4 threads and 16 give 8. Both models get
  // the same number.
  std::string threads = std::to_string(std::min<std::uint32_t>(available_cores(), 8));
  EXPECT_EQ(runs[0]["options"], Json({"--segmentation.pyannote-model=model/segmentation.onnx",
                                      "--segmentation.num-threads=" + threads, "--embedding.model=model/embedding.onnx",
                                      "--embedding.num-threads=" + threads, "--clustering.cluster-threshold=1"}));
  // The speech lasts about 4 s, so more than 2 s shows that real audio reached the program and not
  // just a WAV header.
  EXPECT_GT(runs[0]["wav_seconds"].get<double>(), 2.0);
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  EXPECT_TRUE(cli->finish().succeeded());
}

TEST_F(DiarizeCli, NumberOfSpeakersReachesTheOptionFile) {
  auto run = run_cli(
      cli_call(1, "diarize_audio", {{"audio_path", speech_mp4().string()}, {"num_speakers", 3}, {"threshold", 0.25}}),
      options("normal"));
  EXPECT_TRUE(cli_answer(run.lines, 1).contains("ok"));
  auto runs = program_runs();
  ASSERT_EQ(runs.size(), 1u);
  // A threshold is sent too, yet the last option must be the cluster count, in the place where the
  // threshold stands when no number of speakers is given.
  EXPECT_EQ(runs[0]["options"].back(), "--clustering.num-clusters=3");
}

// One way for a run to fail. The scenario steers only the fake program, so a case that must fail
// in FFmpeg uses "normal" and a bad input instead.
struct FailureCase {
  const char* name;
  const char* scenario;
  bool text_input;  // a text file renamed ".mp4" in place of the speech
  // Only the beginning is compared for every case. A closing newline here means that detail lines
  // must follow the sentence.
  const char* answer_start;
};

class DiarizeCliFailure : public DiarizeCli, public ::testing::WithParamInterface<FailureCase> {};

TEST_P(DiarizeCliFailure, AnswersItsSentenceWithNoCompletionAndNoScratchLeft) {
  const FailureCase& c = GetParam();
  fs::path audio =
      c.text_input ? folder_.input_file("notes.mp4", "These are only notes, not a video.\n") : speech_mp4();
  // The number of speakers and the threshold are left out altogether here, where the first test
  // sends them as null.
  auto run = run_cli(cli_call(1, "diarize_audio", {{"audio_path", audio.string()}}), options(c.scenario));
  Json answer = cli_answer(run.lines, 1);
  ASSERT_TRUE(answer.contains("err")) << json_text(answer);
  std::string sentence = answer["err"];
  EXPECT_TRUE(sentence.starts_with(c.answer_start)) << sentence;
  for (const Json& line : run.lines) {
    if (line.contains("event")) EXPECT_NE(line["payload"]["status"], "completed");
  }
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));

  // The case name selects the further checks, so these strings have to match the names in the
  // instantiation below.
  std::string failure(c.name);
  if (failure == "ProgramFails") {
    // The last 12 lines that were neither turns nor progress.
    std::string expected = "Speaker detection failed.";
    for (int i = 9; i <= 20; ++i) expected += "\ndiagnostic line " + std::to_string(i);
    EXPECT_EQ(sentence, expected);
  } else if (failure == "NoTurns") {
    EXPECT_EQ(sentence, "No speech was found in this audio.");
    auto& tail = run.process.stderr_tail;
    // The time and the thread count vary, so only the fixed parts are matched, as in
    // "[diarization] 0 turn(s) in 0.4 s (8 thread(s))".
    auto logged = std::find_if(tail.begin(), tail.end(), [](const std::string& line) {
      return line.starts_with("[diarization] 0 turn(s) in ") && line.find(" s (") != std::string::npos &&
             line.ends_with(" thread(s))");
    });
    EXPECT_NE(logged, tail.end()) << run.process.stderr_tail_text();
  } else if (failure == "NotAudio") {
    // FFmpeg's last four error lines, the last naming the input's fault.
    std::string tail = sentence.substr(sentence.find('\n') + 1);
    EXPECT_EQ(std::count(tail.begin(), tail.end(), '\n'), 3) << sentence;
    EXPECT_NE(tail.find("Invalid data found when processing input"), std::string::npos) << sentence;
    EXPECT_TRUE(program_runs().empty());
  }
}

INSTANTIATE_TEST_SUITE_P(
    Cases, DiarizeCliFailure,
    ::testing::Values(FailureCase{"ProgramFails", "fail", false, "Speaker detection failed.\n"},
                      FailureCase{"NoTurns", "silent", false, "No speech was found in this audio."},
                      FailureCase{"NotAudio", "normal", true, "FFmpeg could not read the audio of this file.\n"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiarizeCli, CancelWhileFfmpegWaitsOnItsInputStopsIt) {
  // FFmpeg blocks opening a FIFO that nobody writes to.
  fs::path fifo = folder_.app().root() / "media/stuck.wav";
  // `mkfifo` does not create missing parent folders.
  fs::create_directories(fifo.parent_path());
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);
  auto cli = start("normal");
  cli->call(1, "diarize_audio", {{"audio_path", fifo.string()}});
  ASSERT_TRUE(wait_event(*cli, [](const Json& e) { return e["status"] == "preparing"; }));
  // The preparing event does not prove that FFmpeg is running yet. Waiting for a child process
  // makes sure that the cancel meets a live FFmpeg and not a job that has yet to start one.
  auto deadline = std::chrono::steady_clock::now() + 10s;
  while (children_of(cli->pid()).empty() && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(5ms);
  ASSERT_FALSE(children_of(cli->pid()).empty()) << "FFmpeg did not start";

  cli->call(2, "cancel_diarization", {{"audio_path", fifo.string()}});
  EXPECT_EQ(cli->wait_answer(2), Json({{"id", 2}, {"ok", true}}));
  expect_cancelled_cleanly(*cli, 1);
  EXPECT_TRUE(program_runs().empty());
}

TEST_F(DiarizeCli, CancelWhileTheProgramRunsKillsItsGroup) {
  auto cli = start("slow");
  std::string audio = speech_mp4().string();
  cli->call(1, "diarize_audio", {{"audio_path", audio}});
  // In these runs a percentage above 0 comes from the program's own progress, so 12 shows that it
  // is running and has begun to report.
  ASSERT_TRUE(wait_event(*cli, [](const Json& e) { return e["percentage"] == 12; }));
  ASSERT_EQ(program_runs().size(), 1u);
  pid_t group = program_runs()[0]["pgid"].get<pid_t>();

  auto started = std::chrono::steady_clock::now();
  cli->call(2, "cancel_diarization", {{"audio_path", audio}});
  EXPECT_EQ(cli->wait_answer(2), Json({{"id", 2}, {"ok", true}}));
  expect_cancelled_cleanly(*cli, 1);
  // The measured time covers both answers and all the clean-up checks, not just the kill.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  EXPECT_TRUE(group_is_gone(group));

  // Nothing is registered any more.
  cli->call(3, "cancel_diarization", {{"audio_path", audio}});
  // Cancelling a path with no run is not an error: it answers `ok` with false.
  EXPECT_EQ(cli->wait_answer(3), Json({{"id", 3}, {"ok", false}}));
}

TEST_F(DiarizeCli, ASecondRunOfOnePathStopsTheFirstAndTheCancelReachesTheSecond) {
  auto cli = start("slow");
  std::string audio = speech_mp4().string();
  auto program_started = [](const Json& e) { return e["percentage"] == 12; };
  cli->call(1, "diarize_audio", {{"audio_path", audio}});
  ASSERT_TRUE(wait_event(*cli, program_started));

  cli->call(2, "diarize_audio", {{"audio_path", audio}});
  // No cancel was sent at this point. Starting the second run of the same path is what ends the
  // first, with the same answer as a cancel.
  EXPECT_EQ(cli->wait_answer(1), Json({{"id", 1}, {"err", kCancelled}, {"ending", "cancelled"}}));
  // The first run's event at 12 is still in the list, so the second program has started only when
  // there are two.
  ASSERT_TRUE(wait_event(*cli, program_started, 2));
  ASSERT_EQ(program_runs().size(), 2u);
  EXPECT_TRUE(group_is_gone(program_runs()[0]["pgid"].get<pid_t>()));

  // A cancel names the path and not the call, so it must find the run that now holds that path.
  cli->call(3, "cancel_diarization", {{"audio_path", audio}});
  EXPECT_EQ(cli->wait_answer(3), Json({{"id", 3}, {"ok", true}}));
  expect_cancelled_cleanly(*cli, 2);
}

}  // namespace
}  // namespace quillora::testing
