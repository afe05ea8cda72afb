// `embed_subtitles` and `embed_dubbed_audio` through quillora-cli with Debian's FFmpeg and
// ffprobe on generated videos: ffprobe reads the expected tracks back from each result; the
// events reach the page; `cancel_embed` finds no job before or after one; and a run killed
// mid-way leaves its temporary output and entry, which the next start removes.
#include <signal.h>
#include <sys/stat.h>

#include <gtest/gtest.h>

#include <fstream>

#include "core/process.h"
#include "core/text.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::cli_answer;
using testing::cli_call;
using testing::LiveCli;
using testing::make_media;
using testing::run_cli;
using testing::run_cli_lines;
using testing::TempAppFolder;
using testing::TempDir;
using testing::write_file;

// The SRT, WebVTT and ASS texts each hold one cue from 0.5 to 1.5 seconds, inside the two-second
// videos that make_video generates, so no cue falls beyond the end of the picture.
constexpr const char* kSrt = "1\n00:00:00,500 --> 00:00:01,500\nHello\n";
constexpr const char* kVtt = "WEBVTT\n\n00:00:00.500 --> 00:00:01.500\nHallo\n";
constexpr const char* kAss =
    "[Script Info]\nScriptType: v4.00+\n\n[V4+ Styles]\n"
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, "
    "Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, "
    "MarginR, MarginV, Encoding\n"
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,1,0,2,10,10,10,1\n\n"
    "[Events]\nFormat: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n"
    "Dialogue: 0,0:00:00.50,0:00:01.50,Default,,0,0,0,,Hello\n";

// One stream of a result as ffprobe must show it; nullptr or -1: not looked at.
struct StreamWant {
  const char* type;
  const char* codec;
  // From here on the fields default to "not looked at", so a short initializer such as {"video",
  // "mpeg4"} checks type and codec alone.
  const char* language = nullptr;
  const char* title = nullptr;
  int is_default = -1;
  int channels = -1;
};

// The instances below fill this aggregate by position. A field inserted in the middle would shift
// the values of each case in the list; one added at the end with a default leaves them as they
// are.
struct CliCase {
  const char* name;
  const char* extension;    // of the generated video
  int source_audio = 1;     // audio streams of the video
  bool replace = false;
  // At most three entries, because the index of a subtitle also picks its language and title from
  // arrays of three.
  std::vector<const char*> subtitles;   // formats; languages "eng", "ger" ... in turn
  std::vector<int> audio_channels;      // one WAV per entry
  // Sent only when audio_channels has an entry; for a plain subtitle case the value has no effect.
  bool keep_original_audio = true;
  // Serves twice: as the path in the answer and in the "Saved as ..." message of the last event.
  const char* result_name;  // the file the answer names
  std::vector<StreamWant> result;
  bool attachment = false;  // the Matroska video carries a font that must survive
};

// GoogleTest finds this overload through the argument's namespace and prints the case name in its
// reports instead of the raw bytes of the struct.
void PrintTo(const CliCase& c, std::ostream* os) { *os << c.name; }

// Falls back to the SRT text for whatever is not "vtt", "ass" or "ssa", so a mistyped format in a
// case would be sent with SRT content.
const char* content_of(std::string_view format) {
  if (format == "vtt") return kVtt;
  if (format == "ass" || format == "ssa") return kAss;
  return kSrt;
}

// The position of a subtitle in the request selects its entry here, and sub() and mp4_sub() use
// the same position for the expected tags. Reordering one array alone would pair the wrong
// language and title on both sides without a failing test.
constexpr const char* kLanguages[] = {"eng", "ger", "fre"};
constexpr const char* kTitles[] = {"English", "Deutsch", "Français"};

// Input 0 is the test picture and inputs 1 to source_audio are sine tones. The codecs depend on
// the container, and the expected streams of the cases name those same codecs, so a change here
// needs one there.
fs::path make_video(const TempDir& dir, const CliCase& c) {
  const std::string extension = c.extension;
  const bool webm = extension == "webm";
  const fs::path video = dir / ("movie." + extension);
  std::vector<std::string> args = {"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=2"};
  for (int i = 0; i < c.source_audio; ++i) {
    // Each tone has its own pitch: 300 Hz for the first and 400 Hz for the second.
    args.insert(args.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(300 + 100 * i) + ":duration=2"});
  }
  // The bound is inclusive because input 0 is the picture: two audio streams give "-map 0 -map 1
  // -map 2". Without explicit maps FFmpeg would take only one audio stream.
  for (int i = 0; i <= c.source_audio; ++i) args.insert(args.end(), {"-map", std::to_string(i)});
  args.insert(args.end(), {"-ac", "1"});
  // WebM takes neither MPEG-4 Part 2 video nor AAC, so it needs codecs of its own.
  if (webm) {
    args.insert(args.end(), {"-c:v", "libvpx", "-c:a", "libopus"});
  } else if (extension == "avi") {
    // The AVI case expects pcm_s16le in its MKV result too, which shows that the sound was copied
    // and not encoded again.
    args.insert(args.end(), {"-c:v", "mpeg4", "-c:a", "pcm_s16le"});
  } else {
    args.insert(args.end(), {"-c:v", "mpeg4", "-c:a", "aac"});
  }
  // FFmpeg stores an attachment as plain bytes, so the file need not be a real font, but the
  // Matroska muxer insists on a mimetype tag for it.
  if (c.attachment) {
    write_file(dir / "font.ttf", "not really a font");
    args.insert(args.end(), {"-attach", (dir / "font.ttf").string(), "-metadata:s:t", "mimetype=application/x-truetype-font"});
  }
  args.push_back(video.string());
  auto made = make_media(args);
  // EXPECT and not ASSERT, since ASSERT can only be used in functions returning void. The message
  // is evaluated only on failure, so error() is not read after a success.
  EXPECT_TRUE(made.has_value()) << made.error();
  return video;
}

// Runs the system's ffprobe by its full path, independent of the programs linked into the app
// folder. Output that does not parse gives an empty array, which the caller's stream count then
// reports as a failure.
Json probe_streams(const fs::path& media) {
  ProcessSpec spec;
  spec.program = "/usr/bin/ffprobe";
  spec.args = {"-v", "error", "-print_format", "json", "-show_entries",
               "stream=codec_type,codec_name,channels:stream_tags=language,title:stream_disposition=default",
               media.string()};
  spec.capture_stdout = true;
  ProcessResult result = run_process(spec);
  EXPECT_TRUE(result.succeeded()) << result.stderr_tail_text();
  auto answer = parse_json(result.stdout_text);
  return answer ? answer->value("streams", Json::array()) : Json::array();
}

void expect_stream(const Json& stream, const StreamWant& want, std::size_t index) {
  // Adds the stream's position and its whole JSON to each failure below, so that a mismatch can be
  // read without running ffprobe by hand.
  SCOPED_TRACE("stream " + std::to_string(index) + ": " + stream.dump());
  EXPECT_EQ(stream.value("codec_type", ""), want.type);
  EXPECT_EQ(stream.value("codec_name", ""), want.codec);
  const Json tags = stream.value("tags", Json::object());
  if (want.language) EXPECT_EQ(tags.value("language", ""), want.language);
  if (want.title) EXPECT_EQ(tags.value("title", ""), want.title);
  // The fallback of -1 equals neither 0 nor 1, so a missing flag fails instead of passing as "not
  // default".
  if (want.is_default >= 0) EXPECT_EQ(stream["disposition"].value("default", -1), want.is_default);
  if (want.channels >= 0) EXPECT_EQ(stream.value("channels", -1), want.channels);
}

// With the error_code overload a folder that does not exist yields an empty list instead of an
// exception, so "is empty" also holds for a folder the run never created. Sorted, because
// directory iteration has no fixed order.
std::vector<fs::path> names_in(const fs::path& folder) {
  std::vector<fs::path> names;
  std::error_code error;
  for (const auto& entry : fs::directory_iterator(folder, error)) names.push_back(entry.path().filename());
  std::sort(names.begin(), names.end());
  return names;
}

// Gives each test a fresh app folder and a separate media folder, so that leftovers of the job can
// be told apart by where they lie.
class EmbedCli : public ::testing::Test {
 protected:
  // A fatal failure here makes GoogleTest skip the test body, so no test runs without the linked
  // programs.
  void SetUp() override {
    auto linked = testing::link_system_ffmpeg(folder_.data_path("binaries/ffmpeg"));
    ASSERT_TRUE(linked.has_value()) << linked.error();
  }
  TempAppFolder folder_;
  TempDir media_;
};

class EmbedCliResult : public EmbedCli, public ::testing::WithParamInterface<CliCase> {};

// Builds the video and the request from the case, runs the command once, then checks in turn the
// answer, the first and last event, the streams of the result and that no working files remain.
TEST_P(EmbedCliResult, FfprobeFindsTheNewTracks) {
  const CliCase& c = GetParam();
  const fs::path video = make_video(media_, c);
  Json subtitles = Json::array();
  for (std::size_t i = 0; i < c.subtitles.size(); ++i) {
    subtitles.push_back(Json{{"content", content_of(c.subtitles[i])}, {"format", c.subtitles[i]},
                             {"language", kLanguages[i]}, {"title", kTitles[i]}});
  }
  Json audio = Json::array();
  for (std::size_t i = 0; i < c.audio_channels.size(); ++i) {
    const fs::path wav = media_ / ("dub" + std::to_string(i) + ".wav");
    auto made = make_media({"-f", "lavfi", "-i", "sine=frequency=500:duration=2", "-ac",
                            std::to_string(c.audio_channels[i]), wav.string()});
    ASSERT_TRUE(made.has_value()) << made.error();
    // Only the first dub asks to be the default; the three-dub case therefore expects the flags 1,
    // 0, 0.
    audio.push_back(Json{{"path", wav.string()}, {"language", "spa"}, {"title", "Dub"}, {"make_default", i == 0}});
  }
  // With make_default set, the expected streams give the first new subtitle the default flag 1 and
  // the following ones 0.
  const Json options = {{"output", c.replace ? "replace" : "new_file"}, {"make_default", true}, {"remove_existing", false}};
  Json args = {{"video_path", video.string()}, {"subtitles", subtitles}, {"options", options}};
  std::string command = "embed_subtitles";
  // One audio entry is enough to switch the command. The subtitles stay in the arguments, which is
  // how one case adds a subtitle and a dub in a single run.
  if (!c.audio_channels.empty()) {
    command = "embed_dubbed_audio";
    args["audio"] = audio;
    args["keep_original_audio"] = c.keep_original_audio;
  }
  auto lines = run_cli_lines(cli_call(1, command, args), folder_.cli_options());
  const fs::path result = media_ / c.result_name;
  EXPECT_EQ(cli_answer(lines, 1), (Json{{"id", 1}, {"ok", result.string()}}));

  std::vector<Json> events;
  for (const Json& line : lines) {
    if (line.value("event", "") == "embed-progress") events.push_back(line["payload"]);
  }
  // Two at least, so that front() and back() are different events. What comes between depends on
  // how fast FFmpeg runs and is not checked here.
  ASSERT_GE(events.size(), 2u);
  EXPECT_EQ(events.front(), (Json{{"video", video.string()}, {"status", "embedding"}, {"percentage", nullptr},
                                  {"message", "Preparing…"}}));
  EXPECT_EQ(events.back(), (Json{{"video", video.string()}, {"status", "completed"}, {"percentage", 100},
                                 {"message", std::string("Saved as ") + c.result_name}}));

  const Json streams = probe_streams(result);
  // Counts the streams other than attachments, so a case lists only picture, sound and subtitles,
  // and a font cannot shift the comparison.
  std::size_t index = 0;
  for (const Json& stream : streams) {
    if (stream.value("codec_type", "") == "attachment") continue;
    // Stops before an extra stream would index past the end of the expected list; the count after
    // the loop catches the opposite, a missing stream.
    ASSERT_LT(index, c.result.size()) << streams.dump();
    expect_stream(stream, c.result[index], index);
    ++index;
  }
  EXPECT_EQ(index, c.result.size()) << streams.dump();
  if (c.attachment) {
    EXPECT_TRUE(std::ranges::any_of(streams, [](const Json& s) { return s.value("codec_type", "") == "attachment"; }))
        << streams.dump();
  }
  EXPECT_TRUE(names_in(folder_.data_path("temp")).empty());
  EXPECT_TRUE(names_in(folder_.data_path("embed_journal")).empty());
  // The temporary output has a name beginning with a dot, as the test with the killed run shows,
  // so a hidden file here would be a leftover.
  for (const fs::path& name : names_in(media_.path())) EXPECT_FALSE(name.string().starts_with(".")) << name;
}

const StreamWant kVideo{"video", "mpeg4"};
const StreamWant kVp8{"video", "vp8"};
const StreamWant kAac{"audio", "aac"};
const StreamWant kOpus{"audio", "opus"};
// Expects the language and title that the test sent for position i, so i must be the subtitle's
// position in the request and not its stream number.
StreamWant sub(const char* codec, int i, int is_default) {
  return StreamWant{"subtitle", codec, kLanguages[i], kTitles[i], is_default};
}
// MP4 and MOV keep no track titles that ffprobe reads back.
StreamWant mp4_sub(int i, int is_default) { return StreamWant{"subtitle", "mov_text", kLanguages[i], nullptr, is_default}; }
// "spa" and "Dub" repeat what the test sends with each WAV. Pass nullptr as the title for MP4,
// where it cannot be read back.
StreamWant dub(const char* codec, int channels, int is_default, const char* title = "Dub") {
  return StreamWant{"audio", codec, "spa", title, is_default, channels};
}

// The cases fix what each container does with the input: MKV keeps SRT and ASS but turns WebVTT
// into SRT, MP4 and MOV turn the formats given into mov_text, WebM turns them into WebVTT, and an
// AVI source gives an MKV. New streams come after the original ones, subtitles before dubs, and a
// dub keeps its channel count. With keep_original_audio false, both source audio streams go and
// only the dub remains.
INSTANTIATE_TEST_SUITE_P(
    Containers, EmbedCliResult,
    ::testing::Values(
        CliCase{"mkv_new", "mkv", 1, false, {"srt", "ass", "vtt"}, {}, true, "movie.subs.mkv",
                {kVideo, kAac, sub("subrip", 0, 1), sub("ass", 1, 0), sub("subrip", 2, 0)}, true},
        CliCase{"mkv_replace", "mkv", 1, true, {"srt"}, {}, true, "movie.mkv", {kVideo, kAac, sub("subrip", 0, 1)}, true},
        CliCase{"mp4_new", "mp4", 1, false, {"srt", "vtt"}, {}, true, "movie.subs.mp4",
                {kVideo, kAac, mp4_sub(0, 1), mp4_sub(1, 0)}},
        CliCase{"mp4_replace", "mp4", 1, true, {"ass"}, {}, true, "movie.mp4", {kVideo, kAac, mp4_sub(0, 1)}},
        CliCase{"mov_new", "mov", 1, false, {"srt"}, {}, true, "movie.subs.mov", {kVideo, kAac, mp4_sub(0, 1)}},
        CliCase{"mov_replace", "mov", 1, true, {"vtt"}, {}, true, "movie.mov", {kVideo, kAac, mp4_sub(0, 1)}},
        CliCase{"webm_new", "webm", 1, false, {"vtt", "srt"}, {}, true, "movie.subs.webm",
                {kVp8, kOpus, sub("webvtt", 0, 1), sub("webvtt", 1, 0)}},
        CliCase{"webm_replace", "webm", 1, true, {"srt"}, {}, true, "movie.webm", {kVp8, kOpus, sub("webvtt", 0, 1)}},
        CliCase{"avi_new_file_is_mkv", "avi", 1, false, {"srt"}, {}, true, "movie.subs.mkv",
                {kVideo, StreamWant{"audio", "pcm_s16le"}, sub("subrip", 0, 1)}},
        CliCase{"dub_mono_stereo_six", "mkv", 1, false, {}, {1, 2, 6}, true, "movie.dubbed.mkv",
                {kVideo, kAac, dub("aac", 1, 1), dub("aac", 2, 0), dub("aac", 6, 0)}},
        CliCase{"dub_webm_opus_with_subtitle", "webm", 1, true, {"vtt"}, {6}, true, "movie.webm",
                {kVp8, kOpus, sub("webvtt", 0, 1), dub("opus", 6, 1)}},
        CliCase{"dub_without_the_two_original_tracks", "mp4", 2, false, {}, {2}, false, "movie.dubbed.mp4",
                {kVideo, dub("aac", 2, 1, nullptr)}}),
    [](const auto& info) { return std::string(info.param.name); });

// An answer of "ok": false is a normal reply meaning that no job was found, not an error. Waiting
// for each answer before the next call puts the first cancel surely before the job and the last
// surely after it.
TEST_F(EmbedCli, CancelEmbedFindsNoJobBeforeOrAfterOne) {
  // The remaining fields keep their defaults: one audio stream and no attachment. The result name
  // is null here, which is fine because make_video does not read it.
  CliCase c{"mkv", "mkv"};
  const fs::path video = make_video(media_, c);
  LiveCli cli(folder_.cli_options());
  cli.call(1, "cancel_embed", {{"video_path", video.string()}});
  EXPECT_EQ(cli.wait_answer(1), (Json{{"id", 1}, {"ok", false}}));
  const Json options = {{"output", "new_file"}, {"make_default", false}, {"remove_existing", false}};
  cli.call(2, "embed_subtitles",
           {{"video_path", video.string()},
            {"subtitles", Json::array({Json{{"content", kSrt}, {"format", "srt"}, {"language", "eng"}}})},
            {"options", options}});
  EXPECT_EQ(cli.wait_answer(2), (Json{{"id", 2}, {"ok", (media_ / "movie.subs.mkv").string()}}));
  cli.call(3, "cancel_embed", {{"video_path", video.string()}});
  EXPECT_EQ(cli.wait_answer(3), (Json{{"id", 3}, {"ok", false}}));
}

// Replaces FFmpeg by a script that never finishes, kills the CLI while it waits, checks that
// something was left behind, and then starts the CLI again on the same app folder.
TEST_F(EmbedCli, AKilledRunIsCleanedUpByTheNextStart) {
  CliCase c{"mkv", "mkv"};
  const fs::path video = make_video(media_, c);
  TempDir sync;
  const fs::path started = sync / "started";
  ASSERT_EQ(::mkfifo(started.c_str(), 0600), 0);
  const fs::path ffmpeg = folder_.data_path("binaries/ffmpeg/ffmpeg");
  // Removed before writing: if the entry is a link, writing to it would change the file it points
  // to.
  fs::remove(ffmpeg);
  // The script reports its process id and then becomes the sleep through exec, which keeps that
  // id. The test can thus end the sleep later by the number it read.
  write_file(ffmpeg, "#!/bin/sh\necho $$ > '" + started.string() + "'\nexec sleep 120\n");
  fs::permissions(ffmpeg, fs::perms::owner_all);

  const Json options = {{"output", "replace"}, {"make_default", false}, {"remove_existing", false}};
  // Declared outside the block because the id is needed after the CLI object is gone.
  std::string slow_ffmpeg;
  {
    LiveCli cli(folder_.cli_options());
    cli.call(1, "embed_subtitles",
             {{"video_path", video.string()},
              {"subtitles", Json::array({Json{{"content", kSrt}, {"format", "srt"}, {"language", "eng"}}})},
              {"options", options}});
    // Opening the FIFO blocks until the script opens its end, so past this line the job has
    // reached FFmpeg and has already made its temporary output.
    std::ifstream(started) >> slow_ffmpeg;
    // SIGKILL cannot be caught, so no cleanup code of the CLI gets a chance to run.
    ASSERT_EQ(::kill(cli.pid(), SIGKILL), 0);
    cli.finish();
  }
  // An empty id would make std::stoi throw. The kill that follows ends the sleep, which would
  // otherwise live on for up to two minutes.
  ASSERT_FALSE(slow_ffmpeg.empty());
  ::kill(std::stoi(slow_ffmpeg), SIGKILL);

  std::vector<fs::path> left;
  // The temporary output lies beside the video, named with a dot, the video's stem and
  // ".embedding-"; the full path is kept for the log check below.
  for (const fs::path& name : names_in(media_.path())) {
    if (name.string().starts_with(".movie.embedding-")) left.push_back(media_.path() / name);
  }
  // Must stop on failure, since left[0] is read below. Together with the journal check it proves
  // that the next start has something to clean up.
  ASSERT_EQ(left.size(), 1u);
  ASSERT_EQ(names_in(folder_.data_path("embed_journal")).size(), 1u);

  // Taken from the same app folder, so the new process finds the journal entry of the killed one.
  auto options_with_startup = folder_.cli_options();
  options_with_startup.args = {"--startup"};
  auto next = run_cli("", options_with_startup);
  EXPECT_NE(next.process.stderr_tail_text().find("[embed] removed a leftover from an interrupted run: " +
                                                 left[0].string()),
            std::string::npos)
      << next.process.stderr_tail_text();
  EXPECT_FALSE(fs::exists(left[0]));
  EXPECT_TRUE(names_in(folder_.data_path("embed_journal")).empty());
  // Even in replace mode the video keeps its name until the result is finished, so an interrupted
  // run must leave it in place.
  EXPECT_TRUE(fs::exists(video));
}

}  // namespace
}  // namespace quillora
