/*
 * Draws subtitle lines with ImageMagick and turns them into a PGS stream.
 * render_subtitle_picture() sizes a canvas, runs convert into a temporary raw file and reads the
 * pixels back; render_pgs_subtitles() converts each picture to a palette image and has PgsWriter
 * show and clear it.
 */
#include "testsupport/rendered_subtitles.h"

#include <fmt/format.h>

#include <algorithm>
#include <filesystem>
#include <map>

#include "core/process.h"
#include "testsupport/pgs_writer.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

constexpr int kLineHeight = 70;
constexpr int kCharWidth = 32;  // wider than any DejaVu Sans glyph at 48 points, outline included

}  // namespace

Result<RgbaImage> render_subtitle_picture(const std::vector<std::string>& lines) {
  std::size_t longest = 1;
  for (const std::string& line : lines) longest = std::max(longest, line.size());
  RgbaImage image;
  // Two lines of at most 5 bytes give 200 x 170. Length is counted in bytes, so multi-byte
  // characters only widen the canvas. No lines at all still give 72 x 100.
  image.width = static_cast<std::uint16_t>(40 + kCharWidth * longest);
  image.height = static_cast<std::uint16_t>(kLineHeight * std::max<std::size_t>(lines.size(), 1) + 30);

  std::vector<std::string> text;
  for (std::size_t i = 0; i < lines.size(); ++i)
    text.insert(text.end(), {"-annotate", fmt::format("+20+{}", 60 + kLineHeight * i), lines[i]});
  TempDir dir;
  const std::filesystem::path raw = dir / "picture.rgba";
  ProcessSpec spec;
  spec.program = "/usr/bin/convert";
  spec.args = {"-size", fmt::format("{}x{}", image.width, image.height), "xc:none", "-font",
               "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf", "-pointsize", "48", "-fill", "white",
               "-stroke", "black", "-strokewidth", "6"};
  // The outline drawn first, the white text over it.
  spec.args.insert(spec.args.end(), text.begin(), text.end());
  // The stroke also covers the inner edge of the glyphs, so the second pass without it restores
  // their full white shape.
  spec.args.insert(spec.args.end(), {"-stroke", "none"});
  spec.args.insert(spec.args.end(), text.begin(), text.end());
  spec.args.insert(spec.args.end(), {"-depth", "8", "RGBA:" + raw.string()});
  const ProcessResult result = run_process(spec);
  if (!result.succeeded()) return fail("ImageMagick could not draw the subtitle: " + result.stderr_tail_text());
  const std::string bytes = read_file(raw);
  // Raw RGBA has no header, so the byte count is the only check on the size, and
  // pgs_image_from_rgba relies on it.
  if (bytes.size() != std::size_t{image.width} * image.height * 4) return fail("ImageMagick drew another size");
  image.pixels.assign(bytes.begin(), bytes.end());
  return image;
}

Result<std::string> render_pgs_subtitles(const std::vector<TimedSubtitle>& subtitles) {
  std::map<std::vector<std::string>, PgsImage> drawn;
  PgsWriter writer;
  for (const TimedSubtitle& subtitle : subtitles) {
    auto found = drawn.find(subtitle.lines);
    if (found == drawn.end()) {
      auto picture = render_subtitle_picture(subtitle.lines);
      if (!picture) return fail(picture.error());
      found = drawn.emplace(subtitle.lines, pgs_image_from_rgba(picture->pixels, picture->width, picture->height))
                  .first;
    }
    const PgsImage& image = found->second;
    // Centred, with the lower edge at row 1040: a 200 x 170 picture goes to (860, 870). Larger
    // ones are held at 0.
    const auto x = static_cast<std::uint16_t>(std::max(0, (1920 - image.bitmap.width) / 2));
    const auto y = static_cast<std::uint16_t>(std::max(0, 1040 - image.bitmap.height));
    // Written in the order given, without sorting by time.
    writer.show(subtitle.start, image, x, y).clear(subtitle.end);
  }
  return writer.bytes();
}

}  // namespace quillora::testing
