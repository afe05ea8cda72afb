#pragma once
// The index stage of the Matroska reader: finds Info, Tracks and Cues through the Segment's
// top level and its SeekHeads, checks that a writer we trust made the file, selects the
// track, learns how its blocks are stored and turns the Cues into block positions. It reads
// element headers and the index elements only, never the clusters.
#include <cstddef>
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mkv_cues.h"
#include "mkv_cues/ebml.h"

namespace quillora::mkv {

// How a track's blocks are stored: as they are, each a zlib stream, or with `stripped`
// removed from the front of every block.
struct BlockCompression {
  enum class Kind { None, Zlib, HeaderStripping };
  Kind kind = Kind::None;
  std::string stripped;  // HeaderStripping only
  bool operator==(const BlockCompression&) const = default;
};

struct CuedTrack {
  std::uint64_t number = 0;                    // TrackNumber, as blocks carry it
  std::optional<std::uint64_t> uid;            // TrackUID, which tags name the track by
  MkvextractOutputKind kind = MkvextractOutputKind::SubRip;
  std::string codec_private;                   // empty when absent
  std::string language = "eng";
  std::optional<std::uint64_t> default_duration;  // nanoseconds
  BlockCompression compression;
};

// A cued block: its cluster's offset from the Segment's data, and the block's offset from
// the first byte of that cluster's data.
struct CuePosition {
  std::uint64_t cluster_position = 0;
  std::uint64_t relative_position = 0;
  auto operator<=>(const CuePosition&) const = default;
};

struct MatroskaIndex {
  std::uint64_t segment_data_offset = 0;
  std::uint64_t timestamp_scale = 1'000'000;  // nanoseconds per tick
  CuedTrack track;
  std::vector<CuePosition> cue_positions;  // ascending, unique, never empty
  std::optional<std::uint64_t> tagged_blocks;  // the track's NUMBER_OF_FRAMES statistics tag
  std::uint64_t segment_end = 0;               // the Segment's end; the largest offset when unknown
  std::uint64_t walked_bytes = 0;              // read by a walk of the clusters; 0 when the Cues sufficed
};

// The TrackEntry that ffprobe numbers `stream_index` (only video, audio and subtitle
// tracks count), if it is a subtitle track this reader can write.
CuesOutcome<CuedTrack> select_track(std::string_view tracks_data, std::size_t stream_index);

CuesOutcome<BlockCompression> parse_content_encodings(std::string_view data);

// The cued positions of `track_number`, sorted, without duplicates.
CuesOutcome<std::vector<CuePosition>> collect_cue_positions(std::string_view cues_data, std::uint64_t track_number);

// The NUMBER_OF_FRAMES statistics tag that names `track_uid`, when the Tags hold one.
Result<std::optional<std::uint64_t>> tagged_frame_count(std::string_view tags_data, std::uint64_t track_uid);

// The whole index stage on an open file. Declines when the file lacks the EBML header, a
// Segment, Info, Tracks or Cues, was not written by mkvmerge or Lavf, when the track is not
// a subtitle track of `expected_kind` this reader handles, or when the Cues name none of its
// blocks. The positions are the Cues' as they are: ensure_every_block (block_walk.h) makes
// them every block of the track.
CuesOutcome<MatroskaIndex> read_matroska_index(const ReadHandle& file, std::size_t stream_index,
                                               MkvextractOutputKind expected_kind);

}  // namespace quillora::mkv
