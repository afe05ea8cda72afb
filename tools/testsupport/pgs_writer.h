#pragma once
// Writes PGS (".sup") streams for tests: FFmpeg cannot encode them. Segments are written as
// asked, in order, so a test can also write what a broken muxer would: garbage between
// segments, a truncated end, short segments, cropped or unknown objects.
#include <cstdint>
#include <optional>
#include <span>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::testing {

// 90 kHz ticks of a time in seconds, rounded to the nearest tick.
std::uint32_t pgs_ticks(double seconds);

struct PgsPaletteEntry {
  std::uint8_t index = 0;
  std::uint8_t y = 0;
  std::uint8_t cr = 128;
  std::uint8_t cb = 128;
  std::uint8_t alpha = 0;
};

// An opaque palette entry for an RGB colour (full-range BT.601, rounded).
PgsPaletteEntry pgs_entry_for_rgb(std::uint8_t index, std::uint8_t red, std::uint8_t green, std::uint8_t blue,
                                  std::uint8_t alpha = 255);

struct PgsCrop {
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::uint16_t width = 0;
  std::uint16_t height = 0;
};

// One object on screen: an 8-byte composition entry, or 16 bytes with a crop.
struct PgsPlacement {
  std::uint16_t object_id = 0;
  std::uint16_t x = 0;
  std::uint16_t y = 0;
  std::optional<PgsCrop> crop;
  std::uint8_t window_id = 0;
};

// A bitmap of palette indices, row-major.
struct PgsBitmap {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::vector<std::uint8_t> indices;
};

// A bitmap of one index everywhere.
PgsBitmap pgs_filled_bitmap(std::uint16_t width, std::uint16_t height, std::uint8_t index);

// The standard PGS run-length code of a bitmap, each row closed by an end-of-row code.
std::string pgs_run_lengths(const PgsBitmap& bitmap);

// An RGBA picture as a PGS bitmap and palette. Pictures with at most 255 colours keep them
// exactly (up to the YCbCr round trip); others are reduced to 16 grey levels x 15 alpha
// levels. Fully transparent pixels get index 0, which stays transparent.
struct PgsImage {
  PgsBitmap bitmap;
  std::vector<PgsPaletteEntry> palette;
};
PgsImage pgs_image_from_rgba(std::span<const std::uint8_t> rgba, std::uint16_t width, std::uint16_t height);

// The segments of a stream as a Matroska S_HDMV/PGS block holds them: each segment's type, size
// and data, without the "PG" magic and the two time stamps.
std::string pgs_block_data(std::string_view stream);

class PgsWriter {
 public:
  // Any segment: 13-byte header ("PG", PTS, DTS 0, type, size) and the data as given.
  PgsWriter& segment(std::uint8_t type, std::uint32_t pts, std::string_view data);

  // Presentation composition (0x16) for a 1920 x 1080 video.
  PgsWriter& composition(std::uint32_t pts, const std::vector<PgsPlacement>& objects, std::uint8_t palette_id = 0,
                         bool epoch_start = false);
  // Window definition (0x17) covering the given rectangle; readers skip it.
  PgsWriter& window(std::uint32_t pts, std::uint16_t x, std::uint16_t y, std::uint16_t width, std::uint16_t height);
  PgsWriter& palette(std::uint32_t pts, std::uint8_t palette_id, const std::vector<PgsPaletteEntry>& entries);
  // Object definition (0x15): the first segment carries the size; run-length bytes beyond
  // max_chunk go into continuation segments.
  PgsWriter& object(std::uint32_t pts, std::uint16_t object_id, std::uint16_t width, std::uint16_t height,
                    std::string_view run_lengths, std::size_t max_chunk = 65535 - 11);
  PgsWriter& object(std::uint32_t pts, std::uint16_t object_id, const PgsBitmap& bitmap);
  PgsWriter& object_continuation(std::uint32_t pts, std::uint16_t object_id, std::string_view run_lengths,
                                 bool last = true);
  PgsWriter& end(std::uint32_t pts);
  PgsWriter& garbage(std::string_view bytes);

  // A whole display set from `start` on: epoch-start composition of the image at (x, y),
  // window, palette 0, object 0 and end.
  PgsWriter& show(double start, const PgsImage& image, std::uint16_t x, std::uint16_t y);
  // An empty display set at `at`: clears the screen.
  PgsWriter& clear(double at);

  const std::string& bytes() const { return bytes_; }
  // The stream without its last `drop` bytes.
  std::string truncated(std::size_t drop) const;

 private:
  std::string bytes_;
  std::uint16_t composition_number_ = 0;
};

}  // namespace quillora::testing
