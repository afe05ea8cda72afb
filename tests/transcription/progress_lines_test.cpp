/*
 * Checks the parsers that turn one line of FFmpeg or Whisper output into a number: a time in
 * seconds, a percentage or a count of microseconds. They are called directly on single lines and
 * keep no state between the cases. An empty optional means that the line carries no usable value,
 * which callers must keep apart from a real zero. The tables mix real-looking output with
 * malformed values, so that a loosened parser shows up here.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <optional>
#include <string>

namespace quillora {
namespace {

// Shared by the two parsers that answer in seconds; std::nullopt is a line without a usable time.
struct SecondsCase {
  std::string line;
  std::optional<double> expected;
};

class FfmpegTimeTest : public ::testing::TestWithParam<SecondsCase> {};

// The comparison has no tolerance, so hours, minutes and seconds must add up to the same double as
// the literal in the table.
TEST_P(FfmpegTimeTest, ReadsTheStatusLineTime) {
  EXPECT_EQ(parse_ffmpeg_time_seconds(GetParam().line), GetParam().expected);
}

// 01:02:03.50 is 3600 + 120 + 3.5 = 3723.5, and the hours may be left out: 02:30.5 is 150.5. One
// field, four fields, letters or a space inside the time give nothing. A minus before zero hours
// is dropped (0.04), while minus one hour is refused. When a line holds two times, the first one
// counts.
INSTANTIATE_TEST_SUITE_P(
    Lines, FfmpegTimeTest,
    ::testing::Values(
        SecondsCase{"size=    1024kB time=00:00:30.00 bitrate= 279.6kbits/s speed= 120x", 30.0},
        SecondsCase{"size=   15872kB time=00:08:28.02 bitrate= 255.9kbits/s speed=1.01e+03x", 508.02},
        SecondsCase{"frame=  100 fps=0.0 q=-0.0 size=N/A time=01:02:03.50 bitrate=N/A", 3723.5},
        SecondsCase{"time=02:30.5", 150.5},
        SecondsCase{"time=N/A bitrate=N/A", std::nullopt},
        SecondsCase{"time=-00:00:00.04 bitrate=N/A", 0.04},
        SecondsCase{"time=-01:00:00.00", std::nullopt},
        SecondsCase{"time=12", std::nullopt},
        SecondsCase{"time=1:2:3:4", std::nullopt},
        SecondsCase{"time=00:aa:01", std::nullopt},
        SecondsCase{"time=00: 01:02", std::nullopt},
        SecondsCase{"Duration: 00:10:00.00, start: 0.000000", std::nullopt},
        SecondsCase{"time=00:00:01.00\ttime=00:00:09.00", 1.0}));

class ArrowEndTest : public ::testing::TestWithParam<SecondsCase> {};

// The end of a segment says how far the transcription has got, so the time after the arrow is
// read, not the one before it.
TEST_P(ArrowEndTest, ReadsTheSegmentEnd) {
  EXPECT_EQ(parse_arrow_end_seconds(GetParam().line), GetParam().expected);
}

// 00:02:00.000 gives 120 and the short form 00:07.500 gives 7.5; extra spaces after the arrow are
// accepted. A time without an arrow, an empty end, a single field or four fields give nothing.
INSTANTIATE_TEST_SUITE_P(
    Lines, ArrowEndTest,
    ::testing::Values(SecondsCase{"[00:01:30.000 --> 00:02:00.000]   Hello", 120.0},
                      SecondsCase{"[00:05.000 --> 00:07.500]", 7.5},
                      SecondsCase{"[00:00:00.000 --> 00:00:04.500]   And so my fellow Americans,", 4.5},
                      SecondsCase{"[01:00:00.000 -->  01:00:02.250]  x", 3602.25},
                      SecondsCase{"no arrow here 00:00:01.000", std::nullopt},
                      SecondsCase{"[00:00:01.000 --> ]", std::nullopt},
                      SecondsCase{"[00:00:01.000 --> 12]", std::nullopt},
                      SecondsCase{"[00:00:01.000 --> 1:2:3:4]", std::nullopt}));

// The optional keeps "0%", a valid value, apart from a line without a percentage.
struct PercentCase {
  std::string line;
  std::optional<std::int32_t> expected;
};

class WhisperPercentTest : public ::testing::TestWithParam<PercentCase> {};

TEST_P(WhisperPercentTest, ReadsTheProgressPercent) {
  EXPECT_EQ(parse_whisper_progress_percent(GetParam().line), GetParam().expected);
}

// Whole numbers from 0 to 100 are accepted, with padding, a plus sign or a doubled percent sign.
// 101 and -1 are refused, not clamped, and 4.5 is not rounded. Both the word "progress" and the
// equals sign are needed, so "progress: 45%" and "done = 45%" give nothing.
INSTANTIATE_TEST_SUITE_P(Lines, WhisperPercentTest,
                         ::testing::Values(PercentCase{"whisper_print_progress_callback: progress =  45%", 45},
                                           PercentCase{"progress = 100%", 100},
                                           PercentCase{"progress = 0%", 0},
                                           PercentCase{"progress = 5%%", 5},
                                           PercentCase{"progress = +7 %", 7},
                                           PercentCase{"progress = 101%", std::nullopt},
                                           PercentCase{"progress = -1%", std::nullopt},
                                           PercentCase{"progress = abc", std::nullopt},
                                           PercentCase{"progress = 4.5%", std::nullopt},
                                           PercentCase{"progress: 45%", std::nullopt},
                                           PercentCase{"done = 45%", std::nullopt}));

struct OutTimeCase {
  std::string line;
  std::optional<std::uint64_t> expected;
};

class FfmpegOutTimeTest : public ::testing::TestWithParam<OutTimeCase> {};

TEST_P(FfmpegOutTimeTest, ReadsMicroseconds) { EXPECT_EQ(parse_ffmpeg_out_time(GetParam().line), GetParam().expected); }

// Both keys yield the number as it stands: out_time_ms=1500000 is also 1500000 microseconds, with
// no scaling by 1000. The largest 64-bit value passes and one more is refused instead of wrapping
// round to 0. Spaces around the number are fine, but the key must open the line in lower case.
INSTANTIATE_TEST_SUITE_P(Lines, FfmpegOutTimeTest,
                         ::testing::Values(OutTimeCase{"out_time_us=1500000", 1500000},
                                           OutTimeCase{"out_time_ms=1500000", 1500000},
                                           OutTimeCase{"out_time_us= 42 ", 42},
                                           OutTimeCase{"out_time_us=+7", 7},
                                           OutTimeCase{"out_time_us=18446744073709551615", 18446744073709551615ull},
                                           OutTimeCase{"out_time_us=18446744073709551616", std::nullopt},
                                           OutTimeCase{"out_time_us=N/A", std::nullopt},
                                           OutTimeCase{"out_time_us=-1", std::nullopt},
                                           OutTimeCase{"out_time_ms=-5000", std::nullopt},
                                           OutTimeCase{"out_time_us=12ab", std::nullopt},
                                           OutTimeCase{"OUT_TIME_US=5", std::nullopt},
                                           OutTimeCase{"out_time_us=+", std::nullopt},
                                           OutTimeCase{"out_time_us=", std::nullopt},
                                           OutTimeCase{"out_time=00:00:01.500000", std::nullopt},
                                           OutTimeCase{" out_time_us=5", std::nullopt}));

}  // namespace
}  // namespace quillora
