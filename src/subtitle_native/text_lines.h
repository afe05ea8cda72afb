#pragma once
// The steps of split_into_text_lines (subtitle_native.h), for callers and tests that need
// one of them on its own.
#include <cstdint>
#include <optional>
#include <span>
#include <vector>

#include "subtitle_native.h"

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
  std::uint32_t gap_low = 0;   // blank runs from here ...
  std::uint32_t gap_high = 0;  // ... to below here are word gaps, widened to this
  bool operator==(const LineLayout&) const = default;
};

// The number of ink pixels (alpha above 63) in each row.
std::vector<std::uint32_t> row_ink_profile(const RgbaPicture& picture);

// The line bands of a profile, top to bottom, with bands too thin to be lines merged into a
// neighbour.
std::vector<TextBand> find_text_bands(std::span<const std::uint32_t> profile);

// True when the text is lighter than its outline (the usual white text with a dark edge).
bool is_light_text(const RgbaPicture& picture);

LineLayout line_layout(std::uint32_t band_height);

// The band as a padded grey line image, dark text on white, word gaps widened; nothing when
// no column of the band has ink (or the band lies outside the picture).
std::optional<LineImage> bitmap_to_image(const RgbaPicture& picture, bool light_text, TextBand band);

}  // namespace quillora::subtitle
