// The waveform in time slices: where the slices lie, what each run is asked, how their peaks
// join, and, on a generated ten-minute film decoded by Debian's FFmpeg, that the joined peaks
// are those of one run over the whole file, a delayed sound track included.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <fstream>
#include <numbers>

#include <fmt/format.h>

#include "core/processors.h"
#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using Peaks = std::vector<std::uint8_t>;

TEST(WaveformSlices, ShareTheSecondsOverTheCoresInMinutesAtLeast) {
  struct Case {
    const char* name;
    std::optional<double> seconds;
    std::uint32_t cores;
    std::vector<std::uint64_t> starts;  // the last slice runs to the end
  };
  const Case cases[] = {
      {"not seekable", std::nullopt, 8, {0}},
      {"one core", 7200.0, 1, {0}},
      {"too short for two slices", 119.0, 8, {0}},
      {"two minutes: two slices", 120.0, 8, {0, 60}},
      {"ten minutes on eight cores: a minute and a quarter each", 600.0, 8, {0, 75, 150, 225, 300, 375, 450, 525}},
      {"ten minutes on four cores", 600.02, 4, {0, 150, 300, 450}},
      {"a film on three cores, whole seconds", 7200.4, 3, {0, 2400, 4800}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const auto slices = waveform_slices(c.seconds, c.cores);
    ASSERT_EQ(slices.size(), c.starts.size());
    for (std::size_t i = 0; i < slices.size(); ++i) {
      EXPECT_EQ(slices[i].first_second, c.starts[i]);
      if (i + 1 < slices.size()) {
        EXPECT_EQ(slices[i].end_second, c.starts[i + 1]);
      } else {
        EXPECT_FALSE(slices[i].end_second.has_value());
      }
    }
  }
}

TEST(WaveformSlices, OnlyFilesWhosePacketTimesAreExactAreSliced) {
  struct Case {
    const char* name;
    const char* duration;
    const char* messages;
    std::optional<double> seconds;
  };
  const Case cases[] = {
      {"AC3 in Matroska: 32 ms frames", "pts=0\npts=32\npts=64\npts=96\nduration=7200.021000\n", "", 7200.021},
      {"a delayed track", "pts=2500\npts=2532\npts=2564\nduration=602.5\n", "", 602.5},
      {"AAC in MP4: times in samples", "pts=0\npts=1024\npts=2048\npts=3072\nduration=600.0\n", "", 600.0},
      {"AAC in Matroska: 21 1/3 ms frames rounded to milliseconds", "pts=0\npts=21\npts=42\npts=64\nduration=600.0\n", "",
       std::nullopt},
      {"a raw stream", "pts=0\npts=1024\npts=2048\nduration=598.558504\n",
       "[aac @ 0x5625] Estimating duration from bitrate, this may be inaccurate", std::nullopt},
      {"a packet without a time", "pts=0\npts=N/A\npts=64\nduration=600.0\n", "", std::nullopt},
      {"too few packets to tell", "pts=0\npts=32\nduration=600.0\n", "", std::nullopt},
      {"no duration", "pts=0\npts=32\npts=64\nduration=N/A\n", "", std::nullopt},
      {"zero", "pts=0\npts=32\npts=64\nduration=0.000000\n", "", std::nullopt},
      {"nothing said", "", "", std::nullopt},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(seekable_duration_from_probe(c.duration, c.messages), c.seconds);
  }
}

TEST(WaveformSlices, EachRunStartsBeforeItsSliceAndEndsAfterIt) {
  const std::vector<std::string> tail = {"-map", "0:a:0", "-vn", "-sn", "-dn"};
  const std::vector<std::string> output = {"-af", "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "4000",
                                           "-f", "s16le", "-acodec", "pcm_s16le", "pipe:1"};
  auto expected = [&](std::vector<std::string> before, std::vector<std::string> length) {
    std::vector<std::string> args = std::move(before);
    args.insert(args.end(), {"-i", "film.mkv"});
    args.insert(args.end(), tail.begin(), tail.end());
    args.insert(args.end(), length.begin(), length.end());
    args.insert(args.end(), output.begin(), output.end());
    return args;
  };
  EXPECT_EQ(waveform_slice_args("film.mkv", WaveformSlice{}), expected({}, {}));
  EXPECT_EQ(waveform_slice_args("film.mkv", WaveformSlice{0, 75}), expected({}, {"-t", "76"}));
  EXPECT_EQ(waveform_slice_args("film.mkv", WaveformSlice{1, 75}), expected({}, {"-t", "76"}));
  EXPECT_EQ(waveform_slice_args("film.mkv", WaveformSlice{75, 150}), expected({"-ss", "73"}, {"-t", "78"}));
  EXPECT_EQ(waveform_slice_args("film.mkv", WaveformSlice{525, std::nullopt}), expected({"-ss", "523"}, {}));
}

// Peaks of `seconds` whole seconds, each second's peaks the byte `first + second`.
Peaks seconds_of(std::uint64_t from, std::uint64_t seconds, double partial = 0) {
  Peaks peaks;
  for (std::uint64_t s = from; s < from + seconds; ++s) peaks.insert(peaks.end(), kPeaksPerSecond, static_cast<std::uint8_t>(s));
  peaks.insert(peaks.end(), static_cast<std::size_t>(partial * kPeaksPerSecond), static_cast<std::uint8_t>(from + seconds));
  return peaks;
}

Peaks joined(std::initializer_list<Peaks> parts) {
  Peaks all;
  for (const Peaks& part : parts) all.insert(all.end(), part.begin(), part.end());
  return all;
}

TEST(WaveformSlices, TheRunsJoinIntoOneTimeLine) {
  const std::vector<WaveformSlice> slices = {{0, 10}, {10, 20}, {20, std::nullopt}};
  struct Case {
    const char* name;
    std::vector<Peaks> runs;
    Peaks peaks;
  };
  const Case cases[] = {
      {"each run's lead-in and tail are left out",
       {seconds_of(0, 11), seconds_of(8, 13), seconds_of(18, 7, 0.5)},
       seconds_of(0, 25, 0.5)},
      {"the sound ends inside a slice: the later runs found nothing",
       {seconds_of(0, 11), seconds_of(8, 6, 0.3), Peaks{}},
       seconds_of(0, 14, 0.3)},
      {"the sound ends in a later run's lead-in, which the earlier run's tail holds",
       {seconds_of(0, 11), seconds_of(8, 11, 0.5), seconds_of(18, 1, 0.5)},
       seconds_of(0, 19, 0.5)},
      {"a gap over a slice's end is silence up to the next sound",
       {seconds_of(0, 11), seconds_of(8, 6), seconds_of(18, 4)},
       joined({seconds_of(0, 14), Peaks(6 * kPeaksPerSecond, 0), seconds_of(20, 2)})},
      {"no sound at all", {Peaks{}, Peaks{}, Peaks{}}, Peaks{}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(join_waveform_slices(slices, c.runs), c.peaks);
  }
}

// ----- real decodes -------------------------------------------------------------------------

constexpr int kMinutes = 10;

// Minutes of a tone whose pitch and loudness change every second, as a WAV file.
void write_changing_tone(const fs::path& path, std::uint32_t rate, int minutes) {
  const std::uint32_t samples = rate * 60 * minutes;
  std::ofstream out(path, std::ios::binary);
  auto put = [&out](std::uint32_t value, int bytes) {
    for (int i = 0; i < bytes; ++i) out.put(static_cast<char>((value >> (8 * i)) & 0xFF));
  };
  out << "RIFF";
  put(36 + samples * 2, 4);
  out << "WAVEfmt ";
  put(16, 4), put(1, 2), put(1, 2), put(rate, 4), put(rate * 2, 4), put(2, 2), put(16, 2);
  out << "data";
  put(samples * 2, 4);
  double phase = 0;
  for (std::uint32_t i = 0; i < samples; ++i) {
    const std::uint32_t second = i / rate;
    const double loudness = 0.1 + 0.08 * (second % 10);
    phase += 2 * std::numbers::pi * (220.0 + 55.0 * (second % 7)) / rate;
    put(static_cast<std::uint16_t>(static_cast<std::int16_t>(std::lround(loudness * 32767 * std::sin(phase)))), 2);
  }
}

class WaveformSlicedDecode : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    media_ = new testing::TempDir();
    // Films of a small picture and the tone as AC3 (frames of 1536 samples): at 48 kHz in
    // Matroska (32 ms frames, exact in milliseconds), and at 44.1 kHz (not a multiple of
    // FFmpeg's 4000 Hz, so the resampler's phase must line up) in MP4, whose times count samples.
    const auto picture = fmt::format("testsrc=size=32x32:rate=1:duration={}", kMinutes * 60);
    const fs::path wav48 = *media_ / "tone48.wav", wav44 = *media_ / "tone44.wav";
    write_changing_tone(wav48, 48000, kMinutes);
    write_changing_tone(wav44, 44100, kMinutes);
    film_ = *media_ / "film.mkv";
    film44_ = *media_ / "film44.mp4";
    for (const auto& [film, wav] : {std::pair{film_, wav48}, std::pair{film44_, wav44}}) {
      auto made = testing::make_media({"-f", "lavfi", "-i", picture, "-i", wav.string(), "-c:v", "mpeg4", "-c:a", "ac3", film.string()});
      ASSERT_TRUE(made.has_value()) << made.error();
    }
    // Three minutes as AAC in Matroska (21.3 ms frames, times rounded to milliseconds) and as a raw stream.
    rounded_ = *media_ / "rounded.mkv";
    raw_ = *media_ / "raw.aac";
    for (const fs::path& path : {rounded_, raw_}) {
      auto made = testing::make_media({"-t", "180", "-i", wav48.string(), "-c:a", "aac", path.string()});
      ASSERT_TRUE(made.has_value()) << made.error();
    }
  }
  static void TearDownTestSuite() {
    delete media_;
    media_ = nullptr;
  }

  void SetUp() override {
    ASSERT_TRUE(testing::link_system_ffmpeg(folder_.data_path("binaries/ffmpeg")).has_value());
    state_.folders = folder_.folders();
  }

  static Peaks decode(const fs::path& file, const std::vector<WaveformSlice>& slices) {
    auto peaks = decode_waveform_slices("/usr/bin/ffmpeg", file.string(), slices);
    EXPECT_TRUE(peaks.has_value()) << (peaks ? "" : peaks.error().sentence);
    return peaks ? *peaks : Peaks{};
  }

  static inline testing::TempDir* media_ = nullptr;
  static inline fs::path film_, film44_, rounded_, raw_;
  testing::TempAppFolder folder_;
  AppState state_;
};

// The sliced peaks are the single run's: as many, each in its place. AC3's decoder fills
// coarsely coded coefficients with noise from a generator that a seek restarts, so a peak here
// and there may be one step off; a sample or a bucket out of place would move the loudness
// steps of the tone (some 20 steps each second) and differ by more, and in more places.
void expect_same_peaks(const Peaks& sliced, const Peaks& whole) {
  ASSERT_EQ(sliced.size(), whole.size());
  std::string places;
  std::size_t off_by_one = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    const int step = std::abs(int{sliced[i]} - int{whole[i]});
    if (step == 0) continue;
    EXPECT_EQ(step, 1) << "peak " << i << ": " << int{sliced[i]} << " against " << int{whole[i]};
    if (++off_by_one <= 8) places += std::to_string(i) + " ";
  }
  EXPECT_LE(off_by_one, whole.size() / 1000) << "peaks one step off at " << places << "...";
}

// The index of the first peak of the tone, or the number of peaks.
std::size_t first_loud_peak(const Peaks& peaks) {
  return static_cast<std::size_t>(std::find_if(peaks.begin(), peaks.end(), [](std::uint8_t peak) { return peak > 30; }) -
                                  peaks.begin());
}

TEST_F(WaveformSlicedDecode, SlicesGiveThePeaksOfOneRun) {
  for (const fs::path& film : {film_, film44_}) {
    SCOPED_TRACE(film.filename().string());
    const Peaks whole = decode(film, {WaveformSlice{}});
    // The encoder's priming and padding add a little.
    ASSERT_NEAR(static_cast<double>(whole.size()), kMinutes * 60.0 * kPeaksPerSecond, 20.0);
    for (std::uint32_t cores : {3u, 8u}) {
      SCOPED_TRACE(cores);
      const auto slices = waveform_slices(600.0, cores);
      ASSERT_EQ(slices.size(), cores);
      expect_same_peaks(decode(film, slices), whole);
    }
  }
}

TEST_F(WaveformSlicedDecode, ADelayedSoundTrackKeepsItsOffsetInEverySlice) {
  const fs::path delayed = *media_ / "delayed.mkv";
  auto muxed = testing::system_program_output("mkvmerge", {"-q", "-o", delayed.string(), "--sync", "1:2500", film_.string()});
  ASSERT_TRUE(muxed.has_value()) << muxed.error();
  const Peaks whole = decode(delayed, {WaveformSlice{}});
  EXPECT_NEAR(static_cast<double>(first_loud_peak(whole)), 250.0, 2.0);
  expect_same_peaks(decode(delayed, waveform_slices(602.5, 8)), whole);
}

TEST_F(WaveformSlicedDecode, TheCommandSlicesAFileWithExactTimesOnly) {
  EXPECT_EQ(waveform_slices_for_file(state_.folders, rounded_.string()).size(), 1u);
  EXPECT_EQ(waveform_slices_for_file(state_.folders, raw_.string()).size(), 1u);
  EXPECT_EQ(waveform_slices_for_file(state_.folders, film_.string()).size(), waveform_slices(600.0, available_cores()).size());

  // The answer and the cache hold the single run's peaks.
  const Peaks whole = decode(film_, {WaveformSlice{}});
  auto answer = audio_waveform(state_, film_.string());
  ASSERT_TRUE(answer.has_value()) << answer.error().sentence;
  expect_same_peaks(answer->peaks, whole);
  auto cached = audio_waveform(state_, film_.string());
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->peaks, answer->peaks);
}

}  // namespace
}  // namespace quillora
