// The index stage on Matroska files built by the test: which files give an index, which are
// declined and which fail, and what the index holds.
#include <gtest/gtest.h>

#include <fcntl.h>
#include <unistd.h>

#include <filesystem>
#include <functional>
#include <optional>
#include <ostream>
#include <string>
#include <variant>
#include <vector>

#include "mkv_cues/index.h"
#include "testsupport/ebml_writer.h"
#include "testsupport/temp_dir.h"

namespace quillora::mkv {
namespace {

namespace ebml = testing::ebml;
namespace fs = std::filesystem;
using ebml::SegmentChild;
using ebml::SegmentOffsets;
using ebml::TrackSpec;
using testing::TempDir;

// The nesting the tests build is encodings, encoding, compression, then algorithm and settings;
// and cue point, track positions, then track and cluster position.
constexpr std::uint32_t kContentEncodings = 0x6D80, kContentEncoding = 0x6240, kContentEncodingType = 0x5033,
                        kContentCompression = 0x5034, kContentCompAlgo = 0x4254, kContentCompSettings = 0x4255,
                        kCueTrackPositions = 0xB7, kCuePoint = 0xBB, kCueTrack = 0xF7, kCueClusterPosition = 0xF1;

// Fields not set here keep the defaults of TrackSpec.
TrackSpec track(std::uint64_t number, std::uint64_t uid, std::uint64_t type, std::string codec_id) {
  TrackSpec spec;
  spec.number = number;
  spec.uid = uid;
  spec.type = type;
  spec.codec_id = std::move(codec_id);
  return spec;
}

// Numbers and uids differ on purpose-made values such as 3 and 33, so a mix-up of the two shows.
// Types are 1 for video, 2 for audio and 17 for subtitles.
const TrackSpec kVideo = track(1, 11, 1, "V_MPEG4/ISO/AVC");
const TrackSpec kAudio = track(2, 22, 2, "A_AAC");
const TrackSpec kSubtitle = track(3, 33, 17, "S_TEXT/UTF8");
// Counts from 0 in file order, so the subtitle track has index 2 but track number 3.
constexpr std::size_t kSubtitleStream = 2;

// For children whose bytes do not depend on where the others lie; the offsets are ignored.
SegmentChild fixed(std::string name, std::string bytes) {
  return {std::move(name), [bytes = std::move(bytes)](const SegmentOffsets&) { return bytes; }};
}

// A SeekHead naming other children of the Segment by name.
SegmentChild seek_head(std::string name, std::vector<std::pair<std::uint32_t, std::string>> targets) {
  // The bytes are made when the layout asks for them with its offsets, so a SeekHead can name
  // children that come after it. A name that is not in the segment throws from at().
  return {std::move(name), [targets = std::move(targets)](const SegmentOffsets& offsets) {
            std::string seeks;
            for (const auto& [id, target] : targets) seeks += ebml::seek(id, offsets.at(target));
            return ebml::element(id::kSeekHead, seeks);
          }};
}

// The default is a writing application the index stage accepts, so a case that expects a decline
// must change something else.
SegmentChild info_child(std::string writing_app = "mkvmerge v81.0 64-bit") {
  return fixed("info", ebml::info(writing_app));
}

// Video, audio and subtitles in that order, which is what kSubtitleStream relies on.
SegmentChild tracks_child(std::initializer_list<TrackSpec> entries = {kVideo, kAudio, kSubtitle}) {
  return fixed("tracks", ebml::tracks(entries));
}

// Cue points of the subtitle track at two block positions, and one of the video track.
std::string standard_cue_points() {
  // The last two numbers are the cluster position and the position inside it. Two points belong to
  // track 3, which is why so many cases expect 2. The positions need not lead to a real cluster:
  // files without one still give an index.
  return ebml::cue_point(0, 1, 900, 4) + ebml::cue_point(100, 3, 900, 40) + ebml::cue_point(600, 3, 2000, 12);
}

SegmentChild cues_child(std::string points = standard_cue_points()) {
  return fixed("cues", ebml::element(id::kCues, points));
}

// Where this stands matters: index elements behind it are found only through a SeekHead.
SegmentChild a_cluster() { return fixed("cluster", ebml::cluster(0, {ebml::simple_block(3, 0, "Hello")})); }

SegmentChild tags(std::string tag_elements) { return fixed("tags", ebml::element(id::kTags, tag_elements)); }

// Keeps the offsets beside the bytes, for tests that must name an exact place in the file.
struct BuiltFile {
  std::string bytes;
  SegmentOffsets offsets;
  std::uint64_t segment_data_offset = 0;
};

BuiltFile build(const std::vector<SegmentChild>& children, bool unknown_segment_size = false) {
  ebml::SegmentData data = ebml::lay_out_segment(children);
  std::string head = ebml::ebml_header();
  std::string whole = head + ebml::segment(data.bytes, unknown_segment_size);
  // The segment's data is the tail of the file, so its start is the total less its length,
  // whatever the length of the headers. Child offsets count from there.
  return {whole, data.offsets, whole.size() - data.bytes.size()};
}

std::string file_of(const std::vector<SegmentChild>& children, bool unknown_segment_size = false) {
  return build(children, unknown_segment_size).bytes;
}

// Info, tracks and cues all lie ahead of the cluster, so this file needs no SeekHead.
std::string standard_file() { return file_of({info_child(), tracks_child(), cues_child(), a_cluster()}); }

std::string encodings(std::initializer_list<std::string_view> encoding_elements) {
  return ebml::master(kContentEncodings, encoding_elements);
}

// `more` goes beside the compression element, not into it; the cases use it for the encoding type.
std::string compressed(std::string compression_children, std::string more = "") {
  return ebml::element(kContentEncoding, more + ebml::element(kContentCompression, compression_children));
}

// Changes a copy, so kSubtitle stays plain for the other cases.
TrackSpec subtitle_with_encodings(std::string content_encodings) {
  TrackSpec track = kSubtitle;
  track.content_encodings = std::move(content_encodings);
  return track;
}

// What a case expects: the number of cue positions of an index, a decline, or an error.
using Expected = std::variant<std::size_t, Declined, ReadError>;

// Reduces an index to its number of cue positions so that one table can hold all three outcomes.
// The full contents are checked in tests of their own further down.
Expected summary(const CuesOutcome<MatroskaIndex>& outcome) {
  if (const auto* index = std::get_if<MatroskaIndex>(&outcome)) return index->cue_positions.size();
  if (const auto* error = std::get_if<ReadError>(&outcome)) return *error;
  return Declined{};
}

std::string describe(const Expected& expected) {
  if (const auto* count = std::get_if<std::size_t>(&expected)) return "index of " + std::to_string(*count);
  if (const auto* error = std::get_if<ReadError>(&expected)) return "error \"" + error->text + "\"";
  return "decline";
}

// A file that does not open returns an error with its own wording, so it cannot be mistaken for an
// answer of the index stage.
CuesOutcome<MatroskaIndex> index_of(const fs::path& path, std::size_t stream,
                                    MkvextractOutputKind kind = MkvextractOutputKind::SubRip) {
  auto file = ReadHandle::open(path);
  if (!file) return ReadError{"cannot open the test file: " + file.error()};
  return read_matroska_index(*file, stream, kind);
}

// The file is a function, so its bytes are made when the case runs. Stream and kind come last
// because most cases leave them at their defaults.
struct IndexCase {
  const char* name;
  std::function<std::string()> file;
  Expected expected;
  std::size_t stream = kSubtitleStream;
  MkvextractOutputKind kind = MkvextractOutputKind::SubRip;
};
void PrintTo(const IndexCase& c, std::ostream* os) { *os << c.name; }

class IndexStage : public ::testing::TestWithParam<IndexCase> {};

// Each case writes its file into a fresh folder and compares the reduced outcome, including the
// exact error text.
TEST_P(IndexStage, AnswersIndexDeclineOrError) {
  TempDir dir;
  testing::write_file(dir / "in.mkv", GetParam().file());
  Expected got = summary(index_of(dir / "in.mkv", GetParam().stream, GetParam().kind));
  EXPECT_EQ(got, GetParam().expected) << "got " << describe(got) << ", expected " << describe(GetParam().expected);
}

// The expected answer wherever a child inside an index element has an unknown size.
const ReadError kNoSize{"An element inside the index has no size."};

// A number is the count of cue positions. Declined stands for files the stage leaves alone, and
// ReadError for damage or data that is not EBML.
INSTANTIATE_TEST_SUITE_P(
    Files, IndexStage,
    ::testing::Values(
        IndexCase{"StandardFile", standard_file, std::size_t{2}},
        IndexCase{"EmptyFile", [] { return std::string(); }, ReadError{"Unexpected end of data."}},
        IndexCase{"FirstByteZeroLikeMp4",
                  [] { return std::string("\0\0\0\x20" "ftypisom", 12); }, ReadError{"Invalid variable-length integer."}},
        IndexCase{"ClusterIdFirst", [] { return ebml::cluster(0, {}) + standard_file(); }, Declined{}},
        IndexCase{"EbmlHeaderOfUnknownSize",
                  [] {
                    // The rest of the file is complete, so the decline comes from the header's
                    // unknown size alone.
                    return ebml::element_with_size(id::kEbml, ebml::unknown_size(), "") +
                           ebml::segment(ebml::lay_out_segment({info_child(), tracks_child(), cues_child()}).bytes);
                  },
                  Declined{}},
        IndexCase{"NoSegmentAfterTheHeader",
                  [] { return ebml::ebml_header() + ebml::element(id::kTracks, ""); }, Declined{}},
        IndexCase{"SegmentOfUnknownSize", [] { return file_of({info_child(), tracks_child(), cues_child(), a_cluster()}, true); },
                  std::size_t{2}},
        IndexCase{"CuesAfterTheClusterThroughASeekHead",
                  [] {
                    // The SeekHead stands before the cluster and gives the position of the Cues
                    // behind it. The next case has the same order without a SeekHead and is
                    // declined.
                    return file_of({seek_head("seek", {{id::kCues, "cues"}}), info_child(), tracks_child(), a_cluster(), cues_child()});
                  },
                  std::size_t{2}},
        IndexCase{"CuesAfterTheClusterWithoutASeekHead",
                  [] { return file_of({info_child(), tracks_child(), a_cluster(), cues_child()}); }, Declined{}},
        IndexCase{"EverythingThroughASeekHeadAfterTheCluster",
                  [] {
                    // The first SeekHead names only the second, which lies behind the cluster and
                    // names the rest. Finding the Cues therefore takes two steps.
                    return file_of({seek_head("first", {{id::kSeekHead, "second"}}), a_cluster(),
                                    seek_head("second", {{id::kInfo, "info"}, {id::kTracks, "tracks"},
                                                         {id::kCues, "cues"}}),
                                    info_child(), tracks_child(), cues_child()});
                  },
                  std::size_t{2}},
        IndexCase{"SeekHeadNamingItself",
                  [] {
                    // Following every entry blindly would go round for ever. The stage must stop
                    // at the repeat and still use the entry for the Cues.
                    return file_of({seek_head("seek", {{id::kSeekHead, "seek"}, {id::kCues, "cues"}}), info_child(),
                                    tracks_child(), a_cluster(), cues_child()});
                  },
                  std::size_t{2}},
        IndexCase{"TwoSeekHeadsNamingEachOther",
                  [] {
                    // The same loop over two elements: a names b and b names a. The Cues are named
                    // only in b, so stopping before b is read would lose them.
                    return file_of({seek_head("a", {{id::kSeekHead, "b"}}), info_child(), tracks_child(), a_cluster(),
                                    seek_head("b", {{id::kSeekHead, "a"}, {id::kCues, "cues"}}), cues_child()});
                  },
                  std::size_t{2}},
        IndexCase{"TopLevelInfoWinsOverTheSeekHead",
                  [] {
                    // The entry for Info leads to the cluster, where reading would fail on the
                    // wrong id. An index therefore shows that the Info found on the top level was
                    // used.
                    return file_of({seek_head("seek", {{id::kInfo, "cluster"}}), info_child(), tracks_child(), cues_child(),
                                    a_cluster()});
                  },
                  std::size_t{2}},
        IndexCase{"BrokenSeekHeadIsAnError",
                  [] {
                    // All other elements are present on the top level, yet damage in the SeekHead
                    // is reported and not skipped.
                    return file_of({fixed("seek", ebml::element(id::kSeekHead, ebml::element_with_size(
                                                                                  id::kSeek, ebml::unknown_size(), ""))),
                                    info_child(), tracks_child(), cues_child()});
                  },
                  kNoSize},
        IndexCase{"WritingAppMkvmerge", [] { return file_of({info_child("mkvmerge v81.0 64-bit"), tracks_child(), cues_child()}); },
                  std::size_t{2}},
        IndexCase{"WritingAppLavf", [] { return file_of({info_child("Lavf61.1.100"), tracks_child(), cues_child()}); }, std::size_t{2}},
        IndexCase{"WritingAppLowerCaseLavf", [] { return file_of({info_child("lavf61.1.100"), tracks_child(), cues_child()}); },
                  Declined{}},
        IndexCase{"WritingAppOther", [] { return file_of({info_child("MyWriter 1.0"), tracks_child(), cues_child()}); }, Declined{}},
        IndexCase{"NoWritingApp",
                  [] { return file_of({fixed("info", ebml::info_without_writing_app()), tracks_child(), cues_child()}); },
                  Declined{}},
        IndexCase{"TimestampScaleZero",
                  [] { return file_of({fixed("info", ebml::info("mkvmerge", 0)), tracks_child(), cues_child()}); }, Declined{}},
        IndexCase{"ButtonTrackIsNotCounted",
                  [] {
                    // The button track, type 18, stands just before the subtitles. If it were
                    // counted, index 2 would select it instead of the subtitle track.
                    return file_of({info_child(), tracks_child({kVideo, kAudio, track(4, 44, 18, "B_VOBBTN"), kSubtitle}),
                                    cues_child()});
                  },
                  std::size_t{2}},
        IndexCase{"StreamIndexBeyondTheTracks", standard_file, Declined{}, 3},
        IndexCase{"VideoStreamIsDeclined", standard_file, Declined{}, 0},
        IndexCase{"KindOtherThanPlanned", standard_file, Declined{}, kSubtitleStream, MkvextractOutputKind::Ass},
        IndexCase{"SsaTrackIsDeclined",
                  [] {
                    // Only the codec id differs from the standard file, and the planned output is
                    // still SubRip.
                    TrackSpec ssa = kSubtitle;
                    ssa.codec_id = "S_TEXT/SSA";
                    return file_of({info_child(), tracks_child({kVideo, kAudio, ssa}), cues_child()});
                  },
                  Declined{}},
        IndexCase{"TrackWithoutNumberIsDeclined",
                  [] {
                    // The entry has a type and a codec but no number, so cue points could not be
                    // matched to it. It is the only track, hence stream index 0.
                    std::string entry = ebml::master(0xAE, {ebml::uint_element(0x83, 17),
                                                            ebml::element(0x86, "S_TEXT/UTF8")});
                    return file_of({info_child(), fixed("tracks", ebml::element(id::kTracks, entry)), cues_child()});
                  },
                  Declined{}, 0},
        IndexCase{"TwoContentEncodings",
                  [] {
                    // One zlib encoding alone would be accepted; it is the second that causes the
                    // decline.
                    std::string one = compressed(ebml::uint_element(kContentCompAlgo, 0));
                    return file_of({info_child(), tracks_child({kVideo, kAudio, subtitle_with_encodings(encodings({one, one}))}),
                                    cues_child()});
                  },
                  Declined{}},
        IndexCase{"EncryptedTrack",
                  [] {
                    // Encoding type 1 marks encryption. The zlib compression beside it is
                    // otherwise acceptable, so the type alone decides.
                    std::string one = compressed(ebml::uint_element(kContentCompAlgo, 0),
                                                 ebml::uint_element(kContentEncodingType, 1));
                    return file_of({info_child(), tracks_child({kVideo, kAudio, subtitle_with_encodings(encodings({one}))}),
                                    cues_child()});
                  },
                  Declined{}},
        IndexCase{"CompressionAlgorithmTwo",
                  [] {
                    // Only the algorithm number differs from a zlib track; 2 is not one the reader
                    // handles.
                    std::string one = compressed(ebml::uint_element(kContentCompAlgo, 2));
                    return file_of({info_child(), tracks_child({kVideo, kAudio, subtitle_with_encodings(encodings({one}))}),
                                    cues_child()});
                  },
                  Declined{}},
        IndexCase{"HeaderStrippingWithoutSettings",
                  [] {
                    // Missing settings mean an empty prefix, so the track is still readable and
                    // not declined.
                    std::string one = compressed(ebml::uint_element(kContentCompAlgo, 3));
                    return file_of({info_child(), tracks_child({kVideo, kAudio, subtitle_with_encodings(encodings({one}))}),
                                    cues_child()});
                  },
                  std::size_t{2}},
        IndexCase{"OtherTracksAndDuplicateCuePoints",
                  [] {
                    // Of four points, those of tracks 1 and 2 drop out, the latter despite naming
                    // the same position as track 3. The two equal points of track 3 become one.
                    return file_of({info_child(), tracks_child(),
                                    cues_child(ebml::cue_point(0, 1, 50, 4) + ebml::cue_point(10, 3, 900, 40) +
                                         ebml::cue_point(10, 3, 900, 40) + ebml::cue_point(11, 2, 900, 40))});
                  },
                  std::size_t{1}},
        IndexCase{"CueTrackPositionsWithoutRelativePosition",
                  [] {
                    // The two complete points ahead of it do not help: one point of the track
                    // without a place inside its cluster is enough for a decline.
                    std::string partial = ebml::master(
                        kCuePoint, {ebml::master(kCueTrackPositions, {ebml::uint_element(kCueTrack, 3),
                                                                      ebml::uint_element(kCueClusterPosition, 900)})});
                    return file_of({info_child(), tracks_child(), cues_child(standard_cue_points() + partial)});
                  },
                  Declined{}},
        IndexCase{"PositionsOnlyForOtherTracks",
                  [] { return file_of({info_child(), tracks_child(), cues_child(ebml::cue_point(0, 1, 50, 4))}); }, Declined{}},
        IndexCase{"DamagedTracksAreAnError",
                  [] {
                    // The track entry declares 50 bytes and holds two, so the child list ends
                    // early.
                    return file_of({info_child(), fixed("tracks", ebml::element(id::kTracks, ebml::element_with_size(
                                                                                         0xAE, ebml::vint(50), "xy"))),
                                    cues_child()});
                  },
                  ReadError{"Unexpected end of data."}},
        IndexCase{"DamagedTagsAreAnError",
                  [] {
                    // Tags only supply a block count, but when present and damaged they still fail
                    // the index.
                    return file_of({info_child(), tracks_child(), cues_child(),
                                    fixed("tags", ebml::element(id::kTags, ebml::element_with_size(
                                                                               0x7373, ebml::vint(50), "xy")))});
                  },
                  ReadError{"Unexpected end of data."}}),
    [](const auto& info) { return std::string(info.param.name); });

// The statistics tag of the selected track, found on the top level or through a SeekHead;
// another track's count is not the track's.
TEST(IndexStage, TaggedBlocksAreTheTracksOwnCount) {
  // The tags name tracks by uid, so 33 is the subtitle track and 11 the video. With counts of 900
  // and 3 in one file, the answer must be 3.
  struct Case {
    const char* name;
    std::vector<SegmentChild> children;
    // Empty means no count for this track was found, which still gives an index.
    std::optional<std::uint64_t> tagged;
  };
  for (const Case& c :
       {Case{"top level", {info_child(), tracks_child(), cues_child(), tags(ebml::number_of_frames_tag(11, 900) +
                                                                            ebml::number_of_frames_tag(33, 3)),
                           a_cluster()},
             3},
        Case{"through the SeekHead",
             {seek_head("seek", {{id::kTags, "tags"}}), info_child(), tracks_child(), cues_child(), a_cluster(),
              tags(ebml::number_of_frames_tag(33, 2))},
             2},
        Case{"another track's only", {info_child(), tracks_child(), cues_child(), tags(ebml::number_of_frames_tag(11, 900))},
             std::nullopt},
        Case{"none", {info_child(), tracks_child(), cues_child()}, std::nullopt}}) {
    SCOPED_TRACE(c.name);
    TempDir dir;
    testing::write_file(dir / "in.mkv", file_of(c.children));
    auto outcome = index_of(dir / "in.mkv", kSubtitleStream);
    ASSERT_TRUE(std::holds_alternative<MatroskaIndex>(outcome)) << describe(summary(outcome));
    EXPECT_EQ(std::get<MatroskaIndex>(outcome).tagged_blocks, c.tagged);
  }
}

// The SeekHead claims that the Cues are where the cluster is. The error must give the wanted id,
// the place in the file and the id found there.
TEST(IndexStage, CuesSeekPositionOnAClusterNamesBothIds) {
  BuiltFile built = build({seek_head("seek", {{id::kCues, "cluster"}}), info_child(), tracks_child(), a_cluster(), cues_child()});
  TempDir dir;
  testing::write_file(dir / "in.mkv", built.bytes);
  // Seek positions count from the start of the segment's data, while the message gives an offset
  // in the file, so the two are added.
  std::uint64_t cluster_at = built.segment_data_offset + built.offsets.at("cluster");
  EXPECT_EQ(summary(index_of(dir / "in.mkv", kSubtitleStream)),
            Expected(ReadError{"Expected element 1C53BB6B at offset " + std::to_string(cluster_at) +
                               ", found 1F43B675."}));
}

TEST(IndexStage, IndexHoldsTheTrackAndSortedUniquePositions) {
  // Number 7 and uid 77 while the track is the second in the file: it must be picked by stream
  // index 1 and its cue points by number 7.
  TrackSpec vobsub = track(7, 77, 17, "S_VOBSUB");
  vobsub.codec_private = "size: 720x480\n";
  // Language, duration and compression all differ from the values used when they are absent, so a
  // field that is not read would show.
  vobsub.language = "ger";
  vobsub.default_duration = 40'000'000;
  vobsub.content_encodings = encodings(
      {compressed(ebml::uint_element(kContentCompAlgo, 3) + ebml::element(kContentCompSettings, "PG"))});
  // Out of order and with one point given twice. The result is sorted by cluster and then by place
  // inside it, giving {900, 40}, {900, 80} and {2000, 12}; the cue times are not part of it.
  std::string points = ebml::cue_point(5, 7, 2000, 12) + ebml::cue_point(1, 7, 900, 80) +
                       ebml::cue_point(2, 7, 900, 40) + ebml::cue_point(5, 7, 2000, 12);
  // The video entry comes first, which makes the subtitle track stream 1. The timestamp scale is a
  // tenth of the default.
  BuiltFile built = build({fixed("info", ebml::info("Lavf61.1.100", 100'000)), tracks_child({kVideo, vobsub}), cues_child(points)});
  TempDir dir;
  testing::write_file(dir / "in.mkv", built.bytes);

  auto outcome = index_of(dir / "in.mkv", 1, MkvextractOutputKind::VobSub);
  ASSERT_TRUE(std::holds_alternative<MatroskaIndex>(outcome)) << describe(summary(outcome));
  const MatroskaIndex& index = std::get<MatroskaIndex>(outcome);
  EXPECT_EQ(index.segment_data_offset, built.segment_data_offset);
  EXPECT_EQ(index.timestamp_scale, 100'000u);
  EXPECT_EQ(index.track.number, 7u);
  EXPECT_EQ(index.track.uid, 77u);
  EXPECT_EQ(index.track.kind, MkvextractOutputKind::VobSub);
  EXPECT_EQ(index.track.codec_private, "size: 720x480\n");
  EXPECT_EQ(index.track.language, "ger");
  EXPECT_EQ(index.track.default_duration, 40'000'000u);
  // The prefix "PG" must survive, since header stripping leaves it out of each block and the
  // reader has to put it back.
  EXPECT_EQ(index.track.compression, (BlockCompression{BlockCompression::Kind::HeaderStripping, "PG"}));
  EXPECT_EQ(index.cue_positions, (std::vector<CuePosition>{{900, 40}, {900, 80}, {2000, 12}}));
}

TEST(IndexStage, MissingFieldsTakeTheirDefaults) {
  TempDir dir;
  // Info holds nothing but the writing application, which cannot be left out because a file
  // without it is declined.
  testing::write_file(dir / "in.mkv", file_of({fixed("info", ebml::master(id::kInfo, {ebml::element(0x5741, "Lavf")})),
                                                tracks_child(), cues_child()}));
  auto outcome = index_of(dir / "in.mkv", kSubtitleStream);
  ASSERT_TRUE(std::holds_alternative<MatroskaIndex>(outcome)) << describe(summary(outcome));
  const MatroskaIndex& index = std::get<MatroskaIndex>(outcome);
  // In nanoseconds, so one tick is a millisecond.
  EXPECT_EQ(index.timestamp_scale, 1'000'000u);
  EXPECT_EQ(index.track.language, "eng");
  EXPECT_EQ(index.track.codec_private, "");
  EXPECT_FALSE(index.track.default_duration.has_value());
  // The empty value stands for a track without any encoding, which must not turn into the zlib
  // default used when an encoding names no algorithm.
  EXPECT_EQ(index.track.compression, BlockCompression{});
}

// The data is what lies inside the encodings element, without its own header, unlike the strings
// encodings() makes for whole files.
struct EncodingCase {
  const char* name;
  std::string data;
  CuesOutcome<BlockCompression> expected;
};
void PrintTo(const EncodingCase& c, std::ostream* os) { *os << c.name; }

class ContentEncodings : public ::testing::TestWithParam<EncodingCase> {};

TEST_P(ContentEncodings, GiveTheBlockCompression) {
  // Calls the parser directly and compares the whole outcome, so kind and settings are both
  // checked.
  EXPECT_EQ(parse_content_encodings(GetParam().data), GetParam().expected);
}

using Kind = BlockCompression::Kind;
// An absent algorithm counts as 0, which is zlib. Exactly one encoding with compression and
// nothing beside it is accepted; even an empty extra element, 0xEC here, leads to a decline. Only
// damaged data is an error.
INSTANTIATE_TEST_SUITE_P(
    Tracks, ContentEncodings,
    ::testing::Values(
        EncodingCase{"AlgorithmAbsentIsZlib", compressed(""), BlockCompression{Kind::Zlib, ""}},
        EncodingCase{"AlgorithmZeroIsZlib",
                     compressed(ebml::uint_element(kContentCompAlgo, 0), ebml::uint_element(kContentEncodingType, 0)),
                     BlockCompression{Kind::Zlib, ""}},
        EncodingCase{"HeaderStripping",
                     compressed(ebml::uint_element(kContentCompAlgo, 3) + ebml::element(kContentCompSettings, "PG")),
                     BlockCompression{Kind::HeaderStripping, "PG"}},
        EncodingCase{"HeaderStrippingWithoutSettings", compressed(ebml::uint_element(kContentCompAlgo, 3)),
                     BlockCompression{Kind::HeaderStripping, ""}},
        EncodingCase{"Bzlib", compressed(ebml::uint_element(kContentCompAlgo, 1)), Declined{}},
        EncodingCase{"Lzo", compressed(ebml::uint_element(kContentCompAlgo, 2)), Declined{}},
        EncodingCase{"Encrypted",
                     compressed(ebml::uint_element(kContentCompAlgo, 0), ebml::uint_element(kContentEncodingType, 1)),
                     Declined{}},
        EncodingCase{"NoCompressionElement", ebml::element(kContentEncoding, ebml::uint_element(kContentEncodingType, 0)),
                     Declined{}},
        EncodingCase{"TwoEncodings", compressed("") + compressed(""), Declined{}},
        EncodingCase{"SomethingElseBeside", compressed("") + ebml::element(0xEC, ""), Declined{}},
        EncodingCase{"Damaged", ebml::element_with_size(kContentEncoding, ebml::unknown_size(), ""), kNoSize}),
    [](const auto& info) { return std::string(info.param.name); });

// Index elements are read whole up to 64 MiB. The files are sparse: the Cues hold one cue
// point and a Void element over the rest.
struct SizeCase {
  const char* name;
  // The size of the Cues body, without its own id and size bytes.
  std::uint64_t cues_size;
  Expected expected;
};
void PrintTo(const SizeCase& c, std::ostream* os) { *os << c.name; }

class IndexElementSize : public ::testing::TestWithParam<SizeCase> {};

TEST_P(IndexElementSize, SixtyFourMebibytesIsTheLargestRead) {
  std::string point = ebml::cue_point(0, 3, 900, 40);
  // Point, Void id, Void size and Void data together must fill the body exactly: with cues_size as
  // the total, the data takes what is left after the point and nine bytes.
  std::uint64_t void_size = GetParam().cues_size - point.size() - 1 - 8;  // Void id and an 8-byte size
  // Both sizes are forced to eight bytes, so the header length does not change with the value and
  // the sum above holds.
  std::string cues_head = ebml::id_bytes(id::kCues) + ebml::vint(GetParam().cues_size, 8) + point +
                          ebml::id_bytes(0xEC) + ebml::vint(void_size, 8);
  // The Cues are appended by hand after the segment is built, so its size is left unknown and they
  // still belong to it.
  std::string before = ebml::ebml_header() + ebml::segment(ebml::lay_out_segment({info_child(), tracks_child()}).bytes, true);
  TempDir dir;
  testing::write_file(dir / "in.mkv", before + cues_head);
  // Extends the file to where the Cues end without writing the data; the added range reads as
  // zeros. The end must match exactly, or the element would run past the file.
  fs::resize_file(dir / "in.mkv", before.size() + cues_head.size() + void_size);

  EXPECT_EQ(summary(index_of(dir / "in.mkv", kSubtitleStream)), GetParam().expected);
}

// 64 x 1,048,576 = 67,108,864, and that size is still read. One byte more gives the same error as
// an unknown size.
INSTANTIATE_TEST_SUITE_P(
    Files, IndexElementSize,
    ::testing::Values(SizeCase{"Exactly64MiB", 67'108'864, std::size_t{1}},
                      SizeCase{"OneByteMore", 67'108'865, ReadError{"An index element has no usable size."}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora::mkv
