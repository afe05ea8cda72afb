// Two subtitle lines drawn by ImageMagick (white DejaVu Sans with a black outline on a
// transparent background) go through a ".sup" file, the PGS reader and the line cutter. The
// line images stay in test-output/line-images/ for a person to look at.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <string>
#include <vector>

#include "subtitle_ocr.h"
#include "testsupport/pgs_writer.h"
#include "testsupport/rendered_subtitles.h"
#include "testsupport/temp_dir.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

const fs::path kConvert = "/usr/bin/convert";
const fs::path kFont = "/usr/share/fonts/truetype/dejavu/DejaVuSans.ttf";

void write_pgm(const fs::path& path, const LineImage& image) {
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out << "P5\n" << image.width << " " << image.height << "\n255\n";
  out.write(reinterpret_cast<const char*>(image.pixels.data()), static_cast<std::streamsize>(image.pixels.size()));
}

std::uint8_t grey_at(const LineImage& image, std::uint32_t x, std::uint32_t y) {
  return image.pixels[std::size_t{y} * image.width + x];
}

TEST(PgsWithImageMagick, TwoRenderedLinesComeOutAsTwoDarkOnWhiteLineImages) {
  ASSERT_TRUE(fs::exists(kConvert)) << "ImageMagick is missing: run scripts/setup";
  ASSERT_TRUE(fs::exists(kFont)) << "fonts-dejavu-core is missing: run scripts/setup";
  const fs::path out_dir = fs::path(QUILLORA_SOURCE_DIR) / "test-output" / "line-images";
  fs::remove_all(out_dir);
  fs::create_directories(out_dir);

  auto rgba = testing::render_subtitle_picture({"Hello there, my friend", "This is the second line"});
  ASSERT_TRUE(rgba) << rgba.error();
  const std::uint16_t kWidth = rgba->width, kHeight = rgba->height;

  testing::PgsWriter writer;
  writer.show(1.5, testing::pgs_image_from_rgba(rgba->pixels, kWidth, kHeight), 510, 880).clear(4.0);
  const fs::path sup = out_dir / "two-lines.sup";
  testing::write_file(sup, writer.bytes());

  std::vector<OcrPicture> pictures;
  const Status decoded = decode_pgs_stream(testing::read_file(sup), [&](OcrPicture picture) {
    pictures.push_back(std::move(picture));
    return ok();
  });
  ASSERT_TRUE(decoded);
  ASSERT_EQ(pictures.size(), 1u);
  const OcrPicture& picture = pictures[0];
  EXPECT_EQ(picture.width, kWidth);
  EXPECT_EQ(picture.height, kHeight);
  EXPECT_DOUBLE_EQ(picture.start, 1.5);
  EXPECT_DOUBLE_EQ(picture.end, 4.0);

  auto lines = split_into_text_lines(picture.pixels, picture.width, picture.height);
  ASSERT_TRUE(lines);
  ASSERT_EQ(lines->size(), 2u);
  for (std::size_t i = 0; i < lines->size(); ++i) {
    const LineImage& line = (*lines)[i];
    write_pgm(out_dir / ("line-" + std::to_string(i + 1) + ".pgm"), line);
    SCOPED_TRACE(i);
    // One line of 48-point text: taller than a glyph's x-height, lower than two lines.
    EXPECT_GT(line.height, 40u);
    EXPECT_LT(line.height, 100u);
    EXPECT_GT(line.width, 500u);
    std::size_t dark = 0, light = 0;
    for (std::uint32_t y = 0; y < line.height; ++y)
      for (std::uint32_t x = 0; x < line.width; ++x) {
        const std::uint8_t grey = grey_at(line, x, y);
        dark += grey < 64;
        light += grey > 192;
      }
    // Dark letters on a mostly white image; the top padding row is white.
    EXPECT_GT(dark, std::size_t{line.width} * line.height / 20);
    EXPECT_GT(light, std::size_t{line.width} * line.height / 2);
    for (std::uint32_t x = 0; x < line.width; ++x) ASSERT_EQ(grey_at(line, x, 0), 255) << x;
  }
  // The first line's dark pixels are about as many as the white text pixels in the top half.
  std::size_t white_text = 0, dark_first = 0;
  for (std::size_t i = 0; i < std::size_t{kWidth} * (kHeight / 2); ++i) {
    const std::uint8_t* p = picture.pixels.data() + i * 4;
    white_text += p[0] > 200 && p[3] > 200;
  }
  for (std::size_t i = 0; i < (*lines)[0].pixels.size(); ++i) dark_first += (*lines)[0].pixels[i] < 128;
  EXPECT_GT(dark_first, white_text * 8 / 10);
  EXPECT_LT(dark_first, white_text * 12 / 10);
}

}  // namespace
}  // namespace quillora
