// Decoding a generated 1,500-picture ".sup" stream, alone (the peer) and with every picture
// cut into text-line images. Counters: pictures per second.
#include <benchmark/benchmark.h>

#include <cstdint>
#include <string>
#include <vector>

#include "subtitle_ocr.h"
#include "testsupport/pgs_writer.h"

namespace {

using namespace quillora;

constexpr int kPictures = 1500;
constexpr std::uint16_t kWidth = 960, kHeight = 140;

// Two lines of glyph-like boxes: white inside a 3-pixel black outline, words of 3 to 7
// letters. `seed` varies the letters and words from picture to picture.
std::vector<std::uint8_t> subtitle_picture(unsigned seed) {
  // Zero bytes mean fully transparent, so whatever is not drawn stays empty.
  std::vector<std::uint8_t> rgba(std::size_t{kWidth} * kHeight * 4, 0);
  auto fill = [&](unsigned x0, unsigned y0, unsigned x1, unsigned y1, std::uint8_t grey) {
    for (unsigned y = y0; y < y1; ++y)
      for (unsigned x = x0; x < x1; ++x) {
        std::uint8_t* p = rgba.data() + (std::size_t{y} * kWidth + x) * 4;
        p[0] = p[1] = p[2] = grey;
        p[3] = 255;
      }
  };
  // Unsigned arithmetic wraps by definition, so a seed gives the same picture on each run and
  // results stay comparable. The upper bits are used because the low bits of such a generator
  // repeat quickly.
  unsigned state = seed * 2654435761u + 1;
  auto next = [&](unsigned below) {
    state = state * 1103515245u + 12345u;
    return (state >> 16) % below;
  };
  for (unsigned line = 0; line < 2; ++line) {
    // The lines cover rows 10 to 53 and 76 to 119. The 22 transparent rows between them let the
    // cutter find two lines.
    const unsigned top = 10 + line * 66, bottom = top + 44;
    unsigned x = 10;
    while (true) {
      const unsigned letters = 3 + next(5);
      unsigned word_width = 0;
      std::vector<unsigned> widths;
      for (unsigned i = 0; i < letters; ++i) widths.push_back(14 + next(12)), word_width += widths.back() + 3;
      // The word is measured before it is drawn, so a line ends with a whole word and nothing is
      // written past the right edge.
      if (x + word_width > kWidth - 10) break;
      for (unsigned w : widths) {
        const unsigned letter_top = top + next(2) * 10;  // some letters short, like "a" beside "h"
        fill(x, letter_top, x + w, bottom, 0);
        // Letters are at least 14 wide, so with 3 pixels of outline on both sides at least 8 white
        // columns remain.
        fill(x + 3, letter_top + 3, x + w - 3, bottom - 3, 255);
        x += w + 3;
      }
      x += 16;  // word gap
    }
  }
  return rgba;
}

const std::string& stream() {
  static const std::string bytes = [] {
    std::vector<testing::PgsImage> images;
    // Ten pictures are drawn once and then shown in turn: picture 1,234 is a repeat of number 4.
    // This keeps the preparation short.
    for (unsigned seed = 0; seed < 10; ++seed) images.push_back(testing::pgs_image_from_rgba(subtitle_picture(seed), kWidth, kHeight));
    testing::PgsWriter writer;
    for (int i = 0; i < kPictures; ++i) {
      const double start = i * 3.0;
      writer.show(start, images[i % images.size()], 480, 900).clear(start + 2.5);
    }
    return writer.bytes();
  }();
  return bytes;
}

void BM_DecodePgs1500(benchmark::State& state) {
  // The first call builds the stream, so it has to happen before the timed loop.
  const std::string& data = stream();
  for (auto _ : state) {
    int pictures = 0;
    const Status status = decode_pgs_stream(data, [&](OcrPicture picture) {
      benchmark::DoNotOptimize(picture.pixels.data());
      ++pictures;
      return ok();
    });
    if (!status || pictures != kPictures) state.SkipWithError("wrong picture count");
  }
  // The count is for one round; this flag multiplies it by the number of rounds before dividing by
  // the time.
  state.counters["pictures/s"] = benchmark::Counter(double(kPictures), benchmark::Counter::kIsIterationInvariantRate);
  state.counters["MB"] = double(data.size()) / 1e6;
}
BENCHMARK(BM_DecodePgs1500)->Unit(benchmark::kMillisecond);

void BM_DecodeAndCutPgs1500(benchmark::State& state) {
  const std::string& data = stream();
  for (auto _ : state) {
    int pictures = 0;
    std::size_t lines = 0;
    const Status status = decode_pgs_stream(data, [&](OcrPicture picture) {
      auto images = split_into_text_lines(picture.pixels, picture.width, picture.height);
      // A failed cut adds no lines, so it shows up below as a total other than 2 · 1,500 = 3,000.
      if (images) lines += images->size();
      ++pictures;
      return ok();
    });
    if (!status || pictures != kPictures || lines != 2 * kPictures) state.SkipWithError("wrong picture or line count");
  }
  state.counters["pictures/s"] = benchmark::Counter(double(kPictures), benchmark::Counter::kIsIterationInvariantRate);
}
BENCHMARK(BM_DecodeAndCutPgs1500)->Unit(benchmark::kMillisecond);

}  // namespace
