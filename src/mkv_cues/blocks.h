#pragma once
// Cluster heads and subtitle blocks: parsed from bytes already read (the read plan fetches
// them), or read straight from the file one element at a time. Both roads parse the same
// way and give the same answers and sentences.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"
#include "mkv_cues/ebml.h"
#include "mkv_cues/index.h"

namespace quillora::mkv {

// How many bytes of a cluster are read to find its Timestamp, and how many bytes are read
// first for a block (a larger block takes one more read).
inline constexpr std::size_t kClusterHeadBytes = 64;
inline constexpr std::size_t kBlockFirstRead = 32 * 1024;

// The largest block element read into memory, and the largest block inflated: 16 MiB. A
// subtitle block is a few kilobytes; a size beyond this is a damaged or hostile file.
inline constexpr std::uint64_t kMaxBlockSize = 16ull * 1024 * 1024;

struct ClusterHead {
  std::uint64_t timestamp = 0;    // ticks of the timestamp scale
  std::uint64_t data_offset = 0;  // absolute offset of the cluster's data
};

// A block as stored: its payload after the track number, time and flags.
struct RawBlock {
  std::optional<std::uint64_t> duration;  // BlockDuration in ticks; BlockGroup only
  std::string data;
  std::int16_t relative_time = 0;
};

// A block ready for its writer, in the order of the cue positions.
struct CuedBlock {
  std::optional<std::uint64_t> duration;
  std::string data;   // decompressed, stripped header restored
  std::int64_t time = 0;  // cluster timestamp + relative time, in ticks
};

// The cluster head from the first bytes of the cluster at absolute `position` (at most
// kClusterHeadBytes of them count; fewer only where the file ends).
Result<ClusterHead> parse_cluster_head(std::string_view first_bytes, std::uint64_t position);

// Where the block element at absolute `offset` ends, from the bytes read there (at least its
// header). Errors: header errors, "A subtitle block has no size.", "The index points at
// offset {} but there is no block there.", "A subtitle block runs past the end of the file."
// (the end beyond `file_size` or past 64 bits), "A subtitle block is larger than 16 MiB.".
Result<std::uint64_t> block_element_end(std::string_view bytes, std::uint64_t offset, std::uint64_t file_size);

// The block in `element` (the whole element's bytes, read at `offset`), which must belong
// to `track_number` and carry no lacing.
Result<RawBlock> parse_block_element(std::string_view element, std::uint64_t offset, std::uint64_t track_number);

// One element at a time from the file: 64 bytes for a cluster head; 32 KiB and, for a
// larger block, the rest for a block.
Result<ClusterHead> read_cluster_head(const ReadHandle& file, std::uint64_t position);
Result<RawBlock> read_block_at(const ReadHandle& file, std::uint64_t offset, std::uint64_t track_number);

// The block's payload as the track stores it, restored: inflated for zlib, the stripped
// bytes put back in front for header stripping. Inflated output beyond 16 MiB is an error.
Result<std::string> inflate_block(const BlockCompression& compression, std::string_view data);

// The block's own duration, else the track's default duration in ticks, else "A text
// subtitle has no duration.".
Result<std::uint64_t> block_duration(const CuedBlock& block, std::optional<std::uint64_t> default_duration_ticks);

}  // namespace quillora::mkv
