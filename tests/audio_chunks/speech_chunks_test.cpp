// Real speech from espeak-ng, laid out by FFmpeg into speech stretches with gaps of known
// length, extracted to 16 kHz mono by the real FFmpeg and cut into chunks.
#include <gtest/gtest.h>

#include <cmath>
#include <fmt/format.h>

#include "audio_chunks.h"
#include "core/process.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

constexpr const char* kFfmpeg = "/usr/bin/ffmpeg";
constexpr const char* kEspeak = "/usr/bin/espeak-ng";
constexpr int kStretches = 9;
constexpr double kStretchSeconds = 18.0;
constexpr double kGapSeconds = 1.5;
// Gaps lie only between stretches, so there is one fewer of them: 9 * 18 + 8 * 1.5 = 174 seconds.
constexpr double kTotalSeconds = kStretches * kStretchSeconds + (kStretches - 1) * kGapSeconds;

constexpr const char* kSpeech =
    "The river runs past the old mill and under the stone bridge, where children wait for the boats to pass. "
    "In the morning the baker opens his shop, and the smell of fresh bread fills the narrow street. "
    "Later the market fills with people who buy apples, cheese and flowers, and talk about the weather. "
    "When the evening comes the lamps are lit one by one, and the town grows quiet again under the stars. "
    "Tomorrow the boats will come back, and the children will wait on the bridge as they always do.";

// Where gap k (from 0) lies in the laid-out audio, in seconds.
std::pair<double, double> gap(int k) {
  // Gap k comes after k + 1 stretches and k earlier gaps: gap 0 runs from 18 to 19.5 s, gap 3 from
  // 76.5 to 78 s.
  double start = (k + 1) * kStretchSeconds + k * kGapSeconds;
  return {start, start + kGapSeconds};
}

// The time limit turns a stuck program into a failed result, and the kept tail of stderr is what
// the assertions print.
ProcessResult run(const std::string& program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.timeout = std::chrono::seconds(60);
  spec.stderr_tail_lines = 20;
  return run_process(spec);
}

// Every speech stretch is the spoken text cut to 18 s with low noise under it, so no
// 200 ms window inside a stretch is digitally silent; the gaps between them are.
std::string layout_filter() {
  // Speech longer than 18 s is trimmed and shorter speech is padded, so each stretch has exactly
  // the length that gap() counts on. The stream is split into nine because a filter label can be
  // consumed only once.
  std::string f = fmt::format(
      "[0:a]aresample=44100,atrim=0:{0},asetpts=N/SR/TB,apad=whole_dur={0},"
      "aformat=sample_fmts=fltp:channel_layouts=mono,asplit={1}",
      kStretchSeconds, kStretches);
  for (int i = 0; i < kStretches; ++i) f += fmt::format("[s{}]", i);
  // The fixed seed gives the same noise on every run, so the levels seen by the splitter do not
  // vary.
  f += fmt::format(";anoisesrc=d={}:c=white:a=0.03:r=44100:seed=11,aformat=sample_fmts=fltp:channel_layouts=mono,asplit={}",
                   kStretchSeconds, kStretches);
  for (int i = 0; i < kStretches; ++i) f += fmt::format("[n{}]", i);
  for (int i = 0; i < kStretches; ++i) {
    // With normalize=0 amix adds its inputs at full level instead of scaling them down.
    f += fmt::format(";[s{0}][n{0}]amix=inputs=2:duration=first:normalize=0[m{0}]", i);
  }
  f += fmt::format(";anullsrc=r=44100:cl=mono,atrim=0:{},aformat=sample_fmts=fltp:channel_layouts=mono,asplit={}",
                   kGapSeconds, kStretches - 1);
  for (int i = 0; i < kStretches - 1; ++i) f += fmt::format("[g{}]", i);
  f += ";";
  // Labels are listed in playing order, m0 g0 m1 g1 up to g7 m8. No gap follows the last stretch,
  // so concat takes 2 * 9 - 1 = 17 inputs.
  for (int i = 0; i < kStretches; ++i) {
    f += fmt::format("[m{}]", i);
    if (i + 1 < kStretches) f += fmt::format("[g{}]", i);
  }
  f += fmt::format("concat=n={}:v=0:a=1[out]", 2 * kStretches - 1);
  return f;
}

class SpeechChunksTest : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    dir_ = new testing::TempDir();
    auto speech = dir_->path() / "speech.wav";
    ProcessResult spoken = run(kEspeak, {"-w", speech.string(), kSpeech});
    ASSERT_TRUE(spoken.succeeded()) << spoken.stderr_tail_text() << spoken.start_error;
    media_ = dir_->path() / "talk.mka";
    // The output is stereo at 44.1 kHz so that the later extraction really has to mix down and
    // resample. FLAC is lossless, which keeps the gaps free of coding noise.
    ProcessResult laid_out = run(kFfmpeg, {"-nostdin", "-y", "-i", speech.string(), "-filter_complex",
                                           layout_filter(), "-map", "[out]", "-ac", "2", "-ar", "44100", "-c:a",
                                           "flac", media_.string()});
    ASSERT_TRUE(laid_out.succeeded()) << laid_out.stderr_tail_text() << laid_out.start_error;
  }
  static void TearDownTestSuite() {
    delete dir_;
    dir_ = nullptr;
  }

  static testing::TempDir* dir_;
  static std::filesystem::path media_;
};

testing::TempDir* SpeechChunksTest::dir_ = nullptr;
std::filesystem::path SpeechChunksTest::media_;

TEST_F(SpeechChunksTest, ExtractedAudioIsCutIntoFourChunksInsideTheGaps) {
  // A failed assertion in SetUpTestSuite leaves only that function, so the file is checked again
  // here.
  ASSERT_TRUE(std::filesystem::exists(media_));
  auto wav = dir_->path() / "audio_16k.wav";
  ProcessResult extracted = run(kFfmpeg, ffmpeg_extract_args(media_, 0u, false, wav));
  ASSERT_TRUE(extracted.succeeded()) << extracted.stderr_tail_text();

  auto info = read_wav(wav);
  ASSERT_TRUE(info.has_value()) << info.error().text;
  EXPECT_EQ(info->sample_rate, 16000u);
  EXPECT_EQ(info->channels, 1u);
  EXPECT_EQ(info->bits_per_sample, 16u);
  EXPECT_FALSE(info->is_float);
  EXPECT_GT(info->data_offset, 44u) << "FFmpeg's LIST chunk sits before the data";
  // One second is 16000 samples of 2 bytes, or 32000 bytes, so 174 s is about 5568000 bytes.
  EXPECT_NEAR(static_cast<double>(info->data_len) / 32000.0, kTotalSeconds, 0.05);

  auto chunk_dir = dir_->path() / "chunks";
  std::filesystem::create_directories(chunk_dir);
  {
    // The list lives only in this block, so its chunk files should be gone when the folder is
    // checked below.
    auto chunks = split_audio(wav, chunk_dir, "talk", 0.0, 4);
    ASSERT_EQ(chunks.size(), 4u);
    EXPECT_EQ(chunks[0].offset, 0.0);
    double covered = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      EXPECT_TRUE(std::filesystem::exists(chunks[i].path));
      // Each chunk must start where the previous one ended, so audio is neither lost nor repeated
      // at a cut.
      EXPECT_DOUBLE_EQ(chunks[i].offset, covered);
      covered += chunks[i].duration;
      if (i == 0) continue;
      double cut = chunks[i].offset;
      bool in_a_gap = false;
      for (int k = 0; k < kStretches - 1; ++k) {
        auto [start, end] = gap(k);
        // Even cuts at 43.5, 87 and 130.5 s would all fall in speech, so this passes only if the
        // cuts were moved to the silence.
        in_a_gap = in_a_gap || (cut > start && cut < end);
      }
      EXPECT_TRUE(in_a_gap) << "cut " << i << " at " << cut << " s lies in speech";
      auto chunk_info = check_wav_16k_mono(chunks[i].path);
      ASSERT_TRUE(chunk_info.has_value()) << chunk_info.error();
      EXPECT_EQ(static_cast<double>(chunk_info->samples), std::round(chunks[i].duration * 16000));
    }
    // The durations must add up to every sample of the source, at two bytes each.
    EXPECT_NEAR(covered, static_cast<double>(info->data_len / 2) / 16000.0, 1e-9);
  }
  EXPECT_TRUE(std::filesystem::is_empty(chunk_dir)) << "chunk files outlived their chunk list";
  EXPECT_TRUE(std::filesystem::exists(wav)) << "the whole-file WAV is not the chunks' to delete";
}

}  // namespace
}  // namespace quillora
