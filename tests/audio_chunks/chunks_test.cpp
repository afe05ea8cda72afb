/*
 * Checks how audio is extracted and cut into chunks, from the ffmpeg arguments to the chunk files
 * on disk. The steps are tested alone first: a WAV file becomes one energy per 320-sample frame,
 * the energies become cut points, and the cut points become sample ranges. split_audio is then run
 * on real files, both where it cuts and where it must hand back the whole file as one chunk.
 * Energies are indexed by frame while cuts are sample positions, so the expected values convert
 * between the two.
 */
#include "audio_chunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <numeric>
#include <random>

#include "testsupport/temp_dir.h"
#include "wav_fixtures.h"

namespace quillora {
namespace {

using testing::chunk;
using testing::fmt_body;
using testing::pcm16;
using testing::riff;
using testing::TempDir;

// Nineteen is the fifteen of the plain case plus two for "-hwaccel auto" and two for "-map 0:a:2".
// The hardware option must precede "-i", because ffmpeg applies options to the file that follows
// them. The path with a space stays one unquoted argument.
TEST(FfmpegExtractArgs, TrackAndHardwareDecodingGiveNineteenArguments) {
  auto args = ffmpeg_extract_args("in put.mkv", 2u, true, "/tmp/out.wav");
  std::vector<std::string> expected = {"-hwaccel", "auto", "-threads", "0", "-i", "in put.mkv", "-vn", "-sn", "-dn",
                                       "-map", "0:a:2", "-acodec", "pcm_s16le", "-ar", "16000", "-ac", "1", "-y",
                                       "/tmp/out.wav"};
  EXPECT_EQ(args, expected);
}

TEST(FfmpegExtractArgs, NeitherGivesFifteenArguments) {
  auto args = ffmpeg_extract_args("a.mp4", std::nullopt, false, "b.wav");
  std::vector<std::string> expected = {"-threads", "0", "-i", "a.mp4", "-vn", "-sn", "-dn", "-acodec", "pcm_s16le",
                                       "-ar", "16000", "-ac", "1", "-y", "b.wav"};
  EXPECT_EQ(args, expected);
}

// The sample in the middle of a ten-frame window: 320 samples per frame, plus half of 3200. Window
// 20 gives 20 * 320 + 1600 = 8000, which is 0.5 s at 16 kHz.
std::uint64_t cut_at_window(std::uint64_t window_start) { return window_start * 320 + 1600; }

struct CutCase {
  std::string name;
  std::vector<float> energies;
  std::uint32_t chunks;
  std::vector<std::uint64_t> expected;
};

// `count` frames of `level` with `quiet` frames of 0 from `at`.
std::vector<float> with_dip(std::size_t count, float level, std::vector<std::pair<std::size_t, std::size_t>> dips) {
  std::vector<float> e(count, level);
  // Nothing checks the bounds, so each dip must end within `count` frames.
  for (auto [at, quiet] : dips) std::fill(e.begin() + at, e.begin() + at + quiet, 0.0f);
  return e;
}

// Targets divide the frames evenly: 40 frames in two chunks aim at window 20. With a dip at 11,
// window 11 covers ten silent frames and scores 0, while window 20 has one silent frame and nine
// of 5, so 11 wins. Among equal scores the distance decides: for target 1500, 1490 beats 1000. In
// the last case the cut at 39 leaves no room, as the next would have to start at 54 or later (15
// windows on) but the last candidate of 60 frames is 49.
std::vector<CutCase> cut_cases() {
  return {
      {"OneChunkWantedGivesNoCut", std::vector<float>(1000, 0), 1, {}},
      {"ThirtyNineFramesAreTooFewForTwo", std::vector<float>(39, 0), 2, {}},
      {"FortyFramesOfSilenceCutAtTheTarget", std::vector<float>(40, 0), 2, {cut_at_window(20)}},
      {"QuietWindowIsPreferredToTheTarget", with_dip(40, 5, {{11, 10}}), 2, {cut_at_window(11)}},
      {"QuietStretchBeforeFrameTenIsNoCandidate", with_dip(40, 5, {{0, 10}}), 2, {cut_at_window(20)}},
      {"LastCandidateIsCountMinusEleven", with_dip(40, 5, {{29, 11}}), 2, {cut_at_window(29)}},
      {"SilenceEverywhereCutsAtEachTarget", std::vector<float>(30000, 0), 4,
       {cut_at_window(7500), cut_at_window(15000), cut_at_window(22500)}},
      {"EqualScoresPreferTheNearerCandidate", with_dip(3000, 5, {{1000, 10}, {1490, 10}}), 2, {cut_at_window(1490)}},
      {"EqualDistancesKeepTheEarlierCandidate", with_dip(3000, 5, {{1400, 10}, {1600, 10}}), 2,
       {cut_at_window(1400)}},
      {"QuietStretchBeyondThirtySecondsIsNotReached", with_dip(10000, 5, {{100, 10}}), 2, {cut_at_window(5000)}},
      // The first cut lands late; the next boundary then has no room after it.
      {"BoundaryWithoutRoomAfterThePreviousCutGetsNoCut", with_dip(60, 5, {{39, 10}}), 3, {cut_at_window(39)}},
  };
}

class ChooseCutPointsTest : public ::testing::TestWithParam<CutCase> {};

TEST_P(ChooseCutPointsTest, PicksTheQuietestWindowNearEachTarget) {
  const auto& c = GetParam();
  EXPECT_EQ(choose_cut_points(c.energies, c.chunks), c.expected);
}

// The case names become test names, so they must be unique and made of letters, digits or
// underscores.
INSTANTIATE_TEST_SUITE_P(Cases, ChooseCutPointsTest, ::testing::ValuesIn(cut_cases()),
                         [](const auto& info) { return info.param.name; });

// The seed is fixed, but the standard leaves the distribution's algorithm to the library, so the
// test checks bounds and not exact cuts.
TEST(ChooseCutPoints, CutsOfNoisyAudioStayNearTheirTargetsAndApart) {
  std::mt19937 random(7);
  std::uniform_real_distribution<float> level(0, 1000);
  std::vector<float> energies(30000);
  for (float& e : energies) e = level(random);
  auto cuts = choose_cut_points(energies, 4);
  ASSERT_EQ(cuts.size(), 3u);
  std::uint64_t previous_window = 0;
  for (std::size_t i = 0; i < cuts.size(); ++i) {
    // Reverses cut_at_window to get back to the window's first frame.
    std::uint64_t window = (cuts[i] - 1600) / 320;
    std::uint64_t target = 7500 * (i + 1);
    EXPECT_LE(window, target + 1500);
    // The reach of 1500 frames (30 s) is added on the left, because subtracting it from an
    // unsigned value could wrap around.
    EXPECT_GE(window + 1500, target);
    if (i > 0) {
      EXPECT_GE(window, previous_window + 15);
    }
    previous_window = window;
  }
}

TEST(CutRanges, CoversEverySampleWithoutGaps) {
  using Ranges = std::vector<std::pair<std::uint64_t, std::uint64_t>>;
  // Ranges are half-open: each end is the next start, and the last end is the sample count.
  EXPECT_EQ(cut_ranges(100, {30, 60}), (Ranges{{0, 30}, {30, 60}, {60, 100}}));
  EXPECT_EQ(cut_ranges(100, {}), (Ranges{{0, 100}}));
}

TEST(FrameEnergies, MeanAbsoluteValuePerFrameWithAShorterLastFrame) {
  TempDir dir;
  // -32768 has no positive counterpart in 16 bits, so this frame shows that the absolute value is
  // taken in a wider type.
  std::vector<std::int16_t> samples(320, -32768);
  samples.insert(samples.end(), 320, 100);
  samples.insert(samples.end(), {10, -20, 30, -40});
  ASSERT_TRUE(write_pcm16_wav(dir / "e.wav", pcm16(samples)));
  auto data = check_wav_16k_mono(dir / "e.wav");
  ASSERT_TRUE(data.has_value());
  auto energies = frame_energies(dir / "e.wav", *data);
  ASSERT_TRUE(energies.has_value()) << energies.error();
  // The last frame holds four samples and is divided by four, not 320: (10 + 20 + 30 + 40) / 4 =
  // 25.
  EXPECT_EQ(*energies, (std::vector<float>{32768.0f, 100.0f, 25.0f}));
}

TEST(FrameEnergies, FileShorterThanItsSampleCountFails) {
  TempDir dir;
  ASSERT_TRUE(write_pcm16_wav(dir / "e.wav", pcm16(std::vector<std::int16_t>(100, 1))));
  // The hand-made description claims 1000 samples where the file holds 100, so reading runs out of
  // data partway.
  auto energies = frame_energies(dir / "e.wav", Wav16kData{44, 1000});
  ASSERT_FALSE(energies.has_value());
  EXPECT_EQ(energies.error(), "failed to fill whole buffer");
}

// Ten seconds of a loud tone with digital silence from 4.0 s to 4.5 s and from 7.0 s to 7.5 s.
std::vector<std::int16_t> tone_with_gaps() {
  std::vector<std::int16_t> samples(160000);
  // A square wave keeps the absolute value at 8000 everywhere, so every frame outside the gaps has
  // the same energy and only the gaps attract cuts.
  for (std::size_t i = 0; i < samples.size(); ++i) samples[i] = (i % 40 < 20) ? 8000 : -8000;
  std::fill(samples.begin() + 64000, samples.begin() + 72000, 0);
  std::fill(samples.begin() + 112000, samples.begin() + 120000, 0);
  return samples;
}

class SplitAudioTest : public ::testing::Test {
 protected:
  void SetUp() override {
    samples_ = tone_with_gaps();
    ASSERT_TRUE(write_pcm16_wav(wav_, pcm16(samples_)));
  }
  std::vector<std::filesystem::path> files_in(const std::filesystem::path& folder) const {
    std::vector<std::filesystem::path> files;
    for (const auto& entry : std::filesystem::directory_iterator(folder)) files.push_back(entry.path());
    return files;
  }
  // Declared before the two paths because their initialisers use it. SetUp writes the WAV file but
  // does not create chunk_dir_, so a test can leave that folder missing.
  TempDir dir_;
  std::filesystem::path wav_ = dir_ / "audio.wav";
  std::filesystem::path chunk_dir_ = dir_ / "chunks";
  std::vector<std::int16_t> samples_;
};

TEST_F(SplitAudioTest, CutsInsideTheGapsAndTheChunkFilesHoldTheirSamples) {
  std::filesystem::create_directories(chunk_dir_);
  {
    // The 99.0 is the fallback duration; the total of 10.0 below shows that it is not used when
    // the file can be measured. The inner scope destroys the chunks before the folder is checked.
    auto chunks = split_audio(wav_, chunk_dir_, "job", 99.0, 3);
    ASSERT_EQ(chunks.size(), 3u);
    double covered = 0;
    for (std::size_t i = 0; i < chunks.size(); ++i) {
      const auto& c = chunks[i];
      EXPECT_EQ(c.path, chunk_dir_ / ("job_p" + std::to_string(i) + ".wav"));
      ASSERT_EQ(c.temp_files.size(), 1u);
      EXPECT_TRUE(c.temp_files[0].armed());
      EXPECT_DOUBLE_EQ(c.offset, covered);
      covered += c.duration;
      // Offsets are seconds in floating point, so they are rounded back to samples; truncation
      // could land one sample short.
      auto first = static_cast<std::size_t>(std::llround(c.offset * 16000));
      auto count = static_cast<std::size_t>(std::llround(c.duration * 16000));
      std::vector<std::int16_t> expected(samples_.begin() + first, samples_.begin() + first + count);
      EXPECT_EQ(testing::read_file(c.path).substr(44), pcm16(expected)) << "chunk " << i;
    }
    EXPECT_DOUBLE_EQ(covered, 10.0);
    // The gap at 4.0 s covers frames 200 to 224, so wholly silent windows start at 200 to 215 and
    // their middles lie from 65600 samples (4.1 s) to 70400 (4.4 s). The second gap, from frame
    // 350, gives 7.1 s to 7.4 s in the same way.
    EXPECT_GE(chunks[1].offset, 4.1);
    EXPECT_LE(chunks[1].offset, 4.4);
    EXPECT_GE(chunks[2].offset, 7.1);
    EXPECT_LE(chunks[2].offset, 7.4);
  }
  EXPECT_TRUE(files_in(chunk_dir_).empty()) << "chunk files outlived their chunks";
  EXPECT_TRUE(std::filesystem::exists(wav_));
}

struct WholeFileCase {
  std::string name;
  std::uint32_t chunks;
  bool replace_with_48k;
  bool missing_chunk_folder;
  double expected_duration;
};

class SplitAudioWholeFileTest : public SplitAudioTest, public ::testing::WithParamInterface<WholeFileCase> {};

TEST_P(SplitAudioWholeFileTest, FallsBackToOneChunkForTheWholeFile) {
  const auto& c = GetParam();
  if (c.replace_with_48k) {
    // These 96000 bytes are only half a second of 48 kHz stereo, so the expected 42.5 can come
    // from nothing but the fallback argument.
    testing::write_file(wav_, riff(chunk("fmt ", fmt_body(1, 2, 48000, 16)) + chunk("data", std::string(96000, '\1'))));
  }
  // With the folder left out, no chunk file can be written. The input itself is still readable, so
  // its measured 10.0 s is expected and not the fallback.
  if (!c.missing_chunk_folder) std::filesystem::create_directories(chunk_dir_);
  auto chunks = split_audio(wav_, chunk_dir_, "job", 42.5, c.chunks);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].path, wav_);
  EXPECT_TRUE(chunks[0].temp_files.empty());
  EXPECT_EQ(chunks[0].offset, 0.0);
  EXPECT_DOUBLE_EQ(chunks[0].duration, c.expected_duration);
  if (!c.missing_chunk_folder) {
    EXPECT_TRUE(files_in(chunk_dir_).empty());
  }
}

INSTANTIATE_TEST_SUITE_P(Cases, SplitAudioWholeFileTest,
                         ::testing::Values(WholeFileCase{"OneChunkWanted", 1, false, false, 10.0},
                                           WholeFileCase{"NotSixteenKilohertzMonoUsesTheFallback", 4, true, false, 42.5},
                                           WholeFileCase{"UnwritableChunkFolder", 3, false, true, 10.0}),
                         [](const auto& info) { return info.param.name; });

TEST_F(SplitAudioTest, FailedChunkWriteLeavesNoChunkFileBehind) {
  std::filesystem::create_directories(chunk_dir_);
  // The second chunk's name is taken by a folder, so its write fails after the first was made.
  std::filesystem::create_directories(chunk_dir_ / "job_p1.wav");
  auto chunks = split_audio(wav_, chunk_dir_, "job", 42.5, 3);
  ASSERT_EQ(chunks.size(), 1u);
  EXPECT_EQ(chunks[0].path, wav_);
  // The chunk already written must go too, because the result now covers the whole file and no
  // longer refers to it.
  EXPECT_FALSE(std::filesystem::exists(chunk_dir_ / "job_p0.wav"));
  EXPECT_FALSE(std::filesystem::exists(chunk_dir_ / "job_p2.wav"));
}

}  // namespace
}  // namespace quillora
