/*
 * Draws the window icon in code as RGBA bytes, row by row. For each pixel, one coverage value
 * blends the mark's colour over the tile's and another becomes the alpha. The picture is drawn on
 * first request and then shared.
 */
#include "platform/window_icon.h"

#include <algorithm>
#include <cmath>

namespace quillora {
namespace {

using Pixels = std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>;

struct Colour {
  std::uint8_t r, g, b;
};

constexpr Colour kBackground{0x4f, 0x46, 0xe5};  // indigo tile
constexpr Colour kMark{0xff, 0xff, 0xff};        // the white "Q" ring and its tail

// Coverage of a rounded square tile, 0..1, with a soft one-pixel edge.
float tile_coverage(float x, float y) {
  constexpr float half = kWindowIconSize / 2.0f;
  constexpr float radius = 7.0f;
  // Zero along the straight sides, so only corners are rounded. At distance 6.5 from a corner's
  // centre coverage is 1, at 7 it is 0.5, at 7.5 it is 0.
  float dx = std::max(std::fabs(x - half) - (half - radius), 0.0f);
  float dy = std::max(std::fabs(y - half) - (half - radius), 0.0f);
  return std::clamp(radius - std::hypot(dx, dy) + 0.5f, 0.0f, 1.0f);
}

// Coverage of the mark: a ring around the centre and a short diagonal tail.
float mark_coverage(float x, float y) {
  constexpr float centre = kWindowIconSize / 2.0f - 1.0f;
  float distance = std::hypot(x - centre, y - centre);
  // Full up to distance 9.5 from the centre, half at 10, none from 10.5; the inner edge mirrors
  // this.
  float ring = std::clamp(2.0f - std::fabs(distance - 8.0f) + 0.5f, 0.0f, 1.0f);
  float along = (x - centre + y - centre) / std::sqrt(2.0f);
  float across = std::fabs(x - y) / std::sqrt(2.0f);
  float tail = (along > 7.0f && along < 14.0f) ? std::clamp(2.0f - across + 0.5f, 0.0f, 1.0f) : 0.0f;
  // The larger value, not the sum, keeps the overlap of ring and tail within 1.
  return std::max(ring, tail);
}

Pixels draw() {
  Pixels pixels{};
  for (int row = 0; row < kWindowIconSize; ++row) {
    for (int column = 0; column < kWindowIconSize; ++column) {
      float x = column + 0.5f;
      float y = row + 0.5f;
      float mark = mark_coverage(x, y);
      auto mix = [mark](std::uint8_t base, std::uint8_t top) {
        // Red at half coverage: 79 + (255 - 79) * 0.5 = 167.
        return static_cast<std::uint8_t>(std::lround(base + (top - base) * mark));
      };
      std::uint8_t* p = &pixels[(row * kWindowIconSize + column) * 4];
      p[0] = mix(kBackground.r, kMark.r);
      p[1] = mix(kBackground.g, kMark.g);
      p[2] = mix(kBackground.b, kMark.b);
      p[3] = static_cast<std::uint8_t>(std::lround(255.0f * tile_coverage(x, y)));
    }
  }
  return pixels;
}

}  // namespace

const Pixels& window_icon_rgba() {
  static const Pixels pixels = draw();
  return pixels;
}

}  // namespace quillora
