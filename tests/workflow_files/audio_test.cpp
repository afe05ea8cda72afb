// extract_audio_track in this process: the checks (answered while FFmpeg is being updated),
// FFmpeg's command line and failure wording, and, with the fake FFmpeg beside Debian's
// ffprobe, the progress events, the partial file and a cancel.
#include <gtest/gtest.h>

#include <filesystem>
#include <future>
#include <mutex>
#include <sstream>

#include "core/job_registry.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"
#include "workflow_files.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::ScopedEnv;

// FakeFfmpegRun links this program into the install folder under the name ffmpeg. The check and
// wording tests do not use it.
const fs::path kFakeFfmpeg = fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ffmpeg";

// Finds leftover partial files at any depth. The tests pass the root of the temporary app folder,
// so a partial file left beside the output or elsewhere in it is found.
std::vector<std::string> partial_files(const fs::path& folder) {
  std::vector<std::string> found;
  std::error_code ec;
  for (const auto& entry : fs::recursive_directory_iterator(folder, ec)) {
    if (entry.path().filename().string().find(".partial-") != std::string::npos) found.push_back(entry.path());
  }
  return found;
}

// A request with only the required fields. Track, rate, channels and bitrate keep their defaults:
// track 0 and nothing asked for. The task id "audio-1" is fixed because the cancel test and
// percentages() look for that same id.
AudioExtractRequest request_for(const fs::path& video, const fs::path& output, std::string format) {
  AudioExtractRequest request;
  request.task_id = "audio-1";
  request.video_path = video.string();
  request.format = std::move(format);
  request.output_path = output.string();
  return request;
}

// ===== checks ==================================================================

struct CheckCase {
  // Used as the test's suffix, so letters, digits and underscores only.
  const char* name;
  std::string format;
  // An empty optional means the request does not mention the option, which differs from 0: zero
  // channels is refused, no channels is accepted.
  std::optional<std::uint32_t> sample_rate;
  std::optional<std::uint32_t> channels;
  std::optional<std::uint32_t> bitrate;
  std::string output;  // in the media folder, or one of the spellings of the video
  // May contain "{root}", as the output may. The temporary folder's path is known only when the
  // test runs, so the test fills it in.
  std::string sentence;
};

class AudioChecks : public ::testing::TestWithParam<CheckCase> {
 protected:
  // The video is itself called song.wav, so a wav request can name it as output and still pass the
  // extension check. The two links give it further spellings, and a-file stands where a folder
  // would be needed, so creating a folder below it fails.
  void SetUp() override {
    state_.folders = folder_.folders();
    testing::write_file(media_ / "song.wav", "a video that is a wav file");
    fs::create_directory_symlink(media_, folder_.root() / "media-link");
    fs::create_symlink(media_ / "song.wav", media_ / "alias.wav");
    testing::write_file(media_ / "a-file", "not a folder");
  }

  testing::TempAppFolder folder_;
  fs::path media_ = folder_.root() / "media";
  RecordingHost host_;
  AppState state_;
};

// ffmpeg is claimed for an update before the call, so no case gets as far as running it. A faulty
// request must still get its own sentence, which shows that the checks come before the tool is
// taken. A good request gets the updating sentence instead.
TEST_P(AudioChecks, AreAnsweredWhileFfmpegIsBeingUpdated) {
  const CheckCase& c = GetParam();
  std::string output = c.output;
  // Replaces each "{root}", six characters long, until none is left. The loop ends only because
  // the inserted path does not contain the placeholder itself.
  for (std::size_t at; (at = output.find("{root}")) != std::string::npos;) output.replace(at, 6, folder_.root().string());
  AudioExtractRequest request = request_for(media_ / "song.wav", output, c.format);
  request.sample_rate = c.sample_rate;
  request.channels = c.channels;
  request.bitrate_kbps = c.bitrate;

  // The result is kept in a variable until the test ends, so the claim is in place during the
  // call.
  auto update = state_.tool_locks.claim_tools_for_update({"ffmpeg"});
  ASSERT_TRUE(update.has_value());
  auto extracted = extract_audio_track(host_, state_, request);
  ASSERT_FALSE(extracted.has_value());
  EXPECT_FALSE(extracted.error().cancelled());
  std::string sentence = c.sentence;
  for (std::size_t at; (at = sentence.find("{root}")) != std::string::npos;) sentence.replace(at, 6, folder_.root().string());
  EXPECT_EQ(extracted.error().sentence, sentence);

  // A refused request must leave no trace: the video's content is unchanged, no partial file
  // exists, no job stays registered and no event was sent.
  EXPECT_EQ(testing::read_file(media_ / "song.wav"), "a video that is a wav file");
  EXPECT_EQ(partial_files(folder_.root()), std::vector<std::string>{});
  EXPECT_EQ(state_.workflow_jobs.size(), 0u);
  EXPECT_TRUE(host_.events().empty());
}

// Expecting this sentence means that the request passed all the checks and stopped only at the
// claimed tool.
const std::string kUpdating = "ffmpeg is being updated. Try again in a moment.";
const std::string kOverVideo = "The audio cannot be written over the video it comes from.";

// Numbers just outside the limits (7999, 192001, 0, 9, 16, 513) are refused, and 8000, 192000, 1,
// 8 and 32 are accepted. Some cases hold two faults to pin the order of the checks:
// RateBeforeChannels has a bad rate and six MP3 channels and gets the rate sentence;
// OptionsBeforeExtension has a bad bitrate and a wrong extension and gets the bitrate sentence.
// FolderCannotBeMade shows that the output folder is created before the tool is claimed, since the
// update would otherwise answer first.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioChecks,
    ::testing::Values(
        CheckCase{"FormatNamesAreExact", "MP3", {}, {}, {}, "{root}/out/a.mp3",
                  "'MP3' is not an audio format this app can write."},
        CheckCase{"UnknownFormat", "ogg", {}, {}, {}, "{root}/out/a.ogg",
                  "'ogg' is not an audio format this app can write."},
        CheckCase{"RateBelow", "wav", 7999, {}, {}, "{root}/out/a.wav",
                  "A sample rate of 7999 Hz is outside 8000-192000."},
        CheckCase{"RateAbove", "flac", 192001, {}, {}, "{root}/out/a.flac",
                  "A sample rate of 192001 Hz is outside 8000-192000."},
        CheckCase{"RateBeforeChannels", "mp3", 7999, 6, {}, "{root}/out/a.mp3",
                  "A sample rate of 7999 Hz is outside 8000-192000."},
        CheckCase{"NoChannels", "wav", {}, 0, {}, "{root}/out/a.wav", "0 channels is outside 1-8."},
        CheckCase{"NineChannels", "flac", {}, 9, {}, "{root}/out/a.flac", "9 channels is outside 1-8."},
        CheckCase{"Mp3WithSixChannels", "mp3", {}, 6, {}, "{root}/out/a.mp3",
                  "MP3 holds at most two channels. Pick stereo or mono, or use FLAC or WAV."},
        CheckCase{"FlacWithABitrate", "flac", {}, {}, 192, "{root}/out/a.flac",
                  "WAV and FLAC are lossless and take no bitrate."},
        CheckCase{"WavWithABitrate", "wav", {}, 2, 320, "{root}/out/a.wav",
                  "WAV and FLAC are lossless and take no bitrate."},
        CheckCase{"Mp3At16Kbps", "mp3", {}, {}, 16, "{root}/out/a.mp3", "A bitrate of 16 kbps is outside 32-512."},
        CheckCase{"M4aAt513Kbps", "m4a", {}, {}, 513, "{root}/out/a.m4a", "A bitrate of 513 kbps is outside 32-512."},
        CheckCase{"OptionsBeforeExtension", "mp3", {}, {}, 16, "{root}/out/a.wav",
                  "A bitrate of 16 kbps is outside 32-512."},
        CheckCase{"ExtensionIsCaseSensitive", "wav", {}, {}, {}, "{root}/out/a.Wav", "The output file must end in .wav."},
        CheckCase{"OtherFormatsExtension", "m4a", {}, {}, {}, "{root}/out/a.aac", "The output file must end in .m4a."},
        CheckCase{"NoExtension", "flac", {}, {}, {}, "{root}/out/flac", "The output file must end in .flac."},
        CheckCase{"TheVideoItself", "wav", {}, {}, {}, "{root}/media/song.wav", kOverVideo},
        CheckCase{"TheVideoWithADoubleSlash", "wav", {}, {}, {}, "{root}/media//song.wav", kOverVideo},
        CheckCase{"TheVideoWithADot", "wav", {}, {}, {}, "{root}/media/./song.wav", kOverVideo},
        CheckCase{"TheVideoThroughAFolderLink", "wav", {}, {}, {}, "{root}/media-link/song.wav", kOverVideo},
        CheckCase{"TheVideoThroughAFileLink", "wav", {}, {}, {}, "{root}/media/alias.wav", kOverVideo},
        CheckCase{"FolderCannotBeMade", "wav", {}, {}, {}, "{root}/media/a-file/out/a.wav",
                  "Could not create {root}/media/a-file/out: Not a directory"},
        CheckCase{"AGoodRequestMeetsTheUpdate", "mp3", 44100, 2, 192, "{root}/out/a.mp3", kUpdating},
        CheckCase{"Mp3WithoutChannelsIsTaken", "mp3", {}, {}, {}, "{root}/out/a.mp3", kUpdating},
        CheckCase{"LimitsAreInside", "flac", 192000, 8, {}, "{root}/out/a.flac", kUpdating},
        CheckCase{"LowestLimits", "m4a", 8000, 1, 32, "{root}/out/a.m4a", kUpdating}),
    [](const auto& info) { return std::string(info.param.name); });

// ===== FFmpeg's command line and failure wording =================================

TEST(AudioArgs, CarryTheTrackEncoderAndOptionsInOrder) {
  AudioExtractRequest request = request_for("/v/in.mkv", "/o/out.mp3", "mp3");
  request.audio_track = 1;
  request.sample_rate = 44100;
  request.channels = 2;
  request.bitrate_kbps = 192;
  // The whole list is compared because order counts: FFmpeg applies options to the next file
  // named, so these must stand between the input and the output. Track 1 becomes "0:a:1" and 192
  // becomes "192k". The last argument is the partial path passed in, not the request's
  // output_path.
  EXPECT_EQ(audio_extract_args(request, *audio_format("mp3"), "/o/.out.partial-7.mp3"),
            (std::vector<std::string>{"-nostdin", "-y", "-i", "/v/in.mkv", "-map", "0:a:1", "-vn", "-sn", "-dn",
                                      "-map_metadata", "-1", "-c:a", "libmp3lame", "-ar", "44100", "-ac", "2",
                                      "-b:a", "192k", "/o/.out.partial-7.mp3"}));
}

// A format name as requests spell it and the FFmpeg encoder it must select.
struct EncoderCase {
  std::string format;
  std::string encoder;
};

class AudioEncoders : public ::testing::TestWithParam<EncoderCase> {};

// With no options set, -ar, -ac and -b:a must be absent altogether, which leaves rate, channels
// and bitrate to FFmpeg. The default track shows as "0:a:0".
TEST_P(AudioEncoders, WithoutOptionsOnlyTheEncoderIsNamed) {
  AudioExtractRequest request = request_for("in.mkv", "out", GetParam().format);
  EXPECT_EQ(audio_extract_args(request, *audio_format(GetParam().format), "p"),
            (std::vector<std::string>{"-nostdin", "-y", "-i", "in.mkv", "-map", "0:a:0", "-vn", "-sn", "-dn",
                                      "-map_metadata", "-1", "-c:a", GetParam().encoder, "p"}));
}

// m4a is the one whose encoder name cannot be guessed from the format: it names the container, and
// the sound inside is AAC. No name function is given, so GoogleTest numbers these cases.
INSTANTIATE_TEST_SUITE_P(Cases, AudioEncoders,
                         ::testing::Values(EncoderCase{"wav", "pcm_s16le"}, EncoderCase{"flac", "flac"},
                                           EncoderCase{"mp3", "libmp3lame"}, EncoderCase{"m4a", "aac"}));

// FFmpeg's stderr text and the track asked for, with the sentence made from them. The track
// matters only when the text says that no stream matched.
struct WordingCase {
  const char* name;
  std::string text;
  std::uint32_t track;
  std::string sentence;
};

class AudioFailureWording : public ::testing::TestWithParam<WordingCase> {};

TEST_P(AudioFailureWording, TurnsFfmpegsTextIntoTheSentence) {
  EXPECT_EQ(audio_failure_sentence(GetParam().text, GetParam().track), GetParam().sentence);
}

// Shared by the wording cases and by the run with the fake FFmpeg, so both must give the same
// sentence.
const std::string kReinstall =
    "The installed FFmpeg cannot write this format. Reinstall FFmpeg from Settings, or pick another format.";

// The known phrases are found inside longer text, as in "[out] Encoder not found". Track numbers
// are shown one higher than requested, and at the top 4294967295 must become 4294967296; a 32-bit
// sum would wrap to 0. Other text is trimmed and put after a colon, and text that is empty or only
// blanks leaves the sentence without one.
INSTANTIATE_TEST_SUITE_P(
    Cases, AudioFailureWording,
    ::testing::Values(
        WordingCase{"NoSuchTrack", "Input #0...\nStream map '0:a:3' matches no streams.\nTo ignore this, add a trailing '?'",
                    3, "The file has no audio track 4."},
        WordingCase{"NoSuchTrackAtTheTop", "matches no streams", 4294967295u, "The file has no audio track 4294967296."},
        WordingCase{"UnknownEncoder", "Unknown encoder 'libmp3lame'", 0, kReinstall},
        WordingCase{"EncoderNotFound", "[out] Encoder not found", 0, kReinstall},
        WordingCase{"NoText", "", 0, "FFmpeg could not extract the audio."},
        WordingCase{"OnlyBlanks", " \n\t\n", 0, "FFmpeg could not extract the audio."},
        WordingCase{"OtherText", "\n  Conversion failed!\n", 0, "FFmpeg could not extract the audio: Conversion failed!"}),
    [](const auto& info) { return std::string(info.param.name); });

// ===== runs with the fake FFmpeg ================================================

// Lets a test wait for the first event.
class FirstEventHost : public RecordingHost {
  // Has to be declared before first_event, which is initialised from it.
  std::promise<void> reached_;
  // A promise can be fulfilled only once, and a second set_value would throw. The flag lets later
  // events pass without touching it.
  std::once_flag once_;

 public:
  void emit(std::string_view event, const Json& payload) override {
    // The event is recorded before the promise is fulfilled, so a test that wakes up finds it in
    // the list already.
    RecordingHost::emit(event, payload);
    std::call_once(once_, [this] { reached_.set_value(); });
  }
  std::shared_future<void> first_event = reached_.get_future().share();
};

class FakeFfmpegRun : public ::testing::Test {
 protected:
  // The fake takes FFmpeg's place, but the video is a real two-second file, because the real
  // ffprobe reads its duration and the expected percentages depend on it. ffprobe is not linked
  // here; tests that want progress events call install_ffprobe() themselves.
  void SetUp() override {
    state_.folders = folder_.folders();
    // The fake writes its log here, and logged_args() reads it back. The variable is set in this
    // process and reaches the fake through the inherited environment.
    env_.set("QUILLORA_FAKE_LOG", log_.string());
    fs::create_directories(install_);
    fs::create_symlink(kFakeFfmpeg, install_ / "ffmpeg");
    fs::create_directories(video_.parent_path());
    auto made = testing::make_media({"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "flac", video_.string()});
    ASSERT_TRUE(made) << made.error();
  }

  void install_ffprobe() {
    auto linked = testing::link_system_program("ffprobe", install_ / "ffprobe");
    ASSERT_TRUE(linked) << linked.error();
  }

  // The argument list of each time the fake was started, in order. Its log holds one JSON object
  // per line, and only the "start" entries carry what is wanted.
  std::vector<std::vector<std::string>> logged_args() const {
    std::vector<std::vector<std::string>> runs;
    std::istringstream lines(testing::read_file(log_));
    for (std::string line; std::getline(lines, line);) {
      Json entry = Json::parse(line);
      if (entry["event"] == "start") runs.push_back(entry["args"].get<std::vector<std::string>>());
    }
    return runs;
  }

  // Percentages of the recorded events in order, checking on the way that each is a progress event
  // of this task with task_id as its first key. These are EXPECTs because an ASSERT cannot be used
  // in a function that returns a value.
  std::vector<double> percentages() const {
    std::vector<double> found;
    for (const auto& record : host_.events()) {
      EXPECT_EQ(record.event, "workflow-task-progress");
      EXPECT_EQ(record.payload.begin().key(), "task_id");
      EXPECT_EQ(record.payload["task_id"], "audio-1");
      found.push_back(record.payload["percentage"].get<double>());
    }
    return found;
  }

  Outcome<std::string> extract() { return extract_audio_track(host_, state_, request_for(video_, output_, "mp3")); }

  // What must hold however a run ended: no partial file, no registered job, and ffmpeg no longer
  // counted as in use. A use left behind would show as a count above 0.
  void expect_clean_end() {
    EXPECT_EQ(partial_files(folder_.root()), std::vector<std::string>{});
    EXPECT_EQ(state_.workflow_jobs.size(), 0u);
    EXPECT_EQ(state_.tool_locks.use_count("ffmpeg"), 0u);
  }

  // Declared first because the paths below are built from it.
  testing::TempAppFolder folder_;
  fs::path install_ = folder_.data_path("binaries/ffmpeg");
  fs::path log_ = folder_.root() / "fake.log";
  fs::path video_ = folder_.root() / "media/clip.mkv";
  fs::path output_ = folder_.root() / "out/talk.mp3";
  ScopedEnv env_;
  FirstEventHost host_;
  AppState state_;
};

TEST_F(FakeFfmpegRun, ReportsEveryPositionCappedAt99AndMovesThePartialFileIntoPlace) {
  install_ffprobe();
  // Four progress blocks, each 600000 microseconds further on.
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=4,step-us=600000");
  auto extracted = extract();
  ASSERT_TRUE(extracted.has_value()) << extracted.error().sentence;
  EXPECT_EQ(*extracted, output_.string());
  // The fake writes this text whatever the format is, so finding it at the output path shows that
  // the partial file was moved there.
  EXPECT_EQ(testing::read_file(output_), "fake mp4\n");

  auto runs = logged_args();
  ASSERT_EQ(runs.size(), 1u);
  const std::vector<std::string>& args = runs[0];
  // Sixteen fixed arguments and the partial path. Checked with ASSERT because args[16] is read
  // below.
  ASSERT_EQ(args.size(), 17u);
  // The run puts -nostats and -progress pipe:1 in front of the arguments that audio_extract_args
  // builds, so the positions arrive on stdout.
  EXPECT_EQ(std::vector<std::string>(args.begin(), args.begin() + 16),
            (std::vector<std::string>{"-nostats", "-progress", "pipe:1", "-nostdin", "-y", "-i", video_.string(), "-map",
                                      "0:a:0", "-vn", "-sn", "-dn", "-map_metadata", "-1", "-c:a", "libmp3lame"}));
  fs::path partial = args[16];
  // The partial file lies in the output's own folder, so the final move stays inside one folder.
  // It keeps the .mp3 ending because FFmpeg chooses the container by the extension.
  EXPECT_EQ(partial.parent_path(), output_.parent_path());
  EXPECT_TRUE(partial.filename().string().starts_with(".talk.partial-")) << partial;
  EXPECT_TRUE(partial.filename().string().ends_with(".mp3")) << partial;

  // 0.6, 1.2, 1.8 and 2.4 seconds of a 2-second file, then the end block at 2.4 seconds.
  std::vector<double> seen = percentages();
  ASSERT_EQ(seen.size(), 5u);
  // Position divided by duration: 0.6 / 2 is 30, 1.2 / 2 is 60 and 1.8 / 2 is 90. 2.4 / 2 would be
  // 120 and is held at 99, as is the end block.
  const double expected[] = {30, 60, 90, 99, 99};
  for (std::size_t i = 0; i < seen.size(); ++i) EXPECT_NEAR(seen[i], expected[i], 0.5) << i;
  EXPECT_EQ(seen[3], 99.0);
  expect_clean_end();
}

// The fake reports positions here as well, but without ffprobe the duration is unknown, so no
// percentage can be worked out. The extraction itself must still succeed.
TEST_F(FakeFfmpegRun, WithoutFfprobeTheRunSendsNoEvents) {
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=4");
  auto extracted = extract();
  ASSERT_TRUE(extracted.has_value()) << extracted.error().sentence;
  EXPECT_TRUE(host_.events().empty());
  expect_clean_end();
}

struct FailedRunCase {
  const char* name;
  std::string scenario;
  std::string sentence;
};

// Takes its set-up from FakeFfmpegRun and adds only the parameter.
class FakeFfmpegFailures : public FakeFfmpegRun, public ::testing::WithParamInterface<FailedRunCase> {};

// An older file lies at the output path beforehand. A failed run must leave its content alone,
// which holds only if FFmpeg writes to the partial file and the move waits for success.
TEST_P(FakeFfmpegFailures, AreWordedAndLeaveNothing) {
  testing::write_file(output_, "an older extraction");
  env_.set("QUILLORA_FAKE_SCENARIO", GetParam().scenario);
  auto extracted = extract();
  ASSERT_FALSE(extracted.has_value());
  EXPECT_FALSE(extracted.error().cancelled());
  EXPECT_EQ(extracted.error().sentence, GetParam().sentence);
  EXPECT_EQ(testing::read_file(output_), "an older extraction");
  expect_clean_end();
}

// LastEightLines pins how much of stderr is kept: of ten lines, the sentence carries 3 to 10.
// UnknownEncoder puts other lines beside the telling one, which must still be recognised.
// EmptyOutput sets no exit code, so the empty file alone makes it a failure, and SilentFailure has
// no text to quote, so the sentence ends without a colon.
INSTANTIATE_TEST_SUITE_P(
    Cases, FakeFfmpegFailures,
    ::testing::Values(
        FailedRunCase{"UnknownEncoder", "stderr-lines=3,stderr-text=Unknown encoder 'libmp3lame',exit=1", kReinstall},
        FailedRunCase{"EmptyOutput", "empty-output", "FFmpeg finished but wrote no audio. The track may be empty."},
        FailedRunCase{"ErrorLines", "stderr-lines=2,exit=1", "FFmpeg could not extract the audio: error line 1\nerror line 2"},
        FailedRunCase{"LastEightLines", "stderr-lines=10,exit=1",
                      "FFmpeg could not extract the audio: error line 3\nerror line 4\nerror line 5\nerror line 6\n"
                      "error line 7\nerror line 8\nerror line 9\nerror line 10"},
        FailedRunCase{"SilentFailure", "exit=1", "FFmpeg could not extract the audio."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FakeFfmpegRun, MissingFfmpegIsNamedAfterTheChecks) {
  // Removes the link made in SetUp. PATH must change too, or a system FFmpeg could be found in its
  // place.
  fs::remove(install_ / "ffmpeg");
  env_.set("PATH", folder_.data_path("no-programs").string());  // none from the system either
  auto extracted = extract();
  ASSERT_FALSE(extracted.has_value());
  EXPECT_EQ(extracted.error().sentence, "FFmpeg not found. Please download FFmpeg from Settings first.");
  expect_clean_end();
}

// The fake reports one position and then hangs, so the run can end only through the cancel.
// ffprobe is needed because without it no event would come to wait for.
TEST_F(FakeFfmpegRun, ACancelAfterTheFirstEventEndsAsCancelledWithNothingLeft) {
  install_ffprobe();
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=1,hang");
  // extract() blocks until the run is over, so it goes to another thread while this one cancels.
  auto running = std::async(std::launch::async, [this] { return extract(); });
  ASSERT_EQ(host_.first_event.wait_for(std::chrono::seconds(30)), std::future_status::ready);
  EXPECT_TRUE(cancel_job(state_.workflow_jobs, "audio-1"));
  // Waits for the run to finish. The checks below depend on it, since the partial file and the job
  // are cleared away before extract() returns.
  auto extracted = running.get();
  ASSERT_FALSE(extracted.has_value());
  EXPECT_TRUE(extracted.error().cancelled());
  EXPECT_FALSE(fs::exists(output_));
  // The job has left the registry, so the same id no longer finds anything to cancel.
  EXPECT_FALSE(cancel_job(state_.workflow_jobs, "audio-1"));
  expect_clean_end();
}

}  // namespace
}  // namespace quillora
