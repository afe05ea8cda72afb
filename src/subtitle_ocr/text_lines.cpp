// Subtitle pictures to the one-line, dark-on-light images the text recogniser reads.
#include "subtitle_ocr/text_lines.h"

#include <algorithm>
#include <array>
#include <cmath>
#include <cstdlib>
#include <iterator>

namespace quillora {
namespace subtitle {
namespace {

constexpr std::uint8_t kInkAlpha = 63;  // a pixel is ink above this alpha
constexpr std::uint64_t kMaxArea = std::uint64_t{1} << 62;

std::uint32_t luma(const std::uint8_t* pixel) {
  return (299u * pixel[0] + 587u * pixel[1] + 114u * pixel[2]) / 1000u;
}

const std::uint8_t* pixel_at(const RgbaPicture& picture, std::uint32_t x, std::uint32_t y) {
  return picture.pixels.data() + (std::size_t{y} * picture.width + x) * 4;
}

std::uint32_t band_height(TextBand band) { return band.bottom - band.top; }

// Picks the neighbour a thin band joins: the only one at either end, else the nearer one,
// the upper one when both are as near.
std::size_t merge_partner(const std::vector<TextBand>& bands, std::size_t thin) {
  if (thin == 0) return 1;
  if (thin == bands.size() - 1) return thin - 1;
  const std::uint32_t gap_next = bands[thin + 1].top - bands[thin].bottom;
  const std::uint32_t gap_previous = bands[thin].top - bands[thin - 1].bottom;
  return gap_next >= gap_previous ? thin - 1 : thin + 1;
}

// The first band thinner than 0.45 of the tallest.
std::optional<std::size_t> first_thin_band(const std::vector<TextBand>& bands) {
  std::uint32_t tallest = 0;
  for (TextBand band : bands) tallest = std::max(tallest, band_height(band));
  const float limit = 0.45f * static_cast<float>(tallest);
  for (std::size_t i = 0; i < bands.size(); ++i)
    if (static_cast<float>(band_height(bands[i])) < limit) return i;
  return std::nullopt;
}

// Whether each column has ink within the band.
std::vector<std::uint8_t> band_ink(const RgbaPicture& picture, TextBand band) {
  std::vector<std::uint8_t> ink(picture.width, 0);
  for (std::uint32_t y = band.top; y < band.bottom; ++y) {
    const std::uint8_t* pixel = pixel_at(picture, 0, y);
    for (std::uint32_t x = 0; x < picture.width; ++x, pixel += 4) ink[x] |= pixel[3] > kInkAlpha;
  }
  return ink;
}

std::optional<ColumnSpan> inked_extent(std::span<const std::uint8_t> ink) {
  auto first = std::find(ink.begin(), ink.end(), 1);
  if (first == ink.end()) return std::nullopt;
  const auto left = static_cast<std::uint32_t>(first - ink.begin());
  const auto right = static_cast<std::uint32_t>(ink.rend() - std::find(ink.rbegin(), ink.rend(), 1));
  return ColumnSpan{left, right};
}

LineImage render_span(const RgbaPicture& picture, bool light_text, TextBand band, ColumnSpan span) {
  const std::uint32_t h = band_height(band);
  const LineLayout layout = line_layout(h);
  const std::vector<std::size_t> columns = column_map(span, layout);
  const std::size_t width = columns.back() + 1 + layout.pad_x;
  const std::size_t height = std::size_t{h} + 2 * layout.pad_y;

  LineImage image;
  image.width = static_cast<std::uint32_t>(width);
  image.height = static_cast<std::uint32_t>(height);
  image.pixels.assign(width * height, 255);
  for (std::uint32_t y = band.top; y < band.bottom; ++y) {
    std::uint8_t* out_row = image.pixels.data() + (std::size_t{y - band.top} + layout.pad_y) * width;
    const std::uint8_t* pixel = pixel_at(picture, span.left, y);
    for (std::uint32_t x = span.left; x < span.right; ++x, pixel += 4) {
      const std::uint32_t alpha = pixel[3];
      if (alpha == 0) continue;
      const std::uint32_t value = light_text ? luma(pixel) : 255 - luma(pixel);
      const auto grey = static_cast<std::uint8_t>(255 - value * alpha / 255);
      out_row[columns[x - span.left]] = grey;
    }
  }
  return image;
}

// Every maximal run of rows with more ink than 2 % of the fullest row, top to bottom.
std::vector<TextBand> ink_bands(std::span<const std::uint32_t> profile) {
  std::vector<TextBand> bands;
  const std::uint32_t most = profile.empty() ? 0 : *std::max_element(profile.begin(), profile.end());
  if (most == 0) return bands;
  const auto threshold = static_cast<std::uint32_t>(static_cast<float>(most) * 0.02f);
  for (std::uint32_t row = 0; row < profile.size(); ++row) {
    if (profile[row] <= threshold) continue;
    if (!bands.empty() && bands.back().bottom == row)
      bands.back().bottom = row + 1;
    else
      bands.push_back({row, row + 1});
  }
  return bands;
}

// Each band takes the rows next to it that have some ink but too little to pass the threshold:
// the descenders of "y", "p" and commas, the tops of tall letters. It stops at a row without
// ink and at the middle of the gap to its neighbour, so lines stay apart.
void grow_into_faint_rows(std::vector<TextBand>& bands, std::span<const std::uint32_t> profile) {
  std::vector<std::uint32_t> middles;  // the middle row of the gap below each band but the last
  for (std::size_t i = 0; i + 1 < bands.size(); ++i)
    middles.push_back(bands[i].bottom + (bands[i + 1].top - bands[i].bottom) / 2);
  for (std::size_t i = 0; i < bands.size(); ++i) {
    const std::uint32_t floor = i == 0 ? 0 : middles[i - 1];
    const std::uint32_t ceiling = i + 1 == bands.size() ? static_cast<std::uint32_t>(profile.size()) : middles[i];
    while (bands[i].top > floor && profile[bands[i].top - 1] > 0) --bands[i].top;
    while (bands[i].bottom < ceiling && profile[bands[i].bottom] > 0) ++bands[i].bottom;
  }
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
  std::vector<TextBand> bands = ink_bands(profile);
  // A band with a row far wider than the band is high is a rule, not text: its rows are taken
  // out and the bands found again, so that the rule neither joins a line nor raises the ink
  // threshold above the text's rows.
  std::vector<std::uint32_t> without_rules;
  for (;;) {
    std::vector<TextBand> rules;
    std::copy_if(bands.begin(), bands.end(), std::back_inserter(rules), [&](TextBand band) {
      const std::uint32_t widest = *std::max_element(profile.begin() + band.top, profile.begin() + band.bottom);
      return std::uint64_t{widest} > std::uint64_t{kMaxLineAspect} * band_height(band);
    });
    if (rules.empty()) break;
    if (without_rules.empty()) without_rules.assign(profile.begin(), profile.end());
    for (TextBand rule : rules) std::fill(without_rules.begin() + rule.top, without_rules.begin() + rule.bottom, 0);
    profile = without_rules;
    bands = ink_bands(profile);
  }
  grow_into_faint_rows(bands, profile);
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

bool is_light_text(const RgbaPicture& picture) {
  const std::size_t count = std::size_t{picture.width} * picture.height;
  std::uint8_t most_alpha = 0;
  for (std::size_t i = 0; i < count; ++i) most_alpha = std::max(most_alpha, picture.pixels[i * 4 + 3]);
  if (most_alpha == 0) return true;
  const std::uint8_t half = most_alpha / 2;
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
    if (std::llabs(static_cast<long long>(value) - static_cast<long long>(outline)) > 63) {
      fill_count += opaque_lumas[value];
      fill_sum += opaque_lumas[value] * value;
    }
  }
  if (fill_count == 0 || fill_count * 20 < opaque_count) return outline > 127;
  return outline < fill_sum / fill_count;
}

LineLayout line_layout(std::uint32_t band_height) {
  const float h = static_cast<float>(band_height);
  // std::round rounds halves away from zero.
  const auto pad_x = static_cast<std::uint32_t>(std::round(0.25f * h));
  const auto pad_y = static_cast<std::uint32_t>(std::round(0.1f * h));
  return {pad_x < 5 ? 4u : pad_x, pad_y < 3 ? 2u : pad_y};
}

std::vector<std::size_t> column_map(ColumnSpan span, const LineLayout& layout) {
  std::vector<std::size_t> map(span.right - span.left);
  for (std::size_t k = 0; k < map.size(); ++k) map[k] = k + layout.pad_x;
  return map;
}

std::vector<ColumnSpan> line_spans(std::span<const std::uint8_t> ink, std::uint32_t band_height) {
  const std::optional<ColumnSpan> extent = inked_extent(ink);
  if (!extent) return {};
  const std::uint64_t widest = std::uint64_t{kMaxLineAspect} * std::max<std::uint32_t>(band_height, 1);
  if (extent->right - extent->left <= widest) return {*extent};
  // Runs of ink, gathered left to right into pieces no wider than `widest`.
  std::vector<ColumnSpan> spans;
  std::optional<ColumnSpan> piece;
  for (std::uint32_t x = extent->left; x < extent->right;) {
    std::uint32_t end = x;
    while (end < extent->right && ink[end]) ++end;
    const ColumnSpan run{x, end};
    while (end < extent->right && !ink[end]) ++end;
    x = end;
    if (run.right - run.left > widest) continue;  // a rule
    if (piece && run.right - piece->left <= widest) {
      piece->right = run.right;
      continue;
    }
    if (piece) spans.push_back(*piece);
    piece = run;
  }
  if (piece) spans.push_back(*piece);
  return spans;
}

std::optional<LineImage> bitmap_to_image(const RgbaPicture& picture, bool light_text, TextBand band) {
  if (band.top >= band.bottom || band.bottom > picture.height) return std::nullopt;
  const std::vector<std::uint8_t> ink = band_ink(picture, band);
  const std::optional<ColumnSpan> extent = inked_extent(ink);
  if (!extent) return std::nullopt;
  return render_span(picture, light_text, band, *extent);
}

std::vector<LineImage> band_to_images(const RgbaPicture& picture, bool light_text, TextBand band) {
  std::vector<LineImage> images;
  if (band.top >= band.bottom || band.bottom > picture.height) return images;
  const std::vector<std::uint8_t> ink = band_ink(picture, band);
  for (ColumnSpan span : line_spans(ink, band_height(band)))
    images.push_back(render_span(picture, light_text, band, span));
  return images;
}

}  // namespace subtitle

std::optional<std::vector<LineImage>> split_into_text_lines(std::span<const std::uint8_t> rgba, std::uint32_t width,
                                                            std::uint32_t height) {
  if (width == 0 || height == 0) return std::nullopt;
  const std::uint64_t area = std::uint64_t{width} * height;
  if (area >= subtitle::kMaxArea || rgba.size() / 4 < area) return std::nullopt;
  const subtitle::RgbaPicture picture{rgba, width, height};
  std::vector<LineImage> lines;
  const std::vector<subtitle::TextBand> bands = subtitle::find_text_bands(subtitle::row_ink_profile(picture));
  if (bands.empty()) return lines;
  const bool light_text = subtitle::is_light_text(picture);
  for (subtitle::TextBand band : bands)
    for (LineImage& image : subtitle::band_to_images(picture, light_text, band)) lines.push_back(std::move(image));
  return lines;
}

}  // namespace quillora
