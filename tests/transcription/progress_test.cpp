/*
 * Checks how output lines of the audio extraction and of Whisper become "transcribe-progress"
 * events. A report object takes one line at a time, keeps it for later diagnosis and turns a time
 * or percentage into a whole number, which passes through a ProgressGate before it reaches the
 * host. The two Whisper reports share one gate, so the percentage seen by the user rises even
 * though two streams feed it. Running steps stay between 1 and 99, and 100 is left to the
 * completion event. Payload layout and the search for a GPU failure line are checked at the end.
 */
#include "transcription/progress.h"

#include <gtest/gtest.h>

#include <fmt/format.h>

#include <thread>

#include "testsupport/recording_host.h"

namespace quillora {
namespace {

using testing::RecordingHost;

// Keeps the order in which the host received the events, which the rising check below depends on.
std::vector<std::int32_t> sent_percentages(const RecordingHost& host) {
  std::vector<std::int32_t> sent;
  for (const auto& e : host.events()) sent.push_back(e.payload["percentage"].get<std::int32_t>());
  return sent;
}

// Rules for a running step: 0 is not worth an event, 100 would look like completion, and an equal
// or lower value would make the bar stall or jump back. An empty list passes, so callers that need
// events must check for them separately.
void expect_strictly_rising_below_100(const std::vector<std::int32_t>& sent) {
  for (std::size_t i = 0; i < sent.size(); ++i) {
    EXPECT_GE(sent[i], 1);
    EXPECT_LE(sent[i], 99);
    if (i > 0) {
      EXPECT_GT(sent[i], sent[i - 1]);
    }
  }
}

struct ExtractionCase {
  std::string name;
  double duration;
  std::vector<std::string> lines;
  std::vector<std::int32_t> expected;
};

class ExtractionProgressTest : public ::testing::TestWithParam<ExtractionCase> {};

TEST_P(ExtractionProgressTest, SendsRisingPercentagesOfStepOne) {
  const auto& c = GetParam();
  RecordingHost host;
  // A new gate for this case, since a gate remembers the last percentage and would swallow the
  // lower values of the next case.
  ExtractionProgressReport report(host, "/v/talk.mp4", std::make_shared<ProgressGate>(), c.duration);
  for (const auto& line : c.lines) report.on_line(line);
  auto sent = sent_percentages(host);
  EXPECT_EQ(sent, c.expected);
  expect_strictly_rising_below_100(sent);
  for (const auto& e : host.events()) {
    EXPECT_EQ(e.event, "transcribe-progress");
    // The event's own percentage is copied into the expected payload, because the values were
    // already compared above; this checks the other fields and their order.
    EXPECT_EQ(e.payload.dump(), Json({{"video", "/v/talk.mp4"},
                                      {"status", "extracting_audio"},
                                      {"step", 1},
                                      {"total_steps", 2},
                                      {"percentage", e.payload["percentage"]},
                                      {"message", "Extracting audio from video..."}})
                                    .dump());
  }
}

// Captured from FFmpeg 5.1 extracting 10 minutes of audio (its status line is redrawn with
// "\r", which the process layer turns into separate lines).
const std::vector<std::string> kFfmpegTenMinutes = {
    "Output #0, wav, to 'o.wav':",
    "  Metadata:",
    "    ISFT            : Lavf59.27.100",
    "size=       3kB time=00:00:00.10 bitrate= 262.0kbits/s speed= 138x    ",
    "size=    4096kB time=00:02:11.07 bitrate= 256.0kbits/s speed= 262x    ",
    "size=   15872kB time=00:08:28.02 bitrate= 255.9kbits/s speed=1.01e+03x    ",
    "size=   18750kB time=00:10:00.00 bitrate= 256.0kbits/s speed=1.05e+03x    ",
    "video:0kB audio:18750kB subtitle:0kB other streams:0kB global headers:0kB muxing overhead: 0.000406%",
};

INSTANTIATE_TEST_SUITE_P(
    Captured, ExtractionProgressTest,
    ::testing::Values(
        // 0.10 s of 600 s is 0 %, never sent; the end is capped at 99.
        ExtractionCase{"TenMinutes", 600, kFfmpegTenMinutes, {21, 84, 99}},
        ExtractionCase{"HalfOfAMinute", 60, {"size=  1024kB time=00:00:30.00 bitrate=279.6kbits/s"}, {50}},
        ExtractionCase{"UnknownDurationSendsNothing", 0, kFfmpegTenMinutes, {}},
        ExtractionCase{"SameValueAgainSendsNothing", 3600,
                       {"time=01:00:00.00", "time=01:00:00.00", "time=02:00:00.00"}, {99}},
        ExtractionCase{"LowerTimeAfterAHigherOneSendsNothing", 100,
                       {"time=00:00:40.00", "time=00:00:35.00", "time=00:00:41.00"}, {40, 41}},
        ExtractionCase{"NotAvailableTimeSendsNothing", 100, {"size=N/A time=N/A bitrate=N/A"}, {}},
        ExtractionCase{"InvalidUtf8LineIsSkipped", 100, {"time=00:00:10.00 \xff\xfe", "time=00:00:20.00"}, {20}}),
    [](const auto& info) { return info.param.name; });

// Extraction lines serve as error text, so they are trimmed on both sides, and blank or
// undecodable ones are dropped. A bad line does not stop the collecting: the error after it is
// kept.
TEST(ExtractionProgressReport, KeepsTrimmedNonEmptyValidLines) {
  RecordingHost host;
  ExtractionProgressReport report(host, "v", std::make_shared<ProgressGate>(), 0);
  for (const char* line : {"  Stream #0:0: Audio: flac  ", "", "   ", "bad \xff", "\tError opening input\t"}) {
    report.on_line(line);
  }
  EXPECT_EQ(report.lines(), (std::vector<std::string>{"Stream #0:0: Audio: flac", "Error opening input"}));
}

// One line together with the report it goes to, so a case can interleave both streams in a fixed
// order.
struct WhisperLine {
  WhisperOutputReport::Kind stream;
  std::string text;
};

struct WhisperCase {
  std::string name;
  double duration;
  std::vector<WhisperLine> lines;
  std::vector<std::int32_t> expected;
};

// kOut reads the end times of segments and needs the duration; kErr reads "progress = N%" lines
// and works without it.
constexpr auto kOut = WhisperOutputReport::Kind::SegmentTimes;
constexpr auto kErr = WhisperOutputReport::Kind::Percent;

class WhisperProgressTest : public ::testing::TestWithParam<WhisperCase> {};

TEST_P(WhisperProgressTest, BothStreamsShareOneRisingPercentage) {
  const auto& c = GetParam();
  RecordingHost host;
  // One gate for both reports. With a gate each, a lower value from the second stream would be
  // sent after a higher one from the first.
  auto gate = std::make_shared<ProgressGate>();
  WhisperOutputReport out(kOut, host, "/v/a.mkv", gate, c.duration);
  WhisperOutputReport err(kErr, host, "/v/a.mkv", gate, c.duration);
  for (const auto& line : c.lines) (line.stream == kOut ? out : err).on_line(line.text);
  auto sent = sent_percentages(host);
  EXPECT_EQ(sent, c.expected);
  expect_strictly_rising_below_100(sent);
  for (const auto& e : host.events()) {
    EXPECT_EQ(e.payload["status"], "transcribing");
    EXPECT_EQ(e.payload["step"], 2);
    EXPECT_EQ(e.payload["message"], "Running Whisper transcription...");
  }
}

// Segment ends against 200 s: 4.5 s is 2.25 %, sent as 2; 90 s is 45; 200 s is 100, capped at 99.
// In the mixed case 35 s of 100 s gives 35 after the other stream has sent 40, so it is dropped,
// and 45 follows. With duration 0 the segment line has no percentage and the percent stream
// reports alone.
INSTANTIATE_TEST_SUITE_P(
    Captured, WhisperProgressTest,
    ::testing::Values(
        WhisperCase{"SegmentTimesAgainstTheDuration",
                    200,
                    {{kErr, "whisper_init_from_file_with_params_no_state: loading model from 'ggml-base.bin'"},
                     {kOut, "[00:00:00.000 --> 00:00:04.500]   And so my fellow Americans,"},
                     {kOut, "[00:00:04.500 --> 00:01:30.000]   ask not what your country can do for you,"},
                     {kOut, "[00:01:30.000 --> 00:03:20.000]   ask what you can do for your country."}},
                    {2, 45, 99}},
        WhisperCase{"PercentLinesAreCappedAt99",
                    0,
                    {{kErr, "whisper_print_progress_callback: progress =   5%"},
                     {kErr, "whisper_print_progress_callback: progress =  60%"},
                     {kErr, "whisper_print_progress_callback: progress = 100%"}},
                    {5, 60, 99}},
        WhisperCase{"ALowerPercentOnTheOtherStreamSendsNothing",
                    100,
                    {{kErr, "progress = 40%"}, {kOut, "[00:00:30.000 --> 00:00:35.000]  x"}, {kErr, "progress = 45%"}},
                    {40, 45}},
        WhisperCase{"NoDurationOnlyThePercentStreamReports",
                    0,
                    {{kOut, "[00:00:30.000 --> 00:00:35.000]  x"}, {kErr, "progress = 10%"}},
                    {10}},
        WhisperCase{"ZeroPercentIsNeverSent", 0, {{kErr, "progress = 0%"}}, {}}),
    [](const auto& info) { return info.param.name; });

// Unlike extraction lines, these keep empty lines and leading spaces, and lose just the trailing
// "\r". The first undecodable line ends the collecting for good.
TEST(WhisperOutputReport, KeepsEveryLineUntilTheFirstUndecodableOne) {
  RecordingHost host;
  WhisperOutputReport out(kOut, host, "v", std::make_shared<ProgressGate>(), 100);
  for (const char* line : {"[00:00:01.000 --> 00:00:02.000]  Hi\r", "", "  spaced  ", "bad \xff",
                           "[00:00:50.000 --> 00:00:60.000]  after"}) {
    out.on_line(line);
  }
  EXPECT_EQ(out.lines(), (std::vector<std::string>{"[00:00:01.000 --> 00:00:02.000]  Hi", "", "  spaced  "}));
  // The last line would have been 60 s of 100 s. That 60 is missing shows that progress stops at
  // the undecodable line as well; 2 comes from the first line.
  EXPECT_EQ(sent_percentages(host), (std::vector<std::int32_t>{2}));
}

// Comparing with the last percentage and sending must happen as one step in the gate. If a thread
// could be interrupted between the two, 41 might reach the host before 40.
TEST(ProgressGate, ConcurrentReadersNeverSendAPercentageTwiceOrOutOfOrder) {
  RecordingHost host;
  auto gate = std::make_shared<ProgressGate>();
  WhisperOutputReport out(kOut, host, "v", gate, 1000);
  WhisperOutputReport err(kErr, host, "v", gate, 1000);
  std::thread a([&] {
    // Second s of 1000 gives s / 10 percent, so about ten lines in a row share one value and must
    // lead to one event at most. The last, 990 s, is written 16:30 and gives 99.
    for (int s = 1; s <= 990; ++s) out.on_line(fmt::format("[00:00:00.000 --> {:02}:{:02}.000]  x", s / 60, s % 60));
  });
  std::thread b([&] {
    for (int p = 1; p <= 99; ++p) err.on_line(fmt::format("progress = {}%", p));
  });
  a.join();
  b.join();
  auto sent = sent_percentages(host);
  expect_strictly_rising_below_100(sent);
  ASSERT_FALSE(sent.empty());
  // Which values come from which thread varies from run to run, but both end at 99, so the last
  // event is 99 whatever the order.
  EXPECT_EQ(sent.back(), 99);
}

// Without a completion part, "output" and "gpu_fallback" are left out altogether. With one, both
// keys are written, and a missing GPU failure becomes null.
TEST(TranscribeProgress, PayloadKeysInOrderAndCompletionFields) {
  TranscribeProgressPayload running{"v.mp4", "transcribing", 2, 2, 12, "Running Parakeet transcription...", std::nullopt};
  EXPECT_EQ(transcribe_progress_json(running).dump(),
            R"({"video":"v.mp4","status":"transcribing","step":2,"total_steps":2,"percentage":12,)"
            R"("message":"Running Parakeet transcription..."})");
  TranscribeProgressPayload done{"v.mp4", "completed", 2, 2, 100, "Transcription complete!",
                                 TranscribeProgressPayload::Completion{"/o/v.en.srt", std::nullopt}};
  EXPECT_EQ(transcribe_progress_json(done).dump(),
            R"({"video":"v.mp4","status":"completed","step":2,"total_steps":2,"percentage":100,)"
            R"("message":"Transcription complete!","output":"/o/v.en.srt","gpu_fallback":null})");
}

// This helper takes no gate, so a waiting message with 0 percent does go out, unlike a 0 in the
// reports above.
TEST(TranscribeProgress, EmitSendsStepTwoOfTwo) {
  RecordingHost host;
  emit_transcribe_progress(host, "a.wav", "waiting", 0, "Waiting for free CPU cores...");
  auto events = host.events();
  ASSERT_EQ(events.size(), 1u);
  EXPECT_EQ(events[0].event, "transcribe-progress");
  EXPECT_EQ(events[0].payload["step"], 2);
  EXPECT_EQ(events[0].payload["total_steps"], 2);
  EXPECT_EQ(events[0].payload["status"], "waiting");
}

struct GpuCase {
  std::vector<std::string> lines;
  std::optional<std::string> expected;
};

class GpuFailureLineTest : public ::testing::TestWithParam<GpuCase> {};

// The whole line is returned unchanged, because it becomes the "gpu_fallback" text of the
// completion event.
TEST_P(GpuFailureLineTest, FindsTheFirstGpuStartFailure) {
  EXPECT_EQ(find_gpu_failure_line(GetParam().lines), GetParam().expected);
}

// With two matching lines the earlier one wins. The CUDA line shows that "failed to init" alone is
// not enough to count, and an empty list gives nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, GpuFailureLineTest,
    ::testing::Values(GpuCase{{"whisper_init: loading", "ggml_vulkan: Failed to initialize Vulkan", "NO GPU FOUND"},
                              "ggml_vulkan: Failed to initialize Vulkan"},
                      GpuCase{{"ok", "NO GPU FOUND"}, "NO GPU FOUND"},
                      GpuCase{{"ggml_cuda_init: failed to init"}, std::nullopt},
                      GpuCase{{}, std::nullopt}));

}  // namespace
}  // namespace quillora
