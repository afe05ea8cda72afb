// extract_audio_track through quillora-cli with Debian's FFmpeg linked into temporary XDG
// folders: each format of the second track of a two-track Matroska file with the rate,
// channels and bitrate asked for, a track the file lacks, a video spelled another way as
// the output, a run without ffprobe, a cancel while FFmpeg works; and with the fake FFmpeg
// the two failures the real one cannot be made to show.
#include <gtest/gtest.h>

#include <cmath>
#include <filesystem>
#include <set>

#include "core/process.h"
#include "testsupport/app_folder.h"
#include "testsupport/child_watch.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::CliOptions;
using testing::LiveCli;

const fs::path kFakeFfmpeg = fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ffmpeg";

// Paths of leftover partial files anywhere under the folder; tests expect an empty list once a
// call has ended. A folder that cannot be opened also gives an empty list, because the iterator is
// built with an error code instead of throwing. Folder symlinks are not followed, so media reached
// through a link is not counted twice.
std::vector<std::string> partial_files(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.path().filename().string().find(".partial-") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// What ffprobe says of an audio file: its one stream and its duration.
Json probe(const fs::path& file) {
  ProcessSpec spec;
  spec.program = "/usr/bin/ffprobe";
  // Only these entries are asked for, so the JSON has a "streams" array and a "format" object.
  // ffprobe writes sample_rate, bit_rate and duration as strings but channels as a number, which
  // is why the tests compare and convert them differently.
  spec.args = {"-v", "error", "-show_entries", "stream=codec_name,codec_type,sample_rate,channels,bit_rate:format=duration",
               "-of", "json", file.string()};
  spec.capture_stdout = true;
  spec.timeout = std::chrono::seconds(30);
  // Output that does not parse becomes a null Json. Its "streams" then has size 0, so a size check
  // fails with a message instead of an exception.
  auto parsed = parse_json(run_process(spec).stdout_text);
  return parsed ? *parsed : Json();
}

// Payloads of the progress events, in the order the CLI printed them. Answers to calls share the
// same output; they lack this "event" value and are passed over. The is_object check comes first
// because value() throws on anything but an object.
std::vector<Json> progress_events(const std::vector<Json>& lines) {
  std::vector<Json> events;
  for (const Json& line : lines) {
    if (line.is_object() && line.value("event", "") == "workflow-task-progress") events.push_back(line["payload"]);
  }
  return events;
}

class AudioCli : public ::testing::Test {
 protected:
  // Only the media folder is made here. The output folder is left out on purpose, so a successful
  // extraction also shows that the command creates the folders it needs.
  void SetUp() override { fs::create_directories(media_); }

  // Links both FFmpeg and ffprobe, so runs after this call can report progress. The helper has to
  // return void, because a failing ASSERT leaves it through a plain return.
  void install_system_ffmpeg() {
    auto linked = testing::link_system_ffmpeg(install_);
    ASSERT_TRUE(linked) << linked.error();
  }

  // A small video with two audio tracks: the first mono, 44.1 kHz, 3 s; the second
  // stereo, 48 kHz, 1.5 s, so the extracted track shows which one it was.
  void make_two_track_video() {
    // Input 0 is the picture, input 1 the mono tone and input 2 the stereo one. The -map order
    // fixes the numbers used in requests: audio_track 0 is the mono track and 1 the stereo track.
    // The sine source is mono, so aformat turns the second into two channels.
    auto made = testing::make_media({"-f", "lavfi", "-i", "testsrc=s=64x48:r=5:d=3", "-f", "lavfi", "-i",
                                     "sine=f=440:r=44100:d=3", "-f", "lavfi", "-i",
                                     "sine=f=880:r=48000:d=1.5,aformat=channel_layouts=stereo", "-map", "0:v", "-map",
                                     "1:a", "-map", "2:a", "-c:v", "mpeg4", "-c:a", "flac", video_.string()});
    ASSERT_TRUE(made) << made.error();
  }

  CliOptions options() const {
    CliOptions options = folder_.cli_options();
    options.timeout = std::chrono::seconds(180);
    return options;
  }

  // Builds the command's arguments. Rate, channels and bitrate are Json rather than int so that a
  // test can pass nullptr, which is sent as a JSON null and means that nothing was asked for. The
  // track counts from 0.
  static Json extract_args(const std::string& task, const fs::path& video, int track, const std::string& format,
                           Json rate, Json channels, Json bitrate, const fs::path& output) {
    return {{"task_id", task},  {"video_path", video.string()}, {"audio_track", track},    {"format", format},
            {"sample_rate", rate}, {"channels", channels},      {"bitrate_kbps", bitrate}, {"output_path", output.string()}};
  }

  // Has to stay the first member: the paths below are initialised from it, and members are
  // initialised in the order of their declaration.
  testing::TempAppFolder folder_;
  fs::path install_ = folder_.data_path("binaries/ffmpeg");
  fs::path media_ = folder_.root() / "media";
  fs::path video_ = media_ / "two tracks.mkv";
  fs::path out_ = folder_.root() / "out";
};

// One request and what ffprobe must report for its result. The first four fields are sent; the
// rest are expectations. expected_rate is text because ffprobe prints the rate as a string.
struct FormatCase {
  std::string format;
  Json rate;
  Json channels;
  Json bitrate;
  std::string codec;
  std::string expected_rate;
  int expected_channels;
  double expected_bitrate;  // bits per second; 0 when not checked
};

// All four calls go to a single CLI run and are matched to their answers by id, so the order in
// which they finish does not matter. The files are then probed one by one.
TEST_F(AudioCli, EachFormatOfTheSecondTrackHasTheRateChannelsAndBitrateAsked) {
  install_system_ffmpeg();
  make_two_track_video();
  // A null keeps what the source track has: flac without channels stays at 2, and m4a without a
  // rate stays at 48000. Had the first track been taken by mistake, these would read 1 and 44100.
  const std::vector<FormatCase> cases = {
      {"wav", 22050, 1, nullptr, "pcm_s16le", "22050", 1, 0},
      {"flac", 16000, nullptr, nullptr, "flac", "16000", 2, 0},
      {"mp3", 44100, 1, 96, "mp3", "44100", 1, 96000},
      {"m4a", nullptr, 2, 64, "aac", "48000", 2, 64000},
  };
  std::string input;
  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FormatCase& c = cases[i];
    // Each format gets a folder of its own that does not exist yet, and the file name holds a
    // space, so quoting or splitting mistakes in the path would show.
    fs::path output = out_ / c.format / ("track 2." + c.format);
    input += testing::cli_call(static_cast<int>(i), "extract_audio_track",
                               extract_args("audio-" + c.format, video_, 1, c.format, c.rate, c.channels, c.bitrate,
                                            output));
  }
  testing::CliRun run = testing::run_cli(input, options());
  auto answers = testing::cli_answers(run.lines);

  for (std::size_t i = 0; i < cases.size(); ++i) {
    const FormatCase& c = cases[i];
    SCOPED_TRACE(c.format);
    fs::path output = out_ / c.format / ("track 2." + c.format);
    EXPECT_EQ(answers[Json(static_cast<int>(i))], Json({{"id", static_cast<int>(i)}, {"ok", output.string()}}));
    Json info = probe(output);
    // An ASSERT, since the lines below index the first stream. Exactly one stream also proves that
    // the video and the other audio track were left out.
    ASSERT_EQ(info["streams"].size(), 1u) << info.dump();
    const Json& stream = info["streams"][0];
    EXPECT_EQ(stream["codec_type"], "audio");
    EXPECT_EQ(stream["codec_name"], c.codec);
    EXPECT_EQ(stream["sample_rate"], c.expected_rate);
    EXPECT_EQ(stream["channels"], c.expected_channels);
    if (c.expected_bitrate > 0) {
      // Encoders do not hit the target exactly, so a tenth either way is allowed: for mp3 at 96000
      // that is 86400 to 105600.
      EXPECT_NEAR(std::stod(stream["bit_rate"].get<std::string>()), c.expected_bitrate, c.expected_bitrate * 0.1);
    }
    EXPECT_NEAR(std::stod(info["format"]["duration"].get<std::string>()), 1.5, 0.1);  // the second track's length
  }

  // ffprobe is installed beside FFmpeg: every run reports, never above 99.
  std::vector<Json> events = progress_events(run.lines);
  std::set<std::string> reporting;
  for (const Json& event : events) {
    // Key order matters here: sorted keys would put "percentage" before "task_id".
    EXPECT_EQ(event.begin().key(), "task_id");
    EXPECT_LE(event["percentage"].get<double>(), 99.0);
    EXPECT_GE(event["percentage"].get<double>(), 0.0);
    reporting.insert(event["task_id"].get<std::string>());
  }
  // A set, because the number of events per run depends on FFmpeg's speed. Equality demands at
  // least one event from each of the four tasks and none from another.
  EXPECT_EQ(reporting, (std::set<std::string>{"audio-wav", "audio-flac", "audio-mp3", "audio-m4a"}));
  EXPECT_EQ(partial_files(folder_.root()), std::vector<std::string>{});
}

// The alias ends in .wav so that it passes the extension check and reaches the comparison with the
// video. Call 2 names the video plainly and the output through a file link; in call 3 both sides
// go through links, so comparing the path texts could not find the match.
TEST_F(AudioCli, AMissingTrackAndTheVideoSpelledAnotherWayAreRefused) {
  install_system_ffmpeg();
  make_two_track_video();
  fs::path alias = media_ / "alias.wav";
  fs::create_symlink(video_, alias);
  fs::create_directory_symlink(media_, folder_.root() / "media-link");
  fs::path video_through_link = folder_.root() / "media-link" / video_.filename();

  std::string input =
      testing::cli_call(1, "extract_audio_track",
                        extract_args("a1", video_, 3, "wav", nullptr, nullptr, nullptr, out_ / "fourth.wav")) +
      testing::cli_call(2, "extract_audio_track",
                        extract_args("a2", video_, 0, "wav", nullptr, nullptr, nullptr, alias)) +
      testing::cli_call(3, "extract_audio_track",
                        extract_args("a3", video_through_link, 0, "wav", nullptr, nullptr, nullptr, alias));
  auto answers = testing::cli_answers(testing::run_cli(input, options()).lines);
  // Track 3 counts from 0, so the sentence says 4. The file has only tracks 0 and 1.
  EXPECT_EQ(answers[Json(1)], Json({{"id", 1}, {"err", "The file has no audio track 4."}, {"ending", "failed"}}));
  const std::string over = "The audio cannot be written over the video it comes from.";
  EXPECT_EQ(answers[Json(2)], Json({{"id", 2}, {"err", over}, {"ending", "failed"}}));
  EXPECT_EQ(answers[Json(3)], Json({{"id", 3}, {"err", over}, {"ending", "failed"}}));
  EXPECT_FALSE(fs::exists(out_ / "fourth.wav"));
  // The link itself must survive too, since moving a finished file onto it would replace the link
  // and leave the video untouched.
  EXPECT_TRUE(fs::is_symlink(alias));
  EXPECT_EQ(probe(video_)["streams"].size(), 3u);  // the video is whole
  EXPECT_EQ(partial_files(folder_.root()), std::vector<std::string>{});
}

// Only ffmpeg is linked into the app folder. The test's own probe runs /usr/bin/ffprobe directly
// and is not affected.
TEST_F(AudioCli, WithoutFfprobeTheExtractionWorksAndSendsNoEvents) {
  auto linked = testing::link_system_program("ffmpeg", install_ / "ffmpeg");
  ASSERT_TRUE(linked) << linked.error();
  make_two_track_video();
  fs::path output = out_ / "first.flac";
  testing::CliRun run = testing::run_cli(
      testing::cli_call(1, "extract_audio_track",
                        extract_args("a1", video_, 0, "flac", nullptr, nullptr, nullptr, output)),
      options());
  EXPECT_EQ(testing::cli_answer(run.lines, 1), Json({{"id", 1}, {"ok", output.string()}}));
  // One channel identifies the mono first track; the second would give 2.
  EXPECT_EQ(probe(output)["streams"][0]["channels"], 1);
  EXPECT_EQ(progress_events(run.lines), std::vector<Json>{});
}

// Silence at 8 kHz mono is quick to create, while the request asks for 48 kHz stereo at 320 kbps,
// so the extraction has far more to do than the preparation.
TEST_F(AudioCli, ACancelAfterTheFirstEventStopsFfmpegAndLeavesNothing) {
  install_system_ffmpeg();
  // Twenty minutes of sound: FFmpeg needs seconds to encode it, far longer than the cancel takes.
  auto made = testing::make_media({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "1200", "-c:a", "flac",
                                   video_.string()});
  ASSERT_TRUE(made) << made.error();
  fs::path output = out_ / "long.mp3";

  // A live CLI is needed because the cancel has to be sent while call 1 is still unanswered.
  LiveCli cli(options());
  cli.call(1, "extract_audio_track", extract_args("audio-long", video_, 0, "mp3", 48000, 2, 320, output));
  // The first progress event proves that FFmpeg is already working, so the cancel meets a running
  // process and not one still being prepared.
  ASSERT_TRUE(cli.wait_for_line(
      [](const Json& line) { return line.is_object() && line.value("event", "") == "workflow-task-progress"; },
      std::chrono::seconds(60)));
  cli.call(2, "cancel_workflow_task", {{"task_id", "audio-long"}});
  EXPECT_EQ(cli.wait_answer(2), Json({{"id", 2}, {"ok", true}}));
  EXPECT_EQ(cli.wait_answer(1), Json({{"id", 1}, {"err", "Audio extraction cancelled"}, {"ending", "cancelled"}}));
  // Sent only after call 1 has been answered. By then the task is no longer registered, so there
  // is nothing to cancel and the answer is false.
  cli.call(3, "cancel_workflow_task", {{"task_id", "audio-long"}});
  EXPECT_EQ(cli.wait_answer(3), Json({{"id", 3}, {"ok", false}}));

  // No child process may remain under the CLI, which is still alive at this point.
  EXPECT_EQ(testing::children_of(cli.pid()), std::vector<pid_t>{});
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(partial_files(folder_.root()), std::vector<std::string>{});
}

// The name becomes the test's suffix, so it may hold only letters, digits and underscores. The
// scenario tells the fake what to do, and the sentence is the whole error text expected.
struct FakeCase {
  const char* name;
  std::string scenario;
  std::string sentence;
};

class AudioCliFakeFfmpeg : public AudioCli, public ::testing::WithParamInterface<FakeCase> {};

TEST_P(AudioCliFakeFfmpeg, AnswersTheSentence) {
  fs::create_directories(install_);
  fs::create_symlink(kFakeFfmpeg, install_ / "ffmpeg");
  testing::write_file(video_, "the fake does not read it");
  // this-> is needed because the new local variable hides the method of the same name.
  CliOptions options = this->options();
  options.env["QUILLORA_FAKE_SCENARIO"] = GetParam().scenario;
  fs::path output = out_ / "a.mp3";
  auto lines = testing::run_cli(
                   testing::cli_call(1, "extract_audio_track",
                                     extract_args("a1", video_, 0, "mp3", nullptr, nullptr, 192, output)),
                   options)
                   .lines;
  EXPECT_EQ(testing::cli_answer(lines, 1), Json({{"id", 1}, {"err", GetParam().sentence}, {"ending", "failed"}}));
  EXPECT_FALSE(fs::exists(output));
  EXPECT_EQ(partial_files(folder_.root()), std::vector<std::string>{});
}

// The first case writes FFmpeg's complaint to stderr and exits with 1; the second leaves an empty
// output file, which must count as a failure as well.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioCliFakeFfmpeg,
    ::testing::Values(FakeCase{"UnknownEncoder", "stderr-text=Unknown encoder 'libmp3lame',exit=1",
                               "The installed FFmpeg cannot write this format. Reinstall FFmpeg from Settings, or "
                               "pick another format."},
                      FakeCase{"EmptyOutput", "empty-output",
                               "FFmpeg finished but wrote no audio. The track may be empty."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
