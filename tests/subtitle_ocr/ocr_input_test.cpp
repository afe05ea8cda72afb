/*
 * Checks how text-line images become the array of numbers that an OCR model reads. One part tests
 * the width rule alone, with its limits; the rest build a whole batch and read single values back
 * through one helper. That helper repeats the batch's memory layout, so the expectations hold only
 * while the two agree. The columns looked at are worked out by hand from the same width rule.
 */
#include <gtest/gtest.h>

#include <cstdint>
#include <string>
#include <vector>

#include "subtitle_ocr/ocr_input.h"

namespace quillora::subtitle {
namespace {

// `scaled` is the expected width in columns. `name` becomes part of the test's name, so it has to
// be unique and free of spaces and punctuation.
struct WidthCase {
  const char* name;
  std::uint32_t width;
  std::uint32_t height;
  std::uint32_t scaled;
};

class ScaledLineWidth : public ::testing::TestWithParam<WidthCase> {};

TEST_P(ScaledLineWidth, ScalesToTheInputHeightRoundingUp) {
  EXPECT_EQ(scaled_line_width(GetParam().width, GetParam().height), GetParam().scaled);
}

// 10 × 24 gives 10 · 2 · 4/5 = 16 columns. The two lines one pixel high go past the maximum and
// are capped; the wider one would also overflow if it were multiplied in 32 bits.
INSTANTIATE_TEST_SUITE_P(
    Ocr, ScaledLineWidth,
    ::testing::Values(WidthCase{"AlreadyInputHeight", 200, 48, 200}, WidthCase{"Halved", 200, 96, 100},
                      WidthCase{"RoundsUp", 100, 97, 50},  // 49.48...
                      // lower than the input: columns by 4/5 of the rows' factor
                      WidthCase{"JustBelowInputHeight", 200, 47, 164},  // 163.4...
                      WidthCase{"SmallTextRoundsUp", 100, 31, 124},     // 123.87...
                      WidthCase{"ExactNotRoundedUp", 10, 24, 16}, WidthCase{"NeverZero", 1, 1000, 1},
                      WidthCase{"ThinSliverSqueezed", 4096, 1, kOcrMaxInputWidth},
                      WidthCase{"NoOverflowOnHugeWidth", 0xFFFFFFFFu, 1, kOcrMaxInputWidth}),
    [](const auto& info) { return std::string(info.param.name); });

float at(const LineBatch& batch, std::size_t n, int channel, std::uint32_t y, std::uint32_t x) {
  return batch.values[((n * 3 + channel) * kOcrInputHeight + y) * batch.width + x];
}

TEST(BuildLineBatch, NormalisesScalesAndPadsToTheWidestLine) {
  // A 24 × 12 line, left half black and right half white: scaled to 77 × 48 (rows by 4, columns
  // by 4/5 of that).
  std::vector<std::uint8_t> half(24 * 12);
  for (std::uint32_t y = 0; y < 12; ++y)
    for (std::uint32_t x = 0; x < 24; ++x) half[y * 24 + x] = x < 12 ? 0 : 255;
  // A 500 × 48 mid-grey line: the batch is 500 wide.
  std::vector<std::uint8_t> grey(500 * 48, 51);
  const LineImage half_line{half, 24, 12};
  const LineImage grey_line{grey, 500, 48};
  const std::vector<const LineImage*> lines = {&half_line, &grey_line};

  LineBatch batch = build_line_batch(lines);
  ASSERT_EQ(batch.count, 2u);
  ASSERT_EQ(batch.width, 500u);
  ASSERT_EQ(batch.values.size(), 2u * 3 * 48 * 500);
  for (int c = 0; c < 3; ++c) {
    EXPECT_FLOAT_EQ(at(batch, 0, c, 20, 0), -1.0f);    // black
    EXPECT_FLOAT_EQ(at(batch, 0, c, 20, 76), 1.0f);    // white
    EXPECT_FLOAT_EQ(at(batch, 0, c, 47, 77), 0.0f);    // padding right of the scaled line
    EXPECT_FLOAT_EQ(at(batch, 0, c, 0, 499), 0.0f);
    EXPECT_FLOAT_EQ(at(batch, 1, c, 30, 499), 51 / 127.5f - 1.0f);
  }
  // The edge between black and white falls at 12 · 77/24 = 38.5, inside column 38, so that column
  // has to mix both.
  EXPECT_GT(at(batch, 0, 0, 10, 38), -1.0f);  // the edge is blended, not shifted
  EXPECT_LT(at(batch, 0, 0, 10, 38), 1.0f);
}

TEST(BuildLineBatch, NarrowLinesArePaddedTo320) {
  const LineImage line{std::vector<std::uint8_t>(10 * 48, 255), 10, 48};
  const std::vector<const LineImage*> lines = {&line};
  LineBatch batch = build_line_batch(lines);
  EXPECT_EQ(batch.width, kOcrMinInputWidth);
  EXPECT_FLOAT_EQ(at(batch, 0, 1, 0, 9), 1.0f);
  EXPECT_FLOAT_EQ(at(batch, 0, 1, 0, 10), 0.0f);
}

TEST(BuildLineBatch, SinglePixelLineFillsItsWholeWidth) {
  // 1 · 48 · 4/5 = 38.4 rounds up to 39 columns: column 38 is the last one filled and 39 the first
  // one padded.
  const LineImage pixel{{0}, 1, 1};
  const std::vector<const LineImage*> lines = {&pixel};
  LineBatch batch = build_line_batch(lines);
  for (std::uint32_t y = 0; y < kOcrInputHeight; ++y) EXPECT_FLOAT_EQ(at(batch, 0, 2, y, 38), -1.0f);
  EXPECT_FLOAT_EQ(at(batch, 0, 2, 0, 39), 0.0f);
}

}  // namespace
}  // namespace quillora::subtitle
