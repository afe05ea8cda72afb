// VobSub: the ".idx" index and the DVD sub-picture units of the ".sub" program stream.
#include "subtitle_ocr/vobsub_reader.h"

#include <fmt/format.h>

#include <algorithm>

#include "core/log.h"
#include "core/text.h"
#include "subtitle_formats.h"

namespace quillora::subtitle {
namespace {

// Display times in a unit count 1024 ticks of the 90 kHz clock.
constexpr double kDelaySeconds = 1024.0 / 90000.0;
// Sizes come from the file: a display area larger than any DVD frame is refused, not allocated.
constexpr std::uint32_t kMaxSide = 4096;
// The sub-stream of track n is 0x20 + n; a DVD has at most 32.
constexpr std::uint32_t kMaxTracks = 32;
// A unit without a stop time is shown this long when it is the last.
constexpr double kLastDisplaySeconds = 3.0;
// The fewest bytes a sub-picture takes in the ".sub": a packet's start code, length and MPEG-2
// header (9), the sub-stream number (1) and the smallest unit (8: sizes, one control sequence).
constexpr std::size_t kSmallestSubPictureBytes = 18;

// The caller makes sure that at + 1 is inside `bytes`. Each char goes through uint8_t first, since
// a signed char of 0x80 or more would otherwise spread its sign over the upper bits. Bytes 0x01
// 0x2C give 300.
std::uint32_t be16(std::string_view bytes, std::size_t at) {
  return static_cast<std::uint32_t>(static_cast<std::uint8_t>(bytes[at])) << 8 |
         static_cast<std::uint8_t>(bytes[at + 1]);
}

std::uint8_t byte_at(std::string_view bytes, std::size_t at) { return static_cast<std::uint8_t>(bytes[at]); }

// "HH:MM:SS:mmm" (a leading "-" allowed) in milliseconds.
std::optional<std::int64_t> read_idx_time(std::string_view text) {
  text = trim(text);
  // The sign is taken off before the split because it counts for the whole time: "-00:00:01:500"
  // is -1500 ms, while a "-00" read as the hours would be plain 0 and lose it.
  const bool negative = text.starts_with('-');
  if (negative) text.remove_prefix(1);
  std::vector<std::string_view> parts = split_trimmed(text, ':');
  if (parts.size() != 4) return std::nullopt;
  std::int64_t values[4];
  for (std::size_t i = 0; i < 4; ++i) {
    auto value = parse_integer<std::int64_t>(parts[i]);
    if (!value) return std::nullopt;
    values[i] = *value;
  }
  // "01:02:03:450" gives 3,600,000 + 120,000 + 3,000 + 450 = 3,723,450.
  const std::int64_t ms = values[0] * 3'600'000 + values[1] * 60'000 + values[2] * 1000 + values[3];
  return negative ? -ms : ms;
}

// Takes 1 to 16 hex digits, the most that fit 64 bits, so the shift below never pushes a digit
// out. "1F" gives 1 x 16 + 15 = 31; an empty text is refused, not read as 0.
std::optional<std::uint64_t> read_hex(std::string_view text) {
  text = trim(text);
  if (text.empty() || text.size() > 16) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    int digit = c >= '0' && c <= '9' ? c - '0' : c >= 'a' && c <= 'f' ? c - 'a' + 10 : c >= 'A' && c <= 'F' ? c - 'A' + 10 : -1;
    if (digit < 0) return std::nullopt;
    value = value << 4 | static_cast<std::uint64_t>(digit);
  }
  return value;
}

// The value after "key:" when the line starts with it (any case).
std::optional<std::string_view> field(std::string_view line, std::string_view key) {
  // The length is tested before line[key.size()] is read. The colon must follow the key directly,
  // so "idx: 1" is no match for "id".
  if (!starts_with_ci(line, key) || line.size() <= key.size() || line[key.size()] != ':') return std::nullopt;
  return trim(line.substr(key.size() + 1));
}

Status read_palette(std::string_view value, VobSubIndex& index) {
  std::vector<std::string_view> colours = split_trimmed(value, ',');
  // Colours beyond the sixteenth are accepted and ignored.
  if (colours.size() < 16) return fail(fmt::format("the palette has {} colours instead of 16", colours.size()));
  for (std::size_t i = 0; i < 16; ++i) {
    auto rgb = read_hex(colours[i]);
    if (!rgb || *rgb > 0xFFFFFF) return fail(fmt::format("palette colour {} is not a colour: {}", i + 1, colours[i]));
    // The casts keep the low byte of each shift: 0x1A2B3C becomes {0x1A, 0x2B, 0x3C}.
    index.palette[i] = {static_cast<std::uint8_t>(*rgb >> 16), static_cast<std::uint8_t>(*rgb >> 8),
                        static_cast<std::uint8_t>(*rgb)};
  }
  return ok();
}

// "timestamp: 00:00:01:000, filepos: 000000000".
Result<VobSubEntry> read_entry(std::string_view value) {
  const std::size_t comma = value.find(',');
  auto time = read_idx_time(value.substr(0, comma));
  // Without a comma the whole value was tried as the time above, and the missing position makes
  // the line fail below.
  auto position = comma == std::string_view::npos ? std::nullopt : field(trim(value.substr(comma + 1)), "filepos");
  // The position is hexadecimal: "000000800" is byte 2048.
  std::optional<std::uint64_t> file_position = position ? read_hex(*position) : std::nullopt;
  if (!time || !file_position) return fail(fmt::format("not a timestamp line: timestamp: {}", value));
  return VobSubEntry{*time, *file_position};
}

// Reads pixel values nibble by nibble from the unit's picture data.
class NibbleReader {
 public:
  // at_ counts nibbles, not bytes, so the byte offset is doubled. An even at_ is the high half of
  // a byte, which comes first.
  NibbleReader(std::string_view data, std::size_t byte_offset) : data_(data), at_(byte_offset * 2) {}
  std::optional<std::uint32_t> next() {
    if (at_ / 2 >= data_.size()) return std::nullopt;
    const std::uint8_t byte = byte_at(data_, at_ / 2);
    const std::uint32_t nibble = at_ % 2 == 0 ? byte >> 4 : byte & 0x0F;
    ++at_;
    return nibble;
  }
  // Moves on to the next byte boundary: 7 becomes 8, and 8 stays.
  void align() { at_ += at_ % 2; }

 private:
  std::string_view data_;
  std::size_t at_;
};

// One field's rows (every second row from `first_row`) in the 2-bit run-length code.
Status decode_field(std::string_view data, std::size_t offset, std::uint32_t first_row, SubPicture& out) {
  // `out.values` must already hold width x height entries, which decode_sub_picture sees to. Runs
  // are written straight into it, and the other field's rows stay untouched.
  NibbleReader reader(data, offset);
  for (std::uint32_t row = first_row; row < out.height; row += 2) {
    std::uint32_t x = 0;
    while (x < out.width) {
      std::uint32_t code = 0;
      // 4, 8, 12 or 16 bits: the more leading zero nibbles, the longer the run.
      for (std::uint32_t bits = 4; bits <= 16; bits += 4) {
        auto nibble = reader.next();
        if (!nibble) return fail("the picture data is cut short");
        code = code << 4 | *nibble;
        // A code ends as soon as it reaches the limit for its length. Nibble 2 is below 4, so a
        // second one is read; with 9 that makes 0x29 = 41, at least 16, so the code is complete: a
        // run of 41 >> 2 = 10 pixels of value 41 & 3 = 1.
        if (code >= (1u << (bits / 2)) || bits == 16) break;  // 4 and up, 0x10, 0x40
      }
      std::uint32_t length = code >> 2;
      const auto value = static_cast<std::uint8_t>(code & 3);
      // Only a 16-bit code can be below 4 here, so a length of 0 is an explicit marker: 0x0002
      // fills the rest of the row with value 2.
      if (length == 0) length = out.width - x;  // to the end of the line
      // A run never crosses into the next row, which belongs to the other field, nor past the end
      // of the values on the last row. The length stays at least 1, so x always advances.
      length = std::min(length, out.width - x);
      std::fill_n(out.values.begin() + std::size_t{row} * out.width + x, length, value);
      x += length;
    }
    // Each row starts on a whole byte; without this, a row with an odd number of nibbles would
    // shift all the rows after it.
    reader.align();
  }
  return ok();
}

}  // namespace

// Goes through the lines once and keeps what each known key says; unknown keys are passed over.
// Only the palette is required: a missing size stays 0, and an index without timestamps gives an
// empty entry list. The first malformed line of a known key fails the whole index.
Result<VobSubIndex> parse_vobsub_index(std::string_view text) {
  VobSubIndex index;
  bool palette = false;
  int tracks = 0;
  for (std::string_view raw : split_trimmed(text, '\n')) {
    std::string_view line = trim(raw);
    if (line.empty() || line.starts_with('#')) continue;
    if (auto size = field(line, "size")) {
      std::vector<std::string_view> sides = split_trimmed(*size, 'x');
      auto w = sides.size() == 2 ? parse_integer<std::uint32_t>(sides[0]) : std::nullopt;
      auto h = sides.size() == 2 ? parse_integer<std::uint32_t>(sides[1]) : std::nullopt;
      if (!w || !h) return fail(fmt::format("the frame size is not a size: {}", *size));
      index.width = *w;
      index.height = *h;
    } else if (auto colours = field(line, "palette")) {
      if (Status read = read_palette(*colours, index); !read) return fail(read.error());
      palette = true;
    } else if (field(line, "id")) {
      // "id: en, index: 0" starts a track; only the first track is read.
      if (++tracks > 1) break;
      // A line without "index:" counts as track 0; "id: en, index: 3" gives sub-stream 0x23.
      const std::size_t at = line.find("index:");
      auto number = at == std::string_view::npos ? std::optional<std::uint32_t>(0)
                                                 : parse_integer<std::uint32_t>(trim(line.substr(at + 6)));
      if (!number || *number >= kMaxTracks) return fail(fmt::format("the track line is not a track: {}", line));
      index.stream_id = static_cast<std::uint8_t>(0x20 + *number);
    } else if (auto entry = field(line, "timestamp")) {
      auto read = read_entry(*entry);
      if (!read) return fail(read.error());
      index.entries.push_back(*read);
    }
  }
  if (!palette) return fail("the index has no palette");
  return index;
}

// Walks the stream packet by packet from `position`, appending the payloads of the wanted
// sub-stream and stepping over other packets. The unit states its own length in its first two
// bytes, so `size` stays unset until two bytes have been gathered, even if they arrive in separate
// packets.
Result<std::string> read_sub_picture_unit(std::string_view sub, std::uint64_t position, std::uint8_t stream_id) {
  std::string unit;
  std::optional<std::size_t> size;
  std::size_t at = position;
  while (!size || unit.size() < *size) {
    if (at + 6 > sub.size()) return fail("the sub-picture is cut short");
    if (sub.substr(at, 3) != std::string_view("\0\0\1", 3)) return fail(fmt::format("no packet at byte {}", at));
    const std::uint8_t code = byte_at(sub, at + 3);
    if (code == 0xB9) return fail("the sub-picture is cut short");  // program end
    if (code == 0xBA) {  // pack header: MPEG-2 (14 bytes and stuffing) or MPEG-1 (12 bytes)
      if (at + 14 > sub.size()) return fail("the sub-picture is cut short");
      // The two top bits of the fifth byte tell the kinds apart: 01 means MPEG-2, whose low three
      // bits of byte 13 add 0 to 7 stuffing bytes.
      at += (byte_at(sub, at + 4) & 0xC0) == 0x40 ? 14 + (byte_at(sub, at + 13) & 0x07) : 12;
      continue;
    }
    const std::size_t length = be16(sub, at + 4);
    // The length field counts the bytes after itself, and those start 6 bytes into the packet.
    const std::size_t end = at + 6 + length;
    if (end > sub.size()) return fail("the sub-picture is cut short");
    if (code == 0xBD && length >= 4) {
      // Byte 8 says how many optional header bytes follow the fixed nine. With 5 of them the
      // sub-stream number is at offset 14 and the payload starts at 15. The test below keeps that
      // number inside this packet.
      const std::size_t header = 9 + byte_at(sub, at + 8);  // MPEG-2 PES header
      if (header < 6 + length && byte_at(sub, at + header) == stream_id) {
        unit.append(sub.substr(at + header + 1, end - at - header - 1));
        if (!size && unit.size() >= 2) size = be16(unit, 0);
      }
    }
    at = end;
  }
  // The last packet may carry more than the unit needs; the surplus is cut off.
  unit.resize(*size);
  return unit;
}

// Reads the unit in two stages: first the chain of control sequences, which gives times, colours,
// area and the offsets of both fields, then the pixel rows. The rows have to wait because their
// width and height come from a control command. When sequences repeat a command, the later one
// wins.
Result<SubPicture> decode_sub_picture(std::string_view unit) {
  if (unit.size() < 4) return fail("the sub-picture is too short");
  const std::size_t size = be16(unit, 0);
  const std::size_t control = be16(unit, 2);
  // The control part must start after the two size words and have room for at least one sequence
  // header of 4 bytes.
  if (size > unit.size() || control < 4 || control + 4 > size) return fail("the sub-picture's sizes do not fit");
  unit = unit.substr(0, size);

  SubPicture out;
  bool area = false;
  std::optional<std::size_t> top, bottom;
  std::size_t sequence = control;
  // The limit ends a chain whose links lead back to an earlier sequence; a link from a sequence to
  // itself is the normal end, handled at the bottom of the loop.
  for (int visited = 0; visited < 64; ++visited) {
    if (sequence + 4 > size) return fail("a control sequence lies outside the sub-picture");
    // A delay of 84 is 84 x 1024 / 90000, about 0.956 seconds.
    const double delay = be16(unit, sequence) * kDelaySeconds;
    const std::size_t next = be16(unit, sequence + 2);
    std::size_t at = sequence + 4;
    for (bool done = false; !done;) {
      if (at >= size) return fail("a control sequence has no end");
      const std::uint8_t command = byte_at(unit, at++);
      auto need = [&](std::size_t bytes) { return at + bytes <= size; };
      switch (command) {
        case 0x00:  // forced start
        case 0x01: out.start_offset = delay; break;
        case 0x02: out.stop_offset = delay; break;
        case 0x03:
        case 0x04: {
          if (!need(2)) return fail("a control command is cut short");
          auto& target = command == 0x03 ? out.colours : out.contrast;
          const std::uint8_t high = byte_at(unit, at), low = byte_at(unit, at + 1);
          // The nibbles are stored from pixel value 3 down to 0, so they are taken in reverse:
          // bytes 0x12 0x34 give {4, 3, 2, 1}.
          target = {static_cast<std::uint8_t>(low & 0x0F), static_cast<std::uint8_t>(low >> 4),
                    static_cast<std::uint8_t>(high & 0x0F), static_cast<std::uint8_t>(high >> 4)};
          at += 2;
          break;
        }
        case 0x05: {
          if (!need(6)) return fail("a control command is cut short");
          // Two 12-bit coordinates share three bytes: 0x00 0x02 0xCF give x1 = 0 and x2 = 0x2CF =
          // 719. Both ends belong to the area, hence the + 1 below and a width of 720.
          const std::uint32_t x1 = byte_at(unit, at) << 4 | byte_at(unit, at + 1) >> 4;
          const std::uint32_t x2 = (byte_at(unit, at + 1) & 0x0F) << 8 | byte_at(unit, at + 2);
          const std::uint32_t y1 = byte_at(unit, at + 3) << 4 | byte_at(unit, at + 4) >> 4;
          const std::uint32_t y2 = (byte_at(unit, at + 4) & 0x0F) << 8 | byte_at(unit, at + 5);
          if (x2 < x1 || y2 < y1) return fail("the display area is empty");
          out.x = x1;
          out.y = y1;
          out.width = x2 - x1 + 1;
          out.height = y2 - y1 + 1;
          area = true;
          at += 6;
          break;
        }
        case 0x06:
          if (!need(4)) return fail("a control command is cut short");
          // Both offsets count from the start of the unit, and the data of each field is decoded
          // from its own.
          top = be16(unit, at);
          bottom = be16(unit, at + 2);
          at += 4;
          break;
        case 0xFF: done = true; break;
        // The length of an unknown command is not known either, so the start of the next one could
        // not be found.
        default: return fail(fmt::format("unknown control command {:#04x}", command));
      }
    }
    if (next == sequence) break;
    sequence = next;
  }
  if (!area || !top || !bottom) return fail("the sub-picture has no display area");
  if (out.width > kMaxSide || out.height > kMaxSide) return fail("the display area is too large");
  if (*top >= control || *bottom >= control) return fail("the picture data lies outside the sub-picture");
  out.values.assign(std::size_t{out.width} * out.height, 0);
  // The picture data ends where the control part begins, so a field that runs short fails instead
  // of reading control bytes as pixels.
  const std::string_view data = unit.substr(0, control);
  if (Status read = decode_field(data, *top, 0, out); !read) return fail(read.error());
  // The second field fills rows 1, 3, 5 and so on; for a picture one row high it reads nothing.
  if (Status read = decode_field(data, *bottom, 1, out); !read) return fail(read.error());
  return out;
}

std::vector<std::uint8_t> sub_picture_rgba(const SubPicture& unit, const std::array<VobSubColour, 16>& palette) {
  std::vector<std::uint8_t> rgba(unit.values.size() * 4, 0);
  for (std::size_t i = 0; i < unit.values.size(); ++i) {
    const std::uint8_t value = unit.values[i];
    // Spreads 0..15 over the full byte range: 15 x 17 = 255, 8 x 17 = 136.
    const std::uint8_t alpha = static_cast<std::uint8_t>(unit.contrast[value] * 17);
    // The four bytes stay 0, colour included.
    if (alpha == 0) continue;
    const VobSubColour& colour = palette[unit.colours[value]];
    std::copy(colour.begin(), colour.end(), rgba.begin() + i * 4);
    rgba[i * 4 + 3] = alpha;
  }
  return rgba;
}

Result<VobSubReader> VobSubReader::open(const std::filesystem::path& idx_path) {
  auto text = read_file_bytes(idx_path.string());
  if (!text) return fail(fmt::format("{}: {}", idx_path.string(), text.error()));
  auto index = parse_vobsub_index(*text);
  if (!index) return fail(fmt::format("{}: {}", idx_path.string(), index.error()));
  std::filesystem::path sub_path = idx_path;
  sub_path.replace_extension("sub");
  auto sub = read_file_bytes(sub_path.string());
  if (!sub) return fail(fmt::format("{}: {}", sub_path.string(), sub.error()));
  // An index cannot name more sub-pictures than the ".sub" has room for; lines beyond that
  // are not read.
  const std::size_t room = sub->size() / kSmallestSubPictureBytes;
  if (index->entries.size() > room) {
    logf("vobsub", "{} names {} sub-pictures, but {} holds at most {}; the rest are left out", idx_path.string(),
         index->entries.size(), sub_path.string(), room);
    // Cut before the reader is built, because its constructor counts how often each position is
    // named; entries that can no longer be asked for would keep their decoded unit in memory.
    index->entries.resize(room);
  }
  return VobSubReader(std::move(*index), std::move(*sub));
}

VobSubReader::VobSubReader(VobSubIndex index, std::string sub) : index_(std::move(index)), sub_(std::move(sub)) {
  // Reads index_, not the parameter, which has been moved from. Entries at 0, 2048 and 2048 leave
  // just {2048: 2} after the erase below.
  for (const VobSubEntry& entry : index_.entries) ++repeats_left_[entry.file_position];
  std::erase_if(repeats_left_, [](const auto& named) { return named.second < 2; });
}

// Positions named once are decoded directly. For a position named twice, the first call decodes,
// stores the result and returns a copy with 1 left; the second reaches 0, moves the result out and
// drops both records. A failure is stored in the same way, so a bad unit is not tried again for
// each line. Asking again after that simply decodes anew.
Result<SubPicture> VobSubReader::unit_at(std::uint64_t file_position) {
  auto decode = [&]() -> Result<SubPicture> {
    auto unit = read_sub_picture_unit(sub_, file_position, index_.stream_id);
    if (!unit) return fail(unit.error());
    return decode_sub_picture(*unit);
  };
  auto repeated = repeats_left_.find(file_position);
  if (repeated == repeats_left_.end()) return decode();
  auto kept = repeated_units_.find(file_position);
  if (kept == repeated_units_.end()) kept = repeated_units_.emplace(file_position, decode()).first;
  if (--repeated->second > 0) return kept->second;
  // Moved out before the erase, which destroys the stored result.
  Result<SubPicture> last = std::move(kept->second);
  repeated_units_.erase(kept);
  repeats_left_.erase(repeated);
  return last;
}

Result<OcrPicture> VobSubReader::picture(std::size_t i) {
  // Throws std::out_of_range when i is not below size().
  const VobSubEntry& entry = index_.entries.at(i);
  auto decoded = unit_at(entry.file_position);
  if (!decoded) return fail(decoded.error());
  const double at = static_cast<double>(entry.time_ms) / 1000.0;
  OcrPicture picture;
  picture.start = at + decoded->start_offset;
  // The stop offset counts from the entry's timestamp, not from the shifted start. An entry at 10
  // s with offsets 0.5 and 3 is shown from 10.5 to 13; as the last entry without a stop time it
  // would end at 13.5.
  if (decoded->stop_offset) picture.end = at + *decoded->stop_offset;
  else if (i + 1 < index_.entries.size()) picture.end = static_cast<double>(index_.entries[i + 1].time_ms) / 1000.0;
  else picture.end = picture.start + kLastDisplaySeconds;
  picture.width = decoded->width;
  picture.height = decoded->height;
  picture.pixels = sub_picture_rgba(*decoded, index_.palette);
  return picture;
}

}  // namespace quillora::subtitle
