// `transcribe_live_phrase` called in the test's own process with short limits, against the
// fake whisper.cpp: the share wait, the run's time limit, cancellation, the refusals and
// the arguments.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <future>
#include <thread>

#include "core/job_registry.h"
#include "live_transcription.h"
#include "transcribe_env.h"
#include "types.h"
#include "utils.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

// Shared by the refused audio cases: bad digits and bad lengths give the same sentence.
constexpr const char* kUnreadable = "The recorded audio could not be read.";

// Half a second of a quiet ramp as hexadecimal PCM.
std::string phrase_hex(std::size_t bytes = 16000) {
  // Bytes run 0 to 6 and start over, so byte 8 has the value 1 and is written "01". The default of
  // 16000 bytes is 8000 two-byte samples, half a second at 16 kHz.
  static const char* digits = "0123456789abcdef";
  std::string hex;
  for (std::size_t i = 0; i < bytes; ++i) {
    unsigned value = static_cast<unsigned>(i % 7);
    hex += digits[value >> 4];
    hex += digits[value & 15];
  }
  return hex;
}

// The fakes' variables for children of this process, put back when the test ends.
class FakeEnvironment {
 public:
  // A child process inherits the environment when it starts, so this must exist before the phrase
  // does. Tests declare it ahead of their std::async futures; it is then destroyed after them,
  // when no phrase thread is left.
  FakeEnvironment(const AppDataFolder& folder, const std::string& scenario) {
    set("QUILLORA_FAKE_LOG", folder.log_file().string());
    set("QUILLORA_FAKE_SCENARIO", scenario);
    set("QUILLORA_FAKE_TEXT", " Hello there.");
  }
  ~FakeEnvironment() {
    for (const auto& name : names_) unsetenv(name.c_str());
  }

 private:
  void set(const std::string& name, const std::string& value) {
    setenv(name.c_str(), value.c_str(), 1);
    // Remembered so that the destructor knows which variables to clear.
    names_.push_back(name);
  }
  std::vector<std::string> names_;
};

// Counts "start" entries in the fake's log, so a run that was killed later is still included.
std::vector<Json> whisper_starts(const AppDataFolder& folder) {
  std::vector<Json> starts;
  for (const Json& entry : folder.fake_log()) {
    if (entry["tool"] == "whisper" && entry["event"] == "start") starts.push_back(entry);
  }
  return starts;
}

// Gives up after 400 × 25 ms = 10 s and answers false, so a phrase that never starts fails the
// test instead of hanging it.
bool wait_for_whisper_start(const AppDataFolder& folder, std::size_t count = 1) {
  for (int i = 0; i < 400; ++i) {
    if (whisper_starts(folder).size() >= count) return true;
    std::this_thread::sleep_for(25ms);
  }
  return false;
}

bool folder_empty(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

// Sets just the fields needed here; use_gpu and the prompt keep their defaults unless a test
// changes them.
LivePhraseRequest request_for(std::string hex, std::string model = "base") {
  LivePhraseRequest request;
  request.audio_hex = std::move(hex);
  request.language = "en";
  request.model = std::move(model);
  return request;
}

class LivePhrase : public ::testing::Test {
 protected:
  LivePhrase() { state_.folders = folder_.folders(); }

  // Not part of the constructor, because the missing-program test installs the model alone.
  void install() {
    folder_.install_whisper();
    folder_.install_whisper_model();
  }

  // Every whisper.cpp the phrase started is gone with its group, no scratch file is left
  // and the job key is free again.
  void expect_clean_end() {
    for (const Json& run : whisper_starts(folder_)) {
      EXPECT_TRUE(group_is_gone(run["pgid"].get<pid_t>())) << json_text(run);
    }
    EXPECT_TRUE(folder_empty(folder_.temp_dir()));
    EXPECT_FALSE(state_.transcription_jobs.contains(live_phrase_key()));
  }

  // Answers an empty list unless exactly one whisper.cpp was started, so callers check for that
  // before they index into it.
  std::vector<std::string> logged_args() {
    auto starts = whisper_starts(folder_);
    if (starts.size() != 1) return {};
    return starts[0]["args"].get<std::vector<std::string>>();
  }

  // Declared before state_, so the folder is destroyed after the state that points into it.
  AppDataFolder folder_;
  AppState state_;
};

TEST_F(LivePhrase, KeyIsTwelveBytesStartingWithNul) {
  EXPECT_EQ(live_phrase_key().size(), 12u);
  // The length must be given: built from the literal alone, the string would end at the leading
  // NUL and be empty. File paths cannot contain a NUL, so this key cannot clash with one.
  EXPECT_EQ(live_phrase_key(), std::string("\0live-phrase", 12));
  EXPECT_FALSE(live_phrase_key() == std::string());
}

struct AudioCase {
  const char* name;
  std::string hex;
  bool accepted;
};

// Without this, GoogleTest would print the whole case, which for the longest phrases means about
// 1.9 million hex digits.
void PrintTo(const AudioCase& c, std::ostream* os) { *os << c.name; }

class LivePhraseAudio : public LivePhrase, public ::testing::WithParamInterface<AudioCase> {};

// The upper limit is 30 s × 16000 samples × 2 bytes = 960000. Refused audio must not start
// whisper.cpp, and the key and scratch folder end up clean on both paths.
TEST_P(LivePhraseAudio, ReadsOnlyEvenPhrasesOfTwoTo960000Bytes) {
  install();
  FakeEnvironment env(folder_, "normal");
  auto text = transcribe_live_phrase(state_, request_for(GetParam().hex));
  if (GetParam().accepted) {
    ASSERT_TRUE(text) << text.error().sentence;
    EXPECT_EQ(*text, "Hello there.");
  } else {
    ASSERT_FALSE(text);
    EXPECT_EQ(text.error().sentence, kUnreadable);
    EXPECT_TRUE(whisper_starts(folder_).empty());
  }
  expect_clean_end();
}

// "0" is half a byte and "000000" is three bytes, one and a half samples. The last two cases sit
// at the limit and one sample past it.
INSTANTIATE_TEST_SUITE_P(Cases, LivePhraseAudio,
                         ::testing::Values(AudioCase{"odd_digits", "0", false}, AudioCase{"bad_digits", "zz", false},
                                           AudioCase{"no_bytes", "", false},
                                           AudioCase{"odd_bytes", "000000", false},
                                           AudioCase{"two_bytes", "0100", true},
                                           AudioCase{"thirty_seconds", phrase_hex(960'000), true},
                                           AudioCase{"past_thirty_seconds", phrase_hex(960'002), false}),
                         [](const auto& info) { return std::string(info.param.name); });

struct ModelCase {
  const char* model;
  const char* sentence;
};

void PrintTo(const ModelCase& c, std::ostream* os) { *os << c.model; }

class LivePhraseModel : public LivePhrase, public ::testing::WithParamInterface<ModelCase> {};

// Registering a phrase cancels the one that holds the key, so the state of `running` tells how far
// the call got.
TEST_P(LivePhraseModel, RefusesOtherEnginesBeforeRegisteringAndFailsOnMissingModels) {
  install();
  FakeEnvironment env(folder_, "normal");
  // A phrase that is already registered shows whether this call registered itself.
  JobHandle running = state_.transcription_jobs.register_job(live_phrase_key());
  auto text = transcribe_live_phrase(state_, request_for(phrase_hex(), GetParam().model));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().sentence, GetParam().sentence);
  // Engine names are matched in lower case. "Parakeet" is therefore taken for a Whisper model
  // name, gets registered and fails afterwards because no such model file exists.
  bool refused_early = std::string_view(GetParam().model) != "Parakeet";
  EXPECT_EQ(running.cancelled(), !refused_early);
  EXPECT_TRUE(whisper_starts(folder_).empty());
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, LivePhraseModel,
    ::testing::Values(
        ModelCase{"parakeet", "Live transcription uses a Whisper model. Choose one in the model list."},
        ModelCase{"qwen3-asr", "Live transcription uses a Whisper model. Choose one in the model list."},
        ModelCase{"Parakeet", "Whisper model 'Parakeet' not found. Please download it from Settings first."}),
    [](const auto& info) {
      // Test names may hold only letters, digits and underscores, so "qwen3-asr" becomes
      // "qwen3_asr". The suffix keeps the third name from differing from the first by case alone.
      std::string name = info.param.model;
      for (char& c : name) c = c == '-' ? '_' : c;
      return name + (info.index == 2 ? "_capital" : "");
    });

// The model is installed but the program is not, so the sentence must name Whisper itself and not
// the model.
TEST_F(LivePhrase, MissingProgramIsNamed) {
  folder_.install_whisper_model();
  auto text = transcribe_live_phrase(state_, request_for(phrase_hex()));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().sentence, "Whisper not found. Please download Whisper from Settings first.");
  expect_clean_end();
}

// An empty `passed` means that the --prompt flag must be missing, not that it is followed by an
// empty value.
struct PromptCase {
  const char* name;
  std::optional<std::string> prompt;
  std::optional<std::string> passed;
};

void PrintTo(const PromptCase& c, std::ostream* os) { *os << c.name; }

class LivePhrasePrompt : public LivePhrase, public ::testing::WithParamInterface<PromptCase> {};

TEST_P(LivePhrasePrompt, PassesTheCleanedPromptLast) {
  install();
  FakeEnvironment env(folder_, "normal");
  LivePhraseRequest request = request_for(phrase_hex());
  request.initial_prompt = GetParam().prompt;
  ASSERT_TRUE(transcribe_live_phrase(state_, request));
  auto args = logged_args();
  ASSERT_FALSE(args.empty());
  auto at = std::find(args.begin(), args.end(), "--prompt");
  if (!GetParam().passed) {
    EXPECT_EQ(at, args.end());
  } else {
    // A distance of 2 from the end means that the flag and its value are the last two arguments.
    ASSERT_EQ(args.end() - at, 2);
    EXPECT_EQ(at[1], *GetParam().passed);
  }
}

// The last case shows that trimming comes before cutting. Cut first, the leading space would take
// one of the 900 places and leave 899 letters.
INSTANTIATE_TEST_SUITE_P(
    Cases, LivePhrasePrompt,
    ::testing::Values(PromptCase{"none", std::nullopt, std::nullopt},
                      PromptCase{"only_spaces", std::string("    "), std::nullopt},
                      PromptCase{"trimmed", std::string("  Ferrow, Quillora "), std::string("Ferrow, Quillora")},
                      PromptCase{"first_900_of_1200", std::string(" ") + std::string(900, 'a') + std::string(300, 'b'),
                                 std::string(900, 'a')}),
    [](const auto& info) { return std::string(info.param.name); });

// The list ends "-t", count, "-ng". The count depends on the machine and the share granted, so it
// is checked just for being at least 1.
TEST_F(LivePhrase, ProcessorRunPassesNoGpuAndTheGrantedThreads) {
  install();
  FakeEnvironment env(folder_, "normal");
  LivePhraseRequest request = request_for(phrase_hex());
  request.use_gpu = false;
  ASSERT_TRUE(transcribe_live_phrase(state_, request));
  auto args = logged_args();
  ASSERT_GE(args.size(), 2u);
  EXPECT_EQ(args.back(), "-ng");
  EXPECT_EQ(args[args.size() - 3], "-t");
  EXPECT_GE(std::stoul(args[args.size() - 2]), 1u);
}

TEST_F(LivePhrase, GpuSlotHeldPastTheLimitAnswersBusyWithoutStartingWhisper) {
  install();
  FakeEnvironment env(folder_, "normal");
  // Stands in for a file transcription and holds the GPU slot until the test ends, so the phrase
  // can never get its share.
  CpuShareGrant file_transcription = try_acquire_cpu_share(state_.cpu_share, CpuShareRequest::gpu());
  ASSERT_EQ(file_transcription.kind(), CpuShareGrant::Kind::Gpu);
  LivePhraseLimits limits;
  limits.share_wait = 200ms;
  auto started = std::chrono::steady_clock::now();
  auto text = transcribe_live_phrase(state_, request_for(phrase_hex()), limits);
  // A generous bound that still shows the 200 ms limit was used and that the call did not wait for
  // the slot.
  EXPECT_LT(std::chrono::steady_clock::now() - started, 5s);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().sentence,
            "Whisper is busy transcribing a file. Start live transcription again once it has finished.");
  EXPECT_TRUE(whisper_starts(folder_).empty());
  expect_clean_end();
}

TEST_F(LivePhrase, HangingWhisperPastItsLimitIsKilledAndAnswersTooLong) {
  install();
  FakeEnvironment env(folder_, "delay-ms=60000");
  LivePhraseLimits limits;
  // The fake needs 60 s, so the run limit is what ends it. TimedOut must stay distinct from a
  // cancellation, which the user asked for.
  limits.run = 300ms;
  auto text = transcribe_live_phrase(state_, request_for(phrase_hex()), limits);
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().ending, Ending::TimedOut);
  EXPECT_EQ(text.error().sentence, "Whisper took too long to answer.");
  EXPECT_EQ(whisper_starts(folder_).size(), 1u);
  expect_clean_end();
  // The share was given back: the GPU slot is free for the next phrase.
  EXPECT_EQ(try_acquire_cpu_share(state_.cpu_share, CpuShareRequest::gpu()).kind(), CpuShareGrant::Kind::Gpu);
}

TEST_F(LivePhrase, CancelDuringTheShareWaitEndsItAsCancelled) {
  install();
  FakeEnvironment env(folder_, "normal");
  CpuShareGrant file_transcription = try_acquire_cpu_share(state_.cpu_share, CpuShareRequest::gpu());
  auto phrase = std::async(std::launch::async, [&] { return transcribe_live_phrase(state_, request_for(phrase_hex())); });
  while (!state_.transcription_jobs.contains(live_phrase_key())) std::this_thread::sleep_for(5ms);
  // The key appears at registration, slightly before the wait for the share. The pause lets the
  // phrase reach that wait, so the cancellation lands there.
  std::this_thread::sleep_for(100ms);
  // True because the phrase was registered; the second call at the end gives false, since the key
  // is free by then.
  EXPECT_TRUE(cancel_live_phrase(state_));
  ASSERT_EQ(phrase.wait_for(5s), std::future_status::ready);
  auto text = phrase.get();
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().cancelled());
  EXPECT_TRUE(whisper_starts(folder_).empty());
  expect_clean_end();
  EXPECT_FALSE(cancel_live_phrase(state_));
}

TEST_F(LivePhrase, CancelDuringTheRunKillsWhisper) {
  install();
  FakeEnvironment env(folder_, "delay-ms=60000");
  auto phrase = std::async(std::launch::async, [&] { return transcribe_live_phrase(state_, request_for(phrase_hex())); });
  // Cancelling earlier could end the phrase before whisper.cpp exists, and the kill would go
  // untested.
  ASSERT_TRUE(wait_for_whisper_start(folder_));
  EXPECT_TRUE(cancel_live_phrase(state_));
  ASSERT_EQ(phrase.wait_for(5s), std::future_status::ready);
  auto text = phrase.get();
  ASSERT_FALSE(text);
  EXPECT_TRUE(text.error().cancelled());
  expect_clean_end();
}

// The program's error output follows a fixed heading, with the blank space around it removed but
// the line break inside it kept.
TEST_F(LivePhrase, NonZeroExitAnswersTheTrimmedStandardError) {
  install();
  FakeEnvironment env(folder_, "fail");
  auto text = transcribe_live_phrase(state_, request_for(phrase_hex()));
  ASSERT_FALSE(text);
  EXPECT_EQ(text.error().sentence,
            "Transcription failed.\nStderr: whisper_full_with_state: failed to encode\nmain: failed to process audio");
  expect_clean_end();
}

// The second phrase takes over the key, which cancels the first. Both ask for the GPU slot, so the
// two logged starts also show that the first gave its slot back in time.
TEST_F(LivePhrase, SecondPhraseStopsTheFirst) {
  install();
  FakeEnvironment env(folder_, "delay-ms=60000");
  auto first = std::async(std::launch::async, [&] { return transcribe_live_phrase(state_, request_for(phrase_hex())); });
  ASSERT_TRUE(wait_for_whisper_start(folder_));
  LivePhraseLimits limits;
  limits.run = 500ms;  // the second one hangs too, until its own limit
  // Runs on the test's own thread and returns after its time limit, while the first phrase ends on
  // the other thread.
  auto second = transcribe_live_phrase(state_, request_for(phrase_hex()), limits);
  ASSERT_EQ(first.wait_for(5s), std::future_status::ready);
  auto first_text = first.get();
  ASSERT_FALSE(first_text);
  // The first ends as cancelled and the second by its limit, so the two endings are not mixed up
  // between phrases that share one key.
  EXPECT_TRUE(first_text.error().cancelled());
  ASSERT_FALSE(second);
  EXPECT_EQ(second.error().sentence, "Whisper took too long to answer.");
  EXPECT_EQ(whisper_starts(folder_).size(), 2u);
  expect_clean_end();
}

}  // namespace
}  // namespace quillora::testing
