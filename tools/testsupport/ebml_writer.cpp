/*
 * Builds Matroska elements as byte strings from the inside out: finished bytes from one function
 * become the data of an enclosing element. Most of it runs through element(), which puts an id and
 * a vint() size before the data, so sizes need no later patching. Where one part must name the
 * position of another, lay_out_segment() runs the child builders twice and hands the measured
 * offsets to the second run.
 */
#include "testsupport/ebml_writer.h"

#include <stdexcept>

namespace quillora::testing::ebml {
namespace {

constexpr std::uint32_t kEbml = 0x1A45DFA3, kDocType = 0x4282, kSegment = 0x18538067, kSeek = 0x4DBB,
                        kSeekId = 0x53AB, kSeekPosition = 0x53AC, kInfo = 0x1549A966, kTimestampScale = 0x2AD7B1,
                        kWritingApp = 0x5741, kTracks = 0x1654AE6B, kTrackEntry = 0xAE, kTrackNumber = 0xD7,
                        kTrackUid = 0x73C5, kTrackType = 0x83, kCodecId = 0x86, kCodecPrivate = 0x63A2,
                        kLanguage = 0x22B59C, kDefaultDuration = 0x23E383, kCuePoint = 0xBB, kCueTime = 0xB3,
                        kCueTrackPositions = 0xB7, kCueTrack = 0xF7, kCueClusterPosition = 0xF1,
                        kCueRelativePosition = 0xF0, kTag = 0x7373, kTargets = 0x63C0, kTagTrackUid = 0x63C5,
                        kSimpleTag = 0x67C8, kTagName = 0x45A3, kTagString = 0x4487, kCluster = 0x1F43B675,
                        kTimestamp = 0xE7, kSimpleBlock = 0xA3, kBlockGroup = 0xA0, kBlock = 0xA1,
                        kBlockDuration = 0x9B;

std::string big_endian(std::uint64_t value, int length) {
  std::string out;
  for (int i = length - 1; i >= 0; --i) out.push_back(static_cast<char>((value >> (8 * i)) & 0xFF));
  return out;
}

// The layout shared by SimpleBlock and Block: track number as a vint, two bytes of time relative
// to the cluster, one flags byte, then the payload. A negative time goes out in two's complement,
// so -2 becomes FF FE.
std::string block_body(std::uint64_t track, std::int16_t relative_time, std::uint8_t flags, std::string_view payload) {
  std::string body = vint(track);
  body += big_endian(static_cast<std::uint16_t>(relative_time), 2);
  body.push_back(static_cast<char>(flags));
  body.append(payload);
  return body;
}

}  // namespace

std::string id_bytes(std::uint32_t id) {
  // The id already carries its marker bits, so its magnitude alone sets the byte count: 0xAE takes
  // one, 0x4282 two, 0x2AD7B1 three.
  int length = id > 0xFFFFFF ? 4 : id > 0xFFFF ? 3 : id > 0xFF ? 2 : 1;
  return big_endian(id, length);
}

// With an explicit length, `value` must fit in the 7 * length bits below the marker. With length
// 0, 126 fits one byte as FE, while 127 moves up to two bytes as 40 7F.
std::string vint(std::uint64_t value, int length) {
  if (length == 0) {
    length = 1;
    // All value bits set would read as the unknown size: take one byte more.
    while (length < 8 && value >= (1ull << (7 * length)) - 1) ++length;
  }
  if (length < 1 || length > 8) throw std::invalid_argument("vint length");
  std::uint64_t marker = 1ull << (7 * length);
  return big_endian(value | marker, length);
}

std::string unknown_size(int length) {
  // Marker and value bits together: length 1 gives FF, length 8 gives 01 followed by seven FF.
  return big_endian((1ull << (7 * length)) | ((1ull << (7 * length)) - 1), length);
}

std::string element(std::uint32_t id, std::string_view data) { return element_with_size(id, vint(data.size()), data); }

std::string element_with_size(std::uint32_t id, std::string_view size_field, std::string_view data) {
  std::string out = id_bytes(id);
  out.append(size_field);
  out.append(data);
  return out;
}

std::string uint_element(std::uint32_t id, std::uint64_t value) {
  // Zero still takes one byte, and 256 takes two (01 00). The loop tests for 8 before it shifts,
  // because shifting a 64-bit value by 64 is undefined.
  int length = 1;
  while (length < 8 && (value >> (8 * length)) != 0) ++length;
  return element(id, big_endian(value, length));
}

std::string fixed_uint_element(std::uint32_t id, std::uint64_t value) { return element(id, big_endian(value, 8)); }

std::string concat(std::initializer_list<std::string_view> parts) {
  std::string out;
  for (std::string_view part : parts) out.append(part);
  return out;
}

// The children may be temporaries: they live until the caller's full expression ends, and concat()
// has copied them by then.
std::string master(std::uint32_t id, std::initializer_list<std::string_view> children) {
  return element(id, concat(children));
}

std::uint64_t SegmentOffsets::at(const std::string& name) const {
  auto it = offsets_.find(name);
  return it == offsets_.end() ? 0 : it->second;
}

// The first pass measures and the second writes. Each builder runs twice and must give the same
// size both times. Names must be unique, because the offset map keeps one entry per name.
SegmentData lay_out_segment(const std::vector<SegmentChild>& children) {
  SegmentData first;
  for (const SegmentChild& child : children) {
    first.offsets.set(child.name, first.bytes.size());
    first.bytes += child.build(SegmentOffsets{});
  }
  SegmentData laid;
  laid.offsets = first.offsets;
  for (const SegmentChild& child : children) {
    // Checked before appending, so a child that changed size is reported under the name of the one
    // after it.
    if (laid.bytes.size() != first.offsets.at(child.name))
      throw std::logic_error("segment child '" + child.name + "' changed size between passes");
    laid.bytes += child.build(first.offsets);
  }
  return laid;
}

std::string ebml_header(std::string_view doc_type) {
  return master(kEbml, {element(kDocType, doc_type)});
}

std::string segment(std::string_view data, bool unknown) {
  return unknown ? element_with_size(kSegment, unknown_size(8), data) : element(kSegment, data);
}

std::string seek(std::uint32_t target_id, std::uint64_t position) {
  // The target id is stored as data, in its raw bytes. The position has a fixed width, so a
  // placeholder of 0 takes as much room as the real offset.
  return master(kSeek, {element(kSeekId, id_bytes(target_id)), fixed_uint_element(kSeekPosition, position)});
}

std::string info(std::string_view writing_app, std::uint64_t timestamp_scale) {
  return master(kInfo, {uint_element(kTimestampScale, timestamp_scale), element(kWritingApp, writing_app)});
}

std::string info_without_writing_app() { return master(kInfo, {uint_element(kTimestampScale, 1'000'000)}); }

std::string track_entry(const TrackSpec& track) {
  std::string data = uint_element(kTrackNumber, track.number);
  if (track.uid != 0) data += uint_element(kTrackUid, track.uid);
  data += uint_element(kTrackType, track.type);
  data += element(kCodecId, track.codec_id);
  if (!track.codec_private.empty()) data += element(kCodecPrivate, track.codec_private);
  if (!track.language.empty()) data += element(kLanguage, track.language);
  if (track.default_duration != 0) data += uint_element(kDefaultDuration, track.default_duration);
  // Appended as given, so it must be a whole element with its id and size, or empty.
  data += track.content_encodings;
  return element(kTrackEntry, data);
}

std::string tracks(std::initializer_list<TrackSpec> entries) {
  std::string data;
  for (const TrackSpec& entry : entries) data += track_entry(entry);
  return element(kTracks, data);
}

std::string cue_point(std::uint64_t time, std::uint64_t track, std::uint64_t cluster_position,
                      std::uint64_t relative_position) {
  // The cluster position keeps its width whatever the value, so it can come from laid-out offsets.
  // The relative position varies in width and must be the same on both passes.
  return master(kCuePoint, {uint_element(kCueTime, time),
                            master(kCueTrackPositions, {uint_element(kCueTrack, track),
                                                        fixed_uint_element(kCueClusterPosition, cluster_position),
                                                        uint_element(kCueRelativePosition, relative_position)})});
}

std::string number_of_frames_tag(std::uint64_t track_uid, std::uint64_t frames) {
  return master(kTag, {master(kTargets, {uint_element(kTagTrackUid, track_uid)}),
                       master(kSimpleTag, {element(kTagName, "NUMBER_OF_FRAMES"),
                                           element(kTagString, std::to_string(frames))})});
}

std::string cluster(std::uint64_t timestamp, std::initializer_list<std::string_view> blocks) {
  // The timestamp comes first, as the base to which the blocks' relative times are added.
  std::string data = uint_element(kTimestamp, timestamp);
  for (std::string_view block : blocks) data.append(block);
  return element(kCluster, data);
}

std::string simple_block(std::uint64_t track, std::int16_t relative_time, std::string_view payload,
                         std::uint8_t flags) {
  return element(kSimpleBlock, block_body(track, relative_time, flags, payload));
}

std::string block_group(std::uint64_t track, std::int16_t relative_time, std::string_view payload,
                        std::uint64_t duration) {
  std::string data = element(kBlock, block_body(track, relative_time, 0x00, payload));
  if (duration != 0) data += uint_element(kBlockDuration, duration);
  return element(kBlockGroup, data);
}

}  // namespace quillora::testing::ebml
