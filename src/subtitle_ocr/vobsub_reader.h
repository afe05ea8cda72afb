#pragma once
// The VobSub reader: the ".idx" text (frame size, palette, the first track's timestamps with
// their file positions) and the ".sub" MPEG-2 program stream whose private stream 1 packets
// carry DVD sub-picture units. Each sub-picture becomes its times and an RGBA picture of its
// display area in the index's palette, or is reported unreadable.
#include <array>
#include <cstdint>
#include <filesystem>
#include <optional>
#include <string>
#include <string_view>
#include <unordered_map>
#include <vector>

#include "core/result.h"
#include "subtitle_ocr.h"

namespace quillora::subtitle {

// An RGB colour of the index's palette.
using VobSubColour = std::array<std::uint8_t, 3>;

struct VobSubEntry {
  std::int64_t time_ms = 0;     // "timestamp:" of the ".idx"
  std::uint64_t file_position = 0;  // "filepos:" in the ".sub"
};

struct VobSubIndex {
  std::uint32_t width = 0;  // "size:", 0 when absent
  std::uint32_t height = 0;
  std::array<VobSubColour, 16> palette{};
  std::uint8_t stream_id = 0x20;  // the private stream 1 sub-stream of the first track
  std::vector<VobSubEntry> entries;
};

// The ".idx" text; fails with the reason when it is not a VobSub index.
Result<VobSubIndex> parse_vobsub_index(std::string_view text);

// One decoded sub-picture unit, before its palette is applied.
struct SubPicture {
  double start_offset = 0;               // seconds after the entry's timestamp
  std::optional<double> stop_offset;     // when the unit says when it ends
  std::uint32_t x = 0, y = 0;            // display area
  std::uint32_t width = 0, height = 0;
  std::array<std::uint8_t, 4> colours{};   // palette index of pixel values 0..3
  std::array<std::uint8_t, 4> contrast{};  // alpha 0..15 of pixel values 0..3
  std::vector<std::uint8_t> values;      // width × height pixel values 0..3
};

// A sub-picture unit (its size field first); fails with the reason it cannot be read.
Result<SubPicture> decode_sub_picture(std::string_view unit);

// The payload of the sub-stream's packets from `position` on, joined until the unit's declared
// size is reached; fails when the stream ends first or holds no such packet there.
Result<std::string> read_sub_picture_unit(std::string_view sub, std::uint64_t position, std::uint8_t stream_id);

class VobSubReader {
 public:
  // Reads the ".idx" at `idx_path` and the ".sub" of the same name; fails with the reason.
  static Result<VobSubReader> open(const std::filesystem::path& idx_path);

  std::size_t size() const { return index_.entries.size(); }
  const VobSubIndex& index() const { return index_; }
  // The sub-picture at position i in file order. Without a stop time it ends where the next
  // one starts (the last one 3 s after its start). A unit that several index lines name is
  // read and decoded once, and kept only until the last of them has been asked for.
  Result<OcrPicture> picture(std::size_t i);

 private:
  VobSubReader(VobSubIndex index, std::string sub);
  Result<SubPicture> unit_at(std::uint64_t file_position);

  VobSubIndex index_;
  std::string sub_;
  // Index lines not yet asked for, by file position, for the positions named more than once;
  // and the decoded units of those positions.
  std::unordered_map<std::uint64_t, std::size_t> repeats_left_;
  std::unordered_map<std::uint64_t, Result<SubPicture>> repeated_units_;
};

// The sub-picture's RGBA pixels in the palette, transparent where its contrast is 0.
std::vector<std::uint8_t> sub_picture_rgba(const SubPicture& unit, const std::array<VobSubColour, 16>& palette);

}  // namespace quillora::subtitle
