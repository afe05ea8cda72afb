/*
 * Builds the index of one subtitle track from a Matroska file, and separately lists the languages
 * of its tracks. Both entry points check the EBML header and the Segment, scan the top level, then
 * follow the SeekHeads; the two steps share an IndexPositions that must be filled before its slots
 * are used. The index path goes on through Info, Tracks, Cues and, if present, Tags, since the
 * track number and uid found in Tracks select the entries in the later ones. Broken data ends it
 * with a ReadError, while readable data this reader does not handle ends it with Declined. The
 * language path turns either case into an empty optional.
 */
#include "mkv_cues/index.h"

#include <algorithm>
#include <array>
#include <limits>
#include <unordered_set>
#include <utility>

#include "core/text.h"
#include "mkv_cues/outcome.h"

namespace quillora::mkv {
namespace {

// Only files from these writers are trusted to index every subtitle block.
constexpr std::array<std::string_view, 2> kTrustedWritingApps = {"mkvmerge", "Lavf"};

// Ties a codec id to the output it is written as. select_track compares the whole id, so a codec
// missing from the table below is declined, even if it only adds a suffix to a listed one.
struct CodecKind {
  std::string_view codec_id;
  MkvextractOutputKind kind;
};
constexpr std::array<CodecKind, 4> kCodecKinds = {{
    {"S_HDMV/PGS", MkvextractOutputKind::Pgs},
    {"S_TEXT/UTF8", MkvextractOutputKind::SubRip},
    {"S_TEXT/ASS", MkvextractOutputKind::Ass},
    {"S_VOBSUB", MkvextractOutputKind::VobSub},
}};

// Track types that ffprobe turns into streams: video, audio, subtitle.
constexpr std::array<std::uint64_t, 3> kCountedTrackTypes = {1, 2, 17};

// Absolute offsets of the index elements, as far as they are known.
struct IndexPositions {
  // An empty slot means not found yet. The scan overwrites slots, whereas the SeekHeads fill only
  // empty ones, so a position seen in the file itself wins over one a SeekHead claims.
  std::optional<std::uint64_t> info, tracks, cues, tags;

  // The pointer leads into this struct, so callers write the position straight through it.
  // Elements without a slot give nullptr and are passed over.
  std::optional<std::uint64_t>* slot(std::uint32_t element) {
    switch (element) {
      case id::kInfo: return &info;
      case id::kTracks: return &tracks;
      case id::kCues: return &cues;
      case id::kTags: return &tags;
      default: return nullptr;
    }
  }
};

// Reads up to 64 top-level headers from the Segment's data until the first Cluster. A header
// that cannot be read ends the scan quietly. Answers the SeekHeads met, in order.
std::vector<std::uint64_t> scan_top_level(const ReadHandle& file, std::uint64_t segment_data_offset,
                                          IndexPositions& found) {
  std::vector<std::uint64_t> seek_heads;
  std::uint64_t position = segment_data_offset;
  // The bound keeps a file with a long row of small elements from holding up the scan. Whatever
  // lies behind the first Cluster or past the bound can still be found through a SeekHead.
  for (int i = 0; i < 64; ++i) {
    auto at = read_element_header_at(file, position);
    if (!at) break;
    std::uint32_t element = at->header.id;
    if (element == id::kCluster) break;
    if (element == id::kSeekHead) {
      seek_heads.push_back(position);
    } else if (auto* slot = found.slot(element)) {
      *slot = position;  // a later one replaces an earlier one
    }
    // Without a size there is no telling where the next element starts.
    if (!at->header.size_known) break;
    // With an element at 48, a 5-byte header and a size of 59, the data starts at 53 and the next
    // header is read at 112.
    position = offset_add(at->data_offset, at->header.size);
  }
  return seek_heads;
}

// Follows the SeekHeads, each position once, filling the positions the scan did not find.
Status follow_seek_heads(const ReadHandle& file, std::uint64_t segment_data_offset,
                         std::vector<std::uint64_t> to_visit, IndexPositions& found) {
  std::unordered_set<std::uint64_t> visited;
  while (!to_visit.empty()) {
    std::uint64_t position = to_visit.back();
    to_visit.pop_back();
    // SeekHeads may point at each other or at themselves; skipping a position already visited is
    // what makes the loop end on such a cycle.
    if (!visited.insert(position).second) continue;
    auto data = read_index_element(file, position, id::kSeekHead);
    if (!data) return fail(data.error());
    auto seeks = parse_children(*data);
    if (!seeks) return fail(seeks.error());
    for (const Child& seek : *seeks) {
      if (seek.id != id::kSeek) continue;
      auto fields = parse_children(seek.data);
      if (!fields) return fail(fields.error());
      const Child* seek_id = first_child(*fields, id::kSeekId);
      const Child* seek_position = first_child(*fields, id::kSeekPosition);
      // An incomplete Seek entry is passed over, while one that does not parse fails the whole
      // walk.
      if (!seek_id || !seek_position) continue;
      std::uint64_t target_id = read_unsigned(seek_id->data);
      // SeekPosition counts from the start of the Segment's data: 161 in a Segment whose data
      // starts at 52 means absolute offset 213.
      std::uint64_t target = offset_add(read_unsigned(seek_position->data), segment_data_offset);
      if (target_id == id::kSeekHead) {
        to_visit.push_back(target);
      } else if (target_id <= 0xFFFFFFFF) {
        // The range test comes before the narrowing cast. Without it an id such as 0x011C53BB6B
        // would lose its top byte and pass for Cues.
        auto* slot = found.slot(static_cast<std::uint32_t>(target_id));
        if (slot && !*slot) *slot = target;
      }
    }
  }
  return ok();
}

// The default scale stays in force when Info has no TimestampScale; at 1,000,000 nanoseconds a
// tick is one millisecond.
struct SegmentInfo {
  std::uint64_t timestamp_scale = 1'000'000;
  std::optional<std::string> writing_app;
};

Result<SegmentInfo> read_info(const ReadHandle& file, std::uint64_t position) {
  auto data = read_index_element(file, position, id::kInfo);
  if (!data) return fail(data.error());
  auto children = parse_children(*data);
  if (!children) return fail(children.error());
  SegmentInfo info;
  // Among duplicates the last one counts here, unlike the track fields, where the first one does.
  // An empty element reads as 0, which trusted() then refuses.
  if (const Child* scale = last_child(*children, id::kTimestampScale)) info.timestamp_scale = read_unsigned(scale->data);
  if (const Child* app = last_child(*children, id::kWritingApp)) info.writing_app = lossy_utf8(app->data);
  return info;
}

// The writing app is matched by its beginning, because writers append their version to the name. A
// scale of 0 is refused as well, since ticks would then have no length.
bool trusted(const SegmentInfo& info) {
  if (info.timestamp_scale == 0 || !info.writing_app) return false;
  return std::any_of(kTrustedWritingApps.begin(), kTrustedWritingApps.end(),
                     [&](std::string_view prefix) { return info.writing_app->starts_with(prefix); });
}

// A decimal count without sign, spaces or overflow.
std::optional<std::uint64_t> read_count(std::string_view text) {
  if (text.empty()) return std::nullopt;
  std::uint64_t value = 0;
  for (char c : text) {
    if (!is_ascii_digit(c)) return std::nullopt;
    std::uint64_t digit = static_cast<std::uint64_t>(c - '0');
    // Tests for overflow before multiplying. With value 1844674407370955161, a digit of 5 still
    // fits and gives the largest 64-bit number, but a 6 lowers the limit to 1844674407370955160
    // and is refused.
    if (value > (UINT64_MAX - digit) / 10) return std::nullopt;
    value = value * 10 + digit;
  }
  return value;
}

// A Targets element may list several uids, and one match is enough. If it lists none, the tag
// counts as naming no track.
Result<bool> targets_track(const Child& targets, std::uint64_t track_uid) {
  auto children = parse_children(targets.data);
  if (!children) return fail(children.error());
  return std::any_of(children->begin(), children->end(), [&](const Child& child) {
    return child.id == id::kTagTrackUid && read_unsigned(child.data) == track_uid;
  });
}

}  // namespace

CuesOutcome<BlockCompression> parse_content_encodings(std::string_view data) {
  auto encodings = parse_children(data);
  if (!encodings) return ReadError{encodings.error()};
  // Exactly one encoding is handled; a chain of several would have to be undone in order, which
  // BlockCompression cannot express.
  if (encodings->size() != 1 || encodings->front().id != id::kContentEncoding) return Declined{};
  auto encoding = parse_children(encodings->front().data);
  if (!encoding) return ReadError{encoding.error()};
  const Child* type = first_child(*encoding, id::kContentEncodingType);
  if (type && read_unsigned(type->data) != 0) return Declined{};  // encrypted
  const Child* compression = first_child(*encoding, id::kContentCompression);
  if (!compression) return Declined{};
  auto settings = parse_children(compression->data);
  if (!settings) return ReadError{settings.error()};
  const Child* algorithm = first_child(*settings, id::kContentCompAlgo);
  // An absent algorithm element counts as 0, so an empty ContentCompression means zlib. Of the
  // other values only 3, header stripping, is accepted.
  std::uint64_t algo = algorithm ? read_unsigned(algorithm->data) : 0;
  if (algo == 0) return BlockCompression{BlockCompression::Kind::Zlib, {}};
  if (algo == 3) {
    const Child* stripped = first_child(*settings, id::kContentCompSettings);
    return BlockCompression{BlockCompression::Kind::HeaderStripping,
                            stripped ? std::string(stripped->data) : std::string()};
  }
  return Declined{};
}

// Entries ahead of the wanted one are parsed too, so a damaged one among them is an error even
// though its track was not asked for. The result copies what it keeps and does not depend on
// tracks_data afterwards.
CuesOutcome<CuedTrack> select_track(std::string_view tracks_data, std::size_t stream_index) {
  auto children = parse_children(tracks_data);
  if (!children) return ReadError{children.error()};
  std::size_t counter = 0;
  for (const Child& child : *children) {
    if (child.id != id::kTrackEntry) continue;
    auto entry = parse_children(child.data);
    if (!entry) return ReadError{entry.error()};
    const Child* type = first_child(*entry, id::kTrackType);
    if (!type || std::find(kCountedTrackTypes.begin(), kCountedTrackTypes.end(), read_unsigned(type->data)) ==
                     kCountedTrackTypes.end())
      continue;
    // Counting comes before the codec check, so tracks this reader cannot write still take a
    // number. For entries of types 1, 2, 18 and 17, stream_index 2 selects the last one, because
    // type 18 is not counted.
    if (counter++ != stream_index) continue;

    const Child* codec_id = first_child(*entry, id::kCodecId);
    if (!codec_id) return Declined{};
    auto codec = std::find_if(kCodecKinds.begin(), kCodecKinds.end(),
                              [&](const CodecKind& known) { return known.codec_id == codec_id->data; });
    if (codec == kCodecKinds.end()) return Declined{};
    const Child* number = first_child(*entry, id::kTrackNumber);
    // Cue entries and blocks refer to the track by this number, so without it nothing could be
    // matched.
    if (!number) return Declined{};

    CuedTrack track;
    track.kind = codec->kind;
    track.number = read_unsigned(number->data);
    // A track without ContentEncodings keeps the kind None, meaning its blocks are stored as they
    // are.
    if (const Child* encodings = first_child(*entry, id::kContentEncodings)) {
      auto compression = parse_content_encodings(encodings->data);
      if (!has_value(compression)) return pass_on<CuedTrack>(compression);
      track.compression = std::get<BlockCompression>(std::move(compression));
    }
    if (const Child* uid = first_child(*entry, id::kTrackUid)) track.uid = read_unsigned(uid->data);
    if (const Child* codec_private = first_child(*entry, id::kCodecPrivate))
      track.codec_private = std::string(codec_private->data);
    if (const Child* language = first_child(*entry, id::kLanguage)) track.language = lossy_utf8(language->data);
    if (const Child* duration = first_child(*entry, id::kDefaultDuration))
      track.default_duration = read_unsigned(duration->data);
    return track;
  }
  return Declined{};
}

CuesOutcome<std::vector<CuePosition>> collect_cue_positions(std::string_view cues_data, std::uint64_t track_number) {
  auto points = parse_children(cues_data);
  if (!points) return ReadError{points.error()};
  std::vector<CuePosition> positions;
  for (const Child& point : *points) {
    if (point.id != id::kCuePoint) continue;
    auto entries = parse_children(point.data);
    if (!entries) return ReadError{entries.error()};
    for (const Child& entry : *entries) {
      if (entry.id != id::kCueTrackPositions) continue;
      auto fields = parse_children(entry.data);
      if (!fields) return ReadError{fields.error()};
      const Child* track = first_child(*fields, id::kCueTrack);
      if (!track || read_unsigned(track->data) != track_number) continue;
      const Child* cluster = first_child(*fields, id::kCueClusterPosition);
      const Child* relative = first_child(*fields, id::kCueRelativePosition);
      // One cue of this track without both offsets declines the whole track: its block could not
      // be located, and leaving it out would silently drop a subtitle.
      if (!cluster || !relative) return Declined{};
      positions.push_back({read_unsigned(cluster->data), read_unsigned(relative->data)});
    }
  }
  // Sorting must come first, because std::unique removes only neighbouring duplicates. The pairs
  // (500, 10), (100, 20), (500, 10) become (100, 20), (500, 10), ordered by cluster and then by
  // place within it.
  std::sort(positions.begin(), positions.end());
  positions.erase(std::unique(positions.begin(), positions.end()), positions.end());
  // Keeps the promise that cue_positions is never empty.
  if (positions.empty()) return Declined{};
  return positions;
}

Result<std::optional<std::uint64_t>> tagged_frame_count(std::string_view tags_data, std::uint64_t track_uid) {
  auto tags = parse_children(tags_data);
  if (!tags) return fail(tags.error());
  for (const Child& tag : *tags) {
    if (tag.id != id::kTag) continue;
    auto parts = parse_children(tag.data);
    if (!parts) return fail(parts.error());
    const Child* targets = first_child(*parts, id::kTargets);
    if (!targets) continue;
    auto names_track = targets_track(*targets, track_uid);
    if (!names_track) return fail(names_track.error());
    if (!*names_track) continue;
    for (const Child& simple : *parts) {
      if (simple.id != id::kSimpleTag) continue;
      auto fields = parse_children(simple.data);
      if (!fields) return fail(fields.error());
      const Child* name = first_child(*fields, id::kTagName);
      const Child* value = first_child(*fields, id::kTagString);
      if (!name || !value || name->data != "NUMBER_OF_FRAMES") continue;
      // The first readable count wins; a malformed one is skipped and the search goes on, through
      // later tags as well. An empty optional therefore means no usable count, which is not an
      // error.
      if (auto count = read_count(value->data)) return count;
    }
  }
  return std::nullopt;
}

CuesOutcome<MatroskaIndex> read_matroska_index(const ReadHandle& file, std::size_t stream_index,
                                               MkvextractOutputKind expected_kind) {
  auto ebml = read_element_header_at(file, 0);
  if (!ebml) return ReadError{ebml.error()};
  if (ebml->header.id != id::kEbml || !ebml->header.size_known) return Declined{};

  // The Segment is expected directly behind the EBML header. If that header takes 5 bytes and its
  // data 35, the Segment is read at 40.
  auto segment = read_element_header_at(file, offset_add(ebml->data_offset, ebml->header.size));
  if (!segment) return ReadError{segment.error()};
  if (segment->header.id != id::kSegment) return Declined{};  // its size may be unknown
  MatroskaIndex index;
  index.segment_data_offset = segment->data_offset;

  IndexPositions found;
  std::vector<std::uint64_t> seek_heads = scan_top_level(file, index.segment_data_offset, found);
  if (auto followed = follow_seek_heads(file, index.segment_data_offset, std::move(seek_heads), found); !followed)
    return ReadError{followed.error()};
  // Tested only after the SeekHeads were followed, since Cues often stand behind the clusters,
  // where the scan does not reach. Tags are not required.
  if (!found.info || !found.tracks || !found.cues) return Declined{};

  auto info = read_info(file, *found.info);
  if (!info) return ReadError{info.error()};
  // Tests the writer before Tracks and Cues are loaded, so a declined file costs no further reads;
  // the kind test below spares the Cues in the same way.
  if (!trusted(*info)) return Declined{};
  index.timestamp_scale = info->timestamp_scale;

  auto tracks = read_index_element(file, *found.tracks, id::kTracks);
  if (!tracks) return ReadError{tracks.error()};
  auto track = select_track(*tracks, stream_index);
  if (!has_value(track)) return pass_on<MatroskaIndex>(track);
  index.track = std::get<CuedTrack>(std::move(track));
  if (index.track.kind != expected_kind) return Declined{};

  auto cues = read_index_element(file, *found.cues, id::kCues);
  if (!cues) return ReadError{cues.error()};
  auto positions = collect_cue_positions(*cues, index.track.number);
  if (!has_value(positions)) return pass_on<MatroskaIndex>(positions);
  index.cue_positions = std::get<std::vector<CuePosition>>(std::move(positions));

  // mkvmerge's statistics count every block of the track; whether the Cues name them all is
  // settled by ensure_every_block (block_walk.h).
  if (found.tags && index.track.uid) {
    // Tags are optional, but once found they must be readable: damage here fails the index instead
    // of leaving the count empty.
    auto tags = read_index_element(file, *found.tags, id::kTags);
    if (!tags) return ReadError{tags.error()};
    auto frames = tagged_frame_count(*tags, *index.track.uid);
    if (!frames) return ReadError{frames.error()};
    index.tagged_blocks = *frames;
  }
  // For data at 52 and a size of 1000 the end is 1052.
  index.segment_end = segment->header.size_known ? offset_add(segment->data_offset, segment->header.size)
                                                 : std::numeric_limits<std::uint64_t>::max();
  return index;
}

}  // namespace quillora::mkv

namespace quillora {

// Unlike read_matroska_index, this needs neither Info nor Cues and accepts a file from any writer.
// It keeps the same track types in the same order as select_track, so entry i describes the track
// with stream_index i.
std::optional<std::vector<MatroskaTrackLanguage>> matroska_track_languages(const std::filesystem::path& path) {
  using namespace mkv;
  auto file = ReadHandle::open(path);
  if (!file) return std::nullopt;
  auto ebml = read_element_header_at(*file, 0);
  if (!ebml || ebml->header.id != id::kEbml || !ebml->header.size_known) return std::nullopt;
  auto segment = read_element_header_at(*file, offset_add(ebml->data_offset, ebml->header.size));
  if (!segment || segment->header.id != id::kSegment) return std::nullopt;
  IndexPositions found;
  std::vector<std::uint64_t> seek_heads = scan_top_level(*file, segment->data_offset, found);
  // The SeekHeads must be followed before found.tracks is tested, because they may be what fills
  // it; the order of the two operands matters.
  if (!follow_seek_heads(*file, segment->data_offset, std::move(seek_heads), found) || !found.tracks)
    return std::nullopt;
  auto tracks = read_index_element(*file, *found.tracks, id::kTracks);
  if (!tracks) return std::nullopt;
  auto children = parse_children(*tracks);
  if (!children) return std::nullopt;
  std::vector<MatroskaTrackLanguage> languages;
  for (const Child& child : *children) {
    if (child.id != id::kTrackEntry) continue;
    auto entry = parse_children(child.data);
    // One damaged entry gives up the whole list, since leaving it out would shift the entries
    // behind it to wrong stream numbers.
    if (!entry) return std::nullopt;
    const Child* type = first_child(*entry, id::kTrackType);
    if (!type || std::find(kCountedTrackTypes.begin(), kCountedTrackTypes.end(), read_unsigned(type->data)) ==
                     kCountedTrackTypes.end())
      continue;
    MatroskaTrackLanguage track;
    track.type = read_unsigned(type->data);
    // The two language elements are read independently, and a missing one leaves its field as the
    // struct initialises it.
    if (const Child* language = first_child(*entry, id::kLanguage)) track.language = lossy_utf8(language->data);
    if (const Child* ietf = first_child(*entry, id::kLanguageBcp47)) track.language_ietf = lossy_utf8(ietf->data);
    languages.push_back(std::move(track));
  }
  return languages;
}

}  // namespace quillora
