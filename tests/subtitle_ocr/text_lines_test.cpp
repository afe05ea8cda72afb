#include <gtest/gtest.h>

#include <array>
#include <cstdint>
#include <string>
#include <vector>

#include "subtitle_ocr.h"
#include "subtitle_ocr/text_lines.h"

namespace quillora::subtitle {
namespace {

using Rgba = std::array<std::uint8_t, 4>;
constexpr Rgba kWhite{255, 255, 255, 255};
constexpr Rgba kBlack{0, 0, 0, 255};

// A transparent RGBA picture that tests paint rectangles on.
struct Picture {
  std::uint32_t width;
  std::uint32_t height;
  std::vector<std::uint8_t> pixels;

  Picture(std::uint32_t w, std::uint32_t h) : width(w), height(h), pixels(std::size_t{w} * h * 4, 0) {}
  // Columns [x0, x1) of rows [y0, y1).
  Picture& fill(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgba colour) {
    for (std::uint32_t y = y0; y < y1; ++y)
      for (std::uint32_t x = x0; x < x1; ++x)
        std::copy(colour.begin(), colour.end(), pixels.begin() + (std::size_t{y} * width + x) * 4);
    return *this;
  }
  // Text-like glyph: a fill colour inside a 2-pixel outline of another colour.
  Picture& outlined(std::uint32_t x0, std::uint32_t y0, std::uint32_t x1, std::uint32_t y1, Rgba outline, Rgba inside) {
    return fill(x0, y0, x1, y1, outline).fill(x0 + 2, y0 + 2, x1 - 2, y1 - 2, inside);
  }
  RgbaPicture view() const { return {pixels, width, height}; }
  std::optional<std::vector<LineImage>> lines() const { return split_into_text_lines(pixels, width, height); }
};

std::uint8_t grey_at(const LineImage& image, std::uint32_t x, std::uint32_t y) {
  EXPECT_EQ(image.pixels.size(), std::size_t{image.width} * image.height);
  return image.pixels[std::size_t{y} * image.width + x];
}

// Columns of the middle row that are darker than mid-grey.
std::vector<std::uint32_t> dark_columns(const LineImage& image) {
  std::vector<std::uint32_t> columns;
  for (std::uint32_t x = 0; x < image.width; ++x)
    if (grey_at(image, x, image.height / 2) < 128) columns.push_back(x);
  return columns;
}

TEST(TextLines, NothingForMissingOrImpossiblePictures) {
  const std::vector<std::uint8_t> four_by_two(4 * 2 * 4, 0);
  EXPECT_FALSE(split_into_text_lines(four_by_two, 0, 2));
  EXPECT_FALSE(split_into_text_lines(four_by_two, 4, 0));
  EXPECT_FALSE(split_into_text_lines(std::span(four_by_two).first(4 * 2 * 4 - 1), 4, 2));
  EXPECT_FALSE(split_into_text_lines({}, 1u << 31, 1u << 31));  // 2^62 pixels
  EXPECT_TRUE(split_into_text_lines(four_by_two, 4, 2));
}

TEST(TextLines, TransparentPictureHasNoLines) {
  auto lines = Picture(40, 30).fill(0, 0, 40, 30, {255, 255, 255, 63}).lines();  // alpha 63 is no ink
  ASSERT_TRUE(lines);
  EXPECT_TRUE(lines->empty());
}

TEST(TextLines, TwoLinesTenRowsApartGiveTwoImages) {
  Picture picture(200, 100);
  picture.fill(10, 10, 120, 40, kWhite).fill(20, 50, 90, 80, kWhite);
  auto lines = picture.lines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  // 30 rows + 3 padding rows each side; inked width + 8 padding columns each side.
  EXPECT_EQ((*lines)[0].height, 36u);
  EXPECT_EQ((*lines)[0].width, 110u + 16u);
  EXPECT_EQ((*lines)[1].width, 70u + 16u);
}

TEST(TextLines, TwentyRowBandIsPaddedByTwoRowsAndFiveColumns) {
  auto lines = Picture(100, 40).fill(10, 5, 60, 25, kWhite).lines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const LineImage& image = (*lines)[0];
  EXPECT_EQ(image.height, 24u);
  EXPECT_EQ(image.width, 60u);
  EXPECT_EQ(image.pixels.size(), std::size_t{60} * 24);  // one grey byte per pixel
  EXPECT_EQ(grey_at(image, 4, 12), 255);  // padding
  EXPECT_EQ(grey_at(image, 5, 2), 0);     // first inked pixel
  EXPECT_EQ(grey_at(image, 54, 21), 0);   // last inked pixel
  EXPECT_EQ(grey_at(image, 55, 21), 255);
  EXPECT_EQ(grey_at(image, 54, 22), 255);
}

TEST(TextLines, AdjacentInkColumnsOfALowBandAreNoGap) {
  // A 4-row band has a lower gap bound of 0; touching ink columns must stay touching.
  auto lines = Picture(30, 4).fill(3, 0, 13, 4, kWhite).lines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].width, 10u + 8u);
  EXPECT_EQ(dark_columns((*lines)[0]).size(), 10u);
}

TEST(TextLines, WhiteTextWithBlackOutlineBecomesBlackOnWhite) {
  Picture picture(60, 30);
  picture.outlined(5, 5, 25, 25, kBlack, kWhite).outlined(30, 5, 50, 25, kBlack, kWhite);
  EXPECT_TRUE(is_light_text(picture.view()));
  auto lines = picture.lines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  const LineImage& image = (*lines)[0];  // h = 20: pad x 5, pad y 2
  EXPECT_EQ(grey_at(image, 5 + 10, 2 + 10), 0);   // fill
  EXPECT_EQ(grey_at(image, 5 + 0, 2 + 10), 255);  // outline turns light
}

TEST(TextLines, BlackTextWithWhiteOutlineStaysBlack) {
  Picture picture(60, 30);
  picture.outlined(5, 5, 25, 25, kWhite, kBlack).outlined(30, 5, 50, 25, kWhite, kBlack);
  EXPECT_FALSE(is_light_text(picture.view()));
  auto lines = picture.lines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(grey_at((*lines)[0], 5 + 10, 2 + 10), 0);
  EXPECT_EQ(grey_at((*lines)[0], 5 + 0, 2 + 10), 255);
}

TEST(TextLines, PartlyTransparentPixelsFadeIntoWhite) {
  Picture picture(40, 20);
  picture.fill(0, 0, 10, 20, kWhite).fill(10, 0, 20, 20, {255, 255, 255, 128}).fill(20, 0, 30, 20, {255, 255, 255, 40});
  auto image = bitmap_to_image(picture.view(), true, {0, 20});
  ASSERT_TRUE(image);
  // Inked columns 0 .. 19 (alpha 40 is no ink, so the band ends there).
  EXPECT_EQ(image->width, 20u + 10u);
  EXPECT_EQ(grey_at(*image, 5, 10), 0);
  EXPECT_EQ(grey_at(*image, 15, 10), 255 - 255 * 128 / 255);
}

TEST(TextLines, BandWithoutInkGivesNoImage) {
  Picture picture(20, 20);
  picture.fill(0, 0, 20, 10, {255, 255, 255, 60}).fill(0, 10, 20, 20, kWhite);
  EXPECT_FALSE(bitmap_to_image(picture.view(), true, {0, 10}));
  EXPECT_TRUE(bitmap_to_image(picture.view(), true, {0, 11}));
  EXPECT_FALSE(bitmap_to_image(picture.view(), true, {10, 21}));  // past the bottom
}

TEST(TextLines, ProfileCountsInkPixelsPerRow) {
  Picture picture(10, 3);
  picture.fill(0, 0, 4, 1, {1, 2, 3, 64}).fill(0, 1, 10, 2, {1, 2, 3, 63}).fill(2, 2, 9, 3, kBlack);
  EXPECT_EQ(row_ink_profile(picture.view()), (std::vector<std::uint32_t>{4, 0, 7}));
}

struct BandCase {
  const char* name;
  std::vector<std::uint32_t> profile;
  std::vector<TextBand> bands;
};

// A profile with `count` ink pixels on each row of the given ranges.
std::vector<std::uint32_t> rows(std::uint32_t height, std::vector<std::array<std::uint32_t, 3>> runs) {
  std::vector<std::uint32_t> profile(height, 0);
  for (auto [top, bottom, count] : runs)
    for (std::uint32_t row = top; row < bottom; ++row) profile[row] = count;
  return profile;
}

void PrintTo(const BandCase& row, std::ostream* out) { *out << row.name; }

class Bands : public ::testing::TestWithParam<BandCase> {};
TEST_P(Bands, AreFoundAndMerged) { EXPECT_EQ(find_text_bands(GetParam().profile), GetParam().bands); }
INSTANTIATE_TEST_SUITE_P(
    Subtitles, Bands,
    ::testing::Values(
        BandCase{"NoInk", rows(10, {}), {}},
        BandCase{"RowsAtTwoPercentOfTheFullestAreNotInk", rows(10, {{0, 2, 2}, {3, 6, 100}, {6, 9, 3}}), {{3, 9}}},
        // descenders and the tops of tall letters: too little ink to pass the threshold, but
        // joined to the line's rows
        BandCase{"FaintRowsTouchingABandJoinIt", rows(20, {{1, 4, 1}, {4, 14, 100}, {14, 18, 2}}), {{1, 18}}},
        BandCase{"FaintRowsBeyondABlankRowStayOut", rows(20, {{1, 3, 1}, {4, 14, 100}, {15, 18, 2}}), {{4, 14}}},
        BandCase{"FaintRowsBetweenTwoLinesAreSharedAtTheMiddle", rows(70, {{0, 30, 80}, {30, 41, 1}, {41, 70, 80}}),
                 {{0, 35}, {35, 70}}},
        BandCase{"OddFaintGapGivesTheLowerLineTheMiddleRow", rows(70, {{0, 30, 80}, {30, 35, 1}, {35, 70, 80}}),
                 {{0, 32}, {32, 70}}},
        BandCase{"BandReachingTheLastRowEndsAtTheHeight", rows(10, {{4, 10, 5}}), {{4, 10}}},
        BandCase{"AccentAboveALineMergesIntoIt", rows(50, {{5, 8, 10}, {10, 40, 80}}), {{5, 40}}},
        BandCase{"ThinLastBandMergesIntoThePrevious", rows(60, {{0, 30, 80}, {35, 38, 10}}), {{0, 38}}},
        BandCase{"ThinMiddleBandJoinsTheNearerNext", rows(90, {{0, 30, 80}, {40, 43, 10}, {45, 75, 80}}),
                 {{0, 30}, {40, 75}}},
        BandCase{"ThinMiddleBandJoinsThePreviousWhenNotNearer",
                 rows(90, {{0, 30, 80}, {35, 38, 10}, {43, 73, 80}}), {{0, 38}, {43, 73}}},
        BandCase{"ThinBandsMergeUntilNoneIsThin", rows(40, {{0, 2, 9}, {4, 6, 9}, {8, 30, 9}}), {{0, 30}}},
        BandCase{"BandsOfFortyFivePercentStay", rows(60, {{0, 20, 80}, {25, 34, 80}}), {{0, 20}, {25, 34}}},
        BandCase{"TwoLinesTenRowsApart", rows(100, {{10, 40, 80}, {50, 80, 80}}), {{10, 40}, {50, 80}}},
        // a row of ink more than 64 times as wide as its band is high is no text; without it
        // a short word's rows are far above 2 % of the fullest row
        BandCase{"RulesAreLeftOut", rows(100, {{2, 3, 4096}, {20, 36, 60}, {50, 53, 1000}, {60, 90, 1900}}),
                 {{20, 36}, {60, 90}}},
        BandCase{"OnlyARule", rows(10, {{5, 6, 65}}), {}}),
    [](const auto& info) { return std::string(info.param.name); });

struct LayoutCase {
  std::uint32_t height;
  LineLayout layout;
};

void PrintTo(const LayoutCase& row, std::ostream* out) { *out << "height " << row.height; }

class Layout : public ::testing::TestWithParam<LayoutCase> {};
TEST_P(Layout, RoundsHalvesAwayFromZero) { EXPECT_EQ(line_layout(GetParam().height), GetParam().layout); }
INSTANTIATE_TEST_SUITE_P(Subtitles, Layout,
                         ::testing::Values(LayoutCase{4, {4, 2}}, LayoutCase{10, {4, 2}}, LayoutCase{20, {5, 2}},
                                           LayoutCase{22, {6, 2}}, LayoutCase{26, {7, 3}}, LayoutCase{45, {11, 5}}),
                         [](const auto& info) { return "Height" + std::to_string(info.param.height); });

TEST(LightText, DecidedByOutlineAndFill) {
  // Fully transparent: light.
  EXPECT_TRUE(is_light_text(Picture(10, 10).view()));
  // No fill at all: the outline's luma decides.
  EXPECT_TRUE(is_light_text(Picture(10, 10).fill(2, 2, 8, 8, {200, 200, 200, 255}).view()));
  EXPECT_FALSE(is_light_text(Picture(10, 10).fill(2, 2, 8, 8, {100, 100, 100, 255}).view()));
  // Fill under 5 % of the opaque pixels: still the outline. 22 x 22 opaque, 4 x 4 white inside.
  Picture sparse(30, 30);
  sparse.fill(2, 2, 24, 24, kBlack).fill(10, 10, 14, 14, kWhite);
  EXPECT_FALSE(is_light_text(sparse.view()));
  // The same with a 6 x 6 fill (over 5 %): white fill on black outline is light text.
  sparse.fill(10, 10, 16, 16, kWhite);
  EXPECT_TRUE(is_light_text(sparse.view()));
  // Opacity is relative to the strongest alpha: at alpha 100 everything from 50 on is opaque.
  Picture faint(30, 30);
  faint.fill(2, 2, 24, 24, {0, 0, 0, 100}).fill(6, 6, 20, 20, {255, 255, 255, 50});
  EXPECT_TRUE(is_light_text(faint.view()));
}

}  // namespace
}  // namespace quillora::subtitle

namespace quillora::subtitle {
namespace {

// Ink columns drawn as text: '#' ink, '.' blank.
std::vector<std::uint8_t> ink_of(std::string_view drawn) {
  std::vector<std::uint8_t> ink;
  for (char c : drawn) ink.push_back(c == '#');
  return ink;
}

struct ColumnMapCase {
  const char* name;
  std::uint32_t height;
  const char* ink;
  std::vector<std::uint32_t> dark;  // the line image's dark columns
};

void PrintTo(const ColumnMapCase& row, std::ostream* out) { *out << row.name; }

// A line of the given height with ink in the marked columns, read through the whole cutter.
class ColumnMaps : public ::testing::TestWithParam<ColumnMapCase> {};
TEST_P(ColumnMaps, GapsOfEachLineHeight) {
  const ColumnMapCase& row = GetParam();
  const std::string_view drawn = row.ink;
  Picture picture(static_cast<std::uint32_t>(drawn.size()), row.height);
  for (std::uint32_t x = 0; x < drawn.size(); ++x)
    if (drawn[x] == '#') picture.fill(x, 0, x + 1, row.height, kWhite);
  auto lines = picture.lines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ(dark_columns((*lines)[0]), row.dark);
}
// pad x is 5 at 20 rows, 9 at 36 and 15 at 60. Every gap keeps its width: letter gaps, word gaps
// (a fifth of the height and more, once widened to three fifths) and the gaps of italic letters
// whose slant leaves one blank column or none.
INSTANTIATE_TEST_SUITE_P(
    Lines, ColumnMaps,
    ::testing::Values(ColumnMapCase{"LetterGapAt20", 20, "#..#", {5, 8}},
                      ColumnMapCase{"WordGapAt20", 20, "#......#", {5, 12}},
                      ColumnMapCase{"ItalicOverhangAt20", 20, "##.##", {5, 6, 8, 9}},
                      ColumnMapCase{"LetterGapAt36", 36, "#...#", {9, 13}},
                      ColumnMapCase{"WordGapAt36", 36, "#........#", {9, 18}},
                      ColumnMapCase{"ItalicOverhangAt36", 36, "###", {9, 10, 11}},
                      ColumnMapCase{"LetterGapAt60", 60, "#....#", {15, 20}},
                      ColumnMapCase{"WordGapAt60", 60, "#..............#", {15, 30}},
                      ColumnMapCase{"ItalicOverhangAt60", 60, "##.##", {15, 16, 18, 19}}),
    [](const auto& info) { return std::string(info.param.name); });

struct SpanCase {
  const char* name;
  std::uint32_t height;
  std::string ink;
  std::vector<ColumnSpan> spans;
};

void PrintTo(const SpanCase& row, std::ostream* out) { *out << row.name; }

std::string repeat(std::string_view piece, std::size_t times) {
  std::string out;
  for (std::size_t i = 0; i < times; ++i) out += piece;
  return out;
}

class Spans : public ::testing::TestWithParam<SpanCase> {};
TEST_P(Spans, BoundTheWidthOfEachLine) {
  EXPECT_EQ(line_spans(ink_of(GetParam().ink), GetParam().height), GetParam().spans);
}
INSTANTIATE_TEST_SUITE_P(
    Lines, Spans,
    ::testing::Values(
        SpanCase{"NoInk", 2, "....", {}},
        SpanCase{"TextIsOneSpan", 2, "..#.#..##.", {{2, 9}}},
        SpanCase{"AsWideAsAllowed", 1, ".." + repeat("#", 64), {{2, 66}}},
        // one row across 4,096 columns: no text, so nothing is read
        SpanCase{"FullWidthRule", 1, repeat("#", 4096), {}},
        SpanCase{"RuleBesideText", 2, repeat("#", 200) + "..." + repeat("#.", 10), {{203, 222}}},
        // dots far apart: pieces cut at blank columns, each at most 64 x 1 wide
        SpanCase{"DottedRule", 1, repeat("#...............", 10), {{0, 49}, {64, 113}, {128, 145}}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(TextLines, AFullWidthRuleGivesNoLineAndTextBesideItIsRead) {
  Picture picture(4096, 40);
  picture.fill(0, 2, 4096, 3, kWhite);             // a rule across the picture
  picture.fill(100, 20, 400, 36, kWhite);          // a line of text under it
  auto lines = picture.lines();
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 1u);
  EXPECT_EQ((*lines)[0].height, 36u - 20u + 4u);  // the text's rows and their padding alone
  EXPECT_EQ((*lines)[0].width, 300u + 8u);
}

}  // namespace
}  // namespace quillora::subtitle
