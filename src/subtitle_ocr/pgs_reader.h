#pragma once
// Pieces of the PGS reader that are worth checking on their own.
#include <array>
#include <cstdint>

namespace quillora::subtitle {

// Sizes come from the file: an object or a picture wider or taller than this (more than any
// Blu-ray frame) is skipped rather than allocated.
inline constexpr std::uint32_t kPgsMaxSide = 4096;

// A palette colour: red, green, blue, alpha.
using PgsColour = std::array<std::uint8_t, 4>;

// YCbCr (full range, BT.601 factors) to RGB in single precision, each channel clamped to
// 0..255 and truncated; alpha as stored.
PgsColour pgs_colour(std::uint8_t y, std::uint8_t cr, std::uint8_t cb, std::uint8_t alpha);

}  // namespace quillora::subtitle
