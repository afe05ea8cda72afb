#include "mkv_cues/block_walk.h"

#include <fcntl.h>

#include <algorithm>
#include <string>
#include <string_view>

namespace quillora::mkv {
namespace {

// The walk reads ahead in pieces this large; headers that lie further apart than that are
// reached by a fresh read, so large payloads are skipped.
constexpr std::size_t kWalkChunk = 256 * 1024;
// An element header and a block's track number fit in this many bytes.
constexpr std::size_t kHeadBytes = 16;

// Sequential reads through one buffer: the bytes at an offset, read afresh only when the
// buffer does not hold them.
class WalkReader {
 public:
  WalkReader(const ReadHandle& file, std::uint64_t file_size) : file_(file), size_(file_size) {}

  // Up to `want` bytes at `offset`, fewer only where the file ends.
  Result<std::string_view> at(std::uint64_t offset, std::size_t want) {
    if (offset < start_ || offset_add(offset, want) > start_ + buffer_.size()) {
      if (offset >= size_) return std::string_view();
      buffer_.resize(static_cast<std::size_t>(std::min<std::uint64_t>(std::max(kWalkChunk, want), size_ - offset)));
      auto got = read_into(file_, offset, buffer_.data(), buffer_.size());
      if (!got) return fail(got.error());
      buffer_.resize(*got);
      start_ = offset;
      bytes_read_ += *got;
    }
    std::string_view bytes(buffer_);
    bytes.remove_prefix(static_cast<std::size_t>(offset - start_));
    return bytes.substr(0, want);
  }

  Result<ElementHeaderAt> header_at(std::uint64_t offset) {
    auto bytes = at(offset, kHeadBytes);
    if (!bytes) return fail(bytes.error());
    ByteCursor cursor{*bytes, 0};
    auto header = read_element_header(cursor);
    if (!header) return fail(header.error());
    return ElementHeaderAt{*header, offset_add(offset, header->header_length)};
  }

  std::uint64_t size() const { return size_; }
  std::uint64_t bytes_read() const { return bytes_read_; }

 private:
  const ReadHandle& file_;
  std::uint64_t size_;
  std::string buffer_;
  std::uint64_t start_ = 0;
  std::uint64_t bytes_read_ = 0;
};

// The track number a Block or SimpleBlock's data begins with.
Result<std::uint64_t> block_track(WalkReader& reader, std::uint64_t data_offset) {
  auto bytes = reader.at(data_offset, kHeadBytes);
  if (!bytes) return fail(bytes.error());
  ByteCursor cursor{*bytes, 0};
  auto track = read_ebml_vint(cursor);
  if (!track) return fail(track.error());
  return track->value;
}

// The track of the BlockGroup whose data runs from `from` to `end`: its Block's.
Result<std::uint64_t> group_track(WalkReader& reader, std::uint64_t from, std::uint64_t end) {
  for (std::uint64_t at = from; at < end;) {
    auto child = reader.header_at(at);
    if (!child) return fail(child.error());
    if (!child->header.size_known) return fail("A block group child has no size.");
    if (child->header.id == id::kBlock) return block_track(reader, child->data_offset);
    at = offset_add(child->data_offset, child->header.size);
  }
  return fail("A block group has no block.");
}

// The blocks of `track_number` in the cluster whose data runs from `from` to `end`.
Status walk_cluster(WalkReader& reader, std::uint64_t cluster_position, std::uint64_t from, std::uint64_t end,
                    std::uint64_t track_number, std::vector<CuePosition>& positions) {
  for (std::uint64_t at = from; at < end;) {
    auto child = reader.header_at(at);
    if (!child) return fail(child.error());
    if (!child->header.size_known) return fail("A cluster child has no size.");
    std::uint64_t child_end = offset_add(child->data_offset, child->header.size);
    if (child_end > end) return fail("A cluster child runs past the end of its cluster.");
    std::uint32_t element = child->header.id;
    if (element == id::kSimpleBlock || element == id::kBlockGroup) {
      auto track = element == id::kSimpleBlock ? block_track(reader, child->data_offset)
                                                : group_track(reader, child->data_offset, child_end);
      if (!track) return fail(track.error());
      if (*track == track_number) positions.push_back({cluster_position, at - from});
    }
    at = child_end;
  }
  return ok();
}

}  // namespace

CuesOutcome<TrackBlocks> walk_track_blocks(const ReadHandle& file, std::uint64_t segment_data_offset,
                                           std::uint64_t segment_end, std::uint64_t track_number,
                                           const std::atomic<bool>* stop) {
  auto size = file_size(file);
  if (!size) return ReadError{"Read failed: " + size.error()};
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_SEQUENTIAL);
  WalkReader reader(file, *size);
  TrackBlocks found;
  std::uint64_t end = std::min(segment_end, *size);
  for (std::uint64_t at = segment_data_offset; at < end;) {
    if (stop && stop->load()) return ReadError{"stopped"};
    auto element = reader.header_at(at);
    if (!element) break;  // what follows the last whole element is not read
    const ElementHeader& header = element->header;
    if (header.id == id::kCluster) {
      if (!header.size_known) return Declined{};
      std::uint64_t cluster_end = offset_add(element->data_offset, header.size);
      if (cluster_end > *size) return ReadError{"The file ends inside a cluster."};
      if (auto walked = walk_cluster(reader, at - segment_data_offset, element->data_offset, cluster_end,
                                     track_number, found.positions);
          !walked)
        return ReadError{walked.error()};
    } else if (!header.size_known) {
      break;
    }
    at = offset_add(element->data_offset, header.size);
  }
  ::posix_fadvise(file.fd(), 0, 0, POSIX_FADV_RANDOM);
  found.bytes_read = reader.bytes_read();
  return found;
}

CuesOutcome<MatroskaIndex> ensure_every_block(const ReadHandle& file, MatroskaIndex index,
                                              const std::atomic<bool>* stop) {
  if (index.tagged_blocks == index.cue_positions.size()) return index;
  auto walked = walk_track_blocks(file, index.segment_data_offset, index.segment_end, index.track.number, stop);
  if (auto* error = std::get_if<ReadError>(&walked)) return *error;
  if (std::holds_alternative<Declined>(walked)) return Declined{};
  TrackBlocks& blocks = std::get<TrackBlocks>(walked);
  if (blocks.positions.empty()) return Declined{};
  index.cue_positions = std::move(blocks.positions);
  index.walked_bytes = blocks.bytes_read;
  return index;
}

}  // namespace quillora::mkv
