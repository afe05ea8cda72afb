#pragma once
// Subtitle pictures drawn by ImageMagick for OCR tests, as Blu-ray subtitles look: white DejaVu
// Sans at 48 points with a black outline on a transparent background, and ".sup" streams of them
// written by the PGS test writer.
#include <cstdint>
#include <string>
#include <vector>

#include "core/result.h"

namespace quillora::testing {

struct RgbaImage {
  std::vector<std::uint8_t> pixels;  // row-major RGBA
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// The lines drawn one under the other on a canvas wide enough for the longest.
Result<RgbaImage> render_subtitle_picture(const std::vector<std::string>& lines);

struct TimedSubtitle {
  std::vector<std::string> lines;
  double start = 0;  // seconds
  double end = 0;
};

// A ".sup" stream: each subtitle shown at its start near the bottom of a 1920 x 1080 frame and
// cleared at its end. Pictures of equal lines are drawn once.
Result<std::string> render_pgs_subtitles(const std::vector<TimedSubtitle>& subtitles);

}  // namespace quillora::testing
