// The reduction of 16-bit samples to peak bytes, fed in the chunks a pipe delivers, and the
// container chosen for a playback copy.
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <string>
#include <vector>

#include "playback.h"

namespace quillora {
namespace {

using Bytes = std::vector<std::uint8_t>;

// Little-endian 16-bit samples as the bytes FFmpeg writes.
std::string pcm(const std::vector<std::int16_t>& samples) {
  std::string bytes;
  for (std::int16_t sample : samples) {
    // Going through the unsigned type keeps the shift below free of sign bits: -32768 becomes
    // 0x8000 and is written as 0x00 0x80.
    auto bits = static_cast<std::uint16_t>(sample);
    bytes.push_back(static_cast<char>(bits & 0xff));
    bytes.push_back(static_cast<char>(bits >> 8));
  }
  return bytes;
}

// One bucket of 40 samples: silence around a single loud sample at `at`.
std::vector<std::int16_t> bucket_with(std::int16_t loud, std::size_t at = 17) {
  // Exactly one full bucket, so a single loud sample decides its peak byte. The index is not
  // checked and must stay below 40.
  std::vector<std::int16_t> samples(40, 0);
  samples[at] = loud;
  return samples;
}

// Runs the chunks in order through one fresh accumulator, so a byte or a part-filled bucket left
// by one chunk carries into the next. Finishing then turns a bucket of fewer than 40 samples into
// a last peak.
Bytes peaks_of(const std::vector<std::string>& chunks, bool finish = true) {
  WaveformAccumulator waveform;
  for (const auto& chunk : chunks) push_waveform_samples(waveform, chunk);
  if (finish) finish_waveform_samples(waveform);
  return waveform.peaks;
}

// The expected byte is the rounded value of sqrt(magnitude / 32768) * 255. For 8192 that is 0.5 *
// 255 = 127.5, rounded up to 128; for 16384 it is about 180.3, so 180.
struct PeakCase {
  const char* name;
  std::int16_t loudest;
  std::uint8_t byte;
};

class PeakBytes : public ::testing::TestWithParam<PeakCase> {};

TEST_P(PeakBytes, FollowTheSquareRootCurveOfTheBucketsLargestMagnitude) {
  EXPECT_EQ(peaks_of({pcm(bucket_with(GetParam().loudest))}), Bytes{GetParam().byte});
}

// Negative samples count by magnitude. That of -32768 is 32768, which does not fit in 16 signed
// bits, so it has to be taken in a wider type.
INSTANTIATE_TEST_SUITE_P(
    Cases, PeakBytes,
    ::testing::Values(PeakCase{"Silence", 0, 0}, PeakCase{"One", 1, 1}, PeakCase{"MinusOne", -1, 1},
                      PeakCase{"QuarterIsAHalfRoundedUp", 8192, 128}, PeakCase{"NegativeQuarter", -8192, 128},
                      PeakCase{"Half", 16384, 180}, PeakCase{"Largest", 32767, 255},
                      PeakCase{"MostNegativeIs32768", -32768, 255}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(PeakBytes, SilenceGivesZeroAndQuietSamplesAreNotSilence) {
  EXPECT_EQ(peaks_of({pcm(std::vector<std::int16_t>(40, 0))}), Bytes{0});
  // The expected byte comes from waveform_peak_byte itself, so this line checks that the
  // accumulator hands over the bucket's largest magnitude, here 3.
  EXPECT_EQ(peaks_of({pcm(std::vector<std::int16_t>(40, 3))}), Bytes{waveform_peak_byte(3)});
  EXPECT_EQ(waveform_peak_byte(32768), 255);
}

// The number of peaks is the sample count divided by 40, rounded up: 100 samples fill two buckets
// and leave 20 for a third. No samples give no peak, so finishing an empty bucket must add
// nothing.
struct CountCase {
  const char* name;
  std::size_t samples;
  std::size_t bytes;
};

class PeakCounts : public ::testing::TestWithParam<CountCase> {};

TEST_P(PeakCounts, OneByteForEveryFortySamplesAndOneForTheRest) {
  std::vector<std::int16_t> samples(GetParam().samples, 1000);
  EXPECT_EQ(peaks_of({pcm(samples)}).size(), GetParam().bytes);
}

INSTANTIATE_TEST_SUITE_P(Cases, PeakCounts,
                         ::testing::Values(CountCase{"Hundred", 100, 3}, CountCase{"ThirtyNine", 39, 1},
                                           CountCase{"None", 0, 0}, CountCase{"ExactlyTwoBuckets", 80, 2},
                                           CountCase{"FortyOne", 41, 2}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(PeakBuckets, APartialBucketAppearsOnlyWhenTheStreamIsFinished) {
  WaveformAccumulator waveform;
  // 79 samples are one full bucket and 39 over; the second 180 may appear only after finishing.
  push_waveform_samples(waveform, pcm(std::vector<std::int16_t>(79, 16384)));
  EXPECT_EQ(waveform.peaks, Bytes{180});
  finish_waveform_samples(waveform);
  EXPECT_EQ(waveform.peaks, (Bytes{180, 180}));
}

// If the largest magnitude were not reset after a bucket, the second peak would be 255 as well.
TEST(PeakBuckets, EachBucketStartsFromSilenceAgain) {
  auto loud = bucket_with(32767);
  auto quiet = bucket_with(1);
  loud.insert(loud.end(), quiet.begin(), quiet.end());
  EXPECT_EQ(peaks_of({pcm(loud)}), (Bytes{255, 1}));
}

// A loud first sample whose two bytes arrive apart: a wrong pairing reads another value.
TEST(SplitSamples, CountOnceInTheChunkOfTheirSecondByte) {
  std::string bytes = pcm(bucket_with(16384, 0));  // bytes 0x00 0x40 first
  WaveformAccumulator waveform;
  push_waveform_samples(waveform, bytes.substr(0, 1));
  EXPECT_EQ(waveform.count, 0u);
  ASSERT_TRUE(waveform.carried.has_value());
  // These 79 bytes begin with 0x40, the high byte of the first sample. Without the carried 0x00 it
  // would pair with the next zero byte and read as 64 instead of 16384.
  push_waveform_samples(waveform, bytes.substr(1));
  EXPECT_EQ(waveform.peaks, Bytes{180});
  EXPECT_EQ(waveform.count, 0u);
  EXPECT_FALSE(waveform.carried.has_value());
}

TEST(SplitSamples, TheLastSampleOfABucketCompletesItWhenItsSecondByteArrives) {
  std::string bytes = pcm(bucket_with(-32768, 39));
  WaveformAccumulator waveform;
  // 79 bytes hold 39 whole samples and the low byte of the fortieth, so the bucket stays one short
  // until the last byte comes.
  push_waveform_samples(waveform, bytes.substr(0, 79));
  EXPECT_TRUE(waveform.peaks.empty());
  EXPECT_EQ(waveform.count, 39u);
  push_waveform_samples(waveform, bytes.substr(79));
  EXPECT_EQ(waveform.peaks, Bytes{255});
}

TEST(SplitSamples, AnEmptyChunkKeepsTheCarriedByte) {
  std::string bytes = pcm(bucket_with(16384, 39));
  // Were the carried byte lost on an empty chunk, the loud sample would never complete and
  // finishing would give 0 from the 39 silent ones.
  EXPECT_EQ(peaks_of({bytes.substr(0, 79), "", "", bytes.substr(79)}), Bytes{180});
}

TEST(SplitSamples, AnOddByteAtTheEndIsDropped) {
  std::string bytes = pcm(std::vector<std::int16_t>(40, 100));
  bytes.push_back('\x7f');  // half of a loud sample that never completes
  EXPECT_EQ(peaks_of({bytes}), Bytes{waveform_peak_byte(100)});
  // Cutting after three bytes leaves a carried byte in mid-stream as well as at the end. The stray
  // 0x7f must neither raise the peak nor open a second bucket.
  EXPECT_EQ(peaks_of({bytes.substr(0, 3), bytes.substr(3)}), Bytes{waveform_peak_byte(100)});
}

// Whatever sizes the pipe hands over, odd ones included, the peaks are those of the whole.
TEST(SplitSamples, AnyChunkingGivesThePeaksOfTheWholeStream) {
  // A fixed seed gives the same samples and chunk sizes on each run with the same standard
  // library, so a failing round can be repeated.
  std::mt19937 random(12345);
  std::vector<std::int16_t> samples(4000 * 3 + 17);
  std::uniform_int_distribution<int> value(-32768, 32767);
  // The divisor cycles from 1 to 7 with the sample's index, which mixes loud and quiet values and
  // keeps them in the 16-bit range.
  for (auto& sample : samples) sample = static_cast<std::int16_t>(value(random) / (1 + (&sample - samples.data()) % 7));
  std::string bytes = pcm(samples);
  Bytes whole = peaks_of({bytes});
  // 12017 samples make 300 full buckets and one of 17.
  ASSERT_EQ(whole.size(), 301u);
  for (int round = 0; round < 20; ++round) {
    // Odd rounds cut pieces of 0 to 9 bytes, which split many samples; even rounds allow up to
    // 70000, more than the whole 24034-byte stream. A size of 0 adds an empty chunk without moving
    // on.
    std::uniform_int_distribution<std::size_t> size(0, round % 2 ? 9 : 70000);
    std::vector<std::string> chunks;
    for (std::size_t at = 0; at < bytes.size();) {
      std::size_t n = std::min(size(random), bytes.size() - at);
      chunks.push_back(bytes.substr(at, n));
      at += n;
    }
    ASSERT_EQ(peaks_of(chunks), whole) << "round " << round;
  }
}

// The container is nullopt when playback_container names none for a copy of the codec.
struct ContainerCase {
  const char* name;
  const char* codec;
  bool reencode;
  std::optional<std::string_view> container;
};

class PlaybackContainer : public ::testing::TestWithParam<ContainerCase> {};

TEST_P(PlaybackContainer, CopiesOnlyWhatTheWebViewPlays) {
  EXPECT_EQ(playback_container(GetParam().codec, GetParam().reencode), GetParam().container);
}

// Letter case is ignored, but the name must match whole: a leading blank or the longer aac_latm
// finds nothing. Asking for a re-encode gives nullopt even for codecs that could be copied.
INSTANTIATE_TEST_SUITE_P(
    Cases, PlaybackContainer,
    ::testing::Values(ContainerCase{"AacInCapitals", "AAC", false, "m4a"}, ContainerCase{"Aac", "aac", false, "m4a"},
                      ContainerCase{"Mp3", "mp3", false, "mp3"}, ContainerCase{"OpusMixedCase", "Opus", false, "webm"},
                      ContainerCase{"Vorbis", "vorbis", false, "webm"}, ContainerCase{"Flac", "flac", false, std::nullopt},
                      ContainerCase{"Ac3", "ac3", false, std::nullopt}, ContainerCase{"Empty", "", false, std::nullopt},
                      ContainerCase{"NotTrimmed", " aac", false, std::nullopt},
                      ContainerCase{"AacLatmIsAnotherCodec", "aac_latm", false, std::nullopt},
                      ContainerCase{"ReencodeAac", "aac", true, std::nullopt},
                      ContainerCase{"ReencodeMp3", "MP3", true, std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
