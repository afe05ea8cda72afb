// The playback commands through quillora-cli with Debian's ffmpeg linked into temporary XDG
// folders, on clips the tests generate: which streams are copied and which re-encoded,
// the progress events, a file without audio, and the waveform with its cache.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <sstream>

#include "core/process.h"
#include "core/text.h"
#include "playback.h"
#include "testsupport/app_folder.h"
#include "testsupport/cli_runner.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::CliOptions;

// Used by the waveform cache test alone, where it replaces the real program to show that no run
// takes place.
const fs::path kFakeFfmpeg = fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ffmpeg";

// With the error code, a folder that does not exist gives an empty list instead of an exception,
// so "no files" also covers "never made". The names are sorted because a directory is read in no
// fixed order.
std::vector<std::string> folder_names(const fs::path& folder) {
  std::vector<std::string> names;
  std::error_code ec;
  for (const auto& entry : fs::directory_iterator(folder, ec)) names.push_back(entry.path().filename().string());
  std::sort(names.begin(), names.end());
  return names;
}

// What ffprobe says of a file's streams: "codec_name,codec_type,sample_rate,channels,bit_rate" each.
std::string streams_of(const fs::path& file) {
  ProcessSpec spec;
  spec.program = "/usr/bin/ffprobe";
  // p=0 drops the section name from each row. ffprobe prints the fields in its own order, not in
  // the order asked for here, which is why codec_name comes first in the expected texts.
  spec.args = {"-v", "error", "-show_entries", "stream=codec_type,codec_name,channels,sample_rate,bit_rate",
               "-of", "csv=p=0", file.string()};
  spec.capture_stdout = true;
  spec.timeout = std::chrono::seconds(30);
  return std::string(trim(run_process(spec).stdout_text));
}

// A test makes a clip with make(), sends calls through session(), and picks the answer and the
// events out of the output lines. The expected cache path is built from key_of(), so the name on
// disk is checked without asking the program for it.
class PlaybackCli : public ::testing::Test {
 protected:
  // The programs are linked where the application looks for its own FFmpeg. When the ASSERT fails,
  // GoogleTest skips the test body.
  void SetUp() override {
    auto linked = testing::link_system_ffmpeg(folder_.data_path("binaries/ffmpeg"));
    ASSERT_TRUE(linked) << linked.error();
    fs::create_directories(media_);
  }

  CliOptions options() const {
    CliOptions options = folder_.cli_options();
    options.timeout = std::chrono::seconds(180);
    // The real FFmpeg ignores this variable. It is set for each session so that the fake, once
    // swapped in, would leave a log.
    options.env["QUILLORA_FAKE_LOG"] = fake_log_.string();
    return options;
  }

  fs::path cache_folder() const { return folder_.cache() / "audio_playback"; }
  fs::path temp_folder() const { return folder_.data_path("temp"); }

  // Reads the file's present size and time, so call it after the clip is complete; writing the
  // file again would give another key.
  std::string key_of(const fs::path& media) const {
    struct stat info {};
    EXPECT_EQ(stat(media.c_str(), &info), 0);
    // Widened before the multiplication, so the product is computed in 128 bits, the width that
    // media_cache_key takes.
    unsigned __int128 ns = static_cast<unsigned __int128>(info.st_mtim.tv_sec) * 1'000'000'000u + info.st_mtim.tv_nsec;
    return cache_key_text(media_cache_key(media.string(), static_cast<std::uint64_t>(info.st_size), ns));
  }

  // The output path goes last, where FFmpeg expects it. A failure is recorded but the path is
  // still returned, so the calling test runs on and may fail again.
  fs::path make(const std::string& name, const std::vector<std::string>& args) {
    fs::path file = media_ / name;
    std::vector<std::string> all = args;
    all.push_back(file.string());
    auto made = testing::make_media(all);
    EXPECT_TRUE(made) << made.error();
    return file;
  }

  // Every output line of one CLI session that runs `calls` ({id, command, args} each).
  std::vector<Json> session(const std::vector<Json>& calls) {
    std::string input;
    // The calls are joined into one input, so a test can send several commands to the same
    // session.
    for (const Json& call : calls) input += testing::cli_call(call[0], call[1], call[2]);
    return testing::run_cli(input, options()).lines;
  }

  // The duration is passed by the caller and not read from the clip, so a test may send one that
  // does not match in order to steer the progress.
  static Json playback_call(int id, const fs::path& media, const std::string& codec, double duration, bool reencode) {
    return Json::array({id, "extract_audio_for_playback",
                        {{"video_path", media.string()}, {"audio_codec", codec}, {"duration", duration}, {"reencode", reencode}}});
  }
  static Json waveform_call(int id, const fs::path& media) {
    return Json::array({id, "audio_waveform", {{"video_path", media.string()}}});
  }

  // The percents of the "audio-prepare-progress" events for `media`.
  static std::vector<double> percents(const std::vector<Json>& lines, const fs::path& media) {
    std::vector<double> seen;
    for (const Json& line : lines) {
      // Answers have no "event" member and are passed over by the empty default. The object check
      // comes first because value() throws on anything else.
      if (!line.is_object() || line.value("event", "") != "audio-prepare-progress") continue;
      EXPECT_EQ(line["payload"]["videoPath"], media.string());
      seen.push_back(line["payload"]["percent"].get<double>());
    }
    return seen;
  }

  // Declared first because the two paths below are taken from it.
  testing::TempAppFolder folder_;
  fs::path media_ = folder_.root() / "media";
  fs::path fake_log_ = folder_.root() / "fake.log";
};

struct CopyCase {
  const char* name;
  const char* file;
  std::vector<std::string> make_args;
  const char* codec;      // as the editor passes it
  const char* extension;  // of the playback file
  const char* streams;    // ffprobe's view of the playback file
};

// Without this GoogleTest would print the struct as raw bytes in the test's description.
void PrintTo(const CopyCase& c, std::ostream* os) { *os << c.name; }

// Covers the codecs that are kept as they are, so the result still has the source's codec.
class PlaybackCopy : public PlaybackCli, public ::testing::WithParamInterface<CopyCase> {};

TEST_P(PlaybackCopy, CopiesTheFirstAudioStreamIntoItsContainerWithoutProgress) {
  const CopyCase& c = GetParam();
  fs::path media = make(c.file, c.make_args);
  // A real duration is sent along, so the missing events below come from the copying and not from
  // an unknown length.
  auto lines = session({playback_call(1, media, c.codec, 2.0, false)});
  Json answer = testing::cli_answer(lines, 1);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  std::string expected = (cache_folder() / ("playback_copy_v1_" + key_of(media) + "." + c.extension)).string();
  EXPECT_EQ(answer["ok"], expected);
  // Only the start is compared, since the bit rate that follows depends on the encoder.
  EXPECT_TRUE(std::string(streams_of(expected)).starts_with(c.streams)) << streams_of(expected);
  EXPECT_EQ(percents(lines, media), std::vector<double>{});
  // The scratch file must be gone from the temporary folder once the answer is there.
  EXPECT_EQ(folder_names(temp_folder()), std::vector<std::string>{});
}

// The MP4 has a video stream as well, and the result must still begin with the audio. The sine
// source gives 44100 Hz mono, but Opus is reported at 48000 Hz, the rate at which it decodes.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PlaybackCopy,
    ::testing::Values(
        CopyCase{"AacInMp4", "clip.mp4",
                 {"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=2", "-f", "lavfi", "-i", "sine=duration=2", "-c:v",
                  "mpeg4", "-c:a", "aac"},
                 "aac", "m4a", "aac,audio,44100,1,"},
        CopyCase{"OpusInWebm", "clip.webm", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libopus"}, "opus", "webm",
                 "opus,audio,48000,1,"},
        CopyCase{"Mp3", "song.mp3", {"-f", "lavfi", "-i", "sine=duration=2", "-c:a", "libmp3lame"}, "mp3", "mp3",
                 "mp3,audio,44100,1,"}),
    [](const auto& info) { return std::string(info.param.name); });

// The last member tells whether the clip keeps the encoder busy long enough for more than one
// report.
struct ReencodeCase {
  const char* name;
  const char* file;
  std::vector<std::string> make_args;
  const char* codec;
  bool long_enough_for_progress;
};

void PrintTo(const ReencodeCase& c, std::ostream* os) { *os << c.name; }

class PlaybackReencode : public PlaybackCli, public ::testing::WithParamInterface<ReencodeCase> {};

TEST_P(PlaybackReencode, MakesAMonoMp3At96kWithRisingProgress) {
  const ReencodeCase& c = GetParam();
  fs::path media = make(c.file, c.make_args);
  // The request does not ask for re-encoding; the codec alone leads to it. Both rows send 360 s,
  // so the three-second clip ends near 0.8 percent and cannot be held to the 99 percent check.
  auto lines = session({playback_call(1, media, c.codec, 360.0, false)});
  Json answer = testing::cli_answer(lines, 1);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  std::string expected = (cache_folder() / ("playback_v2_" + key_of(media) + ".mp3")).string();
  EXPECT_EQ(answer["ok"], expected);
  // The FLAC source is 48000 Hz stereo, so this shows that both the rate and the channel count
  // were converted.
  EXPECT_EQ(streams_of(expected), "mp3,audio,44100,1,96000");

  // Progress comes from FFmpeg's own report, every half second of its work and at the end.
  auto seen = percents(lines, media);
  ASSERT_FALSE(seen.empty());
  if (c.long_enough_for_progress) {
    // Two events are needed to see a rise. How many more arrive depends on the machine's speed.
    ASSERT_GE(seen.size(), 2u);
    EXPECT_LT(seen.front(), seen.back());
    EXPECT_GT(seen.back(), 99.0);
  }
  // Equal neighbours are allowed, because the end report can repeat the last position.
  for (std::size_t i = 1; i < seen.size(); ++i) EXPECT_LE(seen[i - 1], seen[i]);
  for (double percent : seen) EXPECT_LE(percent, 100.0);
  EXPECT_EQ(folder_names(temp_folder()), std::vector<std::string>{});
}

// Six minutes give the first clip enough work for several reports. The short AC-3 clip checks a
// second codec and promises no more than one event.
INSTANTIATE_TEST_SUITE_P(
    Codecs, PlaybackReencode,
    ::testing::Values(ReencodeCase{"SixMinutesOfStereoFlac", "tone.flac",
                                   {"-f", "lavfi", "-i", "sine=f=440:d=360:sample_rate=48000", "-ac", "2", "-c:a", "flac"},
                                   "flac", true},
                      ReencodeCase{"Ac3InMatroska", "clip.mka",
                                   {"-f", "lavfi", "-i", "sine=d=3", "-ac", "2", "-c:a", "ac3"}, "ac3", false}),
    [](const auto& info) { return std::string(info.param.name); });

// Both results share the key and the extension, so only the prefix keeps them apart. The source is
// made at 192k so that the bit rate tells the copy from the 96k re-encode.
TEST_F(PlaybackCli, AReencodeIsMadeBesideAnExistingCopyAndWithoutDurationSendsNoProgress) {
  fs::path media = make("song.mp3", {"-f", "lavfi", "-i", "sine=duration=3", "-c:a", "libmp3lame", "-b:a", "192k"});
  std::string copy = (cache_folder() / ("playback_copy_v1_" + key_of(media) + ".mp3")).string();
  std::string reencoded = (cache_folder() / ("playback_v2_" + key_of(media) + ".mp3")).string();
  auto lines = session({playback_call(1, media, "mp3", 3.0, false)});
  ASSERT_EQ(testing::cli_answer(lines, 1), Json({{"id", 1}, {"ok", copy}}));

  // MP3 could be copied and the copy is already cached, so the flag alone must lead to a new file.
  // The duration of 0 leaves no share to report.
  lines = session({playback_call(2, media, "mp3", 0.0, true)});
  ASSERT_EQ(testing::cli_answer(lines, 2), Json({{"id", 2}, {"ok", reencoded}}));
  EXPECT_EQ(percents(lines, media), std::vector<double>{});
  // Checked after the second call, to show that re-encoding left the earlier copy as it was.
  EXPECT_EQ(streams_of(copy), "mp3,audio,44100,1,192000");
  EXPECT_EQ(streams_of(reencoded), "mp3,audio,44100,1,96000");
  EXPECT_EQ(folder_names(temp_folder()), std::vector<std::string>{});
}

TEST_F(PlaybackCli, AVideoWithoutAudioHasNothingToPlayAndNoWaveform) {
  fs::path media = make("silent.mp4", {"-f", "lavfi", "-i", "testsrc=s=160x120:r=10:d=1", "-c:v", "mpeg4"});
  // Both commands ask for the first audio stream of a clip that has none. Neither may leave a file
  // behind, or a later call would find it in the cache.
  auto lines = session({playback_call(1, media, "", 1.0, false), waveform_call(2, media)});
  EXPECT_EQ(testing::cli_answer(lines, 1), Json({{"id", 1}, {"err", "This video has no audio track to play."}, {"ending", "failed"}}));
  EXPECT_EQ(testing::cli_answer(lines, 2), Json({{"id", 2}, {"err", "Could not decode the audio for the waveform."}, {"ending", "failed"}}));
  EXPECT_EQ(folder_names(cache_folder()), std::vector<std::string>{});
  EXPECT_EQ(folder_names(temp_folder()), std::vector<std::string>{});
}

TEST_F(PlaybackCli, TenSecondsGiveAThousandPeaksThatTheCacheAnswersWithoutFfmpeg) {
  // A steady tone at a quarter of full scale: every full bucket's peak is near 8192 (byte 128).
  fs::path media = make("tone.flac", {"-f", "lavfi", "-i", "sine=f=440:d=10:sample_rate=44100", "-af", "volume=2",
                                      "-c:a", "flac"});
  auto lines = session({waveform_call(1, media)});
  Json answer = testing::cli_answer(lines, 1);
  ASSERT_TRUE(answer.contains("ok")) << json_text(answer);
  // Looks at the first key, so the order of the members is checked and not only their values.
  EXPECT_EQ(answer["ok"].begin().key(), "peaksPerSecond");
  EXPECT_EQ(answer["ok"]["peaksPerSecond"], 100);
  std::vector<int> peaks = answer["ok"]["peaks"];
  // Ten seconds at 100 peaks a second are 1000. One more or less is allowed for how the decoded
  // audio ends.
  EXPECT_NEAR(static_cast<double>(peaks.size()), 1000.0, 1.0);
  int steady = 0;
  for (int peak : peaks) steady += peak >= 120 && peak <= 132 ? 1 : 0;
  // Up to three peaks may fall outside 120 to 132, which leaves room for an uneven start and a
  // last bucket that is not full.
  EXPECT_GE(steady, static_cast<int>(peaks.size()) - 3);

  fs::path cached = cache_folder() / ("waveform_v1_" + key_of(media) + ".peaks");
  std::string stored = testing::read_file(cached);
  // The bytes are read as unsigned, because where char is signed the byte 128 would become -128
  // and never equal its peak.
  EXPECT_EQ(std::vector<int>(reinterpret_cast<const unsigned char*>(stored.data()),
                             reinterpret_cast<const unsigned char*>(stored.data()) + stored.size()),
            peaks)
      << "the cache holds the peak bytes and nothing else";
  EXPECT_EQ(folder_names(temp_folder()), std::vector<std::string>{});

  // The counting fake in FFmpeg's place: the second answer must come from the cache alone.
  fs::path ffmpeg = folder_.data_path("binaries/ffmpeg/ffmpeg");
  // Removes the link and not the program it points to. It has to go first, since create_symlink
  // fails when the name is taken.
  fs::remove(ffmpeg);
  fs::create_symlink(kFakeFfmpeg, ffmpeg);
  lines = session({waveform_call(2, media)});
  EXPECT_EQ(testing::cli_answer(lines, 2), Json({{"id", 2}, {"ok", answer["ok"]}}));
  // The fake logs its start, so a missing log means that it never ran. If there is one, its
  // contents are printed with the failure.
  EXPECT_FALSE(fs::exists(fake_log_)) << testing::read_file(fake_log_);
  EXPECT_EQ(folder_names(temp_folder()), std::vector<std::string>{});
}

}  // namespace
}  // namespace quillora
