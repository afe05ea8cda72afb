#pragma once
// The steps of split_into_text_lines (subtitle_ocr.h), for callers and tests that need
// one of them on its own.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "subtitle_ocr.h"

namespace quillora::subtitle {

// An RGBA picture whose pixels hold at least width x height x 4 bytes.
struct RgbaPicture {
  std::span<const std::uint8_t> pixels;
  std::uint32_t width = 0;
  std::uint32_t height = 0;
};

// Rows [top, bottom) of a picture.
struct TextBand {
  std::uint32_t top = 0;
  std::uint32_t bottom = 0;
  bool operator==(const TextBand&) const = default;
};

// Sizes of a line image, from the height of its band.
struct LineLayout {
  std::uint32_t pad_x = 0;
  std::uint32_t pad_y = 0;
  bool operator==(const LineLayout&) const = default;
};

// Columns [left, right) of a picture.
struct ColumnSpan {
  std::uint32_t left = 0;
  std::uint32_t right = 0;
  bool operator==(const ColumnSpan&) const = default;
};

// A line of text is at most this many times as wide as it is high; a band wider than that is
// read in pieces, and ink wider than that with no blank column in it is a rule, not text.
inline constexpr std::uint32_t kMaxLineAspect = 64;

// The number of ink pixels (alpha above 63) in each row.
std::vector<std::uint32_t> row_ink_profile(const RgbaPicture& picture);

// The line bands of a profile, top to bottom, with bands too thin to be lines merged into a
// neighbour.
std::vector<TextBand> find_text_bands(std::span<const std::uint32_t> profile);

// True when the text is lighter than its outline (the usual white text with a dark edge).
bool is_light_text(const RgbaPicture& picture);

LineLayout line_layout(std::uint32_t band_height);

// Output column of every column of `span`: its offset in the span plus pad_x. Gaps keep their
// width: widening word gaps, which the recogniser was once given, lost more spaces than it
// found on subtitle pictures (docs/ocr-engine.md).
std::vector<std::size_t> column_map(ColumnSpan span, const LineLayout& layout);

// Which columns of a band of height h are read as lines, left to right: the inked extent, or,
// when that is wider than kMaxLineAspect x h, pieces cut at blank columns that are each at most
// that wide, with any run of ink wider than that left out. Empty when no column has ink.
std::vector<ColumnSpan> line_spans(std::span<const std::uint8_t> ink, std::uint32_t band_height);

// The band as a padded grey line image, dark text on white; nothing when
// no column of the band has ink (or the band lies outside the picture).
std::optional<LineImage> bitmap_to_image(const RgbaPicture& picture, bool light_text, TextBand band);

// The band's line images: one per span of line_spans.
std::vector<LineImage> band_to_images(const RgbaPicture& picture, bool light_text, TextBand band);

}  // namespace quillora::subtitle
