// `dubbing_prepare_media` and `cancel_dubbing_media` through quillora-cli with Debian's FFmpeg
// and FFprobe on generated media: the written WAV's format and content, the answer's keys, the
// events in order, the refusals, and a cancel that leaves nothing behind.
#include <gtest/gtest.h>

#include <cmath>
#include <numbers>

#include "audio_chunks.h"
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
using testing::read_file;
using testing::run_cli_lines;
using testing::TempAppFolder;
using testing::TempDir;

// The one event name these tests count. media_events and the wait in the cancel test both match on
// it, so lines carrying another event or an answer are passed over.
constexpr const char* kEvent = "dubbing-media-progress";

// Keeps the payloads in the order the lines were printed, which the order checks below depend on.
// The object test comes first because value() throws on JSON that is not an object, and an answer
// line without an "event" key falls to the empty default and is skipped.
std::vector<Json> media_events(const std::vector<Json>& lines) {
  std::vector<Json> events;
  for (const Json& line : lines) {
    if (line.is_object() && line.value("event", "") == kEvent) events.push_back(line["payload"]);
  }
  return events;
}

// The 16-bit samples of channel 0 of a WAV.
std::vector<double> samples_of(const fs::path& wav) {
  auto info = read_wav(wav);
  EXPECT_TRUE(info.has_value());
  // EXPECT_TRUE records the failure but does not stop the function, and ASSERT cannot be used in
  // one that returns a value, so this return keeps the failed result from being dereferenced.
  if (!info) return {};
  const std::string bytes = read_file(wav);
  std::vector<double> samples;
  // One frame holds a 2-byte sample for each channel. Stepping by whole frames stays on channel 0,
  // and the loop's condition leaves out a partial frame at the end of the data.
  const std::size_t frame = info->channels * 2u;
  for (std::size_t at = info->data_offset; at + frame <= info->data_offset + info->data_len; at += frame) {
    // The casts to unsigned char stop a byte of 0x80 or more from being sign-extended into the
    // other half. Bytes 0x33 0xF3 join to 0xF333, which as a signed 16-bit value is -3277, or
    // about -0.1 of full scale.
    const auto low = static_cast<unsigned char>(bytes[at]);
    const auto high = static_cast<unsigned char>(bytes[at + 1]);
    samples.push_back(static_cast<std::int16_t>(low | (high << 8)) / 32768.0);
  }
  return samples;
}

// The power of one frequency in the samples (Goertzel), in dB.
double tone_db(const std::vector<double>& samples, double frequency, double rate) {
  // The frequency enters only through this factor: 700 Hz at 44100 Hz is 1/63 of a turn per
  // sample, which gives about 1.990.
  const double coefficient = 2 * std::cos(2 * std::numbers::pi * frequency / rate);
  // The recurrence needs just its last two values, so one pass over the samples is enough. The
  // result is not divided by the sample count, so levels can be compared only between frequencies
  // of the same samples.
  double previous = 0, before = 0;
  for (double x : samples) {
    const double next = x + coefficient * previous - before;
    before = previous;
    previous = next;
  }
  const double power = previous * previous + before * before - coefficient * previous * before;
  // The tiny addend keeps the logarithm finite: pure silence comes out at -300 dB instead of minus
  // infinity.
  return 10 * std::log10(power + 1e-30);
}

class PrepareCli : public ::testing::Test {
 protected:
  // Makes the project folder but not its "source" folder, so a test that expects the WAV there
  // also relies on the command to create it.
  void SetUp() override { fs::create_directories(project()); }

  fs::path project() const { return folder_.data_path("dubbing_projects/film"); }
  fs::path output() const { return project() / "source" / "separation_input.wav"; }
  // The track index counts from 0, while the refusal sentences count from 1.
  Json args(const fs::path& video, std::uint32_t track = 0) const {
    return {{"video_path", video.string()}, {"audio_track", track}, {"project_dir", project().string()}};
  }
  // The call id is fixed at 1, so callers look up their answer under that id.
  std::vector<Json> run(const Json& call_args) {
    return run_cli_lines(cli_call(1, "dubbing_prepare_media", call_args), folder_.cli_options());
  }
  // Names in the "source" folder other than the finished file.
  std::vector<std::string> leftovers() const {
    std::vector<std::string> names;
    std::error_code error;
    // With an error code, a missing "source" folder yields an empty iteration instead of an
    // exception. A refusal that comes before the folder is made therefore counts as leaving
    // nothing behind.
    for (const auto& entry : fs::directory_iterator(project() / "source", error)) {
      if (entry.path().filename() != "separation_input.wav") names.push_back(entry.path().filename().string());
    }
    return names;
  }

  TempAppFolder folder_;
  // Inputs are generated here, apart from the app folder, so they cannot show up among the
  // leftovers.
  TempDir media_;
};

TEST_F(PrepareCli, StereoTrackKeepsBothChannelsAndReportsInOrder) {
  const fs::path video = media_ / "stereo.mp4";
  // The sine source is mono, and "-ac 2" is what turns it into a stereo track.
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=3", "-f", "lavfi", "-i",
                          "sine=frequency=440:duration=3", "-ac", "2", "-c:v", "mpeg4", "-c:a", "aac", "-shortest",
                          video.string()}));
  auto lines = run(args(video));
  const Json answer = cli_answer(lines, 1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  const Json& prepared = answer["ok"];
  // The expected keys are not in alphabetical order, so this comparison pins the order in which
  // the answer is written as well as the set of keys.
  std::vector<std::string> keys;
  for (const auto& [key, value] : prepared.items()) keys.push_back(key);
  EXPECT_EQ(keys, (std::vector<std::string>{"duration_s", "channels", "channel_layout", "separates_centre", "separation_input"}));
  // AAC stores sound in whole frames, so the length read from the file need not be exactly 3 s.
  EXPECT_NEAR(prepared["duration_s"].get<double>(), 3.0, 0.1);
  EXPECT_EQ(prepared["channels"], 2);
  EXPECT_EQ(prepared["channel_layout"], "stereo");
  EXPECT_EQ(prepared["separates_centre"], false);
  EXPECT_EQ(prepared["separation_input"], output().string());

  auto info = read_wav(output());
  ASSERT_TRUE(info.has_value()) << info.error().text;
  EXPECT_EQ(info->sample_rate, 44100u);
  EXPECT_EQ(info->bits_per_sample, 16);
  EXPECT_EQ(info->channels, 2);
  EXPECT_TRUE(leftovers().empty());

  const std::vector<Json> events = media_events(lines);
  // Three is the opening event, one with a number and the closing one. With fewer, the loop below
  // would check nothing and still pass.
  ASSERT_GE(events.size(), 3u);
  const std::string dir = project().string();
  // The percentage is null here because no progress has been reported yet, which keeps "not known"
  // apart from 0.
  EXPECT_EQ(events.front(), (Json{{"project_dir", dir}, {"status", "working"}, {"percentage", nullptr},
                                  {"message", "Reading the soundtrack…"}}));
  // Covers the events between the first and the last. The comparison starts at the second of them
  // because the opening event's null percentage cannot be read as an int, and it is strict, so a
  // repeated percentage fails.
  for (std::size_t i = 1; i + 1 < events.size(); ++i) {
    EXPECT_EQ(events[i]["status"], "working");
    ASSERT_TRUE(events[i]["percentage"].is_number_integer()) << events[i].dump();
    if (i > 1) EXPECT_GT(events[i]["percentage"].get<int>(), events[i - 1]["percentage"].get<int>()) << "percentages rise";
  }
  EXPECT_EQ(events.back(), (Json{{"project_dir", dir}, {"status", "completed"}, {"percentage", 100},
                                 {"message", "The soundtrack is ready."}}));
}

TEST_F(PrepareCli, SurroundWithACentreGivesTheCentreAlone) {
  const fs::path video = media_ / "side.mkv";
  // One tone per channel: FL 300, FR 500, FC 700, LFE 900, SL 1100, SR 1300 Hz.
  std::vector<std::string> make;
  // Each tone becomes its own mono input, numbered 0 to 5 in this order, which the map in the join
  // filter refers to.
  for (int frequency : {300, 500, 700, 900, 1100, 1300}) {
    make.insert(make.end(), {"-f", "lavfi", "-i", "sine=frequency=" + std::to_string(frequency) + ":duration=2"});
  }
  make.insert(make.end(), {"-filter_complex", "[0:a][1:a][2:a][3:a][4:a][5:a]join=inputs=6:channel_layout=5.1(side)"
                           ":map=0.0-FL|1.0-FR|2.0-FC|3.0-LFE|4.0-SL|5.0-SR[a]",
                           "-map", "[a]", "-c:a", "flac", video.string()});
  ASSERT_TRUE(make_media(make));
  const Json answer = cli_answer(run(args(video)), 1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  // The count and layout in the answer describe the source track, so they say 6 channels although
  // the WAV written below has 1.
  EXPECT_EQ(answer["ok"]["channels"], 6);
  EXPECT_EQ(answer["ok"]["channel_layout"], "5.1(side)");
  EXPECT_EQ(answer["ok"]["separates_centre"], true);

  auto info = read_wav(output());
  ASSERT_TRUE(info.has_value()) << info.error().text;
  EXPECT_EQ(info->channels, 1);
  EXPECT_EQ(info->sample_rate, 44100u);
  const std::vector<double> samples = samples_of(output());
  // The tones are told apart by frequency alone. Two seconds hold a whole number of periods of
  // each, so little of the 700 Hz tone leaks into the other measurements.
  const double centre = tone_db(samples, 700, 44100);
  for (int other : {300, 500, 900, 1100, 1300}) {
    // A margin of 40 dB is a power ratio of 10,000 to 1, which an ordinary downmix of the six
    // equally loud tones would not reach.
    EXPECT_GE(centre - tone_db(samples, other, 44100), 40.0) << other << " Hz";
  }
}

TEST_F(PrepareCli, QuadKeepsEveryChannel) {
  const fs::path video = media_ / "quad.mkv";
  // The pan filter copies the mono tone into four channels, giving a layout with more than two
  // channels but no centre.
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=300:duration=2", "-af", "pan=quad|c0=c0|c1=c0|c2=c0|c3=c0",
                          "-c:a", "flac", video.string()}));
  const Json answer = cli_answer(run(args(video)), 1);
  ASSERT_TRUE(answer.contains("ok")) << answer.dump();
  EXPECT_EQ(answer["ok"]["channel_layout"], "quad");
  EXPECT_EQ(answer["ok"]["separates_centre"], false);
  auto info = read_wav(output());
  ASSERT_TRUE(info.has_value()) << info.error().text;
  EXPECT_EQ(info->channels, 4);
}

TEST_F(PrepareCli, RefusalsAreAnsweredAndSentAsTheLastEvent) {
  const fs::path silent = media_ / "silent.mp4";
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "testsrc=size=64x48:rate=10:duration=1", "-c:v", "mpeg4", silent.string()}));
  const fs::path one_track = media_ / "one.mka";
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=1", "-c:a", "flac", one_track.string()}));
  struct Case {
    const char* name;
    Json args;
    std::string error;
  };
  // The loop runs these against one project folder, so a file left by an earlier case would also
  // fail the later ones. Index 2 on a file with a single track is reported as track 3.
  const Case cases[] = {
      {"no audio", args(silent), "The video has no audio track 1 that FFmpeg can read."},
      {"track 2 of one", args(one_track, 2), "The video has no audio track 3 that FFmpeg can read."},
      {"missing video", args(media_ / "gone.mp4"), "The video could not be found."},
      {"relative video", args("one.mka"),
       "The path \"one.mka\" cannot be used for dubbing: it must be a full path starting at a drive or the root folder."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    auto lines = run(c.args);
    // The whole answer is compared, so an extra key would fail too. The sentence in "err" must
    // also be the message of the last event.
    EXPECT_EQ(cli_answer(lines, 1), (Json{{"id", 1}, {"err", c.error}, {"ending", "failed"}}));
    const std::vector<Json> events = media_events(lines);
    ASSERT_GE(events.size(), 2u);
    EXPECT_EQ(events.front()["percentage"], nullptr);
    EXPECT_EQ(events.back(), (Json{{"project_dir", project().string()}, {"status", "error"}, {"percentage", nullptr},
                                   {"message", c.error}}));
    EXPECT_FALSE(fs::exists(output()));
    EXPECT_TRUE(leftovers().empty());
  }
}

TEST_F(PrepareCli, CancelOnTheFirstProgressLeavesTheEarlierFileAlone) {
  const fs::path video = media_ / "long.mka";
  // An hour of silence at 8000 Hz is cheap to generate but long enough to convert that the cancel
  // can arrive while FFmpeg is still working.
  ASSERT_TRUE(make_media({"-f", "lavfi", "-i", "anullsrc=r=8000:cl=mono", "-t", "3600", "-c:a", "flac", video.string()}));
  fs::create_directories(output().parent_path());
  testing::write_file(output(), "an earlier soundtrack");

  // The program has to stay open between calls here, because the cancel is sent while the
  // preparation is still unanswered.
  LiveCli cli(folder_.cli_options());
  cli.call(1, "cancel_dubbing_media", {{"project_dir", project().string()}});
  EXPECT_EQ(cli.wait_answer(1), (Json{{"id", 1}, {"ok", false}})) << "nothing runs yet";

  cli.call(2, "dubbing_prepare_media", args(video));
  // Waits for a numeric percentage, since the opening event has null and is sent before FFmpeg has
  // reported anything. Cancelling on that one would not test stopping a running conversion.
  ASSERT_TRUE(cli.wait_for_line(
      [](const Json& line) {
        return line.is_object() && line.value("event", "") == kEvent && line["payload"]["percentage"].is_number();
      },
      std::chrono::seconds(60)));
  // The same folder spelt with a doubled separator and a trailing one reaches the job.
  const std::string spelt = folder_.data_path("dubbing_projects").string() + "//film/";
  cli.call(3, "cancel_dubbing_media", {{"project_dir", spelt}});
  EXPECT_EQ(cli.wait_answer(3), (Json{{"id", 3}, {"ok", true}}));
  // The ending "cancelled" is what sets this answer apart from a failure, because the last event
  // below has the status "error" in both cases.
  EXPECT_EQ(cli.wait_answer(2), (Json{{"id", 2}, {"err", "Audio preparation cancelled"}, {"ending", "cancelled"}}));

  std::vector<Json> events;
  for (const Json& line : cli.lines()) {
    if (line.is_object() && line.value("event", "") == kEvent) events.push_back(line["payload"]);
  }
  ASSERT_GE(events.size(), 3u);
  EXPECT_EQ(events[1], (Json{{"project_dir", project().string()}, {"status", "working"}, {"percentage", 0},
                             {"message", "Reading the soundtrack…"}}))
      << "FFmpeg's first report of an hour-long input is at 0, and it is sent";
  EXPECT_EQ(events.back(), (Json{{"project_dir", project().string()}, {"status", "error"}, {"percentage", nullptr},
                                 {"message", "Audio preparation cancelled"}}));
  // The earlier soundtrack survives because the new one is written under a temporary name and
  // replaces it only when finished.
  EXPECT_EQ(read_file(output()), "an earlier soundtrack");
  EXPECT_TRUE(leftovers().empty());

  // Uses the plain spelling of the folder. A job still registered under it would make this cancel
  // answer true.
  cli.call(4, "cancel_dubbing_media", {{"project_dir", project().string()}});
  EXPECT_EQ(cli.wait_answer(4), (Json{{"id", 4}, {"ok", false}})) << "the job's key went with it";
}

}  // namespace
}  // namespace quillora
