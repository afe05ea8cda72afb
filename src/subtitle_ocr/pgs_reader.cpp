// PGS (Blu-ray presentation graphics) streams to timed RGBA pictures.
//
// The stream is a plain sequence of segments, each behind a 13-byte header ("PG", PTS, DTS,
// type, size). Palettes and objects (run-length coded bitmaps) persist until an epoch start;
// a composition segment names the objects on screen, and an end segment closes the display
// set: the picture on screen until then is handed on, and the new one becomes pending.
#include "subtitle_ocr/pgs_reader.h"

#include <algorithm>
#include <array>
#include <cstring>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/log.h"
#include "subtitle_ocr.h"

namespace quillora {
namespace subtitle {

// Takes red difference before blue, the order in which a palette entry stores them. For y 81, cr
// 240, cb 90 the sums are about 238.02, 14.09 and 13.66, which give red 238, green 14, blue 13.
PgsColour pgs_colour(std::uint8_t y, std::uint8_t cr, std::uint8_t cb, std::uint8_t alpha) {
  const float luma = y, red_diff = static_cast<float>(cr) - 128.0f, blue_diff = static_cast<float>(cb) - 128.0f;
  const float red = luma + 1.402f * red_diff;
  const float green = luma - 0.344136f * blue_diff - 0.714136f * red_diff;
  const float blue = luma + 1.772f * blue_diff;
  // The clamp has to come before the cast: converting a float outside the target's range to an
  // integer is undefined behaviour.
  auto channel = [](float value) { return static_cast<std::uint8_t>(std::clamp(value, 0.0f, 255.0f)); };
  return {channel(red), channel(green), channel(blue), alpha};
}

namespace {

constexpr std::size_t kHeaderSize = 13;
// PTS values count a 90 kHz clock, so 270000 ticks are 3.0 seconds.
constexpr double kTicksPerSecond = 90000.0;
constexpr double kLastPictureSeconds = 3.0;

// Big-endian read; the caller must ensure that at + 1 is inside the data, as string_view indexing
// does not check. The casts to unsigned keep a byte of 0x80 or more from being sign-extended where
// char is signed.
std::uint16_t be16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint16_t>(static_cast<std::uint8_t>(bytes[at]) << 8 | static_cast<std::uint8_t>(bytes[at + 1]));
}

std::uint32_t be32(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(be16(bytes, at)) << 16 | be16(bytes, at + 2);
}

struct PgsPalette {
  std::array<PgsColour, 256> colours{};  // all transparent black until named
};

struct PgsObject {
  std::uint16_t width = 0;
  std::uint16_t height = 0;
  std::string run_lengths;  // grown by continuation segments
};

// One placement listed by a composition. It holds only the object's id, which is looked up when
// the display set ends; the crop fields stay 0 unless `cropped` is set.
struct PgsCompositionObject {
  std::uint16_t object_id = 0;
  bool cropped = false;
  std::uint16_t crop_x = 0, crop_y = 0, crop_width = 0, crop_height = 0;
  std::uint16_t x = 0, y = 0;
};

// The part of one object that is on screen.
struct VisiblePart {
  // Points into the decoder's object map, so a part must not outlive a change to that map;
  // compose() uses its parts up before returning.
  const PgsObject* object = nullptr;
  // The crop offsets count pixels inside the object, while x and y below are screen positions.
  std::uint32_t crop_x = 0, crop_y = 0, width = 0, height = 0;
  std::uint32_t x = 0, y = 0;
};

// Decodes the standard PGS run-length code row by row and calls on_row(row, indices) for
// rows 0 .. rows - 1 in order. Pixels the code never reaches (a row ended early, data that
// stops, a code cut in the middle) keep palette index 0; runs past the right edge are cut.
template <class OnRow>
void decode_run_lengths(std::string_view code, std::uint32_t width, std::uint32_t rows, const OnRow& on_row) {
  std::vector<std::uint8_t> line(width, 0);
  std::uint32_t row = 0;
  // Counts past the right edge as well, so after an overlong run further pixels are dropped until
  // the row ends. 64 bits keep a long row without an end code from wrapping it.
  std::uint64_t column = 0;
  auto put = [&](std::uint8_t colour, std::uint32_t count) {
    if (column < width) std::fill_n(line.begin() + column, std::min<std::uint64_t>(count, width - column), colour);
    column += count;
  };
  auto next_row = [&] {
    // The same buffer serves all rows, so the callback must use the indices before it returns.
    on_row(row, line);
    std::fill(line.begin(), line.end(), std::uint8_t{0});
    ++row;
    column = 0;
  };
  auto at = [&](std::size_t i) { return static_cast<std::uint8_t>(code[i]); };
  std::size_t i = 0;
  const std::size_t n = code.size();
  while (i < n && row < rows) {
    const std::uint8_t first = at(i++);
    // A non-zero byte is a single pixel of that colour. Zero introduces the longer codes: 00 00
    // ends the row, 00 85 07 is five pixels of colour 7, and 00 43 20 is 3 * 256 + 32 = 800 pixels
    // of colour 0.
    if (first != 0) {
      put(first, 1);
      continue;
    }
    if (i >= n) break;
    const std::uint8_t flags = at(i++);
    if (flags == 0) {
      next_row();
      continue;
    }
    const std::uint32_t low = flags & 0x3F;
    const bool long_run = flags & 0x40, coloured = flags & 0x80;
    // Counts the bytes still to come, so that the two reads below cannot pass the end. The low
    // count byte precedes the colour byte, and the order of those reads matters.
    const std::size_t needed = (long_run ? 1 : 0) + (coloured ? 1 : 0);
    if (n - i < needed) break;  // the code ends in the middle
    const std::uint32_t count = long_run ? low * 256 + at(i++) : low;
    const std::uint8_t colour = coloured ? at(i++) : 0;
    put(colour, count);
  }
  while (row < rows) next_row();
}

// Holds the state between segments, which must be fed in stream order. Palettes and objects
// accumulate, composition() records what to show and when, and end() turns that into a picture. A
// picture is held back as pending because its end time is known only at the next end().
class PgsDecoder {
 public:
  explicit PgsDecoder(const OcrPictureSink& sink) : sink_(sink) {}

  Status palette(std::string_view data);
  Status object(std::string_view data);
  Status composition(std::string_view data, std::uint32_t pts);
  Status end();
  // A picture still pending at the end of the stream keeps its provisional end.
  Status finish();

 private:
  std::optional<VisiblePart> visible_part(const PgsCompositionObject& entry) const;
  std::optional<OcrPicture> compose() const;

  // Kept by reference: the sink must outlive the decoder.
  const OcrPictureSink& sink_;
  std::unordered_map<std::uint8_t, PgsPalette> palettes_;
  std::unordered_map<std::uint16_t, PgsObject> objects_;
  std::uint32_t pts_ = 0;
  std::uint8_t palette_id_ = 0;
  std::vector<PgsCompositionObject> entries_;
  std::optional<OcrPicture> pending_;
};

Status PgsDecoder::palette(std::string_view data) {
  PgsPalette& palette = palettes_[static_cast<std::uint8_t>(data[0])];
  // Five-byte entries (index, y, cr, cb, alpha) start at offset 2. An incomplete last entry is
  // ignored: 13 bytes give two entries and one unused byte. Indices not named here keep the colour
  // of an earlier segment with the same palette id.
  for (std::size_t at = 2; at + 5 <= data.size(); at += 5) {
    auto byte = [&](std::size_t k) { return static_cast<std::uint8_t>(data[at + k]); };
    palette.colours[byte(0)] = pgs_colour(byte(1), byte(2), byte(3), byte(4));
  }
  return ok();
}

Status PgsDecoder::object(std::string_view data) {
  const std::uint16_t id = be16(data, 0);
  const bool first_segment = static_cast<std::uint8_t>(data[3]) & 0x80;
  if (data.size() >= 11 && first_segment) {
    // A first segment replaces the object with this id, size and code together; its run-length
    // code starts at byte 11. A continuation has no size fields, so its code starts at byte 4, and
    // it is dropped when the id is unknown.
    objects_[id] = PgsObject{be16(data, 7), be16(data, 9), std::string(data.substr(11))};
  } else if (auto found = objects_.find(id); found != objects_.end()) {
    found->second.run_lengths.append(data.substr(4));
  }
  return ok();
}

Status PgsDecoder::composition(std::string_view data, std::uint32_t pts) {
  pts_ = pts;
  // An epoch start forgets the old objects and palettes. This must happen before the new set's own
  // palettes and objects are stored, or they would be lost too.
  if (static_cast<std::uint8_t>(data[7]) & 0x80) {
    objects_.clear();
    palettes_.clear();
  }
  palette_id_ = static_cast<std::uint8_t>(data[9]);
  entries_.clear();
  const unsigned count = static_cast<std::uint8_t>(data[10]);
  std::size_t at = 11;
  for (unsigned k = 0; k < count; ++k) {
    // The subtraction cannot wrap: the rule table guarantees 11 bytes, and `at` moves only over
    // bytes already checked. A list cut short keeps the entries read in full.
    if (data.size() - at < 8) break;
    PgsCompositionObject entry;
    entry.object_id = be16(data, at);
    entry.cropped = static_cast<std::uint8_t>(data[at + 3]) & 0x40;
    entry.x = be16(data, at + 4);
    entry.y = be16(data, at + 6);
    if (entry.cropped) {
      if (data.size() - at < 16) break;
      entry.crop_x = be16(data, at + 8);
      entry.crop_y = be16(data, at + 10);
      entry.crop_width = be16(data, at + 12);
      entry.crop_height = be16(data, at + 14);
    }
    entries_.push_back(entry);
    at += entry.cropped ? 16 : 8;
  }
  return ok();
}

// The new composition's time ends the old picture and starts the new one. With nothing visible,
// compose() gives no picture, so such a set just clears the screen.
Status PgsDecoder::end() {
  const double t = pts_ / kTicksPerSecond;
  if (pending_) {
    OcrPicture picture = std::move(*pending_);
    // A moved-from optional still holds a value, so it must be reset or the picture would be
    // handed on again.
    pending_.reset();
    picture.end = t;
    if (Status handed = sink_(std::move(picture)); !handed) return handed;
  }
  pending_ = compose();
  if (pending_) {
    pending_->start = t;
    pending_->end = t + kLastPictureSeconds;
  }
  return ok();
}

Status PgsDecoder::finish() {
  if (!pending_) return ok();
  OcrPicture picture = std::move(*pending_);
  pending_.reset();
  return sink_(std::move(picture));
}

std::optional<VisiblePart> PgsDecoder::visible_part(const PgsCompositionObject& entry) const {
  auto found = objects_.find(entry.object_id);
  if (found == objects_.end()) return std::nullopt;
  const PgsObject& object = found->second;
  if (object.width == 0 || object.height == 0) return std::nullopt;
  if (object.width > kPgsMaxSide || object.height > kPgsMaxSide) {
    logf("pgs", "Skipped object {} of {} x {} pixels: larger than {} x {}", entry.object_id, object.width,
         object.height, kPgsMaxSide, kPgsMaxSide);
    return std::nullopt;
  }
  VisiblePart part{&object, 0, 0, object.width, object.height, entry.x, entry.y};
  if (entry.cropped) {
    // Limits the crop to the object, which keeps later column lookups inside the decoded row. For
    // an object 100 wide, crop_x 90 and crop_width 20 leave a width of 10.
    part.crop_x = std::min<std::uint32_t>(entry.crop_x, object.width);
    part.crop_y = std::min<std::uint32_t>(entry.crop_y, object.height);
    part.width = std::min<std::uint32_t>(entry.crop_width, object.width - part.crop_x);
    part.height = std::min<std::uint32_t>(entry.crop_height, object.height - part.crop_y);
  }
  if (part.width == 0 || part.height == 0) return std::nullopt;
  return part;
}

std::optional<OcrPicture> PgsDecoder::compose() const {
  // Stands in when the composition names an unknown palette: the picture keeps its size but is
  // fully transparent.
  static const PgsPalette kTransparent{};
  auto named = palettes_.find(palette_id_);
  const PgsPalette& palette = named == palettes_.end() ? kTransparent : named->second;

  std::vector<VisiblePart> parts;
  for (const PgsCompositionObject& entry : entries_)
    if (auto part = visible_part(entry)) parts.push_back(*part);
  if (parts.empty()) return std::nullopt;

  // The picture is the smallest box around all parts. Parts of 200 x 50 at (100, 900) and 300 x 40
  // at (150, 960) give 350 x 100 pixels.
  std::uint32_t left = UINT32_MAX, top = UINT32_MAX, right = 0, bottom = 0;
  for (const VisiblePart& part : parts) {
    left = std::min(left, part.x);
    top = std::min(top, part.y);
    right = std::max(right, part.x + part.width);
    bottom = std::max(bottom, part.y + part.height);
  }
  OcrPicture picture;
  picture.width = right - left;
  picture.height = bottom - top;
  // Small parts placed far apart can still span a huge box, so the size is checked before the
  // pixels are allocated.
  if (picture.width > kPgsMaxSide || picture.height > kPgsMaxSide) {
    logf("pgs", "Skipped a picture of {} x {} pixels: larger than {} x {}", picture.width, picture.height,
         kPgsMaxSide, kPgsMaxSide);
    return std::nullopt;
  }
  picture.pixels.assign(std::size_t{picture.width} * picture.height * 4, 0);

  for (const VisiblePart& part : parts) {
    auto paint_row = [&](std::uint32_t row, const std::vector<std::uint8_t>& indices) {
      // Rows above the crop are decoded but not painted, since the code can only be read from its
      // start. Decoding stops after the last visible row.
      if (row < part.crop_y) return;
      std::uint8_t* out = picture.pixels.data() +
                          (std::size_t{part.y - top + row - part.crop_y} * picture.width + (part.x - left)) * 4;
      for (std::uint32_t k = 0; k < part.width; ++k) {
        const PgsColour& colour = palette.colours[indices[part.crop_x + k]];
        // Transparent pixels are left out so that an earlier part shows through where parts
        // overlap; other pixels replace what is there, without blending.
        if (colour[3] != 0) std::memcpy(out + std::size_t{k} * 4, colour.data(), 4);
      }
    };
    decode_run_lengths(part.object->run_lengths, part.object->width, part.crop_y + part.height, paint_row);
  }
  return picture;
}

// Segment types the reader handles, with the data size below which a segment is skipped.
// Window definitions and unknown types are skipped.
struct SegmentRule {
  std::uint8_t type;
  // Covers the fixed offsets a handler reads without checking, such as data[10] in composition().
  std::size_t min_size;
  Status (*handle)(PgsDecoder& decoder, std::string_view data, std::uint32_t pts);
};

constexpr SegmentRule kSegmentRules[] = {
    {0x14, 2, [](PgsDecoder& d, std::string_view data, std::uint32_t) { return d.palette(data); }},
    {0x15, 4, [](PgsDecoder& d, std::string_view data, std::uint32_t) { return d.object(data); }},
    {0x16, 11, [](PgsDecoder& d, std::string_view data, std::uint32_t pts) { return d.composition(data, pts); }},
    {0x80, 0, [](PgsDecoder& d, std::string_view, std::uint32_t) { return d.end(); }},
};

}  // namespace
}  // namespace subtitle

Status decode_pgs_stream(std::string_view data, const OcrPictureSink& sink) {
  using namespace subtitle;
  PgsDecoder decoder(sink);
  std::size_t at = 0;
  while (data.size() - at >= kHeaderSize) {
    if (data[at] != 'P' || data[at + 1] != 'G') {
      ++at;  // garbage, or a file that does not start with a segment
      continue;
    }
    const std::uint8_t type = static_cast<std::uint8_t>(data[at + 10]);
    const std::size_t size = be16(data, at + 11);
    // Leaves the loop rather than the function, so finish() still hands on the pending picture. A
    // failing handler returns at once instead.
    if (size > data.size() - at - kHeaderSize) break;  // truncated: keep what came before
    const std::string_view body = data.substr(at + kHeaderSize, size);
    for (const SegmentRule& rule : kSegmentRules) {
      if (rule.type != type || size < rule.min_size) continue;
      if (Status handled = rule.handle(decoder, body, be32(data, at + 2)); !handled) return handled;
    }
    // Also steps over segments that no rule accepted, so their contents are not searched for "PG".
    at += kHeaderSize + size;
  }
  return decoder.finish();
}

}  // namespace quillora
