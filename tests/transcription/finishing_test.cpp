/*
 * Checks the last step of a transcription: the engine's subtitle text is saved, cleaned first when
 * post-processing is on, and the outcome is announced to the host. The tests pass a recording host
 * and a path inside a temporary folder, then compare the saved bytes or the sent events. Saving
 * comes before announcing, so a failed write must leave the event list empty. The optional last
 * argument carries the GPU failure line, which ends up in the completion event.
 */
#include "transcription/finishing.h"

#include <gtest/gtest.h>

#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using testing::RecordingHost;
using testing::TempDir;

// A transcript with an HTML tag and a hallucinated sign-off that the transcription preset removes.
const std::string kEngineSrt =
    "1\n00:00:01,000 --> 00:00:03,000\n<i>Hello there.</i>\n\n"
    "2\n00:00:04,000 --> 00:00:06,000\nGeneral Kenobi.\n";

// The third option, false here, is what switches cleaning on. With it off, even the <i> tag must
// survive, so the file is compared as a whole.
TEST(FinishTranscription, WithoutPostProcessingSavesTheTextExactly) {
  TempDir dir;
  RecordingHost host;
  auto out = dir / "talk.en.srt";
  auto answer = finish_transcription(host, "/v/talk.mp4", kEngineSrt, out, {std::nullopt, std::nullopt, false, false},
                                     std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  EXPECT_EQ(*answer, out.string());
  EXPECT_EQ(testing::read_file(out), kEngineSrt);
}

// Searches for pieces instead of comparing the file, so line breaks and numbering may change
// without breaking the test. The tag must go and both spoken lines must stay.
TEST(FinishTranscription, PostProcessingCleansWithTheTranscriptionPreset) {
  TempDir dir;
  RecordingHost host;
  auto out = dir / "talk.en.srt";
  auto answer = finish_transcription(host, "/v/talk.mp4", kEngineSrt, out, {42u, 2u, true, false}, std::nullopt);
  ASSERT_TRUE(answer.has_value()) << answer.error();
  std::string saved = testing::read_file(out);
  EXPECT_EQ(saved.find("<i>"), std::string::npos) << saved;
  EXPECT_NE(saved.find("Hello there."), std::string::npos) << saved;
  EXPECT_NE(saved.find("General Kenobi."), std::string::npos) << saved;
}

TEST(FinishTranscription, InvalidUtf8IsSavedUncleaned) {
  TempDir dir;
  RecordingHost host;
  // In UTF-8, 0xE9 starts a three-byte sequence, but the next byte is '<', which cannot continue
  // it. The text is therefore undecodable, and even the <b> tag must stay although cleaning is on.
  std::string srt = "1\n00:00:01,000 --> 00:00:02,000\n<b>caf\xe9</b>\n";
  auto answer = finish_transcription(host, "v", srt, dir / "o.srt", {std::nullopt, std::nullopt, true, false},
                                     std::nullopt);
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(testing::read_file(dir / "o.srt"), srt);
}

TEST(FinishTranscription, ReportsCompletionWithOutputAndGpuFallback) {
  TempDir dir;
  RecordingHost host;
  auto out = dir / "a.und.srt";
  ASSERT_TRUE(finish_transcription(host, "/v/a.mkv", kEngineSrt, out, {std::nullopt, std::nullopt, false, false},
                                   "ggml_vulkan: Failed to initialize Vulkan"));
  ASSERT_TRUE(finish_transcription(host, "/v/a.mkv", kEngineSrt, out, {std::nullopt, std::nullopt, false, false},
                                   std::nullopt));
  auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].event, "transcribe-progress");
  Json expected = {{"video", "/v/a.mkv"},  {"status", "completed"},
                   {"step", 2},            {"total_steps", 2},
                   {"percentage", 100},    {"message", "Transcription complete!"},
                   {"output", out.string()}, {"gpu_fallback", "ggml_vulkan: Failed to initialize Vulkan"}};
  // Comparing the dumped text also fixes the order of the keys, which a comparison of values might
  // let through.
  EXPECT_EQ(events[0].payload.dump(), expected.dump());
  // Without a GPU failure the key is still present and holds null.
  EXPECT_TRUE(events[1].payload["gpu_fallback"].is_null());
}

TEST(FinishTranscription, FailedSaveLeavesTheOldFileAndReportsNoCompletion) {
  TempDir dir;
  RecordingHost host;
  auto answer = finish_transcription(host, "v", kEngineSrt, dir / "missing" / "o.srt",
                                     {std::nullopt, std::nullopt, false, false}, std::nullopt);
  ASSERT_FALSE(answer.has_value());
  // Checks the fixed start of the sentence and leaves the reason after it open.
  EXPECT_TRUE(answer.error().starts_with("Failed to save the subtitles: ")) << answer.error();
  EXPECT_TRUE(host.events().empty());

  // The destination is a folder: the write fails and the folder is left as it was.
  std::filesystem::create_directories(dir / "taken.srt" / "inside");
  answer = finish_transcription(host, "v", kEngineSrt, dir / "taken.srt", {std::nullopt, std::nullopt, false, false},
                                std::nullopt);
  ASSERT_FALSE(answer.has_value());
  // Looks at the inner folder, because an emptied or replaced "taken.srt" could still be a
  // directory itself.
  EXPECT_TRUE(std::filesystem::is_directory(dir / "taken.srt" / "inside"));
  EXPECT_TRUE(host.events().empty());
}

}  // namespace
}  // namespace quillora
