// Window measurement on generated WAVs: the loudness of a known sine, the five-block rule, windows
// at and past the stems' ends, stereo stems, the background's presence and silence, and the path
// rules that come before any file is opened.
#include <gtest/gtest.h>

#include <cmath>

#include "dubbing_media.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::cli_answer;
using testing::cli_call;
using testing::make_media;
using testing::run_cli_lines;
using testing::TempAppFolder;

// 16 kHz mono samples: `loud_blocks` 20 ms blocks of a 0.1 full-scale square wave, then silence,
// `seconds` long in all.
std::string blocks_pcm(int loud_blocks, double seconds) {
  const int total = static_cast<int>(seconds * 16000);
  std::string pcm;
  for (int i = 0; i < total; ++i) {
    // 320 samples are 20 ms at 16 kHz, so the loud part ends exactly on a block boundary.
    const bool loud = i < loud_blocks * 320;
    // 0.1 of full scale is 3276.8, rounded to 3277. The sign flips with each sample but the square
    // stays the same, so a loud block measures -20.0 dB with no ripple.
    const std::int16_t value = loud ? static_cast<std::int16_t>(i % 2 ? 3277 : -3277) : 0;
    // Low byte first, as WAV stores it: -3277 is 0xF333 and is written as 33 F3.
    pcm.push_back(static_cast<char>(value & 0xFF));
    pcm.push_back(static_cast<char>((value >> 8) & 0xFF));
  }
  return pcm;
}

class Windows : public ::testing::Test {
 protected:
  void SetUp() override { fs::create_directories(stems()); }
  fs::path project() const { return folder_.data_path("dubbing_projects/film"); }
  fs::path stems() const { return project() / "stems"; }
  // Two seconds at 48 kHz with a peak of 0.1. The expression may hold one formula per channel,
  // separated by "|", and should then agree with the channel count.
  fs::path sine(const std::string& name, const std::string& channels = "1", const std::string& expression = "0.1*sin(2*PI*1000*t)") {
    const fs::path path = stems() / name;
    auto made = make_media({"-f", "lavfi", "-i", "aevalsrc=" + expression + ":s=48000:d=2", "-ac", channels, "-c:a",
                            "pcm_s16le", path.string()});
    EXPECT_TRUE(made.has_value()) << made.error();
    return path;
  }
  // Writes through write_pcm16_wav, so no FFmpeg is needed, and the default length of one second
  // holds 50 blocks.
  fs::path blocks(const std::string& name, int loud_blocks, double seconds = 1.0) {
    const fs::path path = stems() / name;
    EXPECT_TRUE(write_pcm16_wav(path, blocks_pcm(loud_blocks, seconds)).has_value());
    return path;
  }
  // Calls the measurement directly, without the CLI. A missing background stays missing and is not
  // turned into an empty path.
  Result<std::vector<MeasuredWindow>> measure(const fs::path& dialogue, std::optional<fs::path> background,
                                              std::vector<WindowRequest> windows) {
    std::optional<std::string> background_text;
    if (background) background_text = background->string();
    return measure_dubbing_windows(folder_.folders(), {project().string(), dialogue.string(), background_text, std::move(windows)});
  }

  TempAppFolder folder_;
};

TEST_F(Windows, SineAtMinus20DbfsMeasuresItsMeanSquare) {
  auto measured = measure(sine("dialogue.wav"), std::nullopt, {{"w", 0.5, 1.5}});
  ASSERT_TRUE(measured.has_value()) << measured.error();
  ASSERT_EQ(measured->size(), 1u);
  // The peak of 0.1 gives a mean square of 0.005, which is -23.01 dB.
  EXPECT_NEAR((*measured)[0].speech_db, -23.0, 0.1);  // a sine's mean square is half its peak's square
  EXPECT_EQ((*measured)[0].active_fraction, 1.0);
  EXPECT_FALSE((*measured)[0].background_db.has_value());
}

TEST_F(Windows, StereoStemIsMeasuredOverBothChannels) {
  // The left channel carries the sine, the right one is silent: half the mono mean square.
  auto measured = measure(sine("dialogue.wav", "2", "0.1*sin(2*PI*1000*t)|0"), std::nullopt, {{"w", 0.5, 1.5}});
  ASSERT_TRUE(measured.has_value()) << measured.error();
  // Averaging the silent channel in halves 0.005 to 0.0025, or -26.02 dB. Measuring the left
  // channel alone would give -23.
  EXPECT_NEAR((*measured)[0].speech_db, -26.0, 0.1);
}

TEST_F(Windows, FiveActiveBlocksAreNeededForALevel) {
  struct Case {
    int loud_blocks;
    bool measured;
  };
  // The window holds 50 blocks, so the two cases sit on either side of the limit with active
  // fractions of 0.08 and 0.10.
  for (const Case c : {Case{4, false}, Case{5, true}}) {
    SCOPED_TRACE(c.loud_blocks);
    auto result = measure(blocks("dialogue.wav", c.loud_blocks), std::nullopt, {{"w", 0, 1}});
    ASSERT_TRUE(result.has_value()) << result.error();
    const MeasuredWindow& window = (*result)[0];
    EXPECT_DOUBLE_EQ(window.active_fraction, c.loud_blocks / 50.0);
    if (c.measured) {
      EXPECT_GT(window.speech_db, -50);
      // Only the active blocks enter the level. Averaging over all 50 would bring five loud ones
      // down to about -30 dB.
      EXPECT_NEAR(window.speech_db, -20.0, 0.1);
    } else {
      // -120 stands for "no level", yet the active fraction is still reported as it was counted.
      EXPECT_EQ(window.speech_db, -120);
    }
  }
}

TEST_F(Windows, WindowsAtTheEdges) {
  const fs::path dialogue = blocks("dialogue.wav", 50, 1.0);
  const fs::path silent = blocks("background.wav", 0, 1.0);
  struct Case {
    const char* name;
    std::vector<WindowRequest> windows;
    std::optional<fs::path> background;
    Result<std::vector<MeasuredWindow>> want;
  };
  // The first window is 0.00001 s long, less than one sample at 16 kHz, and gives the floor values
  // instead of an error. Running 0.05 s past the end is tolerated and cut to the data, leaving 0.1
  // s or five blocks, just enough for a level. Running 0.15 s past is refused. One bad window
  // refuses the whole call, even after a valid one, and an empty list gives an empty answer.
  const Case cases[] = {
      {"shorter than a frame", {{"w", 0.5, 0.50001}}, silent, std::vector<MeasuredWindow>{{"w", -120, -120, 0}}},
      {"0.05 s past the end is measured to the data's end", {{"w", 0.9, 1.05}}, std::nullopt,
       std::vector<MeasuredWindow>{{"w", 10 * std::log10(0.1 * 0.1 * (3277.0 / 3276.8) * (3277.0 / 3276.8) * 1.0), std::nullopt, 1}}},
      {"0.15 s past the end", {{"w", 0.9, 1.15}}, std::nullopt,
       fail("Window \"w\" runs to 1.15 s, past the end of the dialogue audio (1.00 s).")},
      {"an invalid last window refuses the call", {{"a", 0, 0.5}, {"b", 0.6, 0.4}}, silent,
       fail("Window \"b\" ends (0.40 s) before it starts (0.60 s).")},
      {"a negative start", {{"a", -1, 0.5}}, std::nullopt, fail("Window \"a\" has a start or end that is not a time in the recording.")},
      {"no windows", {}, silent, std::vector<MeasuredWindow>{}},
      {"a silent background gives -120 in every row", {{"a", 0, 0.5}, {"b", 0.5, 1.0}}, silent,
       std::vector<MeasuredWindow>{{"a", 10 * std::log10(3277.0 * 3277.0 / 32768.0 / 32768.0), -120, 1},
                                   {"b", 10 * std::log10(3277.0 * 3277.0 / 32768.0 / 32768.0), -120, 1}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto got = measure(dialogue, c.background, c.windows);
    ASSERT_EQ(got.has_value(), c.want.has_value()) << (got ? "" : got.error());
    if (!got) {
      EXPECT_EQ(got.error(), c.want.error());
      // A refusal has no rows, so the comparison below would read a value that is not there.
      continue;
    }
    ASSERT_EQ(got->size(), c.want->size());
    for (std::size_t i = 0; i < got->size(); ++i) {
      EXPECT_EQ((*got)[i].id, (*c.want)[i].id);
      // The square wave's level is known exactly, which allows a far tighter tolerance than the
      // 0.1 dB used for the sine.
      EXPECT_NEAR((*got)[i].speech_db, (*c.want)[i].speech_db, 1e-9);
      // Compares optionals, so a missing background differs from one measured at -120.
      EXPECT_EQ((*got)[i].background_db, (*c.want)[i].background_db);
      EXPECT_DOUBLE_EQ((*got)[i].active_fraction, (*c.want)[i].active_fraction);
    }
  }
}

TEST_F(Windows, BackgroundPastItsOwnEndIsNamed) {
  // The dialogue is long enough for the window, so only the shorter background can cause the
  // refusal, and the message must name it.
  const fs::path dialogue = blocks("dialogue.wav", 50, 2.0);
  const fs::path background = blocks("background.wav", 0, 1.0);
  auto refused = measure(dialogue, background, {{"w", 0.5, 1.5}});
  ASSERT_FALSE(refused.has_value());
  EXPECT_EQ(refused.error(), "Window \"w\" runs to 1.50 s, past the end of the background audio (1.00 s).");
}

TEST_F(Windows, PathRulesComeBeforeAnyFileIsOpened) {
  const fs::path outside = folder_.root() / "elsewhere.wav";
  // This file is not created, so the refusal rests on the name's extension and not on the content.
  const fs::path not_wav = stems() / "dialogue.flac";
  struct Case {
    fs::path dialogue;
    std::optional<fs::path> background;
    std::string error;
  };
  // The third case has a dialogue file that does not exist and a badly named background. The
  // answer is about the background, which shows that both paths are checked before either file is
  // opened.
  const Case cases[] = {
      {outside, std::nullopt,
       "The path \"" + outside.string() + "\" is outside the folders dubbing may use (the project folder and the app's own)."},
      {not_wav, std::nullopt, "\"" + not_wav.string() + "\" is not a WAV file; dubbing reads and writes WAV audio."},
      {stems() / "missing.wav", not_wav, "\"" + not_wav.string() + "\" is not a WAV file; dubbing reads and writes WAV audio."},
      {stems() / "missing.wav", std::nullopt, (stems() / "missing.wav").string() + " could not be read ("},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.error);
    auto refused = measure(c.dialogue, c.background, {{"w", 0, 1}});
    ASSERT_FALSE(refused.has_value());
    // The unreadable file's message goes on with the system's reason, so only the start is
    // compared.
    EXPECT_TRUE(refused.error().starts_with(c.error)) << refused.error();
  }
}

TEST_F(Windows, TheAnswerHasABackgroundKeyOnlyWithABackground) {
  const fs::path dialogue = blocks("dialogue.wav", 50);
  const fs::path background = blocks("background.wav", 0);
  // The two windows are written in the two accepted forms: an object with named keys, and an array
  // of id, start and end.
  const Json windows = Json::array({Json{{"id", "a"}, {"start_s", 0}, {"end_s", 0.5}}, Json::array({"b", 0.5, 1.0})});
  Json args = {{"project_dir", project().string()}, {"dialogue_wav", dialogue.string()}, {"background_wav", nullptr},
               {"windows", windows}};
  std::string input = cli_call(1, "dubbing_measure_windows", args);
  args["background_wav"] = background.string();
  // Both calls go to one run of the program and differ only in the background, which is null in
  // the first and a path in the second.
  input += cli_call(2, "dubbing_measure_windows", args);
  auto lines = run_cli_lines(input, folder_.cli_options());
  for (int id : {1, 2}) {
    SCOPED_TRACE(id);
    const Json answer = cli_answer(lines, id);
    ASSERT_TRUE(answer.contains("ok")) << answer.dump();
    ASSERT_EQ(answer["ok"].size(), 2u);
    for (const Json& row : answer["ok"]) {
      std::vector<std::string> keys;
      for (const auto& [key, value] : row.items()) keys.push_back(key);
      if (id == 1) {
        // Without a background the key is left out altogether and not sent as null. The comparison
        // also fixes the order of the keys.
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "speech_db", "active_fraction"}));
      } else {
        EXPECT_EQ(keys, (std::vector<std::string>{"id", "speech_db", "background_db", "active_fraction"}));
        // The background is silent, so its key is present with the floor value, which tells
        // "silent" apart from "not given".
        EXPECT_EQ(row["background_db"], -120.0);
      }
    }
  }
}

}  // namespace
}  // namespace quillora
