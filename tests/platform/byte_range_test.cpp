/*
 * Feeds one table of Range header values and file sizes to parse_byte_range and checks which of
 * three answers comes back. A header that cannot be used as a single byte range leaves the whole
 * file to be sent, while a well-formed one that covers no byte of the file is unsatisfiable.
 */
#include "platform/byte_range.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

struct RangeCase {
  const char* name;
  std::optional<std::string_view> header;
  std::uint64_t size;
  RangeKind kind;
  // Both bounds are inclusive offsets: "bytes=0-9" gives 0 and 9, which is ten bytes. Rows without
  // a partial answer leave them at zero.
  std::uint64_t first = 0;
  std::uint64_t last = 0;
};

class ByteRangeParse : public ::testing::TestWithParam<RangeCase> {};

TEST_P(ByteRangeParse, ReadsTheRange) {
  const RangeCase& c = GetParam();
  RangeAnswer answer = parse_byte_range(c.header, c.size);
  EXPECT_EQ(answer.kind, c.kind);
  // The bounds are compared only here, so for the other kinds these tests promise nothing about
  // them.
  if (c.kind == RangeKind::Partial) {
    EXPECT_EQ(answer.first, c.first);
    EXPECT_EQ(answer.last, c.last);
  }
}

// A suffix counts from the end: "-10" of 100 bytes starts at 100 - 10 = 90, and "-500" is cut down
// to start at 0. An end of 500 is clamped to 99, but an end too big for 64 bits makes the header
// ignored. The last row starts at 2^32, so it fails if an offset passes through 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Headers, ByteRangeParse,
    ::testing::Values(
        RangeCase{"no_header", std::nullopt, 100, RangeKind::Whole},
        RangeCase{"closed", "bytes=0-9", 100, RangeKind::Partial, 0, 9},
        RangeCase{"open_end", "bytes=10-", 100, RangeKind::Partial, 10, 99},
        RangeCase{"from_start_open", "bytes=0-", 100, RangeKind::Partial, 0, 99},
        RangeCase{"last_past_end_is_clamped", "bytes=90-500", 100, RangeKind::Partial, 90, 99},
        RangeCase{"suffix", "bytes=-10", 100, RangeKind::Partial, 90, 99},
        RangeCase{"suffix_longer_than_file", "bytes=-500", 100, RangeKind::Partial, 0, 99},
        RangeCase{"single_last_byte", "bytes=99-99", 100, RangeKind::Partial, 99, 99},
        RangeCase{"spaces_and_case", " Bytes=5 - 6 ", 100, RangeKind::Partial, 5, 6},
        RangeCase{"first_at_size", "bytes=100-", 100, RangeKind::Unsatisfiable},
        RangeCase{"first_past_size", "bytes=200-300", 100, RangeKind::Unsatisfiable},
        RangeCase{"zero_suffix", "bytes=-0", 100, RangeKind::Unsatisfiable},
        RangeCase{"empty_file", "bytes=0-", 0, RangeKind::Unsatisfiable},
        RangeCase{"reversed_is_ignored", "bytes=9-3", 100, RangeKind::Whole},
        RangeCase{"several_ranges_are_ignored", "bytes=0-1,5-6", 100, RangeKind::Whole},
        RangeCase{"other_unit", "items=0-1", 100, RangeKind::Whole},
        RangeCase{"no_dash", "bytes=5", 100, RangeKind::Whole},
        RangeCase{"not_a_number", "bytes=a-9", 100, RangeKind::Whole},
        RangeCase{"negative_first", "bytes=--5", 100, RangeKind::Whole},
        RangeCase{"overflowing_number", "bytes=0-99999999999999999999999", 100, RangeKind::Whole},
        RangeCase{"large_file", "bytes=4294967296-", 8589934592ULL, RangeKind::Partial, 4294967296ULL,
                  8589934591ULL}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
