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

// The "pts=" lines of `count` frames of `step` ticks from `first`, each time made whole by `whole`.
std::string frame_times(double first, double step, int count, double (*whole)(double) = std::round) {
  std::string lines;
  for (int i = 0; i < count; ++i) lines += fmt::format("pts={}\n", static_cast<long long>(whole(first + i * step)));
  return lines;
}

// A time just short of a whole tick cut to the tick below, as a sum of floating-point steps can give.
double cut_a_hair_short(double time) { return std::floor(time - 1e-6); }

// The "pts=" lines of Matroska laces of four frames of `step` ticks from `first`: each block's
// time cut a hair short, the frames in it one whole-tick duration after the other.
std::string laced_times(double first, double step, int count) {
  std::string lines;
  for (int i = 0; i < count; ++i) {
    const auto block = static_cast<long long>(cut_a_hair_short(first + (i - i % 4) * step));
    lines += fmt::format("pts={}\n", block + (i % 4) * static_cast<long long>(step));
  }
  return lines;
}

TEST(WaveformSlices, TheProbeTellsWhereTheFramesLie) {
  struct Case {
    const char* name;
    std::string output;
    const char* messages;
    WaveformSource source;
  };
  // ffprobe's answer: the decoded frames' times with the first frame's length after its time,
  // then the stream's and the file's lines.
  auto probe = [](const std::string& times, int first_samples, const char* stream, const char* start = "0.000000",
                  const char* duration = "600.0") {
    const std::size_t first_line = times.find('\n') + 1;
    return fmt::format("{}nb_samples={}\n{}{}\nstart_time={}\nduration={}\n", times.substr(0, first_line),
                       first_samples, times.substr(first_line), stream, start, duration);
  };
  const char* ac3_mkv = "codec_name=ac3\nsample_rate=48000\ntime_base=1/1000";
  const char* aac_mkv = "codec_name=aac\nsample_rate=48000\ntime_base=1/1000";
  const char* aac_mp4 = "codec_name=aac\nsample_rate=44100\ntime_base=1/44100";
  const double aac_ms = 1024.0 / 48;  // 21⅓ ms
  std::string one_off = frame_times(0, aac_ms, 200);
  one_off.replace(one_off.find("pts=43\n"), 7, "pts=46\n");
  const Case cases[] = {
      {"AC3 in Matroska: 32 ms frames", probe(frame_times(0, 32, 200), 1536, ac3_mkv, "0.000000", "7200.021000"), "",
       {"ac3", WaveformSeeking{7200.021, 48000, 1536, 0}}},
      {"a delayed track: the frames start 2.495 s after the picture's first",
       probe(frame_times(2500, 32, 200), 1536, ac3_mkv, "0.005000", "602.495"), "",
       {"ac3", WaveformSeeking{602.495, 48000, 1536, (2495 * 48) % 1536}}},
      {"AAC in MP4: times in samples", probe(frame_times(0, 1024, 200), 1024, aac_mp4), "",
       {"aac", WaveformSeeking{600.0, 44100, 1024, 0}}},
      {"AAC in MP4: a few frames tell the length", probe(frame_times(0, 1024, 7), 1024, aac_mp4), "",
       {"aac", WaveformSeeking{600.0, 44100, 1024, 0}}},
      {"AC3 at 44.1 kHz in MP4: the encoder's delay cut from the first frame",
       probe("pts=0\n" + frame_times(1280, 1536, 199), 1280, "codec_name=ac3\nsample_rate=44100\ntime_base=1/44100"), "",
       {"ac3", WaveformSeeking{600.0, 44100, 1536, 1280}}},
      {"Opus in Matroska: 6.5 ms cut from the first frame, the later ones' times rounded up",
       probe("pts=0\n" + frame_times(13.5, 20, 199), 648, "codec_name=opus\nsample_rate=48000\ntime_base=1/1000",
             "-0.007000"),
       "", {"opus", WaveformSeeking{600.0, 48000, 960, 24}}},
      {"AAC in Matroska: 21 1/3 ms frames rounded to milliseconds", probe(frame_times(0, aac_ms, 200), 1024, aac_mkv), "",
       {"aac", WaveformSeeking{600.0, 48000, 1024, 0}}},
      {"AAC in Matroska: times cut to milliseconds", probe(frame_times(0, aac_ms, 200, std::floor), 1024, aac_mkv), "",
       {"aac", WaveformSeeking{600.0, 48000, 1024, 0}}},
      // Cut a hair short, the first time is 2499 ms.
      {"AAC delayed by mkvmerge: 2563.99 ms cut to 2563",
       probe(frame_times(2500, aac_ms, 200, cut_a_hair_short), 1024, aac_mkv, "0.005000", "602.516"), "",
       {"aac", WaveformSeeking{602.516, 48000, 1024, (2494 * 48) % 1024}}},
      {"AAC laced by mkvmerge: a frame up to 2 ms before its time",
       probe(laced_times(2500, aac_ms, 200), 1024, aac_mkv, "0.005000", "602.516"), "",
       {"aac", WaveformSeeking{602.516, 48000, 1024, (2494 * 48) % 1024}}},
      {"too few rounded times to tell the frame to a sample", probe(frame_times(0, aac_ms, 150), 1024, aac_mkv), "",
       {"aac", std::nullopt}},
      {"a time more than two ticks off its frame", probe(one_off, 1024, aac_mkv), "", {"aac", std::nullopt}},
      {"frames of two sizes",
       probe(frame_times(0, 24, 200) + frame_times(4800, 21, 100), 1152,
             "codec_name=vorbis\nsample_rate=48000\ntime_base=1/1000"),
       "", {"vorbis", std::nullopt}},
      {"frames of four ticks",
       probe(frame_times(0, 4, 200), 192, "codec_name=pcm_s16le\nsample_rate=48000\ntime_base=1/1000"), "",
       {"pcm_s16le", std::nullopt}},
      {"the first frame between two samples",
       probe(frame_times(1, 1536 / 44.1, 200), 1536, "codec_name=ac3\nsample_rate=44100\ntime_base=1/1000"), "",
       {"ac3", std::nullopt}},
      {"a raw stream", probe(frame_times(0, 1024, 200), 1024, aac_mp4, "0.000000", "598.558504"),
       "[aac @ 0x5625] Estimating duration from bitrate, this may be inaccurate", {"aac", std::nullopt}},
      {"a frame without a time",
       probe(frame_times(0, 1024, 100) + "pts=N/A\n" + frame_times(103424, 1024, 99), 1024, aac_mp4), "",
       {"aac", std::nullopt}},
      {"too few frames to tell", probe(frame_times(0, 1024, 2), 1024, aac_mp4), "", {"aac", std::nullopt}},
      {"times going back", probe(frame_times(0, -32, 200), 1536, ac3_mkv), "", {"ac3", std::nullopt}},
      {"no first frame's length", frame_times(0, 32, 200) + ac3_mkv + "\nstart_time=0.0\nduration=600.0\n", "",
       {"ac3", std::nullopt}},
      {"no start", probe(frame_times(0, 32, 200), 1536, ac3_mkv, "N/A"), "", {"ac3", std::nullopt}},
      {"no sample rate", probe(frame_times(0, 32, 200), 1536, "codec_name=ac3\ntime_base=1/1000"), "",
       {"ac3", std::nullopt}},
      {"no duration", probe(frame_times(0, 32, 200), 1536, ac3_mkv, "0.000000", "N/A"), "", {"ac3", std::nullopt}},
      {"zero", probe(frame_times(0, 32, 200), 1536, ac3_mkv, "0.000000", "0.000000"), "", {"ac3", std::nullopt}},
      {"nothing said", "", "", {"", std::nullopt}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    const WaveformSource source = waveform_source_from_probe(c.output, c.messages);
    EXPECT_EQ(source.codec, c.source.codec);
    ASSERT_EQ(source.seeking.has_value(), c.source.seeking.has_value());
    if (!source.seeking) continue;
    EXPECT_DOUBLE_EQ(source.seeking->seconds, c.source.seeking->seconds);
    EXPECT_EQ(source.seeking->sample_rate, c.source.seeking->sample_rate);
    EXPECT_EQ(source.seeking->frame_samples, c.source.seeking->frame_samples);
    EXPECT_EQ(source.seeking->frame_offset, c.source.seeking->frame_offset);
  }
}

TEST(WaveformSlices, EachRunStartsBeforeItsSliceAndEndsAfterIt) {
  const std::vector<std::string> tail = {"-map", "0:a:0", "-vn", "-sn", "-dn"};
  const std::vector<std::string> output = {"-ac",       "1",         "-ar",           "4000", "-f",
                                           "s16le",     "-acodec",   "pcm_s16le",     "-flush_packets", "0",
                                           "pipe:1"};
  const std::string resample = "aresample=async=1:first_pts=0";
  auto expected = [&](std::vector<std::string> before, std::vector<std::string> length, const std::string& filters) {
    std::vector<std::string> args = std::move(before);
    args.insert(args.end(), {"-i", "film.mkv"});
    args.insert(args.end(), tail.begin(), tail.end());
    args.insert(args.end(), length.begin(), length.end());
    args.insert(args.end(), {"-af", filters});
    args.insert(args.end(), output.begin(), output.end());
    return args;
  };
  const WaveformSource aac{"aac", WaveformSeeking{600.0, 48000, 1024, 0}};
  const WaveformSource ac3{"ac3", WaveformSeeking{602.5, 44100, 1536, 1280}};
  const WaveformSource eac3{"eac3", std::nullopt};
  const std::string noise = "-cons_noisegen";
  struct Case {
    const char* name;
    const WaveformSource& source;
    WaveformSlice slice;
    std::vector<std::string> args;
  };
  const Case cases[] = {
      {"the single run", aac, WaveformSlice{}, expected({}, {}, resample)},
      {"the first slice", aac, WaveformSlice{0, 75}, expected({}, {"-t", "76"}, resample)},
      {"a slice whose lead-in reaches the start", aac, WaveformSlice{1, 75}, expected({}, {"-t", "76"}, resample)},
      {"a middle slice: the frames put back on the grid", aac, WaveformSlice{75, 150},
       expected({"-noaccurate_seek", "-ss", "73"}, {"-t", "78"},
                "asetpts=round((round(((T+73)*48000-0)/1024)*1024+0-3504000)/48000/TB),atrim=start=0," + resample)},
      {"the last slice of AC-3 frames a little after the start", ac3, WaveformSlice{525, std::nullopt},
       expected({noise, "1", "-noaccurate_seek", "-ss", "523"}, {},
                "asetpts=round((round(((T+523)*44100-1280)/1536)*1536+1280-23064300)/44100/TB),atrim=start=0," +
                    resample)},
      {"a single run of E-AC-3", eac3, WaveformSlice{}, expected({noise, "1"}, {}, resample)},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    EXPECT_EQ(waveform_slice_args("film.mkv", c.source, c.slice), c.args);
  }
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
    // The tone as AAC (frames of 1024 samples): at 44.1 kHz in MP4, at 48 kHz in Matroska
    // (21⅓ ms frames, times in whole milliseconds), and three minutes of it as a raw stream;
    // and as Opus in Matroska, whose decoder drops the first 6.5 ms (times in milliseconds).
    aac44_ = *media_ / "tone44.mp4";
    rounded_ = *media_ / "rounded.mkv";
    raw_ = *media_ / "raw.aac";
    opus_ = *media_ / "opus.mkv";
    for (const auto& [path, wav, length, codec] :
         {std::tuple{aac44_, wav44, "600", "aac"}, std::tuple{rounded_, wav48, "600", "aac"},
          std::tuple{raw_, wav48, "180", "aac"}, std::tuple{opus_, wav48, "600", "libopus"}}) {
      auto made = testing::make_media({"-t", length, "-i", wav.string(), "-c:a", codec, path.string()});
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

  static Peaks decode(const fs::path& file, const WaveformSource& source, const std::vector<WaveformSlice>& slices) {
    auto peaks = decode_waveform_slices("/usr/bin/ffmpeg", file.string(), source, slices);
    EXPECT_TRUE(peaks.has_value()) << (peaks ? "" : peaks.error().sentence);
    return peaks ? *peaks : Peaks{};
  }

  // The file's source as the command probes it, with the slices over `cores`.
  WaveformSource seekable_source(const fs::path& file) {
    const WaveformSource source = probe_waveform_source(state_.folders, file.string());
    EXPECT_TRUE(source.seeking.has_value());
    return source;
  }

  static inline testing::TempDir* media_ = nullptr;
  static inline fs::path film_, film44_, aac44_, rounded_, raw_, opus_;
  testing::TempAppFolder folder_;
  AppState state_;
};

// The sliced peaks are the single run's, byte for byte: a sample or a bucket out of place moves
// the loudness steps of the tone, and noise that differs between runs changes peaks here and
// there. Says how many differ and where the first do.
void expect_same_peaks(const Peaks& sliced, const Peaks& whole) {
  ASSERT_EQ(sliced.size(), whole.size());
  std::string places;
  std::size_t differ = 0;
  for (std::size_t i = 0; i < whole.size(); ++i) {
    if (sliced[i] == whole[i]) continue;
    if (++differ <= 8) places += fmt::format("{} ({} against {}) ", i, sliced[i], whole[i]);
  }
  EXPECT_EQ(differ, 0u) << "peaks that differ, the first at " << places;
}

// The index of the first peak of the tone, or the number of peaks.
std::size_t first_loud_peak(const Peaks& peaks) {
  return static_cast<std::size_t>(std::find_if(peaks.begin(), peaks.end(), [](std::uint8_t peak) { return peak > 30; }) -
                                  peaks.begin());
}

TEST_F(WaveformSlicedDecode, SlicesGiveThePeaksOfOneRun) {
  for (const fs::path& film : {film_, film44_, aac44_, rounded_, opus_}) {
    SCOPED_TRACE(film.filename().string());
    const WaveformSource source = seekable_source(film);
    ASSERT_TRUE(source.seeking.has_value());
    const Peaks whole = decode(film, source, {WaveformSlice{}});
    // The encoder's priming and padding add a little.
    ASSERT_NEAR(static_cast<double>(whole.size()), kMinutes * 60.0 * kPeaksPerSecond, 20.0);
    for (std::uint32_t cores : {3u, 8u}) {
      SCOPED_TRACE(cores);
      const auto slices = waveform_slices(source.seeking->seconds, cores);
      ASSERT_EQ(slices.size(), cores);
      expect_same_peaks(decode(film, source, slices), whole);
    }
  }
}

TEST_F(WaveformSlicedDecode, ADelayedSoundTrackKeepsItsOffsetInEverySlice) {
  for (const fs::path& film : {film_, rounded_}) {
    SCOPED_TRACE(film.filename().string());
    const fs::path delayed = *media_ / ("delayed-" + film.filename().string());
    // The picture from the start, the sound 2.5 s later.
    auto muxed = testing::system_program_output(
        "mkvmerge", {"-q", "-o", delayed.string(), "-A", film_.string(), "-D", "--sync", "-1:2500", film.string()});
    ASSERT_TRUE(muxed.has_value()) << muxed.error();
    const WaveformSource source = seekable_source(delayed);
    ASSERT_TRUE(source.seeking.has_value());
    const Peaks whole = decode(delayed, source, {WaveformSlice{}});
    EXPECT_NEAR(static_cast<double>(first_loud_peak(whole)), 250.0, 2.0);
    expect_same_peaks(decode(delayed, source, waveform_slices(source.seeking->seconds, 8)), whole);
  }
}

TEST_F(WaveformSlicedDecode, TheCommandSlicesASeekableFileOnly) {
  EXPECT_FALSE(probe_waveform_source(state_.folders, raw_.string()).seeking.has_value());

  // The answer and the cache hold the single run's peaks.
  const WaveformSource source = seekable_source(rounded_);
  const Peaks whole = decode(rounded_, source, {WaveformSlice{}});
  auto answer = audio_waveform(state_, rounded_.string());
  ASSERT_TRUE(answer.has_value()) << answer.error().sentence;
  expect_same_peaks(answer->peaks, whole);
  auto cached = audio_waveform(state_, rounded_.string());
  ASSERT_TRUE(cached.has_value());
  EXPECT_EQ(cached->peaks, answer->peaks);
}

}  // namespace
}  // namespace quillora
