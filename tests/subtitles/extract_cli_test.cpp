// `extract_subtitle` and `cancel_extract` through quillora-cli: Debian's ffmpeg, ffprobe and
// mkvextract in a temporary application-data folder (behind the logging wrapper where the
// calls are counted), and stand-ins where a real tool cannot fail on cue.
#include <gtest/gtest.h>

#include <sys/types.h>

#include <algorithm>
#include <filesystem>
#include <fstream>
#include <map>
#include <string>
#include <vector>

#include "commands/answer.h"
#include "subtitles.h"
#include "subtitles_support.h"
#include "testsupport/app_folder.h"
#include "testsupport/child_watch.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The order inside these lists matters: they are compared with an event's keys one by one, so a
// payload with the right members in another order fails.
const std::vector<std::string> kStartKeys = {"video", "track", "status", "output", "is_image_based"};
const std::vector<std::string> kPercentKeys = {"video", "track", "status", "percentage"};
const std::vector<std::string> kNoticeKeys = {"video", "track", "status", "percentage", "message"};
const std::vector<std::string> kCompletionKeys = {"video",  "track",          "status", "percentage",
                                                  "output", "is_image_based", "message"};
const std::vector<std::string> kErrorKeys = {"video", "track", "status", "error"};

// The keys of each "extract-progress" shape, in the payload's order, by its status and members.
std::vector<std::string> expected_keys(const Json& event) {
  std::string status = event.value("status", "");
  // The statuses come first because a completion also carries "output" and "message"; testing for
  // members first would take it for a start event. After that "output" marks the start and
  // "message" a retry notice, and what remains is a plain percentage.
  if (status == "completed") return kCompletionKeys;
  if (status == "error") return kErrorKeys;
  if (event.contains("output")) return kStartKeys;
  if (event.contains("message")) return kNoticeKeys;
  return kPercentKeys;
}

std::vector<Json> cli_extract_events(const std::vector<Json>& lines) {
  std::vector<Json> payloads;
  for (const Json& line : lines) {
    // Answer lines share the output with the events and have no "event" member. The object check
    // comes first because value() throws on any other kind of JSON.
    if (line.is_object() && line.value("event", "") == "extract-progress") payloads.push_back(line["payload"]);
  }
  return payloads;
}

std::string read_bytes(const fs::path& path) {
  // Binary mode keeps the media bytes as they are on every platform. A file that cannot be opened
  // gives an empty string and no error.
  std::ifstream in(path, std::ios::binary);
  return {std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
}

// The application folder of one test, the tools placed in it, and a folder for outputs.
class ExtractFolder {
 public:
  // The data folder has to exist before a test puts tools below it; the tools themselves are left
  // out, so a test can also start with none.
  ExtractFolder() { fs::create_directories(app_.data()); }

  fs::path ffmpeg() const { return app_.data_path("binaries/ffmpeg/ffmpeg"); }
  fs::path ffprobe() const { return app_.data_path("binaries/ffmpeg/ffprobe"); }
  fs::path mkvextract() const { return app_.data_path("binaries/mkvtoolnix/mkvextract"); }
  fs::path log_file() const { return app_.root() / "fake.log"; }
  // Only joins the path; nothing is created, so the result can also name something that does not
  // exist.
  fs::path out(const std::string& name) const { return out_ / name; }

  // Call this before wrap(), place() or ffprobe_answering_no_streams(), which replace single tools
  // among those linked here. ASSERT can be used because the method returns void.
  void real_tools() {
    ASSERT_TRUE(link_system_ffmpeg(ffmpeg().parent_path()).has_value());
    ASSERT_TRUE(link_system_program("mkvextract", mkvextract()).has_value());
  }
  // The program at `place` replaced by a test program.
  void place(const fs::path& place, const fs::path& program) {
    // The place may hold a link to the system's program, and copying onto a link would write into
    // the program it leads to. Removing it first replaces just the link; when nothing is there,
    // remove() does nothing.
    fs::remove(place);
    fs::create_directories(place.parent_path());
    fs::copy_file(program, place, fs::copy_options::overwrite_existing);
    // Adds the owner's rights to those that came with the copy, so the program can be started
    // whatever the source's mode was.
    fs::permissions(place, fs::perms::owner_all, fs::perm_options::add);
  }
  // The logging wrapper in place of `place`, running `wrapped`.
  void wrap(const fs::path& place_at, const std::string& wrapped) {
    place(place_at, fake_program("fake-wrapper"));
    // There is one variable for the wrapped program, so a folder can wrap only one tool at a time:
    // a second call would replace the program set by the first.
    env_["QUILLORA_FAKE_WRAPPED"] = wrapped;
  }
  // An ffprobe that finds no stream at all.
  void ffprobe_answering_no_streams() {
    fs::remove(ffprobe());
    // A shell script that ignores its arguments and exits with success. The doubled backslash
    // leaves the newline to the shell's printf, so the output is one line of valid JSON with an
    // empty stream list. The codec then stays unknown and the extraction has to find it some other
    // way.
    write_file(ffprobe(), "#!/bin/sh\nprintf '{\"streams\":[]}\\n'\n");
    fs::permissions(ffprobe(), fs::perms::owner_all, fs::perm_options::add);
  }
  // Comma-separated words such as "exit=1,stderr-lines=2,stderr-invalid". A second call replaces
  // the first, and the words reach only runs whose options are built afterwards.
  void scenario(const std::string& words) { env_["QUILLORA_FAKE_SCENARIO"] = words; }

  CliOptions cli_options() const {
    CliOptions options = app_.cli_options();
    options.env["QUILLORA_FAKE_LOG"] = log_file().string();
    // Copied last, so a value set by the test wins over the application folder's own. The options
    // are a snapshot: changes made with wrap() or scenario() after this call do not reach them.
    for (const auto& [name, value] : env_) options.env[name] = value;
    return options;
  }

  // The logged starts of the wrapper or of the FFmpeg stand-in.
  std::vector<Json> starts() const {
    std::vector<Json> found;
    for (const Json& entry : read_run_log(log_file())) {
      // The log holds other kinds of entries as well, so counting all of them would not give the
      // number of runs.
      if (entry.value("event", "") == "start") found.push_back(entry);
    }
    return found;
  }
  std::vector<std::string> temp_entries() const {
    std::vector<std::string> names;
    // With the error code, a temp folder that was never made gives an empty list instead of an
    // exception, which suits a check that nothing was left behind.
    std::error_code ec;
    for (const auto& entry : fs::directory_iterator(app_.data_path("temp"), ec))
      names.push_back(entry.path().filename().string());
    return names;
  }
  std::vector<std::string> outputs() const {
    std::vector<std::string> names;
    for (const auto& entry : fs::directory_iterator(out_.path())) names.push_back(entry.path().filename().string());
    // Directory iteration has no fixed order, and callers compare the result with a written list,
    // so such a list must be sorted too: "x.idx" before "x.sub".
    std::sort(names.begin(), names.end());
    return names;
  }

  // extract_subtitle alone; the answer line and the events.
  struct Run {
    Json answer;
    std::vector<Json> events;
  };
  // Starts a new quillora-cli and returns after it has ended, so files, log entries and events are
  // complete when the caller looks at them. Tests that have to act during an extraction use
  // LiveCli instead.
  Run extract(const fs::path& video, std::int32_t track, const std::string& output) const {
    std::vector<Json> lines = run_cli_lines(
        cli_call(1, "extract_subtitle",
                 {{"video_path", video.string()}, {"track_index", track}, {"output_path", out(output).string()}}),
        cli_options());
    return {cli_answer(lines, 1), cli_extract_events(lines)};
  }

 private:
  TempAppFolder app_;
  TempDir out_;
  // Further environment variables for the CLI, filled by wrap() and scenario() and applied by
  // cli_options().
  std::map<std::string, std::string> env_;
};

// EXPECT inside the loop reports each event of the wrong shape, with the event printed beside it.
void expect_shapes(const std::vector<Json>& events) {
  for (const Json& event : events) EXPECT_EQ(keys_of(event), expected_keys(event)) << event.dump();
}

// A copy of the mkvmerge file whose writing application reads "xkvmerge": the Matroska
// reader does not trust it.
const fs::path& patched_tracks() {
  // Both statics are made on the first call and shared by later ones. The folder comes first
  // because the initializer of the path writes into it.
  static TempDir folder;
  static const fs::path path = [] {
    std::string bytes = read_bytes(subtitle_fixture("tracks.mkv"));
    std::size_t replaced = 0;
    // The search goes on 8 bytes further, the length of "mkvmerge". Changing one letter keeps
    // every length, so the sizes and offsets stored in the Matroska file still hold and only the
    // application's name differs.
    for (auto at = bytes.find("mkvmerge"); at != std::string::npos; at = bytes.find("mkvmerge", at + 8)) {
      bytes[at] = 'x';
      ++replaced;
    }
    // If the fixture did not hold the name, the copy would equal the original and the cases for
    // the declined file would test the wrong road.
    EXPECT_GT(replaced, 0u);
    fs::path p = folder / "patched.mkv";
    write_file(p, bytes);
    return p;
  }();
  return path;
}

// --- Roads with the real tools ---------------------------------------------------------

struct RoadCase {
  // Also the end of the test's name, so it must be unique and made of letters and digits.
  std::string name;
  std::string video;  // a fixture, or "patched" for the xkvmerge copy
  std::int32_t track;
  std::string output;            // asked for
  std::string written;           // the answer's file name
  bool image;                    // the completion's flag (and the start's)
  std::vector<std::string> files;  // what the output folder holds afterwards
  // Zero means that another tool wrote the track: the Matroska reader or mkvextract.
  int ffmpeg_runs;               // FFmpeg starts through the wrapper
  std::string codec_argument;    // "-c:s" of the single FFmpeg run; empty when none or not checked
};

void PrintTo(const RoadCase& c, std::ostream* os) { *os << c.name; }

class ExtractRoads : public ::testing::TestWithParam<RoadCase> {};

// Takes each case through a complete extraction and checks the answer, the files, the FFmpeg runs
// and the first and last events against one another.
TEST_P(ExtractRoads, AnswerThePathWrittenAndReportEachStep) {
  const RoadCase& c = GetParam();
  ExtractFolder folder;
  folder.real_tools();
  // The wrapper takes the place of the link made just before and passes each run on to the
  // system's FFmpeg, so the runs are real but counted.
  folder.wrap(folder.ffmpeg(), "/usr/bin/ffmpeg");
  fs::path video = c.video == "patched" ? patched_tracks() : subtitle_fixture(c.video);

  auto run = folder.extract(video, c.track, c.output);
  // Fatal, because file_size() below throws when the file is not there.
  ASSERT_EQ(run.answer, Json({{"id", 1}, {"ok", folder.out(c.written).string()}})) << run.answer.dump();
  EXPECT_EQ(folder.outputs(), c.files);
  EXPECT_GT(fs::file_size(folder.out(c.written)), 0u);

  std::vector<Json> starts = folder.starts();
  EXPECT_EQ(static_cast<int>(starts.size()), c.ffmpeg_runs) << Json(starts).dump();
  // With several runs it would be unclear which one wrote the track, so the argument is checked
  // for a single run only.
  if (!c.codec_argument.empty() && starts.size() == 1) {
    std::vector<std::string> args = starts[0]["args"];
    auto at = std::find(args.begin(), args.end(), "-c:s");
    ASSERT_NE(at, args.end());
    // The value follows its option in the argument list: "-c:s" and then "copy" or "srt".
    EXPECT_EQ(*(at + 1), c.codec_argument);
  }

  // A start and a completion are the least there can be, and front() and back() below need them.
  // Percentages may come in between; their shape is checked but not their number.
  ASSERT_GE(run.events.size(), 2u);
  expect_shapes(run.events);
  // The start names the path that was asked for and the completion the path that was written. For
  // the ASS track these are x.srt and x.ass, so a listener must take the final name from the last
  // event.
  EXPECT_EQ(run.events.front(), Json({{"video", video.string()},
                                      {"track", c.track},
                                      {"status", "extracting"},
                                      {"output", folder.out(c.output).string()},
                                      {"is_image_based", c.image}}));
  EXPECT_EQ(run.events.back(), Json({{"video", video.string()},
                                     {"track", c.track},
                                     {"status", "completed"},
                                     {"percentage", 100},
                                     {"output", folder.out(c.written).string()},
                                     {"is_image_based", c.image},
                                     {"message", std::string(c.image ? kExtractedImageMessage : kExtractedMessage)}}));
}

// The same request for x.srt takes different roads. For tracks.mkv the reader writes the track and
// FFmpeg never runs. For the patched copy the reader declines: SubRip and PGS then go through one
// FFmpeg copy, while VobSub goes to mkvextract, again with no FFmpeg run. VobSub always leaves two
// files, and the answer names the .sub one. MP4 text is no Matroska track and has to be converted.
INSTANTIATE_TEST_SUITE_P(
    Files, ExtractRoads,
    ::testing::Values(
        RoadCase{"MovTextConvertedToSubRip", "movtext.mp4", 2, "x.srt", "x.srt", false, {"x.srt"}, 1, "srt"},
        RoadCase{"MkvSubRipByTheReader", "tracks.mkv", 2, "x.srt", "x.srt", false, {"x.srt"}, 0, ""},
        RoadCase{"MkvAssAskedAsSrtByTheReader", "tracks.mkv", 3, "x.srt", "x.ass", false, {"x.ass"}, 0, ""},
        RoadCase{"MkvPgsByTheReader", "tracks.mkv", 4, "x.srt", "x.sup", true, {"x.sup"}, 0, ""},
        RoadCase{"MkvVobSubByTheReader", "tracks.mkv", 5, "x.srt", "x.sub", true, {"x.idx", "x.sub"}, 0, ""},
        RoadCase{"LavfMkvByTheReader", "lavf.mkv", 2, "x.srt", "x.srt", false, {"x.srt"}, 0, ""},
        RoadCase{"DeclinedSubRipThroughFfmpeg", "patched", 2, "x.srt", "x.srt", false, {"x.srt"}, 1, "copy"},
        RoadCase{"DeclinedPgsThroughAnFfmpegCopy", "patched", 4, "x.srt", "x.sup", true, {"x.sup"}, 1, "copy"},
        RoadCase{"DeclinedVobSubThroughMkvextract", "patched", 5, "x.srt", "x.sub", true, {"x.idx", "x.sub"}, 0,
                 ""}),
    [](const auto& info) { return info.param.name; });

// A VobSub track in an MPEG program stream can be recognised but not written, so the request must
// fail before it leaves a file.
TEST(ExtractRefusals, VobSubOutsideMatroskaIsRefusedBeforeFfmpegRuns) {
  ExtractFolder folder;
  folder.real_tools();
  folder.wrap(folder.ffmpeg(), "/usr/bin/ffmpeg");
  fs::path video = subtitle_fixture("vobsub.mpg");
  auto run = folder.extract(video, 1, "x.srt");
  EXPECT_EQ(run.answer, Json({{"id", 1}, {"err", std::string(kImageTrackNeedsMkv)}, {"ending", "failed"}}));
  // FFmpeg is wrapped, so an empty log shows that it was never started for this request.
  EXPECT_TRUE(folder.starts().empty());
  EXPECT_TRUE(folder.outputs().empty());
  expect_shapes(run.events);
  // The start event is sent before the refusal, with the image flag already set, so a listener
  // sees a start and then the error.
  ASSERT_EQ(run.events.size(), 2u);
  EXPECT_EQ(run.events[0]["is_image_based"], true);
  EXPECT_EQ(run.events[1]["error"], std::string(kImageTrackNeedsMkv));
}

// Leaves out real_tools() on purpose and adds the tools one at a time, to see which one is named
// as missing.
TEST(ExtractRefusals, NoFfmpegAndNoFfprobeAreNamed) {
  ExtractFolder folder;
  CliOptions options = folder.cli_options();
  options.env["PATH"] = (folder.out("empty-path")).string();  // nothing on the search path
  std::vector<Json> lines = run_cli_lines(
      cli_call(1, "extract_subtitle",
               {{"video_path", subtitle_fixture("tracks.mkv").string()}, {"track_index", 2},
                {"output_path", folder.out("x.srt").string()}}),
      options);
  EXPECT_EQ(cli_answer(lines, 1),
            Json({{"id", 1}, {"err", "FFmpeg not found. Please download FFmpeg from Settings first."}, {"ending", "failed"}}));
  // The tools are looked for before the start event, so this failure reaches a listener through
  // the answer alone.
  EXPECT_TRUE(cli_extract_events(lines).empty());

  // Links ffmpeg but not ffprobe beside it. The options still carry the empty search path, so an
  // installed ffprobe cannot be picked up from there.
  ASSERT_TRUE(link_system_program("ffmpeg", folder.ffmpeg()).has_value());
  lines = run_cli_lines(cli_call(1, "extract_subtitle",
                                 {{"video_path", subtitle_fixture("tracks.mkv").string()}, {"track_index", 2},
                                  {"output_path", folder.out("x.srt").string()}}),
                        options);
  EXPECT_EQ(cli_answer(lines, 1),
            Json({{"id", 1}, {"err", "FFprobe not found. Please download FFmpeg from Settings first."}, {"ending", "failed"}}));
}

// --- The codec ffprobe cannot name -------------------------------------------------------

struct SampleCase {
  std::string name;
  std::int32_t track;
  std::string written;
};

void PrintTo(const SampleCase& c, std::ostream* os) { *os << c.name; }

class ExtractSamples : public ::testing::TestWithParam<SampleCase> {};

// With no codec from ffprobe, the extraction has FFmpeg write short samples and reads the format
// from them. The reader then writes the track as usual.
TEST_P(ExtractSamples, NameTheCodecAndLeaveNoSampleBehind) {
  const SampleCase& c = GetParam();
  ExtractFolder folder;
  folder.real_tools();
  // Has to follow real_tools(), which would otherwise put the working ffprobe in place.
  folder.ffprobe_answering_no_streams();
  folder.wrap(folder.ffmpeg(), "/usr/bin/ffmpeg");
  auto run = folder.extract(subtitle_fixture("tracks.mkv"), c.track, "x.srt");
  ASSERT_EQ(run.answer, Json({{"id", 1}, {"ok", folder.out(c.written).string()}})) << run.answer.dump();
  // Only sample runs: the Matroska reader wrote the track.
  for (const Json& start : folder.starts()) EXPECT_NE(start["args"].dump().find("-frames:s"), std::string::npos);
  // The loop above also passes when there are no runs, so this makes sure that samples were taken
  // at all.
  EXPECT_FALSE(folder.starts().empty());
  // The samples are made below the application's temp folder and must be gone once the command has
  // answered.
  EXPECT_EQ(folder.temp_entries(), std::vector<std::string>{});
  expect_shapes(run.events);
}

// Both cases ask for x.srt, so the name that was written shows which codec was found: x.ass for
// the ASS track, and x.srt unchanged for SubRip.
INSTANTIATE_TEST_SUITE_P(Tracks, ExtractSamples,
                         ::testing::Values(SampleCase{"AssFromTheFirstSample", 3, "x.ass"},
                                           SampleCase{"SubRipFromTheSecondSample", 2, "x.srt"}),
                         [](const auto& info) { return info.param.name; });

// --- FFmpeg's error output, scripted ---------------------------------------------------

struct StderrCase {
  std::string name;
  std::string video;
  std::int32_t track;
  std::string scenario;                   // for the FFmpeg stand-in
  // Without a value the test requires that no notice was sent, so an unexpected retry fails it.
  std::optional<std::string> notice;      // the retry's text, when one is made
  std::optional<std::string> written;     // the answer's file, when it succeeds
  // Not looked at when `written` is set, so successful cases leave it empty.
  std::string error;                      // else the sentence
};

void PrintTo(const StderrCase& c, std::ostream* os) { *os << c.name; }

class ExtractStderr : public ::testing::TestWithParam<StderrCase> {};

// Starts with an empty line because it is appended to FFmpeg's own error text within one sentence.
const std::string kImageAdvice =
    "\n\nThis appears to be an image-based subtitle. PGS subtitles are extracted as .sup files; VobSub subtitles as "
    ".sub+.idx pairs. Both can be converted to text on the Convert screen.";

// The codec is left unknown, so what FFmpeg prints decides what happens next: another try, a
// hand-over to mkvextract or the wording of the error.
TEST_P(ExtractStderr, ChoosesTheRetryTheHandOverAndTheWording) {
  const StderrCase& c = GetParam();
  ExtractFolder folder;
  folder.real_tools();
  folder.ffprobe_answering_no_streams();
  folder.place(folder.ffmpeg(), fake_program("fake-ffmpeg"));
  folder.scenario(c.scenario);
  auto run = folder.extract(subtitle_fixture(c.video), c.track, "x.srt");
  if (c.written) {
    EXPECT_EQ(run.answer, Json({{"id", 1}, {"ok", folder.out(*c.written).string()}}));
  } else {
    EXPECT_EQ(run.answer, Json({{"id", 1}, {"err", c.error}, {"ending", "failed"}}));
  }
  expect_shapes(run.events);
  // A notice is an "extracting" event with a message. The status has to be checked as well, since
  // a completion carries a message too.
  std::vector<Json> notices;
  for (const Json& event : run.events)
    if (event.contains("message") && event["status"] == "extracting") notices.push_back(event);
  if (c.notice) {
    ASSERT_EQ(notices.size(), 1u);
    EXPECT_EQ(notices[0]["percentage"], 10);
    EXPECT_EQ(notices[0]["message"], *c.notice);
  } else {
    EXPECT_TRUE(notices.empty());
  }
  ASSERT_FALSE(run.events.empty());
  // On failure the event must repeat the answer's sentence word for word. On success the last
  // event is left to the tests of the roads.
  if (!c.written) EXPECT_EQ(run.events.back(), Json({{"video", subtitle_fixture(c.video).string()},
                                                     {"track", c.track},
                                                     {"status", "error"},
                                                     {"error", c.error}}));
}

// The cases fix which hint wins when several fit. "Codec: ASS (Bitmap to bitmap)" counts as ASS,
// and a denied permission is worded as such even with "unsupported codec" behind it. Output that
// is not UTF-8 is treated like empty output and gets the general sentence. The mux error takes
// both roads: in Matroska the real mkvextract takes over and writes x.sub, since the codec was
// never named, and in MP4, where it cannot help, the error gets the image advice.
INSTANTIATE_TEST_SUITE_P(
    Outputs, ExtractStderr,
    ::testing::Values(
        StderrCase{"AssHintBeatsImageHint", "movtext.mp4", 2,
                   "exit=1,stderr-text=Stream #0:2: Codec: ASS (Bitmap to bitmap)", "Extracting ASS/SSA subtitle...",
                   std::nullopt, "FFmpeg error: Stream #0:2: Codec: ASS (Bitmap to bitmap)"},
        StderrCase{"EmptyErrorOutput", "movtext.mp4", 2, "exit=1", std::nullopt, std::nullopt,
                   "FFmpeg error: FFmpeg extraction failed"},
        StderrCase{"ErrorOutputNotUtf8", "movtext.mp4", 2, "exit=1,stderr-lines=2,stderr-invalid", std::nullopt,
                   std::nullopt, "FFmpeg error: FFmpeg extraction failed"},
        StderrCase{"PermissionDeniedInAnyCase", "movtext.mp4", 2,
                   "exit=1,stderr-text=x.srt: PERMISSION denied (unsupported codec)", std::nullopt, std::nullopt,
                   "Permission denied: Cannot write to the selected location. Please choose a different folder."},
        StderrCase{"InvalidArgument", "movtext.mp4", 2, "exit=1,stderr-text=Invalid argument", std::nullopt,
                   std::nullopt,
                   "FFmpeg extraction failed: Invalid argument\n\nThis subtitle codec may not be supported. Try "
                   "extracting with a different tool or check if the track is valid."},
        StderrCase{"MuxErrorInMkvHandsOverToMkvextract", "tracks.mkv", 4,
                   "exit=1,stderr-text=hdmv_pgs_subtitle: Error muxing a packet", "Retrying as image-based subtitle "
                   "extraction...",
                   "x.sub", ""},
        StderrCase{"MuxErrorInMp4IsWorded", "movtext.mp4", 2,
                   "exit=1,stderr-text=hdmv_pgs_subtitle: Error muxing a packet",
                   "Retrying as image-based subtitle extraction...", std::nullopt,
                   "FFmpeg extraction failed: hdmv_pgs_subtitle: Error muxing a packet" + kImageAdvice}),
    [](const auto& info) { return info.param.name; });

// --- Cancelling --------------------------------------------------------------------------

Json extract_args(const fs::path& video, std::int32_t track, const fs::path& output) {
  return {{"video_path", video.string()}, {"track_index", track}, {"output_path", output.string()}};
}
// No output path: a running extraction is known by its video and track, so both must be given just
// as in the extraction's arguments.
Json cancel_args(const fs::path& video, std::int32_t track) {
  return {{"video_path", video.string()}, {"track_index", track}};
}

// An extraction can be cancelled only once it has got past ffprobe. A cancel that comes earlier
// answers false and does not stop it.
TEST(ExtractCancel, DuringFfprobeFindsNoJobAndTheExtractionGoesOn) {
  ExtractFolder folder;
  folder.real_tools();
  folder.wrap(folder.ffprobe(), "/usr/bin/ffprobe");
  // Holds ffprobe back for three seconds, long enough for the cancel to arrive while it is still
  // running.
  folder.scenario("delay-ms=3000");
  fs::path video = subtitle_fixture("movtext.mp4");
  LiveCli cli(folder.cli_options());
  cli.call(1, "extract_subtitle", extract_args(video, 2, folder.out("x.srt")));
  // Waiting for the logged start makes sure that the cancel is sent during ffprobe and not before
  // the extraction has reached it.
  ASSERT_TRUE(wait_for_logged(folder.log_file(), "start").has_value());
  cli.call(2, "cancel_extract", cancel_args(video, 2));
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", false}}));
  // The file is still written to the path asked for, so the early cancel left no mark that would
  // stop the extraction later on.
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"ok", folder.out("x.srt").string()}}));
}

TEST(ExtractCancel, DuringASlowFfmpegRunStopsItWithNothingLeft) {
  ExtractFolder folder;
  folder.real_tools();
  folder.place(folder.ffmpeg(), fake_program("fake-ffmpeg"));
  folder.scenario("hang");
  fs::path video = subtitle_fixture("movtext.mp4");
  LiveCli cli(folder.cli_options());
  cli.call(1, "extract_subtitle", extract_args(video, 2, folder.out("x.srt")));
  // The entry is kept because it holds the process group that is checked after the cancel.
  auto started = wait_for_logged(folder.log_file(), "start");
  ASSERT_TRUE(started.has_value());
  cli.call(2, "cancel_extract", cancel_args(video, 2));
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", true}}));
  // The ending is "cancelled" and not "failed", which lets a caller tell the user's own stop from
  // an error.
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", std::string(kExtractionCancelled)}, {"ending", "cancelled"}}));
  // Counts the whole process group and not just the program, so a child left running is noticed
  // too. Up to ten seconds are allowed, as processes may take a moment to disappear after the
  // answer.
  EXPECT_TRUE(group_reaches(static_cast<pid_t>((*started)["pgid"].get<long>()), 0, 10s));

  // No error event, and the key is gone: a second cancel finds nothing.
  for (const Json& event : cli_extract_events(cli.lines())) EXPECT_NE(event["status"], "error");
  cli.call(3, "cancel_extract", cancel_args(video, 2));
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"ok", false}}));
  // Checked at the end, when the extraction has answered, so a partly written x.srt would show up
  // here.
  EXPECT_TRUE(folder.outputs().empty());
}

}  // namespace
}  // namespace quillora::testing
