/*
 * Blanks out part of one track's cue index in a Matroska file. The whole file is read into memory,
 * header() steps from element to element through the Segment, and names_track() picks the cue
 * points that count. Chosen points are overwritten in the memory copy by void_element(), and the
 * file is written back only after the walk has found Cues and met no damage in them.
 */
#include "testsupport/cue_dropper.h"

#include <fstream>
#include <iterator>
#include <optional>
#include <string_view>

namespace quillora::testing {
namespace {

constexpr std::uint32_t kSegment = 0x18538067, kCues = 0x1C53BB6B, kCuePoint = 0xBB, kCueTrackPositions = 0xB7,
                        kCueTrack = 0xF7;
constexpr unsigned char kVoid = 0xEC;

struct Header {
  std::uint32_t id = 0;
  std::uint64_t size = 0;
  bool size_known = true;
  std::size_t data = 0;  // offset of the data
};

// Reads one variable-length integer and moves `at` past it; on failure `at` stays put. The leading
// zero bits of the first byte give the length: 0x1A is 0001 1010, so four bytes. Ids keep the
// marker bit and sizes drop it, so the size byte 0x82 reads as 2.
std::optional<std::uint64_t> vint(std::string_view bytes, std::size_t& at, bool keep_marker, std::size_t* length = nullptr) {
  if (at >= bytes.size()) return std::nullopt;
  auto first = static_cast<unsigned char>(bytes[at]);
  std::size_t n = 1;
  while (n <= 8 && !(first & (0x80 >> (n - 1)))) ++n;
  // A first byte of zero has no marker and leaves n at 9, which is refused like a number cut off
  // by the end of the input.
  if (n > 8 || at + n > bytes.size()) return std::nullopt;
  std::uint64_t value = keep_marker ? first : (first & (0xFF >> n));
  for (std::size_t i = 1; i < n; ++i) value = (value << 8) | static_cast<unsigned char>(bytes[at + i]);
  at += n;
  if (length) *length = n;
  return value;
}

std::optional<Header> header(std::string_view bytes, std::size_t at) {
  auto id = vint(bytes, at, true);
  std::size_t length = 0;
  auto size = vint(bytes, at, false, &length);
  if (!id || !size) return std::nullopt;
  // All value bits set means the size is unknown: 127 in a one-byte field, 16383 in a two-byte
  // one.
  bool known = *size != (std::uint64_t{1} << (7 * length)) - 1;
  return Header{static_cast<std::uint32_t>(*id), *size, known, at};
}

std::uint64_t unsigned_value(std::string_view data) {
  std::uint64_t value = 0;
  for (char c : data) value = (value << 8) | static_cast<unsigned char>(c);
  return value;
}

// Whether the CuePoint's data names `track`.
bool names_track(std::string_view point, std::uint64_t track) {
  for (std::size_t at = 0; at < point.size();) {
    auto child = header(point, at);
    if (!child) return false;
    std::string_view data = point.substr(child->data, child->size);
    if (child->id == kCueTrackPositions) {
      for (std::size_t in = 0; in < data.size();) {
        auto field = header(data, in);
        if (!field) return false;
        if (field->id == kCueTrack && unsigned_value(data.substr(field->data, field->size)) == track) return true;
        in = field->data + field->size;
      }
    }
    at = child->data + child->size;
  }
  return false;
}

// A Void element exactly `length` bytes long (at least 2).
std::string void_element(std::size_t length) {
  std::string out(1, static_cast<char>(kVoid));
  // The short form spends two bytes on id and size. Its size stops at 126, as 127 would read as
  // unknown, so it covers lengths up to 128.
  std::size_t payload = length - 2;
  if (payload <= 126) {
    out += static_cast<char>(0x80 | payload);
  } else {
    // The long form spends nine bytes on id and size: length 129 leaves a payload of 120.
    payload = length - 9;
    out += '\x01';
    for (int shift = 48; shift >= 0; shift -= 8) out += static_cast<char>((payload >> shift) & 0xFF);
  }
  return out + std::string(payload, '\0');
}

}  // namespace

DropResult drop_every_other_cue_point(const std::filesystem::path& path, std::uint64_t track_number) {
  std::string bytes;
  {
    std::ifstream in(path, std::ios::binary);
    if (!in) return {0, "cannot open " + path.string()};
    bytes.assign(std::istreambuf_iterator<char>(in), {});
  }
  std::string_view view(bytes);
  auto ebml = header(view, 0);
  if (!ebml) return {0, "no EBML header"};
  auto segment = header(view, ebml->data + ebml->size);
  if (!segment || segment->id != kSegment) return {0, "no Segment"};
  std::size_t end = segment->size_known ? segment->data + segment->size : bytes.size();
  DropResult result;
  bool found_cues = false;
  for (std::size_t at = segment->data; at < end && at < bytes.size();) {
    auto element = header(view, at);
    // An element of unknown size gives no place to step to, so the walk ends there.
    if (!element || !element->size_known) break;
    if (element->id == kCues) {
      found_cues = true;
      std::size_t seen = 0;
      for (std::size_t in = element->data; in < element->data + element->size;) {
        auto point = header(view, in);
        if (!point) return {result.dropped, "damaged Cues"};
        std::size_t point_end = point->data + point->size;
        // The counter comes last in the condition, so it moves only for points of this track: 0 is
        // kept, 1 dropped, 2 kept. It starts anew for each Cues element.
        if (point->id == kCuePoint && names_track(view.substr(point->data, point->size), track_number) &&
            seen++ % 2 == 1) {
          bytes.replace(in, point_end - in, void_element(point_end - in));
          ++result.dropped;
        }
        in = point_end;
      }
    }
    at = element->data + element->size;
  }
  if (!found_cues) return {0, "no Cues at the Segment's top level"};
  std::ofstream out(path, std::ios::binary | std::ios::trunc);
  out.write(bytes.data(), static_cast<std::streamsize>(bytes.size()));
  if (!out) return {result.dropped, "cannot write " + path.string()};
  return result;
}

}  // namespace quillora::testing
