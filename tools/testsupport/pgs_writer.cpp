/*
 * Turns pictures into palette bitmaps and serialises them as PGS segments. An RGBA buffer becomes
 * indices and a palette in pgs_image_from_rgba, pgs_run_lengths codes the indices, and the segment
 * builders of PgsWriter lay out each payload and hand it to segment(), which adds the header and
 * appends to bytes_. The only other state is the composition number. The order of segments is not
 * checked, so a caller building a display set by hand must write the composition first and close
 * with end(), as show() and clear() do.
 */
#include "testsupport/pgs_writer.h"

#include <algorithm>
#include <cmath>
#include <map>

namespace quillora::testing {
namespace {

void put8(std::string& out, unsigned value) { out.push_back(static_cast<char>(value & 0xFF)); }
// Big-endian, as PGS stores its numbers. put8 keeps the low byte only, so higher bits drop out
// silently: 0x12345 is written as 23 45.
void put16(std::string& out, unsigned value) {
  put8(out, value >> 8);
  put8(out, value);
}
void put24(std::string& out, std::uint32_t value) {
  put8(out, value >> 16);
  put16(out, value & 0xFFFF);
}
void put32(std::string& out, std::uint32_t value) {
  put16(out, value >> 16);
  put16(out, value & 0xFFFF);
}

// The clamp matters at the edge: Cb of pure blue comes to about 255.5, which can round to 256 and
// would wrap to 0 in the cast.
std::uint8_t clamp_byte(double value) { return static_cast<std::uint8_t>(std::clamp(std::lround(value), 0L, 255L)); }

// One run of `count` pixels (1 .. 16383) of one colour.
void put_run(std::string& out, std::uint8_t colour, unsigned count) {
  // One or two pixels are shorter as plain bytes than as a code. Colour 0 cannot be written this
  // way, because a zero byte opens a code.
  if (colour != 0 && count <= 2) {
    for (unsigned i = 0; i < count; ++i) put8(out, colour);
    return;
  }
  put8(out, 0);
  // 0x80 announces a colour byte, 0x40 a 14-bit length instead of 6 bits. 100 pixels of colour 5
  // give 00 C0 64 05, and 300 of colour 0 give 00 41 2C. A count of 0 would read as the end-of-row
  // code.
  const unsigned kind = (colour != 0 ? 0x80 : 0) | (count > 63 ? 0x40 : 0);
  if (count > 63) {
    put8(out, kind | (count >> 8));
    put8(out, count & 0xFF);
  } else {
    put8(out, kind | count);
  }
  if (colour != 0) put8(out, colour);
}

}  // namespace

// The 32-bit result wraps after about 13 hours.
std::uint32_t pgs_ticks(double seconds) { return static_cast<std::uint32_t>(std::llround(seconds * 90000.0)); }

PgsPaletteEntry pgs_entry_for_rgb(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                  std::uint8_t alpha) {
  const double y = 0.299 * red + 0.587 * green + 0.114 * blue;
  // Cr goes before Cb. The divisors scale both differences to about -127.5 .. 127.5 around 128, so
  // a grey gets 128 for both.
  return {index, clamp_byte(y), clamp_byte(128 + (red - y) / 1.402), clamp_byte(128 + (blue - y) / 1.772), alpha};
}

PgsBitmap pgs_filled_bitmap(std::uint16_t width, std::uint16_t height, std::uint8_t index) {
  // Widened before multiplying, since two large 16-bit sides would overflow int.
  return {width, height, std::vector<std::uint8_t>(std::size_t{width} * height, index)};
}

// The bitmap must hold width * height indices, because rows are read through a raw pointer.
std::string pgs_run_lengths(const PgsBitmap& bitmap) {
  std::string out;
  for (std::size_t row = 0; row < bitmap.height; ++row) {
    const std::uint8_t* line = bitmap.indices.data() + row * bitmap.width;
    std::size_t x = 0;
    while (x < bitmap.width) {
      // A run ends at the row's edge or at 16383, the longest a code can hold: a uniform row of
      // 20000 pixels becomes 16383 and 3617.
      std::size_t run = 1;
      while (x + run < bitmap.width && line[x + run] == line[x] && run < 16383) ++run;
      put_run(out, line[x], static_cast<unsigned>(run));
      x += run;
    }
    put16(out, 0);  // end of row
  }
  return out;
}

// Needs width * height * 4 bytes in rgba. The first pass collects the distinct visible colours,
// the second writes the indices.
PgsImage pgs_image_from_rgba(std::span<const std::uint8_t> rgba, std::uint16_t width, std::uint16_t height) {
  const std::size_t count = std::size_t{width} * height;
  std::map<std::uint32_t, std::uint8_t> colours;  // RGBA value to index
  // Index 0 is kept for transparency, which leaves 255. Collecting stops at the 256th colour,
  // enough to know that they do not fit.
  for (std::size_t i = 0; i < count && colours.size() <= 255; ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    if (p[3] != 0) colours.emplace(std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3], 0);
  }
  const bool exact = colours.size() <= 255;
  PgsImage image;
  image.bitmap = pgs_filled_bitmap(width, height, 0);
  if (exact) {
    std::uint8_t next = 1;
    // The map is sorted, so indices follow the RGBA value and not the order of pixels.
    for (auto& [value, index] : colours) {
      index = next++;
      image.palette.push_back(
          pgs_entry_for_rgb(index, value >> 24, (value >> 16) & 0xFF, (value >> 8) & 0xFF, value & 0xFF));
    }
  }
  std::vector<bool> used(256, false);
  for (std::size_t i = 0; i < count; ++i) {
    const std::uint8_t* p = rgba.data() + i * 4;
    if (p[3] == 0) continue;
    if (exact) {
      image.bitmap.indices[i] = colours.at(std::uint32_t{p[0]} << 24 | p[1] << 16 | p[2] << 8 | p[3]);
      continue;
    }
    // Example: (200, 100, 50) with alpha 128 has luma 124, so grey 7 and opacity 8, index 1 + 105
    // + 7 = 113, and a palette entry of Y 119 and alpha 136.
    const unsigned grey = (299u * p[0] + 587u * p[1] + 114u * p[2]) / 1000u >> 4;         // 0 .. 15
    // At least 1, or a faint pixel such as alpha 1 would round down to fully transparent.
    const unsigned opacity = std::max(1u, (p[3] * 15u + 127u) / 255u);                       // 1 .. 15
    const auto index = static_cast<std::uint8_t>(1 + grey * 15 + (opacity - 1));             // 1 .. 240
    image.bitmap.indices[i] = index;
    // Each grey and opacity pair enters the palette once, when first met.
    if (!used[index]) {
      used[index] = true;
      image.palette.push_back({index, static_cast<std::uint8_t>(grey * 17), 128, 128,
                               static_cast<std::uint8_t>(opacity * 17)});
    }
  }
  return image;
}

// Each segment is copied from offset 10, past the magic and time stamps. The stream must begin at
// a segment and have no stray bytes between segments, as the next header is found from the size
// alone.
std::string pgs_block_data(std::string_view stream) {
  std::string block;
  for (std::size_t at = 0; at + 13 <= stream.size();) {
    const std::size_t size = static_cast<std::uint8_t>(stream[at + 11]) << 8 | static_cast<std::uint8_t>(stream[at + 12]);
    block.append(stream.substr(at + 10, 3 + size));
    at += 13 + size;
  }
  return block;
}

// The size field has 16 bits, so data must stay within 65535 bytes for the two to agree.
PgsWriter& PgsWriter::segment(std::uint8_t type, std::uint32_t pts, std::string_view data) {
  bytes_ += "PG";
  put32(bytes_, pts);
  put32(bytes_, 0);
  put8(bytes_, type);
  put16(bytes_, static_cast<unsigned>(data.size()));
  bytes_ += data;
  return *this;
}

PgsWriter& PgsWriter::composition(std::uint32_t pts, const std::vector<PgsPlacement>& objects,
                                  std::uint8_t palette_id, bool epoch_start) {
  std::string data;
  put16(data, 1920);
  put16(data, 1080);
  put8(data, 0x10);  // 23.976 frames per second
  put16(data, composition_number_++);
  put8(data, epoch_start ? 0x80 : 0x00);
  put8(data, 0);  // no palette-only update
  put8(data, palette_id);
  put8(data, static_cast<unsigned>(objects.size()));
  for (const PgsPlacement& placement : objects) {
    put16(data, placement.object_id);
    put8(data, placement.window_id);
    // The flag tells a reader that eight crop bytes follow the position, so it must match the
    // block below.
    put8(data, placement.crop ? 0x40 : 0x00);
    put16(data, placement.x);
    put16(data, placement.y);
    if (placement.crop) {
      put16(data, placement.crop->x);
      put16(data, placement.crop->y);
      put16(data, placement.crop->width);
      put16(data, placement.crop->height);
    }
  }
  return segment(0x16, pts, data);
}

PgsWriter& PgsWriter::window(std::uint32_t pts, std::uint16_t x, std::uint16_t y, std::uint16_t width,
                             std::uint16_t height) {
  std::string data;
  put8(data, 1);  // one window
  // The same id as the default window_id of a PgsPlacement.
  put8(data, 0);  // window id
  put16(data, x);
  put16(data, y);
  put16(data, width);
  put16(data, height);
  return segment(0x17, pts, data);
}

PgsWriter& PgsWriter::palette(std::uint32_t pts, std::uint8_t palette_id, const std::vector<PgsPaletteEntry>& entries) {
  std::string data;
  put8(data, palette_id);
  put8(data, 0);  // version
  // No count is written; a reader derives it from the segment size, 2 + 5 bytes per entry.
  for (const PgsPaletteEntry& entry : entries) {
    put8(data, entry.index);
    put8(data, entry.y);
    put8(data, entry.cr);
    put8(data, entry.cb);
    put8(data, entry.alpha);
  }
  return segment(0x14, pts, data);
}

// The default max_chunk leaves room for the 11 bytes ahead of the run lengths: 100000 bytes are
// split into 65524 and 34476. It must be above 0, since the loop advances by it.
PgsWriter& PgsWriter::object(std::uint32_t pts, std::uint16_t object_id, std::uint16_t width, std::uint16_t height,
                             std::string_view run_lengths, std::size_t max_chunk) {
  const std::string_view first = run_lengths.substr(0, std::min(run_lengths.size(), max_chunk));
  std::string data;
  put16(data, object_id);
  put8(data, 0);  // version
  put8(data, first.size() == run_lengths.size() ? 0xC0 : 0x80);  // first, and last when whole
  // Counts the run lengths of all chunks plus the four bytes of width and height.
  put24(data, static_cast<std::uint32_t>(run_lengths.size() + 4));
  put16(data, width);
  put16(data, height);
  data += first;
  segment(0x15, pts, data);
  for (std::size_t at = first.size(); at < run_lengths.size(); at += max_chunk) {
    const std::string_view chunk = run_lengths.substr(at, max_chunk);
    object_continuation(pts, object_id, chunk, at + chunk.size() == run_lengths.size());
  }
  return *this;
}

PgsWriter& PgsWriter::object(std::uint32_t pts, std::uint16_t object_id, const PgsBitmap& bitmap) {
  return object(pts, object_id, bitmap.width, bitmap.height, pgs_run_lengths(bitmap));
}

PgsWriter& PgsWriter::object_continuation(std::uint32_t pts, std::uint16_t object_id, std::string_view run_lengths,
                                          bool last) {
  std::string data;
  put16(data, object_id);
  put8(data, 0);
  put8(data, last ? 0x40 : 0x00);
  data += run_lengths;
  return segment(0x15, pts, data);
}

PgsWriter& PgsWriter::end(std::uint32_t pts) { return segment(0x80, pts, {}); }

PgsWriter& PgsWriter::garbage(std::string_view bytes) {
  bytes_ += bytes;
  return *this;
}

// All segments share one time, and the placement's default object and window ids match the ones
// defined here.
PgsWriter& PgsWriter::show(double start, const PgsImage& image, std::uint16_t x, std::uint16_t y) {
  const std::uint32_t pts = pgs_ticks(start);
  PgsPlacement placement;
  placement.x = x;
  placement.y = y;
  composition(pts, {placement}, 0, true);
  window(pts, x, y, image.bitmap.width, image.bitmap.height);
  palette(pts, 0, image.palette);
  object(pts, 0, image.bitmap);
  return end(pts);
}

PgsWriter& PgsWriter::clear(double at) {
  const std::uint32_t pts = pgs_ticks(at);
  composition(pts, {});
  return end(pts);
}

std::string PgsWriter::truncated(std::size_t drop) const {
  // The min keeps the subtraction from wrapping; dropping more than there is gives an empty
  // stream.
  return bytes_.substr(0, bytes_.size() - std::min(drop, bytes_.size()));
}

}  // namespace quillora::testing
