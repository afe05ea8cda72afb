// Codec tables, the ffprobe query on the generated media and on written answers, the
// sample formats and the Matroska reader's output plans.
#include <gtest/gtest.h>

#include <optional>
#include <ostream>
#include <string>

#include "core/process.h"
#include "subtitles.h"
#include "subtitles_support.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

using testing::subtitle_fixture;
using Codec = std::optional<std::string>;

// One codec name with the answer expected from each of the five lookups. They are listed
// separately because they do not follow from one another: "xsub" is an image codec although it is
// neither PGS nor VobSub.
struct FamilyCase {
  std::string codec;
  bool pgs;
  bool vobsub;
  bool image;
  SubtitleCodecKind kind;
  std::string extension;
};

// GoogleTest finds this overload by argument-dependent lookup, so it must stay in the namespace of
// its type. Without it a failing case would be shown as raw bytes instead of its codec.
void PrintTo(const FamilyCase& c, std::ostream* os) { *os << '"' << c.codec << '"'; }

class CodecFamilies : public ::testing::TestWithParam<FamilyCase> {};

// EXPECT throughout, so that one wrong row reports every lookup that disagrees and not just the
// first.
TEST_P(CodecFamilies, FamilyKindAndExtension) {
  const FamilyCase& c = GetParam();
  EXPECT_EQ(is_pgs_codec(c.codec), c.pgs);
  EXPECT_EQ(is_vobsub_codec(c.codec), c.vobsub);
  EXPECT_EQ(is_image_codec(c.codec), c.image);
  EXPECT_EQ(classify_subtitle_codec(c.codec), c.kind);
  EXPECT_EQ(subtitle_file_extension(c.codec), c.extension);
}

using K = SubtitleCodecKind;
// Names are matched without regard to case but otherwise exactly: "PGSSUB" is an image codec,
// while " pgs" with its leading space falls through to a text copy. Kind and extension are decided
// apart from each other: "vtt" is converted like "webvtt" but gets ".sub", the extension of any
// name without one of its own, and "ssa" shares ".ass" with "ass".
INSTANTIATE_TEST_SUITE_P(
    Codecs, CodecFamilies,
    ::testing::Values(FamilyCase{"pgs", true, false, true, K::Image, ".sup"},
                      FamilyCase{"PGSSUB", true, false, true, K::Image, ".sup"},
                      FamilyCase{"hdmv_pgs_subtitle", true, false, true, K::Image, ".sup"},
                      FamilyCase{"dvdsub", false, true, true, K::Image, ".sub"},
                      FamilyCase{"VobSub", false, true, true, K::Image, ".sub"},
                      FamilyCase{"dvd_subtitle", false, true, true, K::Image, ".sub"},
                      FamilyCase{"xsub", false, false, true, K::Image, ".sub"},
                      FamilyCase{"dvbsub", false, false, true, K::Image, ".sub"},
                      FamilyCase{"dvb_subtitle", false, false, true, K::Image, ".sub"},
                      FamilyCase{"dvb_teletext", false, false, false, K::TextToSrt, ".sub"},
                      FamilyCase{"mov_text", false, false, false, K::TextToSrt, ".sub"},
                      FamilyCase{"webvtt", false, false, false, K::TextToSrt, ".vtt"},
                      FamilyCase{"vtt", false, false, false, K::TextToSrt, ".sub"},
                      FamilyCase{"eia_608", false, false, false, K::TextToSrt, ".sub"},
                      FamilyCase{"SUBRIP", false, false, false, K::TextCopy, ".srt"},
                      FamilyCase{"srt", false, false, false, K::TextCopy, ".srt"},
                      FamilyCase{"ass", false, false, false, K::TextCopy, ".ass"},
                      FamilyCase{"ssa", false, false, false, K::TextCopy, ".ass"},
                      FamilyCase{"subviewer1", false, false, false, K::TextCopy, ".sub"},
                      FamilyCase{"microdvd", false, false, false, K::TextCopy, ".sub"},
                      FamilyCase{" pgs", false, false, false, K::TextCopy, ".sub"}));

// A codec name whose kind is a text copy, paired with the log it must produce, since the returned
// kind alone cannot tell a known text codec from an unknown one.
struct UnknownCase {
  std::string codec;
  std::string log;  // what goes to the error stream
};

void PrintTo(const UnknownCase& c, std::ostream* os) { *os << '"' << c.codec << '"'; }

class UnknownCodec : public ::testing::TestWithParam<UnknownCase> {};

TEST_P(UnknownCodec, IsCopiedAsTextAfterALogLine) {
  ::testing::internal::CaptureStderr();
  // The call stands alone between starting and ending the capture, so the captured text holds
  // nothing but its own log line.
  SubtitleCodecKind kind = classify_subtitle_codec(GetParam().codec);
  // Fetching the text also ends the capture. It comes before the checks so that their failure
  // messages reach the real error stream.
  std::string log = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(kind, SubtitleCodecKind::TextCopy);
  EXPECT_EQ(log, GetParam().log);
}

// The log repeats the name as it was given, capitals included, although matching ignores case.
// "SubRip" is the counter-example: it is known, so it gives the same kind with an empty log.
INSTANTIATE_TEST_SUITE_P(
    Codecs, UnknownCodec,
    ::testing::Values(UnknownCase{"", "[classify_subtitle_codec] Unknown codec '', assuming text copy\n"},
                      UnknownCase{"Arib_Caption", "[classify_subtitle_codec] Unknown codec 'Arib_Caption', "
                                                  "assuming text copy\n"},
                      UnknownCase{"SubRip", ""}));

struct CodecIdCase {
  std::string codec_id;
  // No value means that the id is not recognised, which is different from an empty name.
  Codec codec;
};

void PrintTo(const CodecIdCase& c, std::ostream* os) { *os << '"' << c.codec_id << '"'; }

class CodecIds : public ::testing::TestWithParam<CodecIdCase> {};

TEST_P(CodecIds, GiveTheCanonicalCodec) { EXPECT_EQ(normalize_codec_id(GetParam().codec_id), GetParam().codec); }

// Case is ignored, and short names as well as canonical ones are accepted: "vobsub" and
// "dvd_subtitle" both give "dvd_subtitle". Matroska ids are not taken apart, so "S_TEXT/UTF8" is
// known as a whole while "S_TEXT/ASS" gives nothing, even though plain "ass" is known. Note that
// "ssa" becomes "ass" here.
INSTANTIATE_TEST_SUITE_P(Ids, CodecIds,
                         ::testing::Values(CodecIdCase{"S_TEXT/UTF8", "subrip"}, CodecIdCase{"s_text/utf8", "subrip"},
                                           CodecIdCase{"ASS", "ass"}, CodecIdCase{"ssa", "ass"},
                                           CodecIdCase{"vtt", "webvtt"}, CodecIdCase{"PGS", "hdmv_pgs_subtitle"},
                                           CodecIdCase{"vobsub", "dvd_subtitle"},
                                           CodecIdCase{"dvd_subtitle", "dvd_subtitle"},
                                           CodecIdCase{"S_TEXT/ASS", std::nullopt}, CodecIdCase{"S_VOBSUB", std::nullopt},
                                           CodecIdCase{"", std::nullopt}));

struct PlanCase {
  std::string codec;
  std::string output;
  // No value means that there is no plan for the codec; otherwise the plan holds the kind and the
  // path to write, which may differ from the one asked for.
  std::optional<MkvextractOutputPlan> plan;
};

void PrintTo(const PlanCase& c, std::ostream* os) { *os << '"' << c.codec << "\" " << c.output; }

class OutputPlans : public ::testing::TestWithParam<PlanCase> {};

// The whole plan is compared, kind and path together, so a right kind with a wrongly changed
// extension still fails.
TEST_P(OutputPlans, FirstMatchingRowWins) {
  EXPECT_EQ(mkvextract_output_plan(GetParam().codec, GetParam().output), GetParam().plan);
}

using P = MkvextractOutputKind;
// Only VobSub changes the path: "/v/a.sup" and the bare "/v/a" both become "/v/a.sub". The others
// keep what was asked for, even when the extension does not fit, as with PGS written to
// "/v/a.srt". PGS is matched in capitals too, but "SUBRIP" finds no plan, and neither does "ssa",
// so callers cannot rely on case being ignored here as it is in the codec families.
INSTANTIATE_TEST_SUITE_P(
    Plans, OutputPlans,
    ::testing::Values(PlanCase{"hdmv_pgs_subtitle", "/v/a.sup", MkvextractOutputPlan{P::Pgs, "/v/a.sup"}},
                      PlanCase{"PGS", "/v/a.srt", MkvextractOutputPlan{P::Pgs, "/v/a.srt"}},
                      PlanCase{"dvd_subtitle", "/v/a.sup", MkvextractOutputPlan{P::VobSub, "/v/a.sub"}},
                      PlanCase{"dvdsub", "/v/a", MkvextractOutputPlan{P::VobSub, "/v/a.sub"}},
                      PlanCase{"subrip", "/v/a.srt", MkvextractOutputPlan{P::SubRip, "/v/a.srt"}},
                      PlanCase{"srt", "/v/a.txt", MkvextractOutputPlan{P::SubRip, "/v/a.txt"}},
                      PlanCase{"ass", "/v/a.ass", MkvextractOutputPlan{P::Ass, "/v/a.ass"}},
                      PlanCase{"ssa", "/v/a.ass", std::nullopt}, PlanCase{"SUBRIP", "/v/a.srt", std::nullopt},
                      PlanCase{"webvtt", "/v/a.vtt", std::nullopt}, PlanCase{"", "/v/a.srt", std::nullopt}));

struct ExtensionCase {
  std::string path;
  // Given without the dot; the function adds it.
  std::string extension;
  std::string expected;
};

void PrintTo(const ExtensionCase& c, std::ostream* os) { *os << c.path << " + " << c.extension; }

class PathWithExtension : public ::testing::TestWithParam<ExtensionCase> {};

TEST_P(PathWithExtension, ReplacesTheLastExtension) {
  EXPECT_EQ(path_with_extension(GetParam().path, GetParam().extension), GetParam().expected);
}

// Only the part after the last dot of the file name is replaced: "movie.eng.srt" keeps ".eng", the
// dot in the folder "/v.d" is left alone, and the leading dot of ".hidden" starts a name and not
// an extension. The last case holds a byte that is not UTF-8, which comes back as the three bytes
// of U+FFFD, the replacement character.
INSTANTIATE_TEST_SUITE_P(Paths, PathWithExtension,
                         ::testing::Values(ExtensionCase{"/v/movie", "ass", "/v/movie.ass"},
                                           ExtensionCase{"/v/movie.eng.srt", "sup", "/v/movie.eng.sup"},
                                           ExtensionCase{"/v.d/movie", "sub", "/v.d/movie.sub"},
                                           ExtensionCase{"/v/.hidden", "ass", "/v/.hidden.ass"},
                                           ExtensionCase{"/v/a.sub", "idx", "/v/a.idx"},
                                           ExtensionCase{"/v/\xff.srt", "sup", "/v/\xEF\xBF\xBD.sup"}));

// --- ffprobe's answer ----------------------------------------------------------------------

struct ProbeCase {
  // Becomes the end of the test's name, so it must be unique within the table and consist of
  // letters and digits.
  std::string name;
  std::string json;
  Codec codec;
};

class ProbeAnswers : public ::testing::TestWithParam<ProbeCase> {};

// Works on written answers without starting ffprobe, which allows shapes that the real program
// would hardly give.
TEST_P(ProbeAnswers, NameTheCodecOfTheFirstSubtitleStream) {
  EXPECT_EQ(codec_from_probe(GetParam().json), GetParam().codec);
}

// The name wins over the id, and an empty or null name counts as absent: with the id "pgs" beside
// it the answer is "hdmv_pgs_subtitle", without an id there is none. The type must be exactly
// "subtitle", so a capital letter or a missing type gives nothing. Only the first stream is looked
// at for the codec, yet the answer is read as a whole: a later stream whose id is a list spoils a
// valid first one.
INSTANTIATE_TEST_SUITE_P(
    Answers, ProbeAnswers,
    ::testing::Values(
        ProbeCase{"CodecIdOnly", R"({"streams":[{"codec_type":"subtitle","codec_id":"S_TEXT/UTF8"}]})", "subrip"},
        ProbeCase{"UnknownCodecIdOnly", R"({"streams":[{"codec_type":"subtitle","codec_id":"S_TEXT/ASS"}]})",
                  std::nullopt},
        ProbeCase{"NameInCapitals", R"({"streams":[{"codec_name":"HDMV_PGS_SUBTITLE","codec_type":"subtitle"}]})",
                  "hdmv_pgs_subtitle"},
        ProbeCase{"EmptyNameWithoutId", R"({"streams":[{"codec_name":"","codec_type":"subtitle"}]})", std::nullopt},
        ProbeCase{"EmptyNameFallsBackToTheId",
                  R"({"streams":[{"codec_name":"","codec_type":"subtitle","codec_id":"pgs"}]})", "hdmv_pgs_subtitle"},
        ProbeCase{"NullNameCountsAsAbsent",
                  R"({"streams":[{"codec_name":null,"codec_type":"subtitle","codec_id":"vobsub"}]})", "dvd_subtitle"},
        ProbeCase{"AudioStream", R"({"streams":[{"codec_name":"aac","codec_type":"audio"}]})", std::nullopt},
        ProbeCase{"TypeInCapitals", R"({"streams":[{"codec_name":"subrip","codec_type":"Subtitle"}]})", std::nullopt},
        ProbeCase{"NoType", R"({"streams":[{"codec_name":"subrip"}]})", std::nullopt},
        ProbeCase{"OtherKeysIgnored",
                  R"({"programs":[],"streams":[{"index":3,"codec_name":"ass","codec_type":"subtitle","tags":{}}]})",
                  "ass"},
        ProbeCase{"OnlyTheFirstStreamCounts",
                  R"({"streams":[{"codec_name":"h264","codec_type":"video"},{"codec_name":"ass","codec_type":"subtitle"}]})",
                  std::nullopt},
        ProbeCase{"NoStreams", R"({"streams":[]})", std::nullopt},
        ProbeCase{"StreamsMissing", R"({"format":{}})", std::nullopt},
        ProbeCase{"StreamsNotAList", R"({"streams":{"codec_name":"ass","codec_type":"subtitle"}})", std::nullopt},
        ProbeCase{"NameNotText", R"({"streams":[{"codec_name":5,"codec_type":"subtitle"}]})", std::nullopt},
        ProbeCase{"LaterStreamOfAnotherShape",
                  R"({"streams":[{"codec_name":"ass","codec_type":"subtitle"},{"codec_id":[]}]})", std::nullopt},
        ProbeCase{"NotJson", "Invalid data found when processing input", std::nullopt},
        ProbeCase{"Empty", "", std::nullopt}),
    [](const auto& info) { return info.param.name; });

struct QueryCase {
  std::string name;
  std::string file;
  // The stream's index within the whole file, not its place among the subtitles: in tracks.mkv 0
  // is video, 1 is audio and the subtitles begin at 2.
  std::int32_t track;
  Codec codec;
};

class FfprobeQuery : public ::testing::TestWithParam<QueryCase> {};

// Runs the installed ffprobe on the media fixtures, so it covers both the command line that is
// built and the reading of a real answer.
TEST_P(FfprobeQuery, AsksDebiansFfprobeForTheStream) {
  const QueryCase& c = GetParam();
  EXPECT_EQ(ffprobe_codec_query("/usr/bin/ffprobe", testing::subtitle_fixture(c.file), c.track), c.codec);
}

// The same index has to work across containers written by mkvmerge and FFmpeg. Video, audio, an
// index past the end and a negative index all give no codec, so a caller cannot tell these apart
// from the result.
INSTANTIATE_TEST_SUITE_P(
    Media, FfprobeQuery,
    ::testing::Values(QueryCase{"MkvmergeSubRip", "tracks.mkv", 2, "subrip"},
                      QueryCase{"MkvmergeAss", "tracks.mkv", 3, "ass"},
                      QueryCase{"MkvmergePgs", "tracks.mkv", 4, "hdmv_pgs_subtitle"},
                      QueryCase{"MkvmergeVobSub", "tracks.mkv", 5, "dvd_subtitle"},
                      QueryCase{"VideoStream", "tracks.mkv", 0, std::nullopt},
                      QueryCase{"AudioStream", "tracks.mkv", 1, std::nullopt},
                      QueryCase{"NoSuchStream", "tracks.mkv", 9, std::nullopt},
                      QueryCase{"NegativeIndex", "tracks.mkv", -1, std::nullopt},
                      QueryCase{"LavfSubRip", "lavf.mkv", 2, "subrip"},
                      QueryCase{"Mp4MovText", "movtext.mp4", 2, "mov_text"},
                      QueryCase{"ProgramStreamVobSub", "vobsub.mpg", 1, "dvd_subtitle"}),
    [](const auto& info) { return info.param.name; });

TEST(FfprobeQueryFailure, AMissingFileOrProgramGivesNoCodec) {
  testing::TempDir dir;
  EXPECT_EQ(ffprobe_codec_query("/usr/bin/ffprobe", dir / "missing.mkv", 2), std::nullopt);
  // Nothing was put into the temporary folder, so the program itself cannot be started; the result
  // is the same as for a file that cannot be read.
  EXPECT_EQ(ffprobe_codec_query(dir / "ffprobe", testing::subtitle_fixture("tracks.mkv"), 2), std::nullopt);
}

// --- Sample formats -----------------------------------------------------------------------

struct SampleCase {
  std::string name;
  std::string file;
  std::string text;
  // No value where the text is in no known format or cannot be read as UTF-8.
  Codec format;
};

class SampleFormats : public ::testing::TestWithParam<SampleCase> {};

// Each sample is written to a real file first, because the detection takes a path and not the
// text.
TEST_P(SampleFormats, NameWhatTheReaderFinds) {
  testing::TempDir dir;
  testing::write_file(dir / GetParam().file, GetParam().text);
  EXPECT_EQ(detected_format_name(dir / GetParam().file), GetParam().format);
}

// ASS and SSA differ here only in the script type, "v4.00+" against "v4.00", and in the first
// event field, Layer against Marked, and the two must stay apart. The sample that is not UTF-8 has
// a valid SubRip number and time line, so it is the bytes in its text that make the detection give
// up.
INSTANTIATE_TEST_SUITE_P(
    Samples, SampleFormats,
    ::testing::Values(
        SampleCase{"Ass", "s.ass",
                   "[Script Info]\nScriptType: v4.00+\n\n[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, "
                   "MarginR, MarginV, Effect, Text\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n",
                   "ass"},
        SampleCase{"Ssa", "s.ssa",
                   "[Script Info]\nScriptType: v4.00\n\n[Events]\nFormat: Marked, Start, End, Style, Name, MarginL, "
                   "MarginR, MarginV, Effect, Text\nDialogue: Marked=0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi\n",
                   "ssa"},
        SampleCase{"SubRip", "s.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n", "subrip"},
        SampleCase{"WebVtt", "s.vtt", "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n", "webvtt"},
        SampleCase{"MicroDvd", "s.sub", "{25}{50}Hi\n", "microdvd"},
        SampleCase{"NotUtf8", "s.srt", "1\n00:00:01,000 --> 00:00:02,000\n\xff\xfe\n", std::nullopt},
        SampleCase{"UnknownFormat", "s.txt", "just some words\n", std::nullopt}),
    [](const auto& info) { return info.param.name; });

// A plain TEST can share the suite name, since the parameterized tests are registered with the
// prefix "Samples/".
TEST(SampleFormats, AMissingSampleGivesNone) {
  testing::TempDir dir;
  EXPECT_EQ(detected_format_name(dir / "missing.ass"), std::nullopt);
}

// Three frames copied by FFmpeg, as the extraction's sample detection makes them.
TEST(SampleFormats, FfmpegSamplesOfTheGeneratedTracks) {
  testing::TempDir dir;
  struct Sample {
    int track;
    std::string format;
    std::string file;
    std::string expected;
  };
  // The SubRip track is used twice: copied into an SRT file, and converted for WebVTT, whose muxer
  // takes only WebVTT packets. The expected names are those of the detection and not of FFmpeg's
  // muxers, so "srt" comes back as "subrip".
  for (const Sample& sample : {Sample{3, "ass", "detect.ass", "ass"}, Sample{2, "srt", "detect.srt", "subrip"},
                               Sample{2, "webvtt", "detect.vtt", "webvtt"}}) {
    ProcessSpec spec;
    spec.program = "/usr/bin/ffmpeg";
    // "-map 0:3" picks a stream by its index in the whole input, the same numbering that ffprobe's
    // query uses. "-nostdin" keeps FFmpeg from waiting on the terminal, and "-y" from asking
    // before it overwrites a file.
    spec.args = {"-nostdin", "-hide_banner", "-loglevel", "error", "-i", subtitle_fixture("tracks.mkv").string(),
                 "-map", "0:" + std::to_string(sample.track), "-c:s", sample.format == "webvtt" ? "webvtt" : "copy",
                 "-frames:s", "3", "-f", sample.format, "-y", (dir / sample.file).string()};
    // A failed FFmpeg run ends the test here, so it is not mistaken for a failure of the
    // detection.
    ASSERT_TRUE(run_process(spec).succeeded()) << sample.file;
    EXPECT_EQ(detected_format_name(dir / sample.file), sample.expected) << sample.file;
  }
}

}  // namespace
}  // namespace quillora
