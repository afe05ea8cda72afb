// `transcribe_live_phrase` and `cancel_live_phrase` through quillora-cli, with espeak-ng
// speech made 16 kHz mono 16-bit by Debian's ffmpeg and the fake whisper.cpp.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <algorithm>
#include <fstream>
#include <sstream>
#include <thread>

#include "live_transcription.h"
#include "transcribe_env.h"
#include "core/processors.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

// 1.5 s of speech as the front end sends it: 16 kHz mono s16le, two hex digits a byte.
const std::string& speech_hex() {
  // Built on the first call and kept for the whole run, so espeak-ng and ffmpeg start once however
  // many phrases are sent. An exception leaves the static unset, and the next call tries again.
  static const std::string hex = [] {
    static TempDir folder;
    fs::path wav = folder / "speech.wav";
    fs::path raw = folder / "speech.raw";
    ProcessSpec speak;
    speak.program = "espeak-ng";
    speak.args = {"-w", wav.string(), "Hello there. How are you?"};
    speak.timeout = 60s;
    if (!run_process(speak).succeeded()) throw std::runtime_error("espeak-ng failed");
    ProcessSpec convert;
    convert.program = "ffmpeg";
    // Speech length varies, so apad adds silence without end and -t 1.5 cuts it there, which gives
    // a fixed length.
    convert.args = {"-v", "error", "-i", wav.string(), "-af", "apad", "-t", "1.5", "-ar", "16000", "-ac", "1",
                    "-f", "s16le", "-c:a", "pcm_s16le", "-y", raw.string()};
    convert.timeout = 60s;
    if (!run_process(convert).succeeded()) throw std::runtime_error("ffmpeg failed");
    std::ifstream in(raw, std::ios::binary);
    std::ostringstream bytes;
    bytes << in.rdbuf();
    std::string pcm = bytes.str();
    // 1.5 s × 16000 samples × 2 bytes = 48000.
    if (pcm.size() != 48000) throw std::runtime_error("unexpected PCM length " + std::to_string(pcm.size()));
    static const char* digits = "0123456789abcdef";
    std::string text;
    // The bytes are read as unsigned: a negative char shifted right would index before the digit
    // table. 0xAF becomes "af".
    for (unsigned char byte : pcm) {
      text += digits[byte >> 4];
      text += digits[byte & 15];
    }
    return text;
  }();
  return hex;
}

// Entries in extra replace defaults of the same name or are added to them, for example use_gpu.
Json phrase_args(Json extra = Json::object()) {
  Json args = {{"audio_hex", speech_hex()}, {"language", "en"}, {"model", "base"}};
  for (auto& [key, value] : extra.items()) args[key] = value;
  return args;
}

// A folder that was never created counts as empty, and the error code overloads keep a failed
// lookup from throwing.
bool folder_empty(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

class LivePhraseCli : public ::testing::Test {
 protected:
  void SetUp() override {
    folder_.install_whisper();
    folder_.install_whisper_model();
  }

  std::vector<Json> whisper_starts() const {
    std::vector<Json> starts;
    for (const Json& entry : folder_.fake_log()) {
      if (entry["tool"] == "whisper" && entry["event"] == "start") starts.push_back(entry);
    }
    return starts;
  }

  // Polls the fake's log for up to 400 × 25 ms = 10 s. Tests wait here before they interrupt a
  // phrase, so that a process is really running.
  bool wait_for_whisper_start() const {
    for (int i = 0; i < 400; ++i) {
      if (!whisper_starts().empty()) return true;
      std::this_thread::sleep_for(25ms);
    }
    return false;
  }

  // The argument list step by step, the scratch name with the CLI's process id and counter.
  std::vector<std::string> expected_args(pid_t cli, std::uint64_t n, bool on_gpu, const std::string& threads) const {
    // Sixteen entries on the GPU, with the thread count last at index 15; a processor run adds
    // "-ng" as the seventeenth.
    std::vector<std::string> args = {"-m",
                                     (folder_.app_dir() / "models/ggml-base.bin").string(),
                                     "-l",
                                     "en",
                                     "-f",
                                     (folder_.temp_dir() / fmt::format("live_{}_{}.wav", cli, n)).string(),
                                     "-nt",
                                     "-np",
                                     "-bs",
                                     "1",
                                     "-bo",
                                     "1",
                                     "--max-context",
                                     "0",
                                     "-t",
                                     threads};
    if (!on_gpu) args.push_back("-ng");
    return args;
  }

  // Two lines with a stray leading space and a bracketed sound. The answer must come back as one
  // line without "(laughs)".
  std::map<std::string, std::string> two_lines() const {
    return {{"QUILLORA_FAKE_TEXT", " Hello there.\n (laughs) How are you?"}};
  }

  AppDataFolder folder_;
};

// Leaves use_gpu out, then sends false, then null: null must act like a missing value and use the
// GPU. The scratch file's counter rises 0, 1, 2 within one CLI process.
TEST_F(LivePhraseCli, SpeechPhraseAnswersTheCleanedTextWithoutEventsOrScratchFiles) {
  CliSession cli(folder_, "normal", two_lines());
  cli.call(1, "transcribe_live_phrase", phrase_args());
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"ok", "Hello there. How are you?"}}));
  cli.call(2, "transcribe_live_phrase", phrase_args({{"use_gpu", false}}));
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", "Hello there. How are you?"}}));
  cli.call(3, "transcribe_live_phrase", phrase_args({{"use_gpu", nullptr}}));
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"ok", "Hello there. How are you?"}}));

  auto starts = whisper_starts();
  ASSERT_EQ(starts.size(), 3u);
  // A GPU run uses the machine's cores, held between 1 and 16, so the expected number can be
  // worked out here.
  std::string gpu_threads = std::to_string(std::clamp<std::uint32_t>(available_cores(), 1, 16));
  EXPECT_EQ(starts[0]["args"], Json(expected_args(cli.pid(), 0, true, gpu_threads)));
  auto cpu_args = starts[1]["args"].get<std::vector<std::string>>();
  ASSERT_EQ(cpu_args.size(), 17u);
  // The processor run's thread count is whatever share was granted, so it is taken from the actual
  // arguments and the rest is compared around it.
  EXPECT_EQ(cpu_args, expected_args(cli.pid(), 1, false, cpu_args[15]));
  EXPECT_EQ(starts[2]["args"], Json(expected_args(cli.pid(), 2, true, gpu_threads)));

  for (const Json& line : cli.lines()) EXPECT_FALSE(line.contains("event")) << json_text(line);
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

TEST_F(LivePhraseCli, SecondPhraseSentBackToBackStopsTheFirst) {
  // 1.5 s is long enough for the second call to arrive during the first run, and short enough for
  // the second phrase to finish normally.
  CliSession cli(folder_, "delay-ms=1500", two_lines());
  cli.call(1, "transcribe_live_phrase", phrase_args());
  ASSERT_TRUE(wait_for_whisper_start());
  cli.call(2, "transcribe_live_phrase", phrase_args());
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Live transcription stopped"}, {"ending", "cancelled"}}));
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", "Hello there. How are you?"}}));
  // Checks both direct children and process groups, as a grandchild could outlive the program that
  // started it.
  EXPECT_EQ(children_of(cli.pid()), std::vector<pid_t>{});
  for (const Json& run : whisper_starts()) EXPECT_TRUE(group_is_gone(run["pgid"].get<pid_t>())) << json_text(run);
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

TEST_F(LivePhraseCli, CancelLivePhraseStopsTheRunningPhrase) {
  // The fake would run for a minute, so an answer within the 10 s below can come only from the
  // cancellation.
  CliSession cli(folder_, "delay-ms=60000");
  cli.call(1, "transcribe_live_phrase", phrase_args());
  ASSERT_TRUE(wait_for_whisper_start());
  cli.call(2, "cancel_live_phrase");
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", true}}));
  EXPECT_EQ(cli.wait_answer(1, 10s), Json({{"id", 1}, {"err", "Live transcription stopped"}, {"ending", "cancelled"}}));
  cli.call(3, "cancel_live_phrase");
  // Nothing is running any more, so the answer is false, but still a normal answer and not an
  // error.
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"ok", false}}));
  EXPECT_EQ(children_of(cli.pid()), std::vector<pid_t>{});
  EXPECT_TRUE(group_is_gone(whisper_starts()[0]["pgid"].get<pid_t>()));
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

}  // namespace
}  // namespace quillora::testing
