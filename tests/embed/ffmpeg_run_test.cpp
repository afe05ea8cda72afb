// The argument lists run by Debian's FFmpeg on generated Matroska, MP4, MOV and WebM files:
// ffprobe finds the codecs, languages, titles and default flags the arguments asked for, and
// the result passes the job's stream check against the original.
#include <gtest/gtest.h>

#include "core/process.h"
#include "embed.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::make_media;
using testing::TempDir;
using testing::write_file;

// Fixed paths rather than a search through PATH, so the tests need both programs installed at
// these places.
const fs::path kFfmpeg = "/usr/bin/ffmpeg";
const fs::path kFfprobe = "/usr/bin/ffprobe";

// Both cues end before the two seconds of the generated media, so the subtitles do not lengthen
// the result.
constexpr const char* kSrt = "1\n00:00:00,500 --> 00:00:01,500\nHello\n\n2\n00:00:01,600 --> 00:00:01,900\nWorld\n";
constexpr const char* kVtt = "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nHello\n";
// Serves both ASS and SSA cases. The Format lines name the columns of the Style and Dialogue
// lines, so columns and values must be changed together.
constexpr const char* kAss =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Hello\n";

const char* subtitle_text(std::string_view format) {
  if (format == "vtt") return kVtt;
  if (format == "ass" || format == "ssa") return kAss;
  // Any format other than vtt, ass or ssa ends up here, so a new format in the cases needs its own
  // branch or its work file will hold SRT text.
  return kSrt;
}

// Two seconds of a small picture and mono sound with one subtitle track marked default, in
// the container; the Matroska file also carries a font attachment.
fs::path make_source(const TempDir& dir, EmbedContainer container) {
  const bool webm = container == EmbedContainer::Webm;
  const bool matroska = container == EmbedContainer::Matroska;
  const std::string extension = webm ? "webm" : matroska ? "mkv" : container == EmbedContainer::Mp4 ? "mp4" : "mov";
  // FFmpeg picks the subtitle reader with the help of the extension, so the name and the text
  // written on the next line are chosen by the same condition.
  const fs::path sub = dir / (webm ? "source.vtt" : "source.srt");
  write_file(sub, webm ? kVtt : kSrt);
  const fs::path source = dir / ("source." + extension);
  // Picture and sound come from FFmpeg's own generators, so no media files need to be stored. The
  // three -map arguments fix the stream order as video, audio, subtitle, and the expected results
  // below rely on it. The default flag on the subtitle gives the cases something to clear or keep.
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2",
                                   "-f", "lavfi", "-i", "sine=frequency=440:duration=2",
                                   "-i", sub.string(), "-map", "0", "-map", "1", "-map", "2", "-ac", "1",
                                   "-disposition:s:0", "default"};
  // WebM admits only a few codecs, so it needs its own set; MPEG-4 video, AAC sound and SRT
  // subtitles would be refused by its muxer.
  if (webm) {
    args.insert(args.end(), {"-c:v", "libvpx", "-c:a", "libopus", "-c:s", "webvtt"});
  } else {
    args.insert(args.end(), {"-c:v", "mpeg4", "-c:a", "aac", "-c:s", matroska ? "srt" : "mov_text"});
  }
  if (matroska) {
    // The content is no font, but the cases only look at the stream's type and codec, which follow
    // from the declared mimetype. The attachment is there to show that added streams are placed
    // before it and that it survives.
    write_file(dir / "font.ttf", "not really a font");
    args.insert(args.end(), {"-metadata:s:s:0", "language=ger", "-attach", (dir / "font.ttf").string(),
                             "-metadata:s:t", "mimetype=application/x-truetype-font"});
  }
  // FFmpeg applies options to the output file that follows them, so the path has to come after
  // everything added above.
  args.push_back(source.string());
  auto made = make_media(args);
  // ASSERT cannot be used in a function that returns a value, so a failure is recorded here and
  // the path is still returned. The error text is read only when the check fails.
  EXPECT_TRUE(made.has_value()) << made.error();
  return source;
}

fs::path make_audio(const TempDir& dir, const std::string& name, std::uint32_t channels) {
  const fs::path path = dir / name;
  // The generator gives one channel; -ac spreads it over the number asked for, which ffprobe must
  // find again after encoding. The length equals that of the source video.
  auto made = make_media({"-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-ac", std::to_string(channels),
                          path.string()});
  EXPECT_TRUE(made.has_value()) << made.error();
  return path;
}

// What ffprobe must show for one stream of the result; nullptr or -1: not looked at; a
// title of "" must be absent.
struct StreamWant {
  const char* type;
  const char* codec;
  const char* language = nullptr;
  const char* title = nullptr;
  int is_default = -1;
  int channels = -1;
};

// Describes an audio file to generate and add, not an expected stream. The language must not be
// null, because it is turned into a std::string; use "" for none.
struct AudioWant {
  std::uint32_t channels;
  const char* language;
  std::optional<std::string> title;
  bool make_default;
};

// One complete run: what to add to a generated source of the container, and the streams the result
// must have, in output order.
struct RunCase {
  const char* name;
  EmbedContainer container;
  std::vector<EmbedSubtitle> subtitles;
  std::vector<AudioWant> audio;
  bool keep_original_audio = true;
  EmbedOptions options;
  std::vector<StreamWant> result;
};

void PrintTo(const RunCase& c, std::ostream* os) { *os << c.name; }

// Asks ffprobe directly instead of using probe_stream_summary, because codecs, tags and default
// flags are checked stream by stream.
Json probe_streams(const fs::path& media) {
  ProcessSpec spec;
  spec.program = kFfprobe;
  spec.args = {"-v", "error", "-print_format", "json", "-show_entries",
               "stream=codec_type,codec_name,channels:stream_tags=language,title:stream_disposition=default",
               media.string()};
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  EXPECT_TRUE(result.succeeded()) << result.stderr_tail_text();
  auto answer = parse_json(result.stdout_text);
  EXPECT_TRUE(answer.has_value());
  // An unreadable answer or one without streams becomes an empty array, which the caller's
  // comparison of stream counts then reports.
  return answer ? answer->value("streams", Json::array()) : Json::array();
}

void expect_stream(const Json& stream, const StreamWant& want, std::size_t index) {
  // Adds the stream's index and full JSON to each failure below, which would otherwise not say
  // which stream was wrong.
  SCOPED_TRACE("stream " + std::to_string(index) + ": " + stream.dump());
  EXPECT_EQ(stream.value("codec_type", ""), want.type);
  EXPECT_EQ(stream.value("codec_name", ""), want.codec);
  const Json tags = stream.value("tags", Json::object());
  if (want.language) {
    EXPECT_EQ(tags.value("language", ""), want.language);
  }
  // A missing title reads as "", so a wanted "" matches a stream without a title, while nullptr
  // skips the check.
  if (want.title) {
    EXPECT_EQ(tags.value("title", ""), want.title);
  }
  // ffprobe reports the flag as 0 or 1. The fallback of -1 equals neither, so a missing flag fails
  // instead of passing for "not default".
  if (want.is_default >= 0) {
    EXPECT_EQ(stream["disposition"].value("default", -1), want.is_default);
  }
  if (want.channels >= 0) {
    EXPECT_EQ(stream.value("channels", -1), want.channels);
  }
}

class EmbedRun : public ::testing::TestWithParam<RunCase> {};

// Runs the chain from a generated source through planning and argument building to FFmpeg, then
// inspects the file it wrote. Steps whose result is used later are guarded with ASSERT, so a
// failure ends the case before an empty result is dereferenced.
TEST_P(EmbedRun, FfmpegWritesWhatTheArgumentsSay) {
  const RunCase& c = GetParam();
  TempDir dir;
  const fs::path source = make_source(dir, c.container);
  // Has to come before the arguments are built: the original's stream counts decide the numbers by
  // which the added streams are addressed.
  auto original = probe_stream_summary(kFfprobe, source);
  ASSERT_TRUE(original.has_value()) << original.error();

  EmbedInputs inputs;
  inputs.subtitles = c.subtitles;
  inputs.keep_original_audio = c.keep_original_audio;
  for (std::size_t i = 0; i < c.subtitles.size(); ++i) {
    const fs::path work = dir / embed_work_file_name({1, 0}, i, c.subtitles[i].format);
    // The file's text is chosen by format; the content stored in the EmbedSubtitle itself is never
    // written. Files are pushed in the order of the subtitles, so both lists share one index.
    write_file(work, subtitle_text(c.subtitles[i].format));
    inputs.subtitle_files.push_back(work);
  }
  for (std::size_t j = 0; j < c.audio.size(); ++j) {
    const AudioWant& a = c.audio[j];
    // The blank in the name checks that a path reaches FFmpeg as one argument without being split.
    const fs::path file = make_audio(dir, "dub " + std::to_string(j) + ".wav", a.channels);
    inputs.audio.push_back({EmbedAudio{file.string(), a.language, a.title, a.make_default}, a.channels});
  }

  // The plan supplies the container used for the arguments below; the tag depends on whether audio
  // is added, even when subtitles are added too.
  auto plan = plan_embed_output(source, false, c.audio.empty() ? kEmbedTagSubs : kEmbedTagDubbed);
  ASSERT_TRUE(plan.has_value()) << plan.error();
  // FFmpeg writes here and the checks below read this same file; the test does not move it to the
  // planned output path.
  const fs::path temp = embedding_temp_path(plan->output, next_run_stamp());
  ProcessSpec run;
  run.program = kFfmpeg;
  run.args = build_embed_ffmpeg_args(source, inputs, c.options, plan->container, *original, temp);
  run.stderr_tail_lines = 20;
  ProcessResult ran = run_process(run);
  ASSERT_TRUE(ran.succeeded()) << ran.stderr_tail_text();

  const Json streams = probe_streams(temp);
  // Must stop the case on a mismatch, since the loop below uses the index of each found stream to
  // look up c.result.
  ASSERT_EQ(streams.size(), c.result.size()) << streams.dump();
  for (std::size_t i = 0; i < streams.size(); ++i) expect_stream(streams[i], c.result[i], i);

  const auto count = [](std::size_t n) { return static_cast<std::uint32_t>(n); };
  // Old subtitles count unless they were to be removed. The first Matroska case keeps one and adds
  // two, so three are expected.
  const std::uint32_t expected_subtitles =
      (c.options.remove_existing ? 0 : original->subtitle_streams) + count(c.subtitles.size());
  // Old audio is left out only when it was not to be kept and new audio was added; without new
  // audio it stays in any case. The WebM case gives 0 + 1 = 1.
  const std::uint32_t expected_audio =
      (c.keep_original_audio || c.audio.empty() ? original->audio_streams : 0) + count(c.audio.size());
  auto result = probe_stream_summary(kFfprobe, temp);
  ASSERT_TRUE(result.has_value()) << result.error();
  // The source lasts two seconds; the margin allows for rounding by codecs and containers but
  // still catches a result that was cut short.
  EXPECT_GT(result->duration, 1.5);
  // An empty optional means the check found nothing to object to; otherwise the failure output
  // shows what it returned.
  EXPECT_EQ(check_embedded_streams(*original, *result, expected_audio, expected_subtitles), std::nullopt);
}

// The content is a placeholder because the test writes its work files from subtitle_text; only
// format, language and title have an effect.
EmbedSubtitle sub(std::string format, std::string language, std::optional<std::string> title = std::nullopt) {
  return EmbedSubtitle{"unused here", std::move(format), std::move(language), std::move(title)};
}

constexpr EmbedOptions kDefault{EmbedOutput::NewFile, true, false};
constexpr EmbedOptions kPlain{EmbedOutput::NewFile, false, false};
// Stays with NewFile even though subtitles are removed, so removal is tested without replacing the
// source.
constexpr EmbedOptions kRemoveDefault{EmbedOutput::NewFile, true, true};

// Each source starts with one default subtitle. In the first case that German track must lose the
// flag to the English one, and the font must still come last. The WebM case uses kPlain, so the
// old subtitle keeps its flag while the new one gets 0. Where a dub is the default, a kept
// original audio track must show 0. Titles are left unchecked with nullptr for the MP4 and MOV
// streams.
INSTANTIATE_TEST_SUITE_P(
    Containers, EmbedRun,
    ::testing::Values(
        RunCase{"matroska_srt_default_and_ass_before_the_font",
                EmbedContainer::Matroska,
                {sub("srt", "eng", "English"), sub("ass", "jpn")},
                {},
                true,
                kDefault,
                {{"video", "mpeg4"},
                 {"audio", "aac"},
                 {"subtitle", "subrip", "ger", "", 0},
                 {"subtitle", "subrip", "eng", "English", 1},
                 {"subtitle", "ass", "jpn", "", 0},
                 {"attachment", "ttf"}}},
        RunCase{"matroska_vtt_becomes_srt_and_stereo_dub_is_default",
                EmbedContainer::Matroska,
                {sub("vtt", "", "   ")},
                {{2, "nld", "Dub", true}},
                true,
                kRemoveDefault,
                {{"video", "mpeg4"},
                 {"audio", "aac", nullptr, "", 0, 1},
                 {"subtitle", "subrip", nullptr, "", 1},
                 {"audio", "aac", "nld", "Dub", 1, 2},
                 {"attachment", "ttf"}}},
        RunCase{"mp4_replaces_its_subtitles_and_adds_six_channels",
                EmbedContainer::Mp4,
                {sub("vtt", "fre"), sub("ass", "ita")},
                {{6, "eng", "Surround", true}},
                true,
                kRemoveDefault,
                {{"video", "mpeg4"},
                 {"audio", "aac", nullptr, nullptr, 0, 1},
                 {"subtitle", "mov_text", "fre", nullptr, 1},
                 {"subtitle", "mov_text", "ita", nullptr, 0},
                 {"audio", "aac", "eng", nullptr, 1, 6}}},
        RunCase{"mov_ass_becomes_mov_text_and_takes_the_default",
                EmbedContainer::Mov,
                {sub("ass", "ger")},
                {},
                true,
                kDefault,
                {{"video", "mpeg4"},
                 {"audio", "aac"},
                 {"subtitle", "mov_text", nullptr, nullptr, 0},
                 {"subtitle", "mov_text", "ger", nullptr, 1}}},
        RunCase{"webm_drops_its_audio_for_an_opus_dub",
                EmbedContainer::Webm,
                {sub("srt", "eng", "English")},
                {{2, "spa", "Doblaje", true}},
                false,
                kPlain,
                {{"video", "vp8"},
                 {"subtitle", "webvtt", nullptr, "", 1},
                 {"subtitle", "webvtt", "eng", "English", 0},
                 {"audio", "opus", "spa", "Doblaje", 1, 2}}}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
