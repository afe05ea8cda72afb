// The extraction progress reader on the real FFmpeg's error stream, as the process layer
// hands it over line by line.
#include <gtest/gtest.h>

#include "audio_chunks.h"
#include "core/process.h"
#include "testsupport/recording_host.h"
#include "testsupport/temp_dir.h"
#include "transcription/progress.h"

namespace quillora {
namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";

// Runs FFmpeg to its end or to the 60 second limit. Success is left to the caller to check, and
// the line callback may be left out when the error stream is of no interest.
ProcessResult run_ffmpeg(std::vector<std::string> args, LineCallback on_stderr = {}) {
  ProcessSpec spec;
  spec.program = kFfmpeg;
  spec.args = std::move(args);
  spec.timeout = std::chrono::seconds(60);
  spec.on_stderr_line = std::move(on_stderr);
  return run_process(spec);
}

TEST(ExtractionProgressWithFfmpeg, TenMinutesOfAudioReportRisingPercentagesUpTo99) {
  testing::TempDir dir;
  auto media = dir / "tone.flac";
  // The source differs from the wanted result in codec, sample rate and channel count, so the
  // extraction has real conversion work to do.
  ProcessResult made = run_ffmpeg({"-nostdin", "-y", "-f", "lavfi", "-i", "sine=frequency=440:duration=600:sample_rate=44100",
                                   "-ac", "2", "-c:a", "flac", media.string()});
  ASSERT_TRUE(made.succeeded()) << made.stderr_tail_text() << made.start_error;

  testing::RecordingHost host;
  // The last argument matches the 600 seconds of the generated tone. The report is declared before
  // the extraction because the line callback refers to it.
  ExtractionProgressReport report(host, media.string(), std::make_shared<ProgressGate>(), 600.0);
  auto wav = dir / "audio.wav";
  ProcessResult extracted =
      run_ffmpeg(ffmpeg_extract_args(media, 0u, false, wav), [&](std::string_view line) { report.on_line(line); });
  ASSERT_TRUE(extracted.succeeded()) << extracted.stderr_tail_text();

  std::vector<std::int32_t> sent;
  for (const auto& e : host.events()) {
    EXPECT_EQ(e.payload["status"], "extracting_audio");
    EXPECT_EQ(e.payload["step"], 1);
    sent.push_back(e.payload["percentage"].get<std::int32_t>());
  }
  // An empty list would let the rising check pass without comparing anything, and back() must not
  // be called on it.
  ASSERT_FALSE(sent.empty()) << "no progress from FFmpeg's status lines";
  // Strictly greater, so a percentage sent twice fails too.
  for (std::size_t i = 1; i < sent.size(); ++i) EXPECT_GT(sent[i], sent[i - 1]);
  EXPECT_EQ(sent.back(), 99);

  auto lines = report.lines();
  EXPECT_TRUE(std::any_of(lines.begin(), lines.end(), [](const std::string& l) { return l.starts_with("Output #0, wav"); }));
  auto data = check_wav_16k_mono(wav);
  ASSERT_TRUE(data.has_value()) << data.error();
  // 600 seconds at 16000 samples each make 9,600,000 samples, so neither the start nor the end of
  // the tone may be lost.
  EXPECT_EQ(data->samples, 600u * 16000u);
}

}  // namespace
}  // namespace quillora
