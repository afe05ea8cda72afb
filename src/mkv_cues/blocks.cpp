/*
 * Reads single clusters and subtitle blocks straight from known file offsets, so nothing between
 * them has to be loaded. A cluster head gives the base time and the offset that block positions
 * count from; a block read then gives the payload, its time relative to the cluster and its
 * duration if it has one. The functions that read the file fetch bytes and leave the checks to the
 * parsing functions, which work on memory alone. Payloads come out as stored, so undoing the
 * track's compression and choosing a duration are separate steps for the caller. No state is kept
 * between calls, and each failure comes back as a sentence.
 */
#include "mkv_cues/blocks.h"

#include <fmt/format.h>
#include <zlib.h>

#include <algorithm>

namespace quillora::mkv {
namespace {

// These two bits of the flags byte tell how several frames are packed into one block; both clear
// means the rest of the block is a single frame.
constexpr std::uint8_t kLacingBits = 0x06;

std::string inflate_error(std::string_view reason) {
  return fmt::format("A compressed subtitle block would not inflate: {}", reason);
}

// Inflates in 16 KiB pieces, since the final size is not known beforehand.
Result<std::string> inflate_zlib(std::string_view data) {
  z_stream stream{};
  if (inflateInit(&stream) != Z_OK) return fail(inflate_error(stream.msg ? stream.msg : "out of memory"));
  stream.next_in = reinterpret_cast<Bytef*>(const_cast<char*>(data.data()));
  stream.avail_in = static_cast<uInt>(data.size());
  std::string out;
  std::string failure;
  char chunk[16 * 1024];
  for (;;) {
    stream.next_out = reinterpret_cast<Bytef*>(chunk);
    stream.avail_out = sizeof chunk;
    int status = inflate(&stream, Z_NO_FLUSH);
    std::size_t produced = sizeof chunk - stream.avail_out;
    // Checked before the append, so the output never grows past the limit however far a small
    // input would expand.
    if (out.size() + produced > kMaxBlockSize) {
      failure = "it inflates to more than 16 MiB";
      break;
    }
    out.append(chunk, produced);
    if (status == Z_STREAM_END) break;
    if (status == Z_OK) continue;
    // With the input used up and no end marker seen, zlib can make no progress and reports a
    // buffer error, which here means truncated data.
    if (status == Z_BUF_ERROR && stream.avail_in == 0) {
      failure = "the stream ends early";
    } else {
      failure = stream.msg ? stream.msg : zError(status);
    }
    break;
  }
  // The loop is left by break and not by return, so the zlib state is released after a failure
  // too.
  inflateEnd(&stream);
  if (!failure.empty()) return fail(inflate_error(failure));
  return out;
}

}  // namespace

Result<ClusterHead> parse_cluster_head(std::string_view first_bytes, std::uint64_t position) {
  // Cut to the same length read_cluster_head asks for, so a longer buffer cannot change the
  // answer.
  std::string_view bytes = first_bytes.substr(0, kClusterHeadBytes);
  ByteCursor cursor{bytes, 0};
  auto cluster = read_element_header(cursor);
  if (!cluster) return fail(cluster.error());
  if (cluster->id != id::kCluster)
    return fail(fmt::format("The index points at offset {} but there is no cluster there.", position));
  std::optional<std::uint64_t> timestamp;
  // The timestamp need not be the first child; those before it are skipped, provided they fit
  // whole in these bytes.
  while (cursor.remaining() > 0 && !timestamp) {
    auto child = read_element_header(cursor);
    if (!child) return fail(fmt::format("The cluster at offset {} has no timestamp where expected.", position));
    if (!child->size_known) return fail("A cluster child has no size.");
    if (child->size > cursor.remaining()) return fail("Unexpected end of data.");
    std::string_view data = bytes.substr(cursor.pos, static_cast<std::size_t>(child->size));
    if (child->id == id::kTimestamp) timestamp = read_unsigned(data);
    cursor.pos += data.size();
  }
  if (!timestamp) return fail(fmt::format("The cluster at offset {} has no timestamp where expected.", position));
  // The second value is where the cluster's data starts: a cluster at 1000 with a 12-byte header
  // gives 1012. The block walk stores its relative positions from that same point.
  return ClusterHead{*timestamp, offset_add(position, cluster->header_length)};
}

// Needs only the element's header in `bytes`, so the size is checked before the whole block is
// read.
Result<std::uint64_t> block_element_end(std::string_view bytes, std::uint64_t offset, std::uint64_t file_size) {
  ByteCursor cursor{bytes, 0};
  auto header = read_element_header(cursor);
  if (!header) return fail(header.error());
  if (!header->size_known) return fail("A subtitle block has no size.");
  if (header->id != id::kBlockGroup && header->id != id::kSimpleBlock)
    return fail(fmt::format("The index points at offset {} but there is no block there.", offset));
  std::uint64_t data_offset = offset_add(offset, header->header_length);
  std::uint64_t end = offset_add(data_offset, header->size);
  if (end == UINT64_MAX || end > file_size) return fail("A subtitle block runs past the end of the file.");
  // The limit counts the header as well as the data.
  if (end - offset > kMaxBlockSize) return fail("A subtitle block is larger than 16 MiB.");
  return end;
}

Result<RawBlock> parse_block_element(std::string_view element, std::uint64_t offset, std::uint64_t track_number) {
  ByteCursor cursor{element, 0};
  auto header = read_element_header(cursor);
  if (!header) return fail(header.error());
  if (header->size > cursor.remaining()) return fail("A subtitle block runs past the end of the file.");
  std::string_view data = element.substr(cursor.pos, static_cast<std::size_t>(header->size));

  RawBlock raw;
  std::string_view block = data;
  if (header->id == id::kBlockGroup) {
    auto children = parse_children(data);
    if (!children) return fail(children.error());
    const Child* inner = first_child(*children, id::kBlock);
    if (!inner) return fail("A block group has no block.");
    block = inner->data;
    // Without this child the duration stays empty, as it does for a SimpleBlock, and
    // block_duration has to fall back.
    if (const Child* duration = first_child(*children, id::kBlockDuration)) raw.duration = read_unsigned(duration->data);
  } else if (header->id != id::kSimpleBlock) {
    return fail(fmt::format("The index points at offset {} but there is no block there.", offset));
  }

  ByteCursor in_block{block, 0};
  auto track = read_ebml_vint(in_block);
  if (!track) return fail(track.error());
  if (track->value != track_number)
    return fail(fmt::format("The index points at a block of track {}, not {}.", track->value, track_number));
  // After the track number come two bytes of time and one of flags.
  if (in_block.remaining() < 3) return fail("Unexpected end of data.");
  auto byte = [&](std::size_t i) { return static_cast<std::uint8_t>(block[in_block.pos + i]); };
  // Big-endian and signed, as a block may start before its cluster's timestamp: FF F6 is 65526
  // unsigned and becomes -10.
  raw.relative_time = static_cast<std::int16_t>(static_cast<std::uint16_t>((byte(0) << 8) | byte(1)));
  if (byte(2) & kLacingBits) return fail("The subtitle track uses lacing, which this does not read.");
  raw.data = std::string(block.substr(in_block.pos + 3));
  return raw;
}

Result<ClusterHead> read_cluster_head(const ReadHandle& file, std::uint64_t position) {
  auto bytes = read_at(file, position, kClusterHeadBytes);
  if (!bytes) return fail(bytes.error());
  return parse_cluster_head(*bytes, position);
}

Result<RawBlock> read_block_at(const ReadHandle& file, std::uint64_t offset, std::uint64_t track_number) {
  auto bytes = read_at(file, offset, kBlockFirstRead);
  if (!bytes) return fail(bytes.error());
  auto size = file_size(file);
  if (!size) return fail(size.error());
  auto end = block_element_end(*bytes, offset, *size);
  if (!end) return fail(end.error());
  std::uint64_t length = *end - offset;
  // The second read fetches only what is lacking: with 4096 bytes in hand and a length of 10000,
  // it asks for 5904 more.
  if (length > bytes->size()) {
    auto rest = read_at(file, offset + bytes->size(), static_cast<std::size_t>(length - bytes->size()));
    if (!rest) return fail(rest.error());
    *bytes += *rest;
  }
  if (bytes->size() < length) return fail("A subtitle block runs past the end of the file.");
  // The first read may run on into the next element, so the view is cut to this block's length.
  return parse_block_element(std::string_view(*bytes).substr(0, static_cast<std::size_t>(length)), offset, track_number);
}

Result<std::string> inflate_block(const BlockCompression& compression, std::string_view data) {
  switch (compression.kind) {
    case BlockCompression::Kind::None: return std::string(data);
    case BlockCompression::Kind::Zlib: return inflate_zlib(data);
    case BlockCompression::Kind::HeaderStripping: {
      // Here the stored data lacks a prefix common to the track's blocks, which is put back in
      // front.
      if (compression.stripped.size() + data.size() > kMaxBlockSize)
        return fail(inflate_error("it inflates to more than 16 MiB"));
      return compression.stripped + std::string(data);
    }
  }
  return std::string(data);
}

// The block's own duration wins even when it is 0, because presence is tested and not the value.
Result<std::uint64_t> block_duration(const CuedBlock& block, std::optional<std::uint64_t> default_duration_ticks) {
  if (block.duration) return *block.duration;
  if (default_duration_ticks) return *default_duration_ticks;
  return fail("A text subtitle has no duration.");
}

}  // namespace quillora::mkv
