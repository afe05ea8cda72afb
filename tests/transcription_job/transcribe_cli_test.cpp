// `transcribe_video` and `cancel_transcribe` through quillora-cli, with Debian's ffmpeg and
// ffprobe, espeak-ng speech, and the fake whisper.cpp and sherpa-onnx programs.
#include <fcntl.h>
#include <poll.h>
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cmath>
#include <thread>

#include "audio_chunks.h"
#include "subtitle_formats.h"
#include "transcribe_env.h"

namespace quillora::testing {
namespace {

Json transcribe_args(const fs::path& video, const std::string& model, Json extra = Json::object()) {
  Json args = {{"video_path", video.string()}, {"language", "en"}, {"model", model}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

bool folder_empty(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

std::vector<Json> runs_of(const std::vector<Json>& log, const std::string& tool, const std::string& event) {
  std::vector<Json> found;
  for (const Json& entry : log) {
    if (entry["tool"] == tool && entry["event"] == event) found.push_back(entry);
  }
  return found;
}

// Copies the generated input into the test's own folder, so outputs land beside it.
fs::path input_copy(const AppDataFolder& folder, const fs::path& media) {
  fs::path copy = folder.home() / "media" / media.filename();
  fs::create_directories(copy.parent_path());
  fs::copy_file(media, copy);
  return copy;
}

class TranscribeCli : public ::testing::Test {
 protected:
  void SetUp() override { folder_.install_ffmpeg(); }

  // Every child of the CLI has ended and the fakes' process groups are gone.
  void expect_no_child_left(CliSession& cli) {
    EXPECT_EQ(children_of(cli.pid()), std::vector<pid_t>{});
    for (const Json& run : runs_of(folder_.fake_log(), "whisper", "start")) {
      EXPECT_TRUE(group_is_gone(run["pgid"].get<pid_t>())) << json_text(run);
    }
    for (const Json& run : runs_of(folder_.fake_log(), "sherpa", "start")) {
      EXPECT_TRUE(group_is_gone(run["pgid"].get<pid_t>())) << json_text(run);
    }
  }

  // Cancels the running call 1 for the video as call 2: the cancel finds the job, the job
  // answers its cancellation within the limit, and nothing is left behind.
  void cancel_and_expect_clean_end(CliSession& cli, const fs::path& video, std::chrono::seconds limit) {
    auto started = std::chrono::steady_clock::now();
    cli.call(2, "cancel_transcribe", {{"video_path", video.string()}});
    EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", true}}));
    EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Transcription cancelled"}, {"ending", "cancelled"}}));
    EXPECT_LT(std::chrono::steady_clock::now() - started, limit);
    expect_no_child_left(cli);
    EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  }

  AppDataFolder folder_;
};

TEST_F(TranscribeCli, WhisperTranscriptionReportsBothStepsAndWritesCleanedSrtBesideTheVideo) {
  folder_.install_whisper();
  folder_.install_whisper_model();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "normal");
  cli.call(1, "transcribe_video", transcribe_args(video, "base"));
  Json answer = cli.wait_answer(1);
  fs::path expected = video.parent_path() / "talk.en.srt";
  ASSERT_EQ(answer, Json({{"id", 1}, {"ok", expected.string()}}));

  std::vector<Json> events = cli.events();
  ASSERT_GE(events.size(), 4u);
  // Step 1 starts at 0 and rises to 100 before step 2 begins; percentages never go back.
  EXPECT_EQ(events.front()["status"], "extracting_audio");
  EXPECT_EQ(events.front()["percentage"], 0);
  int step = 1, last = -1;
  bool step_one_done = false, step_two_seen = false;
  for (const Json& event : events) {
    EXPECT_EQ(event["video"], video.string());
    EXPECT_EQ(event["total_steps"], 2);
    int now = event["step"].get<int>();
    ASSERT_GE(now, step) << json_text(event);
    if (now != step) last = -1;
    step = now;
    if (event["status"] != "completed") EXPECT_GE(event["percentage"].get<int>(), last) << json_text(event);
    last = event["percentage"].get<int>();
    if (now == 1 && last == 100) step_one_done = true;
    if (now == 2) {
      EXPECT_TRUE(step_one_done) << "step 2 before step 1 reached 100";
      step_two_seen = true;
    }
  }
  EXPECT_TRUE(step_two_seen);
  const Json& done = events.back();
  EXPECT_EQ(done["status"], "completed");
  EXPECT_EQ(done["percentage"], 100);
  EXPECT_EQ(done["output"], expected.string());
  EXPECT_TRUE(done["gpu_fallback"].is_null());

  // The fake's cues, cleaned by the transcription preset (tags removed, spaces collapsed).
  auto parsed = parse_subtitle_native(expected.string());
  ASSERT_TRUE(parsed.success) << read_file(expected);
  ASSERT_EQ(parsed.subtitles.size(), 3u);
  EXPECT_EQ(parsed.subtitles[0].text, "Hello from the test recogniser.");
  EXPECT_EQ(parsed.subtitles[2].text, "And here the last one ends.");
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));

  // whisper.cpp got the extracted 16 kHz audio and the default arguments on the GPU.
  auto starts = runs_of(folder_.fake_log(), "whisper", "start");
  ASSERT_EQ(starts.size(), 1u);
  std::vector<std::string> args = starts[0]["args"];
  ASSERT_GE(args.size(), 16u);
  EXPECT_EQ(std::vector<std::string>(args.begin() + 10, args.end() - 1),
            (std::vector<std::string>{"-ml", "84", "-sow", "--max-context", "0", "-t"}));
  EXPECT_EQ(std::count(args.begin(), args.end(), "-ng"), 0);
}

TEST_F(TranscribeCli, ParakeetRunsChunksInParallelAndWritesAbsoluteCueTimes) {
  folder_.install_parakeet();
  fs::path audio = input_copy(folder_, generated_media().long_audio);
  CliSession cli(folder_, "normal");
  cli.call("p", "transcribe_video", transcribe_args(audio, "parakeet", {{"language", "und"}}));
  Json answer = cli.wait_answer("p");
  fs::path expected = audio.parent_path() / "sermon.und.srt";
  ASSERT_EQ(answer, Json({{"id", "p"}, {"ok", expected.string()}}));

  auto log = folder_.fake_log();
  auto starts = runs_of(log, "sherpa", "start");
  auto ends = runs_of(log, "sherpa", "end");
  if (std::thread::hardware_concurrency() < 8) GTEST_SKIP() << "parallel chunks need 8 logical processors";
  ASSERT_GE(starts.size(), 2u);
  ASSERT_EQ(ends.size(), starts.size());
  // At some moment two or more runs were working at once. (That every run had started before
  // the first one ended is usual, but a machine whose processors are all busy may start the last
  // run late.)
  std::vector<std::pair<std::int64_t, int>> changes;  // time, +1 for a start and -1 for an end
  for (const Json& s : starts) changes.emplace_back(s["time_ms"].get<std::int64_t>(), +1);
  for (const Json& e : ends) changes.emplace_back(e["time_ms"].get<std::int64_t>(), -1);
  std::sort(changes.begin(), changes.end());  // at one time an end (-1) counts before a start
  int running = 0, most = 0;
  for (const auto& [time, change] : changes) most = std::max(most, running += change);
  EXPECT_GE(most, 2) << "the chunks ran one after another";

  // Chunk i's fake cue "0.5 -- 2.0" within the chunk lands at the chunk's offset.
  std::map<int, double> seconds;
  for (const Json& s : starts) seconds[s["chunk_index"].get<int>()] = s["chunk_seconds"].get<double>();
  auto parsed = parse_subtitle_native(expected.string());
  ASSERT_TRUE(parsed.success);
  const char* words[] = {"Alpha", "Bravo", "Charlie", "Delta"};
  double offset = 0;
  for (const auto& [index, length] : seconds) {
    std::string opening = std::string(words[index]) + " opens this chunk.";
    auto cue = std::find_if(parsed.subtitles.begin(), parsed.subtitles.end(),
                            [&](const SubtitleBlock& b) { return b.text == opening; });
    ASSERT_NE(cue, parsed.subtitles.end()) << opening << "\n" << read_file(expected);
    EXPECT_NEAR(cue->start_time, offset + 0.5, 0.002) << opening;
    EXPECT_NEAR(cue->end_time, offset + 2.0, 0.002) << opening;
    offset += length;
  }
  EXPECT_NEAR(offset, 200.0, 0.01);
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  auto done = cli.events().back();
  EXPECT_EQ(done["status"], "completed");
  EXPECT_TRUE(done["gpu_fallback"].is_null());
}

TEST_F(TranscribeCli, EngineArgumentChoosesQwen3AsrWhateverTheModel) {
  folder_.install_qwen3_asr();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "normal");
  cli.call(1, "transcribe_video", transcribe_args(video, "base", {{"engine", "qwen3-asr"}}));
  ASSERT_TRUE(cli.wait_answer(1).contains("ok")) << json_text(cli.wait_answer(1));
  bool announced = false;
  bool recognised = false;  // the chunk runs' own progress carries the engine's message too
  for (const Json& event : cli.events()) {
    bool running = event["status"] == "transcribing" && event["message"] == "Running Qwen3-ASR transcription...";
    announced |= running;
    recognised |= running && event["percentage"].get<int>() > 0;
  }
  EXPECT_TRUE(announced);
  EXPECT_TRUE(recognised);
  auto starts = runs_of(folder_.fake_log(), "sherpa", "start");
  ASSERT_EQ(starts.size(), 1u);  // a 4-second file is one chunk
  std::vector<std::string> options = starts[0]["options"];
  EXPECT_NE(std::find(options.begin(), options.end(), "--qwen3-asr-tokenizer=model/tokenizer"), options.end());
  EXPECT_EQ(starts[0]["cwd"], (folder_.app_dir() / "binaries/qwen3-asr").string());
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

struct GpuCase {
  std::string name;
  bool use_gpu;
  bool expect_fallback;
};

class GpuFallback : public TranscribeCli, public ::testing::WithParamInterface<GpuCase> {};

TEST_P(GpuFallback, GpuStartFailureIsReportedWithTheCompletion) {
  folder_.install_whisper("vulkan");
  folder_.install_whisper_model();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "gpu-failure");
  cli.call(1, "transcribe_video", transcribe_args(video, "base", {{"use_gpu", GetParam().use_gpu}}));
  ASSERT_TRUE(cli.wait_answer(1).contains("ok")) << json_text(cli.wait_answer(1));
  Json done = cli.events().back();
  ASSERT_EQ(done["status"], "completed");
  if (GetParam().expect_fallback) {
    EXPECT_EQ(done["gpu_fallback"], "ggml_vulkan: Failed to initialize Vulkan: ErrorInitializationFailed");
  } else {
    EXPECT_TRUE(done["gpu_fallback"].is_null());
  }
  auto starts = runs_of(folder_.fake_log(), "whisper", "start");
  ASSERT_FALSE(starts.empty());
  std::vector<std::string> args = starts.back()["args"];
  EXPECT_EQ(std::count(args.begin(), args.end(), "-ng"), GetParam().use_gpu ? 0 : 1);
}

INSTANTIATE_TEST_SUITE_P(Whisper, GpuFallback,
                         ::testing::Values(GpuCase{"OnTheGpu", true, true}, GpuCase{"OnTheCpu", false, false}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TranscribeCli, VulkanBuildIsPointedAtTheDedicatedCardAskingOncePerBuild) {
  folder_.install_whisper("vulkan");
  folder_.install_whisper_model();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "vulkan-devices");
  cli.call(1, "transcribe_video", transcribe_args(video, "base"));
  ASSERT_TRUE(cli.wait_answer(1).contains("ok"));
  cli.call(2, "transcribe_video", transcribe_args(video, "base", {{"language", "de"}}));
  ASSERT_TRUE(cli.wait_answer(2).contains("ok"));
  auto starts = runs_of(folder_.fake_log(), "whisper", "start");
  ASSERT_EQ(starts.size(), 3u);
  EXPECT_EQ(starts[0]["args"], Json::array({"--help"}));
  EXPECT_FALSE(starts[0].contains("GGML_VK_VISIBLE_DEVICES"));
  EXPECT_EQ(starts[1]["GGML_VK_VISIBLE_DEVICES"], "1");
  EXPECT_EQ(starts[2]["GGML_VK_VISIBLE_DEVICES"], "1");
}

// The device listing of a Vulkan build used to run deaf to the job's cancellation (up to
// its 10 s limit), and its cut-short answer was remembered as "no dedicated card".
TEST_F(TranscribeCli, CancelStopsAHangingVulkanDeviceListingAndItIsAskedAgainLater) {
  folder_.install_whisper("vulkan");
  folder_.install_whisper_model();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "vulkan-devices,slow-first-help");
  cli.call(1, "transcribe_video", transcribe_args(video, "base"));
  ASSERT_TRUE(cli.wait_event([](const Json& p) { return p["status"] == "transcribing"; }));
  for (int i = 0; i < 500 && runs_of(folder_.fake_log(), "whisper", "start").empty(); ++i) {
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  ASSERT_EQ(runs_of(folder_.fake_log(), "whisper", "start").size(), 1u);  // the listing is running
  auto started = std::chrono::steady_clock::now();
  cli.call(2, "cancel_transcribe", {{"video_path", video.string()}});
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Transcription cancelled"}, {"ending", "cancelled"}}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(5));
  expect_no_child_left(cli);
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));

  cli.call(3, "transcribe_video", transcribe_args(video, "base"));
  ASSERT_TRUE(cli.wait_answer(3).contains("ok"));
  auto starts = runs_of(folder_.fake_log(), "whisper", "start");
  ASSERT_FALSE(starts.empty());
  EXPECT_EQ(starts.back()["GGML_VK_VISIBLE_DEVICES"], "1");
}

TEST_F(TranscribeCli, UsersOwnVulkanDeviceChoiceWins) {
  folder_.install_whisper("vulkan");
  folder_.install_whisper_model();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "vulkan-devices", {{"GGML_VK_VISIBLE_DEVICES", "0"}});
  cli.call(1, "transcribe_video", transcribe_args(video, "base"));
  ASSERT_TRUE(cli.wait_answer(1).contains("ok"));
  auto starts = runs_of(folder_.fake_log(), "whisper", "start");
  ASSERT_EQ(starts.size(), 1u);  // "--help" never ran
  EXPECT_EQ(starts[0]["GGML_VK_VISIBLE_DEVICES"], "0");
}

struct CancelCase {
  std::string name;
  std::string model;
};

class CancelDuringStepTwo : public TranscribeCli, public ::testing::WithParamInterface<CancelCase> {};

TEST_P(CancelDuringStepTwo, CancelStopsTheRecogniserAndLeavesNoChild) {
  folder_.install_whisper();
  folder_.install_whisper_model();
  folder_.install_parakeet();
  fs::path video = input_copy(folder_, generated_media().long_audio);
  CliSession cli(folder_, "slow");
  cli.call(1, "transcribe_video", transcribe_args(video, GetParam().model));
  ASSERT_TRUE(cli.wait_event([](const Json& p) { return p["status"] == "transcribing" && p["percentage"] > 0; }));
  cancel_and_expect_clean_end(cli, video, std::chrono::seconds(10));
  EXPECT_FALSE(fs::exists(video.parent_path() / "sermon.en.srt"));
  // The key is gone: a second cancel finds nothing.
  cli.call(3, "cancel_transcribe", {{"video_path", video.string()}});
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"ok", false}}));
}

INSTANTIATE_TEST_SUITE_P(Engines, CancelDuringStepTwo,
                         ::testing::Values(CancelCase{"Whisper", "base"}, CancelCase{"Parakeet", "parakeet"}),
                         [](const auto& info) { return info.param.name; });

// Feeds a named pipe as the job's input: first a short complete WAV for ffprobe, then,
// when `feed_extraction`, the start of a long WAV for FFmpeg, whose rest never comes.
class SlowInput {
 public:
  SlowInput(const fs::path& fifo, bool feed_extraction) : fifo_(fifo) {
    if (mkfifo(fifo.c_str(), 0600) != 0) throw std::runtime_error("mkfifo failed");
    writer_ = std::thread([this, feed_extraction] {
      if (!feed_extraction) return;
      write_wav(16000);  // the probe sees one second
      while (!stop_ && !probe_done_) std::this_thread::sleep_for(std::chrono::milliseconds(10));
      write_wav(16000 * 3600);  // FFmpeg waits for an hour of audio
    });
  }
  // The probe has ended (the job reported its first step): the next reader is FFmpeg.
  void probe_finished() { probe_done_ = true; }
  ~SlowInput() {
    stop_ = true;
    writer_.join();
  }

 private:
  // Opens the pipe once a reader has it open, writes a header claiming `samples` and two
  // seconds of silence, and keeps it open until the reader goes or the test ends.
  void write_wav(std::uint32_t samples) {
    int fd = -1;
    while (!stop_ && (fd = open(fifo_.c_str(), O_WRONLY | O_NONBLOCK)) < 0) {
      std::this_thread::sleep_for(std::chrono::milliseconds(20));
    }
    if (fd < 0) return;
    fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) & ~O_NONBLOCK);
    auto header = wav_header_16k_mono(samples);
    std::string bytes(header.begin(), header.end());
    bytes.append(std::min<std::uint32_t>(samples, 32000) * 2, '\0');
    (void)!::write(fd, bytes.data(), bytes.size());
    if (samples > 32000) {
      // Hold the pipe open without writing: the reader blocks until it is killed.
      while (!stop_) {
        pollfd p{fd, 0, 0};
        if (poll(&p, 1, 50) > 0 && (p.revents & (POLLERR | POLLHUP))) break;
      }
    }
    close(fd);
  }

  fs::path fifo_;
  std::atomic<bool> stop_{false};
  std::atomic<bool> probe_done_{false};
  std::thread writer_;
};

struct EarlyCancelCase {
  std::string name;
  bool feed_extraction;  // false: ffprobe waits for input that never comes
};

class CancelDuringStepOne : public TranscribeCli, public ::testing::WithParamInterface<EarlyCancelCase> {};

TEST_P(CancelDuringStepOne, CancelStopsFfprobeOrFfmpegAtOnce) {
  folder_.install_whisper();
  folder_.install_whisper_model();
  fs::path video = folder_.home() / "live.wav";
  SlowInput input(video, GetParam().feed_extraction);
  CliSession cli(folder_, "normal");
  cli.call(1, "transcribe_video", transcribe_args(video, "base"));
  if (GetParam().feed_extraction) {
    ASSERT_TRUE(cli.wait_event([](const Json& p) { return p["status"] == "extracting_audio"; }));
    input.probe_finished();
  }
  // The cancel goes out once the job runs its program: the job has registered itself by then.
  // (Both calls are tasks on threads of their own, so a cancel sent at once could run first and
  // find no job, above all when the program is still starting and reads both lines together.)
  ASSERT_TRUE(child_named_within(cli.pid(), GetParam().feed_extraction ? "ffmpeg" : "ffprobe", std::chrono::seconds(30)));
  cancel_and_expect_clean_end(cli, video, std::chrono::seconds(5));
  EXPECT_TRUE(runs_of(folder_.fake_log(), "whisper", "start").empty());
}

INSTANTIATE_TEST_SUITE_P(Waits, CancelDuringStepOne,
                         ::testing::Values(EarlyCancelCase{"WhileProbing", false},
                                           EarlyCancelCase{"WhileExtracting", true}),
                         [](const auto& info) { return info.param.name; });

TEST_F(TranscribeCli, SecondTranscriptionOfTheSameFileIsRefusedWhileTheFirstRuns) {
  folder_.install_whisper();
  folder_.install_whisper_model();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  fs::path other = folder_.home() / "other.mkv";
  fs::copy_file(video, other);
  CliSession cli(folder_, "slow");
  cli.call(1, "transcribe_video", transcribe_args(video, "base"));
  ASSERT_TRUE(cli.wait_event([](const Json& p) { return p["status"] == "transcribing"; }));
  cli.call(2, "transcribe_video", transcribe_args(video, "base"));
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"err", "This file is already being transcribed."}, {"ending", "failed"}}));
  // Another file is not refused: it waits for the GPU slot the first one holds.
  cli.call(3, "transcribe_video", transcribe_args(other, "base"));
  EXPECT_TRUE(cli.wait_event([&](const Json& p) {
    return p["video"] == other.string() && p["status"] == "waiting" && p["message"] == "Waiting for the GPU...";
  }));
  cli.call(4, "cancel_transcribe", {{"video_path", other.string()}});
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"err", "Transcription cancelled"}, {"ending", "cancelled"}}));
  // The first job was left untouched and is still cancellable.
  cli.call(5, "cancel_transcribe", {{"video_path", video.string()}});
  EXPECT_EQ(cli.wait_answer(5), Json({{"id", 5}, {"ok", true}}));
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Transcription cancelled"}, {"ending", "cancelled"}}));
  expect_no_child_left(cli);
}

TEST_F(TranscribeCli, SecondParakeetJobWaitsForCpuCoresUntilTheFirstGivesThemBack) {
  folder_.install_parakeet();
  fs::path first = input_copy(folder_, generated_media().long_audio);
  fs::path second = folder_.home() / "second.wav";
  fs::copy_file(first, second);
  CliSession cli(folder_, "slow");
  cli.call(1, "transcribe_video", transcribe_args(first, "parakeet"));
  ASSERT_TRUE(cli.wait_event([&](const Json& p) { return p["video"] == first.string() && p["status"] == "transcribing"; }));
  cli.call(2, "transcribe_video", transcribe_args(second, "parakeet"));
  auto second_is = [&](const std::string& status) {
    return [&, status](const Json& p) { return p["video"] == second.string() && p["status"] == status; };
  };
  ASSERT_TRUE(cli.wait_event(second_is("waiting")));
  Json waiting;
  for (const Json& event : cli.events()) {
    if (second_is("waiting")(event)) waiting = event;
  }
  EXPECT_EQ(waiting["message"], "Waiting for free CPU cores...");
  EXPECT_EQ(waiting["step"], 2);
  EXPECT_EQ(waiting["percentage"], 0);
  EXPECT_FALSE(cli.wait_event(second_is("transcribing"), std::chrono::milliseconds(300)));

  cli.call(3, "cancel_transcribe", {{"video_path", first.string()}});
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Transcription cancelled"}, {"ending", "cancelled"}}));
  // The released cores wake the waiting job.
  EXPECT_TRUE(cli.wait_event(second_is("transcribing"), std::chrono::seconds(10)));
  cli.call(4, "cancel_transcribe", {{"video_path", second.string()}});
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"err", "Transcription cancelled"}, {"ending", "cancelled"}}));
  expect_no_child_left(cli);
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

struct RefusalCase {
  std::string name;
  std::function<void(AppDataFolder&)> install;
  std::string scenario;
  Json extra;
  std::string model;
  std::string sentence;
};

class Refusals : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(Refusals, MissingToolsAndFailuresAnswerTheirSentence) {
  AppDataFolder folder;
  GetParam().install(folder);
  fs::path video = generated_media().speech_video;
  // Nothing from the system: PATH names an empty folder, so a missing FFmpeg stays missing.
  fs::create_directories(folder.home() / "empty-bin");
  CliSession cli(folder, GetParam().scenario, {{"PATH", (folder.home() / "empty-bin").string()}});
  cli.call(1, "transcribe_video", transcribe_args(video, GetParam().model, GetParam().extra));
  Json answer = cli.wait_answer(1);
  ASSERT_TRUE(answer.contains("err")) << json_text(answer);
  EXPECT_EQ(answer["err"].get<std::string>().substr(0, GetParam().sentence.size()), GetParam().sentence);
  EXPECT_TRUE(folder_empty(folder.temp_dir()));
}

auto with_ffmpeg = [](AppDataFolder& f) { f.install_ffmpeg(); };
auto with_whisper = [](AppDataFolder& f) {
  f.install_ffmpeg();
  f.install_whisper();
  f.install_whisper_model();
};

INSTANTIATE_TEST_SUITE_P(
    Cases, Refusals,
    ::testing::Values(
        RefusalCase{"NoFfmpeg", [](AppDataFolder&) {}, "normal", Json::object(), "base",
                    "FFmpeg not found. Please download FFmpeg from Settings first."},
        RefusalCase{"NoWhisper", with_ffmpeg, "normal", Json::object(), "base",
                    "Whisper not found. Please download Whisper from Settings first."},
        RefusalCase{"NoWhisperModel",
                    [](AppDataFolder& f) {
                      f.install_ffmpeg();
                      f.install_whisper();
                    },
                    "normal", Json::object(), "base", "Whisper model 'base' not found. Please download it from Settings first."},
        RefusalCase{"ModelNameWithSeparators", with_whisper, "normal", Json::object(), "../models/ggml-base",
                    "Whisper model '../models/ggml-base' not found."},
        RefusalCase{"NoParakeet", with_ffmpeg, "normal", Json::object(), "parakeet",
                    "Parakeet is not installed. Install it from Settings → Speech Engines first."},
        RefusalCase{"UnknownEngine", with_whisper, "normal", Json({{"engine", "Whisper"}}), "base",
                    "Unknown transcription engine 'Whisper'."},
        RefusalCase{"VadModelMissing", with_whisper, "normal", Json({{"use_vad", true}}), "base",
                    "Voice Activity Detection is enabled, but the Silero VAD model is not installed."},
        RefusalCase{"WhisperFails", with_whisper, "fail", Json::object(), "base",
                    "Transcription failed.\nStdout: main: processing"}),
    [](const auto& info) { return info.param.name; });

TEST_F(TranscribeCli, ParakeetFailureQuotesTheLastTwelveLines) {
  folder_.install_parakeet();
  fs::path audio = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "fail");
  cli.call(1, "transcribe_video", transcribe_args(audio, "parakeet"));
  std::string expected = "Parakeet failed.";
  for (int i = 9; i <= 20; ++i) expected += "\ndiagnostic line " + std::to_string(i);
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", expected}, {"ending", "failed"}}));
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

TEST_F(TranscribeCli, ParakeetWithoutSpeechSaysSo) {
  folder_.install_parakeet();
  fs::path audio = input_copy(folder_, generated_media().speech_video);
  CliSession cli(folder_, "silent");
  cli.call(1, "transcribe_video", transcribe_args(audio, "parakeet"));
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Parakeet found no speech in this file."}, {"ending", "failed"}}));
}

TEST_F(TranscribeCli, OutputPathIsCreatedAndReplaced) {
  folder_.install_whisper();
  folder_.install_whisper_model();
  fs::path video = input_copy(folder_, generated_media().speech_video);
  fs::path output = folder_.home() / "new/folder/result.srt";
  CliSession cli(folder_, "normal");
  cli.call(1, "transcribe_video",
           transcribe_args(video, "base", {{"output_path", output.string()}, {"post_process_subtitles", false}}));
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"ok", output.string()}}));
  // Without the clean-up the fake's text is saved exactly as it came.
  EXPECT_NE(read_file(output).find("<i>Hello from the   test recogniser.</i>"), std::string::npos);
}

}  // namespace
}  // namespace quillora::testing
