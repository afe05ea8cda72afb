// run_ffmpeg_with_progress with the fake FFmpeg: the command line, the error tail, the
// progress events, cancellation, and output that is not UTF-8.
#include <gmock/gmock.h>
#include <gtest/gtest.h>
#include <unistd.h>

#include <chrono>
#include <filesystem>
#include <sstream>

#include "core/json.h"
#include "playback.h"
#include "testsupport/child_watch.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/temp_dir.h"
#include "testsupport/build_dirs.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::ScopedEnv;
using testing::TempDir;

// Stands in for FFmpeg. It takes its orders from QUILLORA_FAKE_SCENARIO and writes what it did to
// the file named by QUILLORA_FAKE_LOG.
const fs::path kFakeFfmpeg = fs::path(QUILLORA_BINARY_DIR) / "fakes" / "fake-ffmpeg";

// Gives the fake a log file in a temporary folder and collects progress events in host_. A test
// picks a scenario through run(), then looks at the returned status, at percents() and at
// fake_log().
class FfmpegRun : public ::testing::Test {
 protected:
  void SetUp() override { env_.set("QUILLORA_FAKE_LOG", log_.string()); }

  // The scenario must be in the environment before the start, since the child inherits it from
  // there. The duration in seconds is what the percents are measured against.
  OutcomeStatus run(const std::string& scenario, double duration, CancelToken cancel = nullptr) {
    env_.set("QUILLORA_FAKE_SCENARIO", scenario);
    return run_ffmpeg_with_progress(kFakeFfmpeg, args_, cancel, preview_progress_task(host_, "/v/a.mkv", duration));
  }

  std::vector<double> percents() const {
    std::vector<double> seen;
    for (const auto& record : host_.events()) {
      // These checks use EXPECT because ASSERT cannot be used in a function that returns a value.
      EXPECT_EQ(record.event, "video-preview-progress");
      EXPECT_EQ(record.payload["videoPath"], "/v/a.mkv");
      seen.push_back(record.payload["percent"].get<double>());
    }
    return seen;
  }

  // The log holds one JSON object per line, in the order the fake wrote them.
  std::vector<Json> fake_log() const {
    std::vector<Json> entries;
    std::istringstream lines(testing::read_file(log_));
    for (std::string line; std::getline(lines, line);) entries.push_back(Json::parse(line));
    return entries;
  }

  // Every run of the fake has ended, with its whole process group.
  void expect_nothing_left() const {
    // The first check sees direct children of the test only. The group check below also covers
    // processes that the fake itself may have started.
    EXPECT_EQ(testing::children_of(getpid()), std::vector<pid_t>{});
    for (const Json& entry : fake_log()) {
      if (entry["event"] == "start") {
        EXPECT_TRUE(testing::group_is_gone(entry["pgid"].get<pid_t>()));
      }
    }
  }

  // The members below are built from one another in this order: the folder, the paths in it, then
  // the arguments with the output path.
  TempDir dir_;
  fs::path log_ = dir_ / "fake.log";
  fs::path output_ = dir_ / "out.mp4";
  std::vector<std::string> args_ = {"-i", "in.mkv", output_.string()};
  ScopedEnv env_;
  RecordingHost host_;
};

TEST_F(FfmpegRun, PutsTheProgressReportOnStandardOutputBeforeTheCallersArguments) {
  ASSERT_TRUE(run("progress=1", 0));
  auto log = fake_log();
  ASSERT_EQ(log.size(), 2u);
  // The first log entry is the start, with the arguments as the fake received them. The caller's
  // own arguments follow unchanged.
  EXPECT_EQ(log[0]["args"], Json({"-nostats", "-progress", "pipe:1", "-i", "in.mkv", output_.string()}));
}

// The text is the whole sentence expected, without a prefix; extract_audio_for_playback puts its
// own words before it.
struct EndingCase {
  const char* name;
  std::string scenario;
  std::string text;
};

// Inherits the fixture and adds only the parameter, so run() and the other helpers work in TEST_P
// as well.
class FfmpegRunFailure : public FfmpegRun, public ::testing::WithParamInterface<EndingCase> {};

TEST_P(FfmpegRunFailure, AnswersTheLastEightErrorLines) {
  OutcomeStatus ended = run(GetParam().scenario, 10);
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().ending, Ending::Failed);
  EXPECT_EQ(ended.error().sentence, GetParam().text);
}

// Twelve lines keep 5 to 12, and no lines give an empty sentence. In the last row each line ends
// in two U+FFFD characters (EF BF BD), so bad bytes are replaced and the line is kept.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfmpegRunFailure,
    ::testing::Values(
        EndingCase{"TwelveLines", "stderr-lines=12,exit=1",
                   "error line 5\nerror line 6\nerror line 7\nerror line 8\nerror line 9\nerror line 10\n"
                   "error line 11\nerror line 12"},
        EndingCase{"Silent", "stderr-lines=0,exit=1", ""},
        EndingCase{"NotUtf8", "stderr-lines=2,stderr-invalid,exit=3",
                   "error line 1 \xEF\xBF\xBD\xEF\xBF\xBD\nerror line 2 \xEF\xBF\xBD\xEF\xBF\xBD"}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FfmpegRun, AProgramThatCannotStartIsWorded) {
  // Called directly, because run() always starts the fake. The null token means that nothing can
  // cancel this run.
  OutcomeStatus ended = run_ffmpeg_with_progress(dir_ / "no-ffmpeg", {}, nullptr, [](std::string_view) {});
  ASSERT_FALSE(ended);
  EXPECT_EQ(ended.error().sentence, "Failed to execute FFmpeg: No such file or directory");
}

// Holds the duration and the percents expected for the scenario, in the order they are sent.
struct PercentCase {
  const char* name;
  std::string scenario;
  double duration;
  std::vector<double> percents;
};

class FfmpegRunProgress : public FfmpegRun, public ::testing::WithParamInterface<PercentCase> {};

TEST_P(FfmpegRunProgress, SendsOneUnroundedEventPerPositionLine) {
  ASSERT_TRUE(run(GetParam().scenario, GetParam().duration));
  // Pointwise also compares the number of events. The tolerance is there for thirds, which a
  // double cannot hold exactly, yet it is small enough to catch rounding to 33.3.
  EXPECT_THAT(percents(), ::testing::Pointwise(::testing::DoubleNear(1e-9), GetParam().percents));
}

// In PastTheDuration the positions 1, 2 and 3 s of 2 s would give 50, 100 and 150, and the last is
// held at 100. The end block repeats it, which makes four events. Without a positive duration
// there is no share to send.
INSTANTIATE_TEST_SUITE_P(
    Cases, FfmpegRunProgress,
    ::testing::Values(
        // Blocks at 1 s and 2 s, then the end block at 2 s again.
        PercentCase{"Thirds", "progress=2,step-us=1000000", 3.0, {100.0 / 3.0, 200.0 / 3.0, 200.0 / 3.0}},
        // Past the duration the share stays at 100.
        PercentCase{"PastTheDuration", "progress=3,step-us=1000000", 2.0, {50.0, 100.0, 100.0, 100.0}},
        PercentCase{"NoDuration", "progress=3", 0.0, {}},
        PercentCase{"NegativeDuration", "progress=3", -1.0, {}}),
    [](const auto& info) { return std::string(info.param.name); });

TEST_F(FfmpegRun, AStoredCancelStopsTheRunBeforeAnyOutput) {
  CancelToken cancel = make_cancel_token();
  // The token is woken before the run begins, so it has to remember the wake until the run looks
  // at it.
  cancel->wake();
  auto started = std::chrono::steady_clock::now();
  OutcomeStatus ended = run("pace-ms=5000,hang", 10, cancel);
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().cancelled());
  // The bound is below the scenario's pace of 5000 ms, so a run that waited for the first paced
  // step would fail here.
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(4));
  EXPECT_TRUE(host_.events().empty());
  expect_nothing_left();
}

TEST_F(FfmpegRun, ACancelWhileItRunsKillsTheGroup) {
  CancelToken cancel = make_cancel_token();
  env_.set("QUILLORA_FAKE_SCENARIO", "progress=2,hang");
  // The wake comes from inside the line callback, on the first line that holds a position, so the
  // fake is certainly running by then. Its hang means that it would not end by itself soon.
  OutcomeStatus ended = run_ffmpeg_with_progress(kFakeFfmpeg, args_, cancel, [&cancel](std::string_view line) {
    if (parse_progress_out_time_us(line)) cancel->wake();
  });
  ASSERT_FALSE(ended);
  EXPECT_TRUE(ended.error().cancelled());
  expect_nothing_left();
}

TEST_F(FfmpegRun, AFloodThatIsNotUtf8OnBothStreamsIsReadToItsEnd) {
  // 1 MiB on each stream, far beyond a pipe's buffer: a reader that stopped at the first
  // bad line would leave the fake blocked on a full pipe.
  auto started = std::chrono::steady_clock::now();
  ASSERT_TRUE(run("flood=1048576,stdout-invalid,progress=2,step-us=1000000", 4.0));
  // Steps of 1 s out of 4 s give 25 and 50, and the end block repeats 50. A double holds these
  // exactly, so plain equality will do.
  EXPECT_EQ(percents(), (std::vector<double>{25.0, 50.0, 50.0}));
  EXPECT_LT(std::chrono::steady_clock::now() - started, std::chrono::seconds(20));
}

}  // namespace
}  // namespace quillora
