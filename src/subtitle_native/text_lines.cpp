// Subtitle pictures to the one-line, dark-on-light images the text recogniser reads.
#include "subtitle_native/text_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>

namespace quillora {
namespace subtitle {
namespace {

constexpr std::uint8_t kInkAlpha = 63;  // a pixel is ink above this alpha
// Below this area, the byte count of an RGBA picture (area x 4) still fits in 64 bits.
constexpr std::uint64_t kMaxArea = std::uint64_t{1} << 62;

// The weights add up to 1000, so the result stays within 0 to 255 and can index the 256-entry
// histogram in is_light_text.
std::uint32_t luma(const std::uint8_t* pixel) {
  return (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) / 1000u;
}

// The row offset is widened to std::size_t before multiplying, so large pictures do not wrap at 32
// bits.
const std::uint8_t* pixel_at(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y) {
  return picture.pixels.data() + (std::size_t{y} * picture.width + x) * 4;
}

std::uint32_t band_height(TextBand band) { return band.bottom - band.top; }

// Picks the neighbour a thin band joins: the only one at either end, else the nearer one,
// the upper one when both are as near.
std::size_t merge_partner(const std::vector<TextBand>& bands, std::size_t thin) {
  // Needs at least two bands, which the loop in find_text_bands ensures; with one band, index 1
  // would not exist.
  if (thin == 0) return 1;
  if (thin == bands.size() - 1) return thin - 1;
  // Bands are ordered top to bottom and do not overlap, so these unsigned differences cannot wrap.
  const std::uint32_t gap_next = bands[thin + 1].top - bands[thin].bottom;
  const std::uint32_t gap_previous = bands[thin].top - bands[thin - 1].bottom;
  return gap_next >= gap_previous ? thin - 1 : thin + 1;
}

// The first band thinner than 0.45 of the tallest.
std::optional<std::size_t> first_thin_band(const std::vector<TextBand>& bands) {
  std::uint32_t tallest = 0;
  for (TextBand band : bands) tallest = std::max(tallest, band_height(band));
  // With a tallest band of 40 rows the limit is 18, so a band of 17 rows is thin and one of 20 is
  // not. The tallest band never falls below its own limit.
  const float limit = 0.45f * static_cast<float>(tallest);
  for (std::size_t i = 0; i < bands.size(); ++i)
    if (static_cast<float>(band_height(bands[i])) < limit) return i;
  return std::nullopt;
}

// Output column of every column in [left, right): word gaps (blank runs of gap_low up to
// below gap_high columns) are widened to gap_high. Answers the map and the total shift.
std::pair<std::vector<std::size_t>, std::size_t> column_map(const std::vector<std::uint8_t>& ink, std::uint32_t left,
                                                             std::uint32_t right, const LineLayout& layout) {
  // Expects ink at both left and right - 1, so every blank run is closed by an ink column. With
  // gap_low 8 and gap_high 24, a run of 10 blank columns adds 14 to the shift of all columns from
  // the next ink column on, while runs of 7 or 24 stay as they are. The shift never shrinks, so no
  // two columns share an output column.
  std::vector<std::size_t> map(right - left);
  std::size_t shift = 0;
  std::uint32_t blank = 0;
  for (std::uint32_t column = left; column < right; ++column) {
    if (ink[column]) {
      // A run of no blank columns is no gap, also for bands so low that gap_low is 0.
      if (blank > 0 && blank >= layout.gap_low && blank < layout.gap_high) shift += layout.gap_high - blank;
      blank = 0;
    } else {
      ++blank;
    }
    map[column - left] = (column - left) + shift + layout.pad_x;
  }
  return {std::move(map), shift};
}

}  // namespace

std::vector<std::uint32_t> row_ink_profile(const RgbaPicture& picture) {
  std::vector<std::uint32_t> profile(picture.height, 0);
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* pixel = pixel_at(picture, 0, y);
    std::uint32_t count = 0;
    for (std::uint32_t x = 0; x < picture.width; ++x, pixel += 4) count += pixel[3] > kInkAlpha;
    profile[y] = count;
  }
  return profile;
}

std::vector<TextBand> find_text_bands(std::span<const std::uint32_t> profile) {
  std::vector<TextBand> bands;
  const std::uint32_t most = profile.empty() ? 0 : *std::max_element(profile.begin(), profile.end());
  if (most == 0) return bands;
  // Rows need more ink than 2% of the fullest row, rounded down. If that row has 320 ink pixels
  // the threshold is 6 and a row needs 7; below 50 it is 0 and a single ink pixel is enough.
  const auto threshold = static_cast<std::uint32_t>(static_cast<float>(most) * 0.02f);
  for (std::uint32_t row = 0; row < profile.size(); ++row) {
    if (profile[row] <= threshold) continue;
    if (!bands.empty() && bands.back().bottom == row)
      bands.back().bottom = row + 1;
    else
      bands.push_back({row, row + 1});
  }
  // Each pass removes one band, so the loop ends. The search restarts every time because a merged
  // band also spans the blank rows between its parts and may become the new tallest, raising the
  // limit for the others. Bands [0, 4) and [6, 46) become [0, 46).
  while (bands.size() >= 2) {
    auto thin = first_thin_band(bands);
    if (!thin) break;
    const std::size_t partner = merge_partner(bands, *thin);
    const std::size_t upper = std::min(*thin, partner);
    bands[upper].bottom = bands[upper + 1].bottom;
    bands.erase(bands.begin() + static_cast<std::ptrdiff_t>(upper) + 1);
  }
  return bands;
}

// Compares the mean luma of the outline, meaning opaque pixels on the picture's border or beside a
// less opaque one, with that of the fill, meaning opaque pixels whose luma is clearly different
// from the outline's.
bool is_light_text(const RgbaPicture& picture) {
  const std::size_t count = std::size_t{picture.width} * picture.height;
  std::uint8_t most_alpha = 0;
  for (std::size_t i = 0; i < count; ++i) most_alpha = std::max(most_alpha, picture.pixels[i * 4 + 3]);
  // This also catches a picture without pixels, for which width - 1 or height - 1 below would
  // wrap.
  if (most_alpha == 0) return true;
  const std::uint8_t half = most_alpha / 2;
  // Opacity is relative to the strongest alpha, so faint pictures can be judged too: a maximum of
  // 200 gives a limit of 100. The floor of 1 keeps fully transparent pixels out.
  const std::uint8_t opaque_from = half >= 2 ? half : 1;
  const std::uint32_t last_x = picture.width - 1, last_y = picture.height - 1;

  // One pass: the outline's lumas, and a luma histogram of every opaque pixel for the fill.
  std::uint64_t outline_sum = 0, outline_count = 0;
  std::array<std::uint64_t, 256> opaque_lumas{};
  const std::size_t stride = std::size_t{picture.width} * 4;
  for (std::uint32_t y = 0; y < picture.height; ++y) {
    const std::uint8_t* row = pixel_at(picture, 0, y);
    const bool edge_row = y == 0 || y == last_y;
    for (std::uint32_t x = 0; x < picture.width; ++x) {
      const std::uint8_t* pixel = row + std::size_t{x} * 4;
      if (pixel[3] < opaque_from) continue;
      const std::uint32_t value = luma(pixel);
      ++opaque_lumas[value];
      // The border tests must come first: they short-circuit the neighbour reads, which would
      // otherwise leave the row or the buffer. Index 3 - 4 is the left neighbour's alpha, 3 + 4
      // the right one's.
      const bool edge = edge_row || x == 0 || x == last_x || pixel[3 - 4] < opaque_from ||
                        pixel[3 + 4] < opaque_from || (pixel - stride)[3] < opaque_from ||
                        (pixel + stride)[3] < opaque_from;
      if (edge) {
        outline_sum += value;
        ++outline_count;
      }
    }
  }
  const std::uint64_t outline = outline_sum / std::max<std::uint64_t>(outline_count, 1);
  std::uint64_t opaque_count = 0, fill_count = 0, fill_sum = 0;
  for (std::uint32_t value = 0; value < 256; ++value) {
    opaque_count += opaque_lumas[value];
    // With an outline mean of 20, lumas from 84 up count as fill.
    if (std::llabs(static_cast<long long>(value) - static_cast<long long>(outline)) > 63) {
      fill_count += opaque_lumas[value];
      fill_sum += opaque_lumas[value] * value;
    }
  }
  // When fewer than 5% of the opaque pixels differ from the outline, there is no separate fill to
  // compare, so the outline's own brightness decides. Of 1000 opaque pixels, 49 are too few and 50
  // are enough.
  if (fill_count == 0 || fill_count * 20 < opaque_count) return outline > 127;
  return outline < fill_sum / fill_count;
}

// A band of 40 rows gives pad_x 10, pad_y 4, gap_low 8 and gap_high 24. Low bands keep a padding
// of at least 4 columns and 2 rows, while their gap limits may drop to 0.
LineLayout line_layout(std::uint32_t band_height) {
  const float h = static_cast<float>(band_height);
  // std::round rounds halves away from zero.
  const auto pad_x = static_cast<std::uint32_t>(std::round(0.25f * h));
  const auto pad_y = static_cast<std::uint32_t>(std::round(0.1f * h));
  return {pad_x < 5 ? 4u : pad_x, pad_y < 3 ? 2u : pad_y, static_cast<std::uint32_t>(0.2f * h),
          static_cast<std::uint32_t>(0.6f * h)};
}

std::optional<LineImage> bitmap_to_image(const RgbaPicture& picture, bool light_text, TextBand band) {
  if (band.top >= band.bottom || band.bottom > picture.height) return std::nullopt;
  std::vector<std::uint8_t> ink(picture.width, 0);
  for (std::uint32_t y = band.top; y < band.bottom; ++y) {
    const std::uint8_t* pixel = pixel_at(picture, 0, y);
    for (std::uint32_t x = 0; x < picture.width; ++x, pixel += 4) ink[x] |= pixel[3] > kInkAlpha;
  }
  auto first = std::find(ink.begin(), ink.end(), 1);
  if (first == ink.end()) return std::nullopt;
  const auto left = static_cast<std::uint32_t>(first - ink.begin());
  // One past the last ink column: for ink 0 1 0 1 0, left is 1 and right is 4.
  const auto right = static_cast<std::uint32_t>(ink.rend() - std::find(ink.rbegin(), ink.rend(), 1));

  const std::uint32_t h = band_height(band);
  const LineLayout layout = line_layout(h);
  auto [columns, shift] = column_map(ink, left, right, layout);
  // The total shift is part of the width, so the last mapped column still leaves pad_x white
  // columns to its right.
  const std::size_t width = shift + (right - left) + 2 * std::size_t{layout.pad_x};
  const std::size_t height = std::size_t{h} + 2 * layout.pad_y;

  LineImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  // Starting from white means padding, widened gaps and transparent pixels need no writes.
  image.pixels.assign(width * height, 255);
  for (std::uint32_t y = band.top; y < band.bottom; ++y) {
    std::uint8_t* out_row = image.pixels.data() + (std::size_t{y - band.top} + layout.pad_y) * width;
    const std::uint8_t* pixel = pixel_at(picture, left, y);
    for (std::uint32_t x = left; x < right; ++x, pixel += 4) {
      const std::uint32_t alpha = pixel[3];
      // Pixels with alpha 1 to 63 are drawn although they do not count as ink, which keeps soft
      // edges.
      if (alpha == 0) continue;
      const std::uint32_t value = light_text ? luma(pixel) : 255 - luma(pixel);
      // Blends onto white: opaque white in light text gives 0, at alpha 128 it gives 127, and a
      // black outline gives 255 and vanishes. For dark text the luma was inverted first, so its
      // dark fill ends up dark as well.
      const auto grey = static_cast<std::uint8_t>(255 - value * alpha / 255);
      out_row[columns[x - left]] = grey;
    }
  }
  return image;
}

}  // namespace subtitle

std::optional<std::vector<LineImage>> split_into_text_lines(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                            std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t area = std::uint64_t{width} * height;
  // Dividing the buffer size avoids an overflowing multiplication; surplus bytes are accepted.
  if (area >= subtitle::kMaxArea || rgba.size() / 4 < area) return std::nullopt;
  const subtitle::RgbaPicture picture{rgba, width, height};
  std::vector<LineImage> lines;
  const std::vector<subtitle::TextBand> bands = subtitle::find_text_bands(subtitle::row_ink_profile(picture));
  // A valid picture without ink answers an empty list, unlike the std::nullopt for bad input.
  if (bands.empty()) return lines;
  // Decided once on the whole picture, so all its lines share one polarity.
  const bool light_text = subtitle::is_light_text(picture);
  for (subtitle::TextBand band : bands)
    if (auto image = subtitle::bitmap_to_image(picture, light_text, band)) lines.push_back(std::move(*image));
  return lines;
}

}  // namespace quillora
