/*
 * Checks the WAV code from the header up: parsing, the 16 kHz mono check, writing, copying a
 * sample range and measuring window levels. Inputs are byte strings assembled by the fixture
 * builders, so each size field can be made to disagree with the bytes that follow it. Most checks
 * are tables of cases run through one parameterized body. Later tests lean on earlier behaviour:
 * files from write_pcm16_wav are read back with check_wav_16k_mono or read_wav, and the result is
 * passed on to the range copy or the level measurement. Each test works in its own temporary
 * folder, so they can run in any order.
 */
#include "audio_chunks.h"

#include <gtest/gtest.h>

#include <cmath>
#include <cstring>

#include "wav_fixtures.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using testing::chunk;
using testing::extensible_fmt_body;
using testing::fmt_body;
using testing::pcm16;
using testing::riff;
using testing::TempDir;

// Filler for data chunks: the header tests compare only where the data lies and how long it is, so
// the value of the bytes does not matter.
std::string data_of(std::size_t n) { return std::string(n, '\x01'); }

// What a case expects: the header fields, or a failure of a kind with its text.
struct HeaderCase {
  std::string name;
  std::string bytes;
  bool ok;
  // Filled in field order: data offset, data length, sample rate, channels, bits per sample, float
  // flag. It is left empty and not compared when the case expects a failure.
  WavInfo info;  // when ok
  WavError::Kind kind = WavError::Kind::Message;
  std::string error = {};
};

std::vector<HeaderCase> header_cases() {
  const std::string fmt16 = chunk("fmt ", fmt_body(1, 1, 16000, 16));
  std::vector<HeaderCase> cases;
  // The offset is the 12-byte RIFF header, 8 + 16 bytes of format chunk and the 8-byte data
  // header: 12 + 24 + 8 = 44.
  cases.push_back({"Canonical16BitMono", riff(fmt16 + chunk("data", data_of(100))), true, {44, 100, 16000, 1, 16, false}});
  // A declared size of 0 does not mean empty audio: all 100 bytes up to the end of the file count.
  cases.push_back({"DataSizeZeroMeansToTheEnd", riff(fmt16 + chunk("data", data_of(100), 0)), true,
                   {44, 100, 16000, 1, 16, false}});
  // The builder takes the declared size as a 64-bit number, so 0xFFFFFFFF stays positive and is
  // not mistaken for the -1 that means the body's own length.
  cases.push_back({"DataSizeLargestMeansToTheEnd", riff(fmt16 + chunk("data", data_of(100), 0xFFFFFFFF)), true,
                   {44, 100, 16000, 1, 16, false}});
  // The header's 60 wins over the 100 bytes present, and whatever follows the data must not
  // lengthen it.
  cases.push_back({"SmallerDataSizeIsKeptAndTrailingChunksIgnored",
                   riff(fmt16 + chunk("data", data_of(100), 60) + chunk("LIST", "INFOISFT")), true,
                   {44, 60, 16000, 1, 16, false}});
  // The LIST body has 13 bytes, so the chunk takes 8 + 13 + 1 = 22 and the data starts at 12 + 24
  // + 22 + 8 = 66. A reader that forgot the pad byte would look for the next chunk one byte early.
  cases.push_back({"ListChunkOfOddSizeBeforeDataIsSkippedWithItsPad",
                   riff(fmt16 + chunk("LIST", "INFOISFTLavf5") + chunk("data", data_of(8))), true,
                   {12 + 24 + 22 + 8, 8, 16000, 1, 16, false}});
  // Tag 0xFFFE says nothing about the sample type; the first two bytes of the sub-format do, 1 for
  // integer here and 3 for float in the next case.
  cases.push_back({"ExtensibleIntegerSubFormat",
                   riff(chunk("fmt ", extensible_fmt_body(1, 2, 48000, 24)) + chunk("data", data_of(12))), true,
                   {20 + 40 + 8, 12, 48000, 2, 24, false}});
  cases.push_back({"ExtensibleFloatSubFormat",
                   riff(chunk("fmt ", extensible_fmt_body(3, 1, 44100, 32)) + chunk("data", data_of(8))), true,
                   {20 + 40 + 8, 8, 44100, 1, 32, true}});
  cases.push_back({"Float32", riff(chunk("fmt ", fmt_body(3, 1, 8000, 32, 18)) + chunk("data", data_of(8))), true,
                   {20 + 18 + 8, 8, 8000, 1, 32, true}});
  // The reader must move on by the declared 80 bytes, however many of them it uses, which puts the
  // data at 20 + 80 + 8 = 108.
  cases.push_back({"FormatOf80BytesReadsSixtyFourAndSkipsTheRest",
                   riff(chunk("fmt ", fmt_body(1, 1, 16000, 32, 80)) + chunk("data", data_of(8))), true,
                   {20 + 80 + 8, 8, 16000, 1, 32, false}});
  // A 17-byte format body takes 18 bytes with its pad, so the data starts at 20 + 18 + 8 = 46.
  cases.push_back({"FormatOfOddSizeIsFollowedByItsPad",
                   riff(chunk("fmt ", fmt_body(1, 1, 22050, 16, 17)) + chunk("data", data_of(4))), true,
                   {20 + 18 + 8, 4, 22050, 1, 16, false}});
  // The first format, 8 bits with tag 7, must not fail the file by itself: only the format in
  // force when the data is reached counts.
  cases.push_back({"LaterFormatReplacesEarlier",
                   riff(chunk("fmt ", fmt_body(7, 1, 8000, 8)) + fmt16 + chunk("data", data_of(4))), true,
                   {20 + 16 + 8 + 16 + 8, 4, 16000, 1, 16, false}});
  // The data header promises 16 bytes but only two follow, so the length becomes 2. The explicit
  // length of 4 is needed because the size bytes contain zeros, which would end a plain literal.
  cases.push_back({"DataShorterThanItsHeaderIsBoundedByTheFile",
                   riff(fmt16) + "data" + std::string("\x10\x00\x00\x00", 4) + "ab", true,
                   {44, 2, 16000, 1, 16, false}});

  // Each of these headers is well formed and has data after it, so the refusal can come only from
  // the tag and bit depth.
  auto unsupported = [&](std::string name, std::string fmt_chunk_body) {
    cases.push_back({std::move(name), riff(chunk("fmt ", fmt_chunk_body) + chunk("data", data_of(4))), false, {},
                     WavError::Kind::Unsupported, std::string(kWavUnsupportedText)});
  };
  unsupported("EightBitPcmIsUnsupported", fmt_body(1, 1, 8000, 8));
  unsupported("SixtyFourBitFloatIsUnsupported", fmt_body(3, 1, 8000, 64));
  unsupported("CompressedTagIsUnsupported", fmt_body(2, 1, 8000, 16));
  // The outer tag is the same as in the accepted extensible cases; the sub-format 2 alone makes
  // this one fail.
  unsupported("ExtensibleCompressedIsUnsupported", extensible_fmt_body(2, 1, 8000, 16));

  auto message = [&](std::string name, std::string bytes, std::string text) {
    cases.push_back({std::move(name), std::move(bytes), false, {}, WavError::Kind::Message, std::move(text)});
  };
  // Eleven bytes is one short of the 12-byte RIFF header. The length is given because the literal
  // contains zeros.
  message("ElevenBytesIsNotAWav", std::string("RIFF\0\0\0\0WAV", 11), "not a WAV file");
  message("WrongRiffTagIsNotAWav", "RIFX" + riff(fmt16).substr(4), "not a WAV file");
  message("WrongWaveTagIsNotAWav", "RIFF\x04\x00\x00\x00WAVX" + fmt16, "not a WAV file");
  message("NoDataChunk", riff(fmt16 + chunk("LIST", "INFO")), "no audio data in the WAV file");
  // A format after the data comes too late: the reader needs it by the time it meets the data
  // chunk.
  message("DataBeforeFormat", riff(chunk("data", data_of(4)) + fmt16), "the WAV file has no format");
  // Asking the builder for 14 bytes cuts off the last field, the bits per sample, from the 16-byte
  // minimum.
  message("FormatCutShort", riff(chunk("fmt ", fmt_body(1, 1, 16000, 16, 14)) + chunk("data", data_of(4))),
          "the WAV file's format is cut short");
  // The chunk declares 40 bytes and the file ends after 16. Both readers must give this same text,
  // though only one of them reads from a file.
  message("FormatLongerThanTheFile", riff(chunk("fmt ", fmt_body(1, 1, 16000, 16), 40)),
          "failed to fill whole buffer");
  message("NoChannels", riff(chunk("fmt ", fmt_body(1, 0, 16000, 16)) + chunk("data", data_of(4))),
          "the WAV file names no channels or no sample rate");
  message("NoSampleRate", riff(chunk("fmt ", fmt_body(1, 1, 0, 16)) + chunk("data", data_of(4))),
          "the WAV file names no channels or no sample rate");
  return cases;
}

enum class Reader { File, Memory };

// Every case runs once per reader, which holds the file reader and the in-memory reader to the
// same results and the same error texts.
class WavHeaderTest : public ::testing::TestWithParam<std::tuple<HeaderCase, Reader>> {};

TEST_P(WavHeaderTest, ReadsTheHeaderLikeTheOtherReader) {
  const auto& [c, reader] = GetParam();
  WavResult<WavInfo> result;
  TempDir dir;
  if (reader == Reader::File) {
    testing::write_file(dir / "x.wav", c.bytes);
    result = read_wav(dir / "x.wav");
  } else {
    result = read_wav_info(c.bytes);
  }
  if (c.ok) {
    ASSERT_TRUE(result.has_value()) << result.error().text;
    EXPECT_EQ(*result, c.info);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error().kind, c.kind);
    EXPECT_EQ(result.error().text, c.error);
  }
}

// The suffix keeps the two runs of a case apart, as test names must be unique. Case names use
// letters and digits only because GoogleTest accepts nothing else but the underscore.
INSTANTIATE_TEST_SUITE_P(Cases, WavHeaderTest,
                         ::testing::Combine(::testing::ValuesIn(header_cases()),
                                            ::testing::Values(Reader::File, Reader::Memory)),
                         [](const auto& info) {
                           return std::get<0>(info.param).name +
                                  (std::get<1>(info.param) == Reader::File ? "_File" : "_Memory");
                         });

TEST(ReadWav, MissingFileGivesTheSystemText) {
  TempDir dir;
  auto result = read_wav(dir / "missing.wav");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error().kind, WavError::Kind::Message);
  EXPECT_EQ(result.error().text, "No such file or directory");
}

// The format body is a parameter while the data is filler, so each rejected case differs from the
// accepted layout in its format alone.
struct LayoutCase {
  std::string name;
  std::string fmt;
  std::size_t data_bytes;
  bool ok;
  std::uint64_t samples;
};

class CheckWav16kMonoTest : public ::testing::TestWithParam<LayoutCase> {};

TEST_P(CheckWav16kMonoTest, AcceptsOnly16BitMono16k) {
  const auto& c = GetParam();
  TempDir dir;
  testing::write_file(dir / "a.wav", riff(chunk("fmt ", c.fmt) + chunk("data", data_of(c.data_bytes))));
  auto result = check_wav_16k_mono(dir / "a.wav");
  if (c.ok) {
    ASSERT_TRUE(result.has_value()) << result.error();
    EXPECT_EQ(result->samples, c.samples);
    EXPECT_EQ(result->data_offset, 44u);
  } else {
    ASSERT_FALSE(result.has_value());
    EXPECT_EQ(result.error(), "the WAV file is not 16-bit mono 16 kHz");
  }
}

// 1001 bytes hold 500 whole samples and one stray byte. The file also has a pad byte after them,
// so counting to the end of the file would wrongly give 501.
INSTANTIATE_TEST_SUITE_P(Layouts, CheckWav16kMonoTest,
                         ::testing::Values(LayoutCase{"OddByteCountRoundsDown", fmt_body(1, 1, 16000, 16), 1001, true, 500},
                                           LayoutCase{"Stereo", fmt_body(1, 2, 16000, 16), 8, false, 0},
                                           LayoutCase{"OtherRate", fmt_body(1, 1, 48000, 16), 8, false, 0},
                                           LayoutCase{"TwentyFourBit", fmt_body(1, 1, 16000, 24), 9, false, 0},
                                           LayoutCase{"Float", fmt_body(3, 1, 16000, 32), 8, false, 0}),
                         [](const auto& info) { return info.param.name; });

// Four bytes are too few for a header, and the reader's own message must arrive unchanged rather
// than the one about the layout.
TEST(CheckWav16kMono, PassesTheReaderTextOn) {
  TempDir dir;
  testing::write_file(dir / "a.wav", "RIFF");
  auto result = check_wav_16k_mono(dir / "a.wav");
  ASSERT_FALSE(result.has_value());
  EXPECT_EQ(result.error(), "not a WAV file");
}

TEST(WavHeader16kMono, MatchesTheCanonicalLayout) {
  std::string expected = "RIFF";
  // The RIFF size leaves out its own tag and size field, 44 - 8 = 36, and adds the audio: 36 +
  // 2000 = 2036 for 1000 samples.
  testing::put32(expected, 36 + 2 * 1000);
  expected += "WAVEfmt ";
  testing::put32(expected, 16);
  testing::put16(expected, 1);
  testing::put16(expected, 1);
  testing::put32(expected, 16000);
  // Bytes per second are 16000 * 2 = 32000, and the next field is the 2 bytes of one mono frame.
  testing::put32(expected, 32000);
  testing::put16(expected, 2);
  testing::put16(expected, 16);
  expected += "data";
  testing::put32(expected, 2000);
  auto header = wav_header_16k_mono(1000);
  EXPECT_EQ(std::string(header.data(), header.size()), expected);
}

// An empty buffer is not an error: the result is a complete header with no audio behind it.
TEST(WritePcm16Wav, EmptyBufferWritesA44ByteFileWithSizes36And0) {
  TempDir dir;
  ASSERT_TRUE(write_pcm16_wav(dir / "e.wav", ""));
  std::string bytes = testing::read_file(dir / "e.wav");
  auto header = wav_header_16k_mono(0);
  EXPECT_EQ(bytes, std::string(header.data(), header.size()));
  // Byte 4 is the low byte of the little-endian RIFF size; bytes 40 to 43 hold the data size.
  EXPECT_EQ(static_cast<unsigned char>(bytes[4]), 36);
  EXPECT_EQ(bytes.substr(40, 4), std::string(4, '\0'));
}

TEST(WritePcm16Wav, WritesSamplesThatReadBack) {
  TempDir dir;
  // The values include both ends of the 16-bit range, where a mistake in sign or byte order would
  // show.
  std::string pcm = pcm16({1, -1, 32767, -32768, 0});
  ASSERT_TRUE(write_pcm16_wav(dir / "p.wav", pcm));
  auto data = check_wav_16k_mono(dir / "p.wav");
  ASSERT_TRUE(data.has_value()) << data.error();
  EXPECT_EQ(data->samples, 5u);
  EXPECT_EQ(testing::read_file(dir / "p.wav").substr(44), pcm);
}

TEST(WritePcm16Wav, UnwritableFolderGivesTheSystemText) {
  TempDir dir;
  // The parent folder is never created, so this also shows that the writer does not create it.
  auto written = write_pcm16_wav(dir / "missing" / "p.wav", "ab");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "No such file or directory");
}

// A 16 kHz mono source of samples 0, 1, 2, ... n-1.
std::filesystem::path ramp_source(const TempDir& dir, std::size_t n) {
  std::vector<std::int16_t> samples(n);
  // Each sample equals its own index, so a copied range shows where it came from. This holds up to
  // 32768 samples; beyond that the 16-bit value wraps.
  for (std::size_t i = 0; i < n; ++i) samples[i] = static_cast<std::int16_t>(i);
  auto path = dir / "ramp.wav";
  // This must be EXPECT_TRUE, since ASSERT_TRUE returns without a value and cannot be used in a
  // function that returns a path.
  EXPECT_TRUE(write_pcm16_wav(path, pcm16(samples)));
  return path;
}

// Start and end count samples, not bytes, and the end is excluded.
struct RangeCase {
  std::string name;
  std::uint64_t start, end;
  std::vector<std::int16_t> expected;
};

class WriteWavRangeTest : public ::testing::TestWithParam<RangeCase> {};

TEST_P(WriteWavRangeTest, CopiesTheSampleRange) {
  const auto& c = GetParam();
  TempDir dir;
  auto source = ramp_source(dir, 10);
  auto data = check_wav_16k_mono(source);
  ASSERT_TRUE(data.has_value());
  ASSERT_TRUE(write_wav_range(source, *data, c.start, c.end, dir / "out.wav"));
  std::string bytes = testing::read_file(dir / "out.wav");
  // The header is built from the expected count, so a clamped range must also declare its clamped
  // size: 8 to 100 out of 10 samples gives 2 samples and 4 bytes.
  auto header = wav_header_16k_mono(static_cast<std::uint32_t>(c.expected.size()));
  EXPECT_EQ(bytes.substr(0, 44), std::string(header.data(), header.size()));
  EXPECT_EQ(bytes.substr(44), pcm16(c.expected));
}

// Reversed and out-of-range requests succeed with a bare header instead of failing.
INSTANTIATE_TEST_SUITE_P(Ranges, WriteWavRangeTest,
                         ::testing::Values(RangeCase{"Middle", 3, 6, {3, 4, 5}},
                                           RangeCase{"EndBeyondTheSamplesIsClamped", 8, 100, {8, 9}},
                                           RangeCase{"StartAtEndIsEmpty", 4, 4, {}},
                                           RangeCase{"StartAfterEndIsEmpty", 6, 2, {}},
                                           RangeCase{"StartBeyondTheSamplesIsEmpty", 20, 30, {}}),
                         [](const auto& info) { return info.param.name; });

TEST(WriteWavRange, SourceShorterThanItsHeaderEndsEarly) {
  TempDir dir;
  auto source = ramp_source(dir, 10);
  // The claim is 50 samples at offset 44 where the file holds 10. The range 5 to 40 fits the
  // claim, so clamping does not help and the copy runs out after 5 samples.
  Wav16kData claimed{44, 50};
  auto written = write_wav_range(source, claimed, 5, 40, dir / "out.wav");
  ASSERT_FALSE(written.has_value());
  EXPECT_EQ(written.error(), "the audio file ended early");
}

// A WAV of `frames` frames in which every sample is `value` (as a fraction of full scale).
std::string constant_wav(std::uint16_t tag, std::uint16_t channels, std::uint32_t rate, std::uint16_t bits,
                         std::size_t frames, double value) {
  std::string data;
  for (std::size_t i = 0; i < frames * channels; ++i) {
    // Tag 3 writes 32-bit floats whatever the bit depth says, so callers must pass 32 with it.
    if (tag == 3) {
      float f = static_cast<float>(value);
      std::uint32_t raw;
      std::memcpy(&raw, &f, sizeof raw);
      testing::put32(data, raw);
    } else if (bits == 16) {
      // The value must stay below 1.0, since 1.0 * 32768 does not fit in 16 bits; 0.5 becomes
      // 16384.
      testing::put16(data, static_cast<std::uint16_t>(static_cast<std::int16_t>(value * 32768)));
    } else if (bits == 24) {
      // Keeping the low three bytes of the 32-bit number preserves the sign: -0.5 gives
      // 0xFFC00000, stored as 00 00 C0.
      auto s = static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 8388608));
      data.push_back(static_cast<char>(s & 0xFF));
      data.push_back(static_cast<char>((s >> 8) & 0xFF));
      data.push_back(static_cast<char>((s >> 16) & 0xFF));
    } else {
      testing::put32(data, static_cast<std::uint32_t>(static_cast<std::int32_t>(value * 2147483648.0)));
    }
  }
  // The LIST chunk moves the data to 12 + 24 + 16 + 8 = 60, so measuring from a fixed offset of 44
  // would take header bytes for samples.
  return riff(chunk("fmt ", fmt_body(tag, channels, rate, bits)) + chunk("LIST", "INFOISFT") + chunk("data", data));
}

// Start and end are in seconds. The expected level is the mean square of the samples, so a
// constant value of 0.5 gives 0.25 and the sign drops out.
struct LevelCase {
  std::string name;
  std::uint16_t tag, channels;
  std::uint32_t rate;
  std::uint16_t bits;
  std::size_t frames;
  double value, start, end;
  std::size_t expected_windows;
  double expected_level;
};

class WindowPowerLevelsTest : public ::testing::TestWithParam<LevelCase> {};

TEST_P(WindowPowerLevelsTest, MeasuresEachWindow) {
  const auto& c = GetParam();
  TempDir dir;
  testing::write_file(dir / "l.wav", constant_wav(c.tag, c.channels, c.rate, c.bits, c.frames, c.value));
  auto info = read_wav(dir / "l.wav");
  ASSERT_TRUE(info.has_value()) << info.error().text;
  auto levels = window_power_levels(dir / "l.wav", *info, c.start, c.end);
  ASSERT_TRUE(levels.has_value()) << levels.error();
  ASSERT_EQ(levels->size(), c.expected_windows);
  for (double level : *levels) EXPECT_NEAR(level, c.expected_level, 1e-6);
}

// A window is a fiftieth of a second, 320 frames at 16 kHz. 500 frames give windows of 320 and
// 180, and the short one still reads 0.25 because it is averaged over its own frames. Starting at
// 0.15 s in 3200 frames leaves 800, hence 3 windows.
INSTANTIATE_TEST_SUITE_P(
    Formats, WindowPowerLevelsTest,
    ::testing::Values(
        // 48 kHz stereo: 960-frame windows, one second is 50 of them.
        LevelCase{"Stereo48kUses960FrameWindows", 1, 2, 48000, 16, 48000, 0.5, 0, 1, 50, 0.25},
        LevelCase{"TwentyFourBit", 1, 1, 16000, 24, 1600, -0.5, 0, 0.1, 5, 0.25},
        LevelCase{"ThirtyTwoBitInteger", 1, 1, 16000, 32, 1600, 0.25, 0, 0.1, 5, 0.0625},
        LevelCase{"ThirtyTwoBitFloat", 3, 2, 16000, 32, 1600, -0.75, 0, 0.1, 5, 0.5625},
        // 40 Hz: sample_rate / 50 is 0, so windows are 1 frame.
        LevelCase{"FortyHertzUsesOneFrameWindows", 1, 1, 40, 16, 40, 0.5, 0, 0.5, 20, 0.25},
        LevelCase{"LastWindowMayBeShorter", 1, 1, 16000, 16, 500, 0.5, 0, 1, 2, 0.25},
        LevelCase{"RangeBeyondTheEndIsClamped", 1, 1, 16000, 16, 3200, 0.5, 0.15, 99, 3, 0.25},
        LevelCase{"NegativeStartCountsFromZero", 1, 1, 16000, 16, 640, 0.5, -3, 0.04, 2, 0.25},
        LevelCase{"EndBeforeStartIsEmpty", 1, 1, 16000, 16, 3200, 0.5, 0.1, 0.05, 0, 0},
        LevelCase{"NotANumberStartCountsAsZero", 1, 1, 16000, 16, 640, 0.5, std::nan(""), 0.04, 2, 0.25}),
    [](const auto& info) { return info.param.name; });

TEST(WindowPowerLevels, FullScaleSquareWaveIsJustBelowOne) {
  TempDir dir;
  std::vector<std::int16_t> square;
  // 320 samples fill exactly one window. Half of them square to 1 and half to (32767 / 32768)
  // squared, so the mean is about 0.99997.
  for (int i = 0; i < 320; ++i) square.push_back(i % 2 ? 32767 : -32768);
  ASSERT_TRUE(write_pcm16_wav(dir / "sq.wav", pcm16(square)));
  auto info = read_wav(dir / "sq.wav");
  ASSERT_TRUE(info.has_value());
  auto levels = window_power_levels(dir / "sq.wav", *info, 0, 1);
  ASSERT_TRUE(levels.has_value());
  ASSERT_EQ(levels->size(), 1u);
  EXPECT_LT((*levels)[0], 1.0);
  EXPECT_GT((*levels)[0], 0.9999);
}

// A header may name any sample rate and channel count: the memory a window takes must
// follow the file, not those fields (65535 channels at 4294967295 Hz asked for ~22 TB).
TEST(WindowPowerLevels, HugeRateAndChannelCountDoNotAllocateAWholeWindow) {
  TempDir dir;
  // The file holds only two frames, 2 * 65535 * 4 = 524280 bytes, while a fiftieth of a second at
  // this rate would be 85899345 frames. Both frames land in one short window.
  testing::write_file(dir / "huge.wav", constant_wav(1, 65535, 0xFFFFFFFFu, 32, 2, 0.5));
  auto info = read_wav(dir / "huge.wav");
  ASSERT_TRUE(info.has_value()) << info.error().text;
  auto levels = window_power_levels(dir / "huge.wav", *info, 0, 1);
  ASSERT_TRUE(levels.has_value()) << levels.error();
  ASSERT_EQ(levels->size(), 1u);
  EXPECT_NEAR((*levels)[0], 0.25, 1e-6);
}

}  // namespace
}  // namespace quillora
