// The whisper.cpp argument list and the Vulkan device choice.
#include <gtest/gtest.h>

#include "testsupport/temp_dir.h"
#include "transcription/whisper_run.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// Sets only the four fields behind the fixed head and leaves the rest at the defaults of
// WhisperRun, so the first table case pins those defaults too.
WhisperRun base_run() {
  WhisperRun run;
  run.model = "/m/ggml-base.bin";
  run.audio = "/t/audio_a.wav";
  run.transcript_stem = "/t/transcript_a";
  run.language = "en";
  return run;
}

// Has to match the values in base_run word for word; a path or language changed in one place must
// be changed in the other, or all cases fail at once.
const std::vector<std::string> kHead = {"-m", "/m/ggml-base.bin", "-l", "en", "-f", "/t/audio_a.wav",
                                        "-of", "/t/transcript_a", "-osrt", "-pp"};

struct ArgsCase {
  std::string name;
  // Edits a fresh base_run, so no case sees another's changes; an empty lambda keeps the defaults.
  std::function<void(WhisperRun&)> change;
  bool on_cpu;
  std::uint64_t threads;
  std::vector<std::string> tail;  // after the fixed head
};

class WhisperArgs : public ::testing::TestWithParam<ArgsCase> {};

TEST_P(WhisperArgs, BuildsTheListInOrder) {
  WhisperRun run = base_run();
  GetParam().change(run);
  std::vector<std::string> expected = kHead;
  expected.insert(expected.end(), GetParam().tail.begin(), GetParam().tail.end());
  // The model path is handed in, not looked up, so no file has to exist for these cases.
  std::optional<fs::path> vad = run.use_vad ? std::optional<fs::path>("/m/ggml-silero-vad.bin") : std::nullopt;
  EXPECT_EQ(whisper_args(run, vad, GetParam().on_cpu, GetParam().threads), expected);
}

// The tails fix the order: prompt, line length, voice detection, context, CPU flag, threads. A
// prompt is trimmed and removes "--max-context 0"; one of only spaces and tabs is treated as
// absent, so the context limit stays.
INSTANTIATE_TEST_SUITE_P(
    Cases, WhisperArgs,
    ::testing::Values(
        ArgsCase{"DefaultsOnTheGpu", [](WhisperRun&) {}, false, 16,
                 {"-ml", "84", "-sow", "--max-context", "0", "-t", "16"}},
        ArgsCase{"CpuWithEightThreads", [](WhisperRun&) {}, true, 8,
                 {"-ml", "84", "-sow", "--max-context", "0", "-ng", "-t", "8"}},
        ArgsCase{"PromptOfSpacesIsNoPrompt", [](WhisperRun& r) { r.initial_prompt = "   \t "; }, false, 4,
                 {"-ml", "84", "-sow", "--max-context", "0", "-t", "4"}},
        ArgsCase{"PromptKeepsItsContext", [](WhisperRun& r) { r.initial_prompt = "  Quillora, Ferrow  "; }, false, 4,
                 {"--prompt", "Quillora, Ferrow", "-ml", "84", "-sow", "-t", "4"}},
        ArgsCase{"PromptWithReducedHallucinations",
                 [](WhisperRun& r) {
                   // A prompt alone drops "--max-context 0"; with reduce_hallucinations set as
                   // well, the limit comes back beside the prompt.
                   r.initial_prompt = "names";
                   r.reduce_hallucinations = true;
                 },
                 false, 4, {"--prompt", "names", "-ml", "84", "-sow", "--max-context", "0", "-t", "4"}},
        ArgsCase{"LineLimitsMultiply",
                 [](WhisperRun& r) {
                   // One limit reaches "-ml": characters per line times lines, here 30 * 3 = 90.
                   r.max_chars_per_line = 30;
                   r.max_lines_per_subtitle = 3;
                 },
                 false, 4, {"-ml", "90", "-sow", "--max-context", "0", "-t", "4"}},
        ArgsCase{"LargeLineLimitsDoNotWrap",
                 [](WhisperRun& r) {
                   // 4000000000 * 4 needs more than 32 bits; wrapped there it would come out as
                   // 3115098112, so the product has to be taken in a wider type.
                   r.max_chars_per_line = 4000000000u;
                   r.max_lines_per_subtitle = 4;
                 },
                 false, 4, {"-ml", "16000000000", "-sow", "--max-context", "0", "-t", "4"}},
        ArgsCase{"TimestampOptimisationOff", [](WhisperRun& r) { r.optimize_timestamps = false; }, false, 4,
                 {"--max-context", "0", "-t", "4"}},
        ArgsCase{"VoiceActivityDetection", [](WhisperRun& r) { r.use_vad = true; }, false, 4,
                 {"-ml", "84", "-sow", "--vad", "-vm", "/m/ggml-silero-vad.bin", "--max-context", "0", "-t", "4"}}),
    [](const auto& info) { return info.param.name; });

TEST(WhisperVadModel, MissingSileroModelFailsAndPresentOneIsUsed) {
  testing::TempDir models;
  WhisperRun run = base_run();
  run.models_dir = models.path();
  // The outer value tells success from error, the inner optional tells whether there is a model to
  // pass. With VAD off the empty folder is no error and the inner one is empty.
  ASSERT_TRUE(whisper_vad_model(run));
  EXPECT_EQ(*whisper_vad_model(run), std::optional<fs::path>());
  run.use_vad = true;
  auto missing = whisper_vad_model(run);
  ASSERT_FALSE(missing);
  EXPECT_EQ(missing.error(),
            "Voice Activity Detection is enabled, but the Silero VAD model is not installed.\n"
            "Install it from Settings → Speech Engines, or turn VAD off in Settings → General.");
  // One byte is enough here, so the model's content plays no part in the choice.
  testing::write_file(models / "ggml-silero-vad.bin", "x");
  ASSERT_TRUE(whisper_vad_model(run));
  EXPECT_EQ(*whisper_vad_model(run), std::optional<fs::path>(models / "ggml-silero-vad.bin"));
}

struct VulkanCase {
  std::string name;
  std::string text;
  std::optional<std::uint64_t> device;
};

class VulkanDevices : public ::testing::TestWithParam<VulkanCase> {};

TEST_P(VulkanDevices, PicksADedicatedCardOtherThanDeviceZero) {
  EXPECT_EQ(parse_vulkan_devices(GetParam().text), GetParam().device);
}

// "uma: 0" marks the dedicated cards. A dedicated device 0 ends in no choice, even with another
// one at index 1. The prefix must start the line after optional indentation, "+2" reads as 2, and
// an index that is negative, not a number or beyond 64 bits skips its line, so 3 is reached in the
// mixed listing.
INSTANTIATE_TEST_SUITE_P(
    Listings, VulkanDevices,
    ::testing::Values(
        VulkanCase{"IntegratedThenDedicated",
                   "ggml_vulkan: Found 2 Vulkan devices:\n"
                   "ggml_vulkan: 0 = Intel(R) UHD Graphics | uma: 1\n"
                   "ggml_vulkan: 1 = NVIDIA GeForce RTX 3060 | uma: 0\n",
                   1},
        VulkanCase{"OnlyIntegrated", "ggml_vulkan: 0 = Intel | uma: 1\nggml_vulkan: 1 = AMD APU | uma: 1\n",
                   std::nullopt},
        VulkanCase{"DedicatedDeviceZeroWins", "ggml_vulkan: 0 = RTX | uma: 0\nggml_vulkan: 1 = RTX | uma: 0\n",
                   std::nullopt},
        VulkanCase{"CarriageReturnsAndIndent", "  ggml_vulkan: 0 = A | uma: 1\r\n\tggml_vulkan: +2 = B | uma: 0\r\n",
                   2},
        VulkanCase{"OtherLinesAndBadIndexesAreSkipped",
                   "whisper: ggml_vulkan: 5 = X | uma: 0\nggml_vulkan: x = Y | uma: 0\n"
                   "ggml_vulkan: -3 = Z | uma: 0\nggml_vulkan: 99999999999999999999 = W | uma: 0\n"
                   "ggml_vulkan: 3 = V | uma: 0",
                   3},
        VulkanCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

TEST(SelectVulkanDevice, NonVulkanBuildIsNeverAsked) {
  testing::TempDir folder;
  // variant.txt lies beside the program and names its build; "cuda" must end the selection before
  // the program is started.
  testing::write_file(folder / "variant.txt", "cuda\n");
  // A program that would fail the test if it were run: it does not exist.
  ProcessSpec spec;
  select_vulkan_device(folder / "main", spec);
  EXPECT_TRUE(spec.env_set.empty());
}

}  // namespace
}  // namespace quillora
