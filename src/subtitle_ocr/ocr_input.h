#pragma once
// The recognition model's input: line images scaled to a fixed height and packed into one
// [N, 3, 48, W] tensor of normalised values.
#include <cstddef>
#include <cstdint>
#include <span>
#include <vector>

#include "subtitle_ocr.h"

namespace quillora::subtitle {

inline constexpr std::uint32_t kOcrInputHeight = 48;
inline constexpr std::uint32_t kOcrMinInputWidth = 320;
// A line is never scaled wider than this: a sliver of a few rows across a whole picture would
// otherwise ask for hundreds of megabytes. It is squeezed to this width instead.
inline constexpr std::uint32_t kOcrMaxInputWidth = 16'384;

// The width of a line scaled to the input height: ceil(48 · w / h) keeping its aspect, or
// ceil(0.8 · 48 · w / h) when h is below 48; at least 1 and at most kOcrMaxInputWidth. h must
// not be 0.
std::uint32_t scaled_line_width(std::uint32_t width, std::uint32_t height);

struct LineBatch {
  std::vector<float> values;  // [count, 3, 48, width], row-major
  std::size_t count = 0;
  std::uint32_t width = 0;    // the widest scaled line, at least 320
};

// Every line scaled (bilinear, pixel centres aligned) to height 48, its three channels equal,
// each value (v / 255 − 0.5) / 0.5, padded on the right with 0 to the batch's width. Lines must
// have a non-zero size and at least width × height pixels.
LineBatch build_line_batch(std::span<const LineImage* const> lines);

}  // namespace quillora::subtitle
