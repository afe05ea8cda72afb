#pragma once
// The window icon: a 32 x 32 RGBA image drawn once from a few shapes, held in the program.
#include <array>
#include <cstdint>

namespace quillora {

inline constexpr int kWindowIconSize = 32;

// Rows top to bottom, 4 bytes per pixel (R, G, B, A, not premultiplied).
const std::array<std::uint8_t, kWindowIconSize * kWindowIconSize * 4>& window_icon_rgba();

}  // namespace quillora
