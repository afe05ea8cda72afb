#include "subtitle_ocr/ocr_input.h"

#include <algorithm>
#include <cmath>
#include <cstring>

namespace quillora::subtitle {
namespace {

// Where each output position samples its source: the two neighbours and the weight of the second.
struct Tap {
  std::uint32_t first = 0;
  std::uint32_t second = 0;
  float weight = 0;
};

std::vector<Tap> bilinear_taps(std::uint32_t source, std::uint32_t target) {
  std::vector<Tap> taps(target);
  const double scale = static_cast<double>(source) / target;
  for (std::uint32_t i = 0; i < target; ++i) {
    double position = std::clamp((i + 0.5) * scale - 0.5, 0.0, static_cast<double>(source - 1));
    auto first = static_cast<std::uint32_t>(position);
    taps[i] = {first, std::min(first + 1, source - 1), static_cast<float>(position - first)};
  }
  return taps;
}

// One line scaled into its channel plane (48 rows of `stride` values, already zero).
void scale_line(const LineImage& line, std::uint32_t scaled_width, float* plane, std::uint32_t stride) {
  const auto columns = bilinear_taps(line.width, scaled_width);
  const auto rows = bilinear_taps(line.height, kOcrInputHeight);
  const std::uint8_t* pixels = line.pixels.data();
  for (std::uint32_t y = 0; y < kOcrInputHeight; ++y) {
    const std::uint8_t* top = pixels + static_cast<std::size_t>(rows[y].first) * line.width;
    const std::uint8_t* bottom = pixels + static_cast<std::size_t>(rows[y].second) * line.width;
    const float wy = rows[y].weight;
    float* out = plane + static_cast<std::size_t>(y) * stride;
    for (std::uint32_t x = 0; x < scaled_width; ++x) {
      const Tap& c = columns[x];
      float upper = top[c.first] + (top[c.second] - top[c.first]) * c.weight;
      float lower = bottom[c.first] + (bottom[c.second] - bottom[c.first]) * c.weight;
      float v = upper + (lower - upper) * wy;
      out[x] = v / 127.5f - 1.0f;
    }
  }
}

}  // namespace

std::uint32_t scaled_line_width(std::uint32_t width, std::uint32_t height) {
  // A line lower than the input is scaled up, its columns by 4/5 of the rows' factor: small
  // subtitle text (720 x 480 pictures) is read better so, and costs a fifth less to recognise.
  const bool upscaled = height < kOcrInputHeight;
  const std::uint64_t numerator = std::uint64_t{width} * kOcrInputHeight * (upscaled ? 4 : 1);
  const std::uint64_t denominator = std::uint64_t{height} * (upscaled ? 5 : 1);
  const std::uint64_t scaled = (numerator + denominator - 1) / denominator;
  return static_cast<std::uint32_t>(std::clamp<std::uint64_t>(scaled, 1, kOcrMaxInputWidth));
}

LineBatch build_line_batch(std::span<const LineImage* const> lines) {
  LineBatch batch;
  batch.count = lines.size();
  batch.width = kOcrMinInputWidth;
  std::vector<std::uint32_t> widths;
  widths.reserve(lines.size());
  for (const LineImage* line : lines) {
    widths.push_back(scaled_line_width(line->width, line->height));
    batch.width = std::max(batch.width, widths.back());
  }
  const std::size_t plane = static_cast<std::size_t>(kOcrInputHeight) * batch.width;
  batch.values.assign(batch.count * 3 * plane, 0.0f);
  for (std::size_t i = 0; i < lines.size(); ++i) {
    float* first = batch.values.data() + i * 3 * plane;
    scale_line(*lines[i], widths[i], first, batch.width);
    std::memcpy(first + plane, first, plane * sizeof(float));
    std::memcpy(first + 2 * plane, first, plane * sizeof(float));
  }
  return batch;
}

}  // namespace quillora::subtitle
