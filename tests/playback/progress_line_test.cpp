// FFmpeg's "out_time_us=" report lines.
#include <gtest/gtest.h>

#include <optional>

#include "playback.h"

namespace quillora {
namespace {

// One report line and the seconds parse_progress_out_time_us must read from it. The count is in
// microseconds, so 1500000 gives 1.5, and nullopt marks a line that yields no time at all.
struct LineCase {
  const char* name;
  std::string line;
  std::optional<double> seconds;
};

class OutTimeLine : public ::testing::TestWithParam<LineCase> {};

TEST_P(OutTimeLine, GivesSecondsOrNothing) {
  // Both sides are optionals, so a refused line stays distinct from one at zero seconds. Numbers
  // are compared exactly, with no tolerance.
  EXPECT_EQ(parse_progress_out_time_us(GetParam().line), GetParam().seconds);
}

// The sign is judged by the value: -0 passes as zero while -5 is refused. 9223372036854775807 is
// the largest signed 64-bit count, and one more must give nothing instead of wrapping. The key has
// to match exactly, in lower case and from the first character.
INSTANTIATE_TEST_SUITE_P(
    Cases, OutTimeLine,
    ::testing::Values(LineCase{"Plain", "out_time_us=1500000", 1.5},
                      LineCase{"BlanksAround", "out_time_us= 1500000 ", 1.5},
                      LineCase{"PlusSign", "out_time_us=+2000000", 2.0},
                      LineCase{"MinusZero", "out_time_us=-0", 0.0},
                      LineCase{"Zero", "out_time_us=0", 0.0},
                      LineCase{"Largest", "out_time_us=9223372036854775807", 9223372036854775807.0 / 1e6},
                      LineCase{"NotAvailable", "out_time_us=N/A", std::nullopt},
                      LineCase{"Negative", "out_time_us=-5", std::nullopt},
                      LineCase{"Empty", "out_time_us=", std::nullopt},
                      LineCase{"OnlyASign", "out_time_us=-", std::nullopt},
                      LineCase{"TwoSigns", "out_time_us=+-5", std::nullopt},
                      LineCase{"BeyondSixtyFourBits", "out_time_us=9223372036854775808", std::nullopt},
                      LineCase{"Fraction", "out_time_us=1.5", std::nullopt},
                      LineCase{"Milliseconds", "out_time_ms=1500000", std::nullopt},
                      LineCase{"OtherCase", "OUT_TIME_US=1500000", std::nullopt},
                      LineCase{"NotAtTheStart", " out_time_us=1500000", std::nullopt},
                      LineCase{"Clock", "out_time=00:00:01.500000", std::nullopt}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
