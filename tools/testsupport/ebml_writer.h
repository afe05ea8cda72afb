#pragma once
// A small EBML writer for tests: builds Matroska files, well-formed or deliberately odd, in
// memory. Element ids are raw values with their marker bits (0x1A45DFA3 for the EBML header).
//
// Offsets inside the Segment are often needed before the Segment is laid out (a SeekHead
// naming the Cues that come after it). `lay_out_segment` builds each named child twice: once
// with every offset 0 and once with the offsets of that first layout, so a child that names
// offsets must write them with `fixed_uint_element` (8 bytes whatever the value), keeping
// its size the same on both passes.
#include <cstdint>
#include <functional>
#include <initializer_list>
#include <map>
#include <string>
#include <string_view>
#include <vector>

namespace quillora::testing::ebml {

// The id's bytes, big-endian, as few as hold it.
std::string id_bytes(std::uint32_t id);
// A variable-length integer of `length` bytes (as few as hold the value when 0).
std::string vint(std::uint64_t value, int length = 0);
// The unknown size: every value bit set.
std::string unknown_size(int length = 1);

std::string element(std::uint32_t id, std::string_view data);
// An element whose size field is written as given (unknown, over-long, a lie).
std::string element_with_size(std::uint32_t id, std::string_view size_field, std::string_view data);
std::string uint_element(std::uint32_t id, std::uint64_t value);        // as few bytes as hold it
std::string fixed_uint_element(std::uint32_t id, std::uint64_t value);  // always 8 bytes
std::string concat(std::initializer_list<std::string_view> parts);
std::string master(std::uint32_t id, std::initializer_list<std::string_view> children);

// Offsets of named Segment children, counted from the first byte of the Segment's data.
class SegmentOffsets {
 public:
  // 0 for a name that is not laid out (yet).
  std::uint64_t at(const std::string& name) const;
  void set(const std::string& name, std::uint64_t offset) { offsets_[name] = offset; }

 private:
  std::map<std::string, std::uint64_t> offsets_;
};

struct SegmentChild {
  std::string name;
  std::function<std::string(const SegmentOffsets&)> build;
};

struct SegmentData {
  std::string bytes;
  SegmentOffsets offsets;
};

SegmentData lay_out_segment(const std::vector<SegmentChild>& children);

// Matroska building blocks.
std::string ebml_header(std::string_view doc_type = "matroska");
std::string segment(std::string_view data, bool unknown_size = false);
std::string seek(std::uint32_t target_id, std::uint64_t position);  // fixed-width position
std::string info(std::string_view writing_app, std::uint64_t timestamp_scale = 1'000'000);
std::string info_without_writing_app();

struct TrackSpec {
  std::uint64_t number = 1;
  std::uint64_t uid = 0;  // 0: no TrackUID element
  std::uint64_t type = 17;
  std::string codec_id = "S_TEXT/UTF8";
  std::string codec_private;  // written when not empty
  std::string language;       // written when not empty
  std::uint64_t default_duration = 0;  // written when not 0
  std::string content_encodings;       // raw ContentEncodings element, written when not empty
};
std::string track_entry(const TrackSpec& track);
std::string tracks(std::initializer_list<TrackSpec> entries);

std::string cue_point(std::uint64_t time, std::uint64_t track, std::uint64_t cluster_position,
                      std::uint64_t relative_position);
// The statistics tag that mkvmerge writes for a track: NUMBER_OF_FRAMES for `track_uid`.
std::string number_of_frames_tag(std::uint64_t track_uid, std::uint64_t frames);

std::string cluster(std::uint64_t timestamp, std::initializer_list<std::string_view> blocks);
// A SimpleBlock (flags 0x80, keyframe, no lacing unless given).
std::string simple_block(std::uint64_t track, std::int16_t relative_time, std::string_view payload,
                         std::uint8_t flags = 0x80);
// A BlockGroup with a Block and, when not 0, a BlockDuration.
std::string block_group(std::uint64_t track, std::int16_t relative_time, std::string_view payload,
                        std::uint64_t duration = 0);

}  // namespace quillora::testing::ebml
