// extract_audio_for_playback and audio_waveform with the fake FFmpeg installed in a
// temporary application-data folder: the command lines, the cache, the progress events, the
// failures, a stalled FFmpeg and the FFmpeg claim.
#include <fmt/format.h>
#include <fmt/ranges.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <filesystem>
#include <sstream>

#include "core/json.h"
#include "core/tool_locks.h"
#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/child_watch.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "types.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::RecordingHost;
using testing::ScopedEnv;
using Bytes = std::vector<std::uint8_t>;

// Linked into the application's FFmpeg folder by SetUp, so the commands find it the way they find
// the real program.
const fs::path kFakeFfmpeg = fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ffmpeg";

// A missing folder gives an empty list through the error code, and sorting makes the result
// comparable with a fixed list.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// Calls the two commands directly, with a state whose folders are temporary. The fake's log shows
// how often FFmpeg ran and with what arguments, host_ collects the events, and expect_clean_end()
// checks what is left. Tests change the scenario, the cache or the claims before the call.
class PlaybackCommands : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.folders = folder_.folders();
    env_.set("QUILLORA_FAKE_LOG", log_.string());
    // The default scenario reports 1 s and 2 s. With the default duration of 2 s in playback()
    // that gives 50 and 100 percent, and 100 again from the end block.
    env_.set("QUILLORA_FAKE_SCENARIO", "progress=2,step-us=1000000");
    fs::create_directories(ffmpeg_.parent_path());
    fs::create_symlink(kFakeFfmpeg, ffmpeg_);
    fs::create_directories(video_.parent_path());
    // The fake decodes nothing, so any text will do. The file has to exist because its size and
    // time go into the key.
    testing::write_file(video_, "not really a video");
  }

  // Needs the video file in place. Asking for the entry also creates the cache folder, so that
  // folder may exist even when a command never made it.
  std::string key() const {
    auto entry = media_cache_entry(folder_.folders(), "audio_playback", video_.string());
    EXPECT_TRUE(entry.has_value());
    return entry ? cache_key_text(entry->key) : "";
  }
  fs::path cache_folder() const { return folder_.cache() / "audio_playback"; }
  // Gives the path where a command should keep its result: prefix, key, a dot and the extension.
  // The prefix includes the command's own version mark.
  fs::path cache_file(std::string_view prefix, std::string_view extension) const {
    return cache_folder() / fmt::format("{}{}.{}", prefix, key(), extension);
  }
  fs::path temp_folder() const { return folder_.data_path("temp"); }

  // Keeps the start entries only, so the size of the result is the number of FFmpeg runs. A log
  // that was never written counts as none.
  std::vector<Json> runs() const {
    std::vector<Json> starts;
    std::istringstream lines(testing::read_file(log_));
    for (std::string line; std::getline(lines, line);) {
      Json entry = Json::parse(line);
      if (entry["event"] == "start") starts.push_back(entry);
    }
    return starts;
  }

  std::vector<double> percents() const {
    std::vector<double> seen;
    for (const auto& record : host_.events()) {
      EXPECT_EQ(record.event, "audio-prepare-progress");
      // The percent is taken from the record itself, so this compares everything else: the path
      // must match and no further member may be present.
      EXPECT_EQ(record.payload, Json({{"videoPath", video_.string()}, {"percent", record.payload["percent"]}}));
      seen.push_back(record.payload["percent"].get<double>());
    }
    return seen;
  }

  // The idle limit can be shortened by a test that waits for it to pass; the others use the normal
  // one.
  Outcome<std::string> playback(const std::string& codec, bool reencode, double duration = 2.0,
                                std::chrono::milliseconds idle = kFfmpegIdleLimit) {
    return extract_audio_for_playback(host_, state_, video_.string(), codec, duration, reencode, idle);
  }

  // Nothing of a run is left: no scratch file, no child, no claim.
  void expect_clean_end() {
    EXPECT_EQ(folder_names(temp_folder()), std::vector<std::string>{});
    EXPECT_EQ(testing::children_of(getpid()), std::vector<pid_t>{});
    for (const Json& run : runs()) EXPECT_TRUE(testing::group_is_gone(run["pgid"].get<pid_t>()));
    // A claim left behind would block a later update of FFmpeg, so the count must be back at zero
    // after success and failure alike.
    EXPECT_EQ(state_.tool_locks.use_count("ffmpeg"), 0u);
  }

  // Comes first because the paths below are built from it.
  testing::TempAppFolder folder_;
  fs::path log_ = folder_.root() / "fake.log";
  fs::path ffmpeg_ = folder_.data_path("binaries/ffmpeg/ffmpeg");
  fs::path video_ = folder_.root() / "media/clip.mkv";
  ScopedEnv env_;
  RecordingHost host_;
  AppState state_;
};

// --- Playback audio ----------------------------------------------------------------------

struct PlaybackCase {
  const char* name;
  std::string codec;
  bool reencode;
  std::string prefix;     // of the cache file
  std::string extension;  // of the cache and scratch files
  std::vector<std::string> codec_args;
  std::vector<double> percents;  // at 1 s and 2 s of 2 s, then the end block
};

// Each row runs one command from an empty cache and checks the result, the command line and the
// events together.
class PlaybackRun : public PlaybackCommands, public ::testing::WithParamInterface<PlaybackCase> {};

// The arguments for re-encoding, shared by the rows that end in playback_v2_: MP3 at 96k, 44100
// Hz, mono.
const std::vector<std::string> kMp3Args = {"-c:a", "libmp3lame", "-b:a", "96k", "-ar", "44100", "-ac", "1"};

TEST_P(PlaybackRun, RunsFfmpegWithTheContainersCommandLineAndCachesTheFile) {
  const PlaybackCase& c = GetParam();
  auto made = playback(c.codec, c.reencode);
  ASSERT_TRUE(made.has_value()) << made.error().sentence;
  EXPECT_EQ(*made, cache_file(c.prefix, c.extension).string());
  // The fake writes this text whatever the extension, so it shows that the cached file is the one
  // the fake made.
  EXPECT_EQ(testing::read_file(*made), "fake mp4\n");

  auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  std::vector<std::string> args = logged[0]["args"];
  ASSERT_FALSE(args.empty());
  // The end of the scratch name is not known beforehand, so the path is taken from the logged
  // arguments and its parts are checked one by one.
  fs::path scratch = args.back();
  // The output is written outside the cache, so an unfinished file never stands under a name that
  // a later call would accept.
  EXPECT_EQ(scratch.parent_path(), temp_folder());
  EXPECT_TRUE(scratch.filename().string().starts_with("playback_" + key() + "_")) << scratch;
  // FFmpeg chooses the container by the extension of its output, so the scratch file needs the
  // same one as the cache file.
  EXPECT_EQ(scratch.extension(), "." + c.extension);
  // The map takes the first audio stream alone, and the three switches after it keep out video,
  // subtitles and data.
  std::vector<std::string> expected = {"-nostats", "-progress", "pipe:1", "-i", video_.string(),
                                       "-map", "0:a:0", "-vn", "-sn", "-dn"};
  expected.insert(expected.end(), c.codec_args.begin(), c.codec_args.end());
  expected.insert(expected.end(), {"-y", scratch.string()});
  EXPECT_EQ(args, expected);
  EXPECT_EQ(percents(), c.percents);
  expect_clean_end();
}

// The capitals show that the codec's case does not matter. Only the M4A row has faststart, which
// moves the index to the front so that playing can begin before the whole file is read. An empty
// codec is re-encoded, and so is AAC when the flag asks for it. Copies send no events although the
// fake reports positions.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PlaybackRun,
    ::testing::Values(
        PlaybackCase{"AacInCapitals", "AAC", false, "playback_copy_v1_", "m4a",
                     {"-c:a", "copy", "-movflags", "+faststart"}, {}},
        PlaybackCase{"Mp3", "mp3", false, "playback_copy_v1_", "mp3", {"-c:a", "copy"}, {}},
        PlaybackCase{"Opus", "Opus", false, "playback_copy_v1_", "webm", {"-c:a", "copy"}, {}},
        PlaybackCase{"Vorbis", "vorbis", false, "playback_copy_v1_", "webm", {"-c:a", "copy"}, {}},
        PlaybackCase{"Flac", "flac", false, "playback_v2_", "mp3", kMp3Args, {50.0, 100.0, 100.0}},
        PlaybackCase{"NoCodec", "", false, "playback_v2_", "mp3", kMp3Args, {50.0, 100.0, 100.0}},
        PlaybackCase{"AacReencoded", "aac", true, "playback_v2_", "mp3", kMp3Args, {50.0, 100.0, 100.0}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackCommands, AReencodeWithoutADurationSendsNoProgress) {
  // The fake still reports its positions, but with a duration of 0 they have nothing to be
  // measured against.
  ASSERT_TRUE(playback("flac", false, 0.0));
  EXPECT_EQ(runs().size(), 1u);
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(PlaybackCommands, ACachedFileIsAnsweredWithoutARunAndReencodingNeverAnswersTheCopy) {
  auto copy = playback("mp3", false);
  ASSERT_TRUE(copy.has_value()) << copy.error().sentence;
  // Written in capitals this time. The same path and an unchanged run count show that it reached
  // the same cache file.
  auto again = playback("MP3", false);
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(*again, *copy);
  EXPECT_EQ(runs().size(), 1u);

  // A copy is already cached, yet this has to start a second run and answer with the other file.
  auto reencoded = playback("mp3", true);
  ASSERT_TRUE(reencoded.has_value()) << reencoded.error().sentence;
  EXPECT_EQ(*reencoded, cache_file("playback_v2_", "mp3").string());
  EXPECT_EQ(runs().size(), 2u);
  EXPECT_EQ(folder_names(cache_folder()),
            (std::vector<std::string>{"playback_copy_v1_" + key() + ".mp3", "playback_v2_" + key() + ".mp3"}));
  expect_clean_end();
}

TEST_F(PlaybackCommands, AFfmpegFailureIsWordedWithItsLastErrorLinesAndCachesNothing) {
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=1,stderr-lines=10,exit=1");
  auto made = playback("flac", false);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().ending, Ending::Failed);
  EXPECT_EQ(made.error().sentence,
            "Audio extraction failed: error line 3\nerror line 4\nerror line 5\nerror line 6\nerror line 7\n"
            "error line 8\nerror line 9\nerror line 10");
  EXPECT_EQ(folder_names(cache_folder()), std::vector<std::string>{});
  expect_clean_end();
}

TEST_F(PlaybackCommands, ACachePathThatIsNotUtf8IsRefusedBeforeFfmpegRuns) {
  // The byte FF never occurs in valid UTF-8. Only the state gets the new cache folder; the helpers
  // still use the one from folder_.
  state_.folders = AppFolders(folder_.data(), folder_.root() / "cache\xff");
  auto made = playback("aac", false);
  ASSERT_FALSE(made.has_value());
  EXPECT_EQ(made.error().sentence, "Audio path contains invalid UTF-8");
  EXPECT_TRUE(runs().empty());
}

// --- Waveform ----------------------------------------------------------------------------

TEST_F(PlaybackCommands, TheWaveformDecodesToMonoSamplesOnAPipeAndCachesThePeaks) {
  // 4000 samples and one stray byte: 100 buckets, each with one sample at 16384.
  env_.set("QUILLORA_FAKE_SCENARIO", "pcm=8001");
  auto waveform = audio_waveform(state_, video_.string());
  ASSERT_TRUE(waveform.has_value()) << waveform.error().sentence;
  // The 4000 whole samples are one second at 4000 Hz, so 100 buckets hold 40 each, and the odd
  // byte adds no bucket. The value is not linear: 16384 is half of full scale, and 180 fits 255 *
  // sqrt(0.5) = 180.3.
  EXPECT_EQ(waveform->peaks, Bytes(100, 180));

  auto logged = runs();
  ASSERT_EQ(logged.size(), 1u);
  // There is no -progress here, because standard output carries the samples and a report would mix
  // with them.
  EXPECT_EQ(logged[0]["args"], Json({"-i", video_.string(), "-map", "0:a:0", "-vn", "-sn", "-dn", "-af",
                                     "aresample=async=1:first_pts=0", "-ac", "1", "-ar", "4000", "-f", "s16le",
                                     "-acodec", "pcm_s16le", "-flush_packets", "0", "pipe:1"}));
  EXPECT_EQ(testing::read_file(cache_file("waveform_v1_", "peaks")), std::string(100, static_cast<char>(180)));
  // Only the peaks file may be there; nothing else is kept beside it.
  EXPECT_EQ(folder_names(cache_folder()), std::vector<std::string>{"waveform_v1_" + key() + ".peaks"});

  auto again = audio_waveform(state_, video_.string());
  ASSERT_TRUE(again.has_value());
  EXPECT_EQ(again->peaks, waveform->peaks);
  // Still one run, so the second answer came from the file.
  EXPECT_EQ(runs().size(), 1u);
  expect_clean_end();
}

// The bytes of a peaks file as they lie on disk, put there before the command runs.
struct CachedCase {
  const char* name;
  std::string bytes;
};

class CachedWaveform : public PlaybackCommands, public ::testing::WithParamInterface<CachedCase> {};

// The file is planted under the current key, so the command should find it. No run and no claim
// are expected, which lets a cached waveform be answered without FFmpeg.
TEST_P(CachedWaveform, IsAnsweredByteForByteWithoutFfmpeg) {
  fs::create_directories(cache_folder());
  testing::write_file(cache_file("waveform_v1_", "peaks"), GetParam().bytes);
  auto waveform = audio_waveform(state_, video_.string());
  ASSERT_TRUE(waveform.has_value()) << waveform.error().sentence;
  EXPECT_EQ(waveform->peaks, Bytes(GetParam().bytes.begin(), GetParam().bytes.end()));
  EXPECT_TRUE(runs().empty());
  EXPECT_EQ(state_.tool_locks.use_count("ffmpeg"), 0u);
  Bytes expected(GetParam().bytes.begin(), GetParam().bytes.end());
  // Compared as text, so the member order and spacing count too. Doubled braces are single ones in
  // the output: the bytes 00 FF 07 give "peaks":[0,255,7], and an empty file gives [].
  EXPECT_EQ(json_text(audio_waveform_json(*waveform)),
            fmt::format(R"({{"peaksPerSecond":100,"peaks":[{}]}})", fmt::join(expected, ",")));
}

// An empty file counts as an answer, not as a missing one. OddBytes needs its explicit length,
// because the first byte is NUL and would end the string at once. The long row shows that the size
// is not limited.
INSTANTIATE_TEST_SUITE_P(Files, CachedWaveform,
                         ::testing::Values(CachedCase{"Empty", ""},
                                           CachedCase{"OddBytes", std::string("\x00\xff\x07", 3)},
                                           CachedCase{"LongerThanAnyAudio", std::string(70001, '\x80')}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(PlaybackCommands, AWaveformFfmpegFailureCachesNothing) {
  // The fake sends 800 bytes, enough for some peaks, and then fails. Those peaks must not be
  // cached, or the next call would answer with a cut-off waveform.
  env_.set("QUILLORA_FAKE_SCENARIO", "pcm=800,exit=1");
  auto waveform = audio_waveform(state_, video_.string());
  ASSERT_FALSE(waveform.has_value());
  EXPECT_EQ(waveform.error().ending, Ending::Failed);
  EXPECT_EQ(waveform.error().sentence, "Could not decode the audio for the waveform.");
  EXPECT_EQ(folder_names(cache_folder()), std::vector<std::string>{});
  expect_clean_end();
}

// --- Both commands -----------------------------------------------------------------------

enum class Command { Playback, Waveform };

// Tells run() which command to call, with the sentence that command gives on a stall.
struct CommandCase {
  const char* name;
  Command command;
  std::string stalled;  // the sentence when FFmpeg stops writing
};

// Lets one test body cover the failures that both commands share.
class EitherCommand : public PlaybackCommands, public ::testing::WithParamInterface<CommandCase> {
 protected:
  // Runs the command, which is expected to fail, and answers how it failed.
  Failure run(std::chrono::milliseconds idle = kFfmpegIdleLimit) {
    // The codec is one that gets re-encoded. If the command succeeds, the made-up failure carries
    // a readable text that no test expects, so the comparison fails and shows it.
    if (GetParam().command == Command::Playback) {
      auto made = playback("flac", false, 2.0, idle);
      return made ? Failure("(it succeeded)") : made.error();
    }
    auto waveform = audio_waveform(state_, video_.string(), idle);
    return waveform ? Failure("(it succeeded)") : waveform.error();
  }
};

TEST_P(EitherCommand, AStalledFfmpegIsKilledAfterTheIdleLimitAndReleasesTheClaim) {
  // The fake starts, reports no position and then hangs, so only the idle limit can end the run.
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=0,hang");
  auto begun = std::chrono::steady_clock::now();
  Failure failure = run(1s);
  auto took = std::chrono::steady_clock::now() - begun;
  // The waveform's sentence is the same as for a failed decode, so for that command the ending is
  // what tells a stall apart.
  EXPECT_EQ(failure.ending, Ending::TimedOut);
  EXPECT_EQ(failure.sentence, GetParam().stalled);
  // The run must last at least the limit of 1 s, which shows that the wait took place and that it
  // did not fail early for another reason.
  EXPECT_GE(took, 1s);
  EXPECT_LT(took, 30s);  // the fake would hang for 60 s
  ASSERT_EQ(runs().size(), 1u);
  EXPECT_EQ(folder_names(cache_folder()), std::vector<std::string>{});
  expect_clean_end();
}

TEST_P(EitherCommand, IsRefusedWhileFfmpegIsUpdated) {
  // The claim is kept in a local variable, so it is still held while the command runs.
  auto update = state_.tool_locks.claim_tools_for_update({"ffmpeg"});
  ASSERT_TRUE(update.has_value());
  Failure failure = run();
  // The refusal names the tool and comes before any start, so FFmpeg is not run while its files
  // are being replaced.
  EXPECT_EQ(failure.sentence, tool_being_updated_message("ffmpeg"));
  EXPECT_TRUE(runs().empty());
}

TEST_P(EitherCommand, WithoutFfmpegItSaysWhereToGetIt) {
  fs::remove(ffmpeg_);
  // Removing the link is not enough, because a system FFmpeg on the PATH could be found in its
  // place.
  env_.set("PATH", folder_.data_path("no-programs").string());  // none from the system either
  EXPECT_EQ(run().sentence, "FFmpeg not found. Please download FFmpeg from Settings first.");
  expect_clean_end();
}

TEST_P(EitherCommand, AMissingMediaFileCannotBeRead) {
  // The expected sentence is built from the path alone, because key() would fail now that the file
  // is gone.
  fs::remove(video_);
  EXPECT_EQ(run().sentence, "Could not read " + video_.string() + ": No such file or directory");
  EXPECT_TRUE(runs().empty());
}

// Playback adds the reason to its prefix, while the waveform has one fixed sentence for a stall
// and a failed decode.
INSTANTIATE_TEST_SUITE_P(
    Commands, EitherCommand,
    ::testing::Values(CommandCase{"Playback", Command::Playback, "Audio extraction failed: FFmpeg stopped responding."},
                      CommandCase{"Waveform", Command::Waveform, "Could not decode the audio for the waveform."}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora
