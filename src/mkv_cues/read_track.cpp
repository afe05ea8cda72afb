// The reader from end to end: the index, one planned pass over the cluster heads and the
// first bytes of every cued block, a second pass for blocks larger than that, then the
// writer of the track's kind and the output files.
#include "mkv_cues/read_track.h"

#include <fcntl.h>
#include <fmt/format.h>

#include <algorithm>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

#include "mkv_cues/block_walk.h"
#include "mkv_cues/blocks.h"
#include "mkv_cues/index.h"
#include "mkv_cues/outcome.h"
#include "mkv_cues/track_output.h"

namespace quillora::mkv {
namespace {

// A Cluster's id takes 4 bytes and its size 1 to 8, so a block at relative position r lies
// 5 to 12 bytes after the cluster's position plus r.
constexpr std::uint64_t kClusterHeaderMin = 5;
// The gap between the shortest and the longest header. Added to the length of a block's range, it
// keeps the whole of first_block_bytes inside the range even when the block starts 12 bytes on
// instead of 5.
constexpr std::uint64_t kClusterHeaderSpread = 7;

// The distinct clusters of the cue positions, ascending (the positions are sorted).
std::vector<std::uint64_t> cluster_list(const std::vector<CuePosition>& positions) {
  // Comparing with the last entry alone is enough because equal cluster positions lie side by
  // side: 100, 100, 900 gives 100, 900. The ascending result is also what the binary search in
  // read_blocks depends on.
  std::vector<std::uint64_t> clusters;
  for (const CuePosition& position : positions)
    if (clusters.empty() || clusters.back() != position.cluster_position) clusters.push_back(position.cluster_position);
  return clusters;
}

// Every cluster's first 64 bytes, and the bytes where each block may start.
std::vector<NeededRange> needed_ranges(const MatroskaIndex& index, const std::vector<std::uint64_t>& clusters) {
  std::vector<NeededRange> needed;
  needed.reserve(clusters.size() + index.cue_positions.size());
  for (std::uint64_t cluster : clusters)
    needed.push_back({{offset_add(index.segment_data_offset, cluster), kClusterHeadBytes}, false});
  std::uint64_t first_bytes = first_block_bytes(index.track.kind);
  for (const CuePosition& position : index.cue_positions) {
    std::uint64_t cluster = offset_add(index.segment_data_offset, position.cluster_position);
    // The cluster's header length is not known before its head is read, so the range starts at the
    // earliest possible byte. For SubRip it is 7 + 1024 = 1031 bytes long: after a 12-byte header
    // the block starts 7 bytes in and 1024 remain, after a 5-byte header it starts at once.
    needed.push_back({{offset_add(offset_add(cluster, kClusterHeaderMin), position.relative_position),
                       kClusterHeaderSpread + first_bytes},
                      true});
  }
  return needed;
}

// What the main pass and the follow-up pass share. The index and the options are held by
// reference, so both must outlive the session. The fields are initialised by position, so their
// order has to match the braces in read_track_via_cues.
struct Session {
  const MatroskaIndex& index;
  std::uint64_t file_size;
  ParallelReads reads;
  const ReaderOptions& options;
  PlanTuning tuning;
  std::optional<PageResidency> residency;

  // Plans the ranges, notes the plan in the report, then reads. The figures come from the plan and
  // not from the finished reads, so they are set even when the fetch fails. The follow-up pass
  // writes only its own counter and leaves those of the main pass alone.
  Result<FetchedBytes> fetch(const std::vector<NeededRange>& ranges, bool main_pass) {
    InMemory in_memory;
    // Without a residency the callback stays empty, and the plan is made without asking what is in
    // memory.
    if (residency) in_memory = [this](const ByteRange& range) { return residency->in_memory(range); };
    ReadPlan plan = plan_reads(ranges, file_size, in_memory, tuning);
    if (options.report) {
      if (main_pass) {
        options.report->scanned = plan.scan;
        options.report->reads = plan.items.size();
        options.report->planned_bytes = plan.planned_bytes();
      } else {
        options.report->follow_up_reads = plan.items.size();
      }
    }
    return fetch_plan(plan, reads, tuning);
  }
};

// A block's element: where it starts and ends, and the bytes of it already read.
struct BlockSpan {
  std::uint64_t cluster_timestamp = 0;
  std::uint64_t offset = 0;
  std::uint64_t end = 0;
  std::string_view first;
};

// The blocks in cue order. An error stops the walk at its cue; the blocks before it are
// still read and parsed so that the earliest error in file order is the one answered.
Result<std::vector<CuedBlock>> read_blocks(Session& session, const FetchedBytes& fetched,
                                           const std::vector<std::uint64_t>& clusters,
                                           const std::vector<ClusterHead>& heads) {
  const MatroskaIndex& index = session.index;
  // Each span's `first` is a view into `fetched`, so the caller has to keep those bytes until this
  // method returns.
  std::vector<BlockSpan> spans;
  std::optional<std::string> located_error;
  std::vector<NeededRange> rest;
  for (const CuePosition& position : index.cue_positions) {
    // The list was built from these same positions, so the search lands exactly on the cluster.
    // Its index also fits `heads`, which read_cued_blocks fills in the same order.
    auto cluster = std::lower_bound(clusters.begin(), clusters.end(), position.cluster_position);
    const ClusterHead& head = heads[static_cast<std::size_t>(cluster - clusters.begin())];
    // With the head parsed, the data offset is exact and replaces the 5 to 12 byte estimate used
    // for the main pass.
    std::uint64_t offset = offset_add(head.data_offset, position.relative_position);
    std::string_view first = fetched.at(offset);
    auto end = block_element_end(first, offset, session.file_size);
    if (!end) {
      located_error = end.error();
      break;
    }
    std::uint64_t length = *end - offset;
    // Only the part not yet at hand is asked for: an element of 3000 bytes with 1024 already read
    // adds a range of 1976 bytes starting at offset + 1024.
    if (length > first.size()) rest.push_back({{offset + first.size(), length - first.size()}, true});
    // The bytes at hand can run on past the block into whatever follows it. Cutting them to the
    // element's length keeps foreign bytes from the parser, and lets the loop below recognise an
    // incomplete block by its size alone.
    std::size_t have = static_cast<std::size_t>(std::min<std::uint64_t>(first.size(), length));
    spans.push_back({head.timestamp, offset, *end, first.substr(0, have)});
  }

  FetchedBytes more;
  // Skipped when every block fitted its first read, so such a track needs a single pass.
  if (!rest.empty()) {
    auto fetched_rest = session.fetch(rest, false);
    if (!fetched_rest) return fail(fetched_rest.error());
    more = std::move(*fetched_rest);
  }

  std::vector<CuedBlock> blocks;
  blocks.reserve(spans.size());
  std::string joined;
  for (std::size_t i = 0; i < spans.size(); ++i) {
    const BlockSpan& span = spans[i];
    std::uint64_t length = span.end - span.offset;
    std::string_view element = span.first;
    if (span.first.size() < length) {
      std::uint64_t missing = length - span.first.size();
      // The view may reach beyond this block, so it is cut to the missing bytes. A result that is
      // still shorter means they could not all be read.
      std::string_view tail = more.at(span.offset + span.first.size()).substr(0, static_cast<std::size_t>(missing));
      if (tail.size() < missing) return fail("A subtitle block runs past the end of the file.");
      // One buffer serves all the split blocks. `element` points into it, so the block must be
      // parsed and inflated before the next round overwrites it.
      joined.assign(span.first);
      joined.append(tail);
      element = joined;
    }
    auto raw = parse_block_element(element, span.offset, index.track.number);
    if (!raw) return fail(raw.error());
    auto data = inflate_block(index.track.compression, raw->data);
    if (!data) return fail(data.error());
    blocks.push_back({raw->duration, std::move(*data), block_time(span.cluster_timestamp, raw->relative_time)});
  }
  // Reached only once the blocks before the failing cue have all parsed; a fault in one of them
  // has already been returned.
  if (located_error) return fail(*located_error);
  return blocks;
}

// Runs the main pass, parses one head per cluster, then lets read_blocks cut out the blocks. The
// heads are added in the order of `clusters`, so heads[i] belongs to clusters[i]. `fetched` lives
// here because the spans in read_blocks look into it.
Result<std::vector<CuedBlock>> read_cued_blocks(Session& session) {
  const MatroskaIndex& index = session.index;
  std::vector<std::uint64_t> clusters = cluster_list(index.cue_positions);
  auto fetched = session.fetch(needed_ranges(index, clusters), true);
  if (!fetched) return fail(fetched.error());
  std::vector<ClusterHead> heads;
  heads.reserve(clusters.size());
  for (std::uint64_t cluster : clusters) {
    std::uint64_t position = offset_add(index.segment_data_offset, cluster);
    auto head = parse_cluster_head(fetched->at(position), position);
    if (!head) return fail(head.error());
    heads.push_back(*head);
  }
  return read_blocks(session, *fetched, clusters, heads);
}

}  // namespace

// A block longer than this is not cut short, since read_blocks fetches the remainder. The value
// therefore trades bytes read in the main pass against the number of follow-up reads.
std::uint64_t first_block_bytes(MkvextractOutputKind kind) {
  switch (kind) {
    case MkvextractOutputKind::SubRip:
    case MkvextractOutputKind::Ass: return 1024;
    case MkvextractOutputKind::Pgs:
    case MkvextractOutputKind::VobSub: return kBlockFirstRead;
  }
  return kBlockFirstRead;
}

// Every block is read and rendered before the output path is touched, so an error up to that point
// leaves the output files as they were. Outcomes of the index stage are passed on in their own
// form; later failures become a ReadError.
CuesOutcome<std::size_t> read_track_via_cues(const std::filesystem::path& video_path, std::size_t stream_index,
                                             MkvextractOutputKind expected_kind,
                                             const std::filesystem::path& output_path,
                                             const std::atomic<bool>& stop_flag, const ReaderOptions& options) {
  auto file = ReadHandle::open(video_path);
  if (!file) return ReadError{fmt::format("Cannot open {}: {}", video_path.string(), file.error())};
  ::posix_fadvise(file->fd(), 0, 0, POSIX_FADV_RANDOM);  // the index stage reads headers here and there

  auto cued = read_matroska_index(*file, stream_index, expected_kind);
  if (!has_value(cued)) return pass_on<std::size_t>(cued);
  // The index is moved out of `cued`, and from here `indexed` owns it. The reference taken below
  // and the session both point into it.
  auto indexed = ensure_every_block(*file, std::get<MatroskaIndex>(std::move(cued)), &stop_flag);
  if (!has_value(indexed)) return pass_on<std::size_t>(indexed);
  const MatroskaIndex& index = std::get<MatroskaIndex>(indexed);
  if (options.report) options.report->walked_bytes = index.walked_bytes;
  auto size = file_size(*file);
  if (!size) return ReadError{fmt::format("Read failed: {}", size.error())};

  // The tuning is copied, so the limits filled in next apply to this run only and the caller's
  // options stay unchanged.
  Session session{index, *size, ParallelReads{video_path, &stop_flag, options.max_threads, options.before_item},
                  options, options.tuning, std::nullopt};
  // Limits that differ from a default ReadLimits were set by the caller and win over the ones
  // looked up for the file.
  if (options.consult_read_limits && session.tuning.limits == ReadLimits{}) session.tuning.limits = read_limits_for(*file);
  // Has to come before read_cued_blocks, because fetch looks at the residency when it makes each
  // plan.
  if (options.consult_page_cache) session.residency.emplace(*file, *size);
  auto blocks = read_cued_blocks(session);
  if (!blocks) return ReadError{blocks.error()};
  // Catches a stop raised after the last read, before any time goes into rendering.
  // write_track_files looks at the flag again before writing.
  if (stop_flag.load()) return ReadError{"stopped"};

  auto files = render_track(index, *blocks);
  if (!files) return ReadError{files.error()};
  if (auto written = write_track_files(index.track.kind, output_path, *files, stop_flag); !written)
    return ReadError{written.error()};
  // Equals the number of cue positions, as read_blocks either adds one block for each or fails.
  return blocks->size();
}

}  // namespace quillora::mkv

namespace quillora {

// The entry point with default options: page cache and read limits are consulted, and there is no
// report and no hook.
CuesOutcome<std::size_t> read_track_via_cues(const std::filesystem::path& video_path, std::size_t stream_index,
                                             MkvextractOutputKind expected_kind,
                                             const std::filesystem::path& output_path,
                                             const std::atomic<bool>& stop_flag) {
  return mkv::read_track_via_cues(video_path, stream_index, expected_kind, output_path, stop_flag,
                                  mkv::ReaderOptions{});
}

}  // namespace quillora
