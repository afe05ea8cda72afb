// The extraction job in the test's own process, where the Matroska reader can be held at a
// chosen moment: a cancel during the reader's step, one that comes after it wrote its files,
// a reader that errs or throws, and the sample names.
#include <fmt/format.h>
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>

#include "subtitle_formats.h"
#include "subtitles.h"
#include "subtitles_support.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using testing::subtitle_fixture;

constexpr std::int32_t kSubRipTrack = 2;

TEST(SampleNames, StayApartWithinOneMillisecond) {
  std::set<std::string> stems;
  for (int i = 0; i < 3; ++i) stems.insert(sample_file_stem(1000, 4));
  EXPECT_EQ(stems.size(), 3u);
  EXPECT_TRUE(stems.contains("detect_1000_4_1")) << *stems.begin();
  EXPECT_EQ(sample_file_stem(1001, -1), "detect_1001_-1");
}

struct JobRun {
  testing::TempAppFolder app;
  testing::TempDir out;
  testing::RecordingHost host;
  AppState state;
  ExtractRequest request{subtitle_fixture("tracks.mkv").string(), kSubRipTrack, ""};

  JobRun() {
    state.folders = app.folders();
    EXPECT_TRUE(testing::link_system_ffmpeg(app.data_path("binaries/ffmpeg")).has_value());
    request.output_path = (out / "x.srt").string();
  }
  std::string key() const { return extract_job_key(request.video_path, request.track_index); }
  std::vector<std::string> statuses() const {
    std::vector<std::string> found;
    for (const Json& event : testing::extract_events(host)) found.push_back(event["status"]);
    return found;
  }
};

// A reader that lets the test know it has begun and then waits for the job's stop flag;
// `read_first` reads (and writes) the track before waiting, else after.
struct HeldReader {
  bool read_first = false;
  std::promise<void> entered;

  CuesTrackReader reader() {
    return [this](const fs::path& video, std::size_t index, MkvextractOutputKind kind, const fs::path& output,
                  const std::atomic<bool>& stop) -> CuesOutcome<std::size_t> {
      CuesOutcome<std::size_t> answer = Declined{};
      if (read_first) answer = read_track_via_cues(video, index, kind, output, stop);
      entered.set_value();
      stop.wait(false);
      if (!read_first) answer = read_track_via_cues(video, index, kind, output, stop);
      return answer;
    };
  }
};

TEST(ExtractMatroskaStep, ACancelStopsTheReaderAndNothingIsWritten) {
  JobRun t;
  HeldReader held;
  auto entered = held.entered.get_future();
  auto job = std::async(std::launch::async, [&] {
    return extract_subtitle_track(t.host, "main", t.state, t.request, {held.reader()});
  });
  ASSERT_EQ(entered.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(t.state.extract_jobs.contains(t.key()));
  EXPECT_TRUE(t.state.extract_jobs.wake_job(t.key()));
  auto answer = job.get();
  ASSERT_FALSE(answer.has_value());
  EXPECT_TRUE(answer.error().cancelled());
  EXPECT_FALSE(fs::exists(t.out / "x.srt"));
  EXPECT_EQ(t.statuses(), std::vector<std::string>{"extracting"});  // the start only
  EXPECT_FALSE(t.state.extract_jobs.contains(t.key()));
}

TEST(ExtractMatroskaStep, ACancelAfterTheFilesAreWrittenCompletesWithThem) {
  JobRun t;
  HeldReader held;
  held.read_first = true;
  auto entered = held.entered.get_future();
  auto job = std::async(std::launch::async, [&] {
    return extract_subtitle_track(t.host, "main", t.state, t.request, {held.reader()});
  });
  ASSERT_EQ(entered.wait_for(30s), std::future_status::ready);
  EXPECT_TRUE(t.state.extract_jobs.wake_job(t.key()));
  auto answer = job.get();
  ASSERT_TRUE(answer.has_value()) << answer.error().sentence;
  EXPECT_EQ(*answer, (t.out / "x.srt").string());
  EXPECT_GT(fs::file_size(t.out / "x.srt"), 0u);
  EXPECT_EQ(t.statuses(), (std::vector<std::string>{"extracting", "completed"}));
}

struct FallbackCase {
  std::string name;
  std::function<CuesOutcome<std::size_t>()> reader;
};

void PrintTo(const FallbackCase& c, std::ostream* os) { *os << c.name; }

class ExtractReaderFallbacks : public ::testing::TestWithParam<FallbackCase> {};

TEST_P(ExtractReaderFallbacks, TakeFfmpegNext) {
  JobRun t;
  auto body = GetParam().reader;
  CuesTrackReader reader = [body](const fs::path&, std::size_t, MkvextractOutputKind, const fs::path&,
                                  const std::atomic<bool>&) { return body(); };
  auto answer = extract_subtitle_track(t.host, "main", t.state, t.request, {reader});
  ASSERT_TRUE(answer.has_value()) << answer.error().sentence;
  EXPECT_EQ(*answer, (t.out / "x.srt").string());
  // FFmpeg wrote the SubRip text.
  std::ifstream in(t.out / "x.srt");
  std::string text{std::istreambuf_iterator<char>(in), std::istreambuf_iterator<char>()};
  EXPECT_NE(text.find("Hello"), std::string::npos) << text;
  EXPECT_EQ(t.statuses(), (std::vector<std::string>{"extracting", "completed"}));
}

INSTANTIATE_TEST_SUITE_P(
    Readers, ExtractReaderFallbacks,
    ::testing::Values(FallbackCase{"Declines", [] { return CuesOutcome<std::size_t>(Declined{}); }},
                      FallbackCase{"Errs", [] { return CuesOutcome<std::size_t>(ReadError{"damaged"}); }},
                      FallbackCase{"Throws",
                                   []() -> CuesOutcome<std::size_t> { throw std::runtime_error("reader broke"); }}),
    [](const auto& info) { return info.param.name; });

}  // namespace
}  // namespace quillora

namespace quillora {
namespace {

// An output that is the video itself, however it is named, is refused before anything is
// written: the video keeps its bytes and no event is sent.
struct SameFileCase {
  const char* name;
  const char* video;   // the fixture's copy, in the output folder
  std::int32_t track;
  const char* output;  // in the output folder; "link.mkv" and "hard.mkv" lead to the video
};
void PrintTo(const SameFileCase& c, std::ostream* os) { *os << c.name; }

class ExtractOntoTheVideo : public ::testing::TestWithParam<SameFileCase> {};

TEST_P(ExtractOntoTheVideo, IsRefusedAndTheVideoKept) {
  const SameFileCase& c = GetParam();
  JobRun run;
  fs::path video = run.out / c.video;
  fs::copy_file(subtitle_fixture("tracks.mkv"), video);
  fs::create_symlink(video, run.out / "link.mkv");
  fs::create_hard_link(video, run.out / "hard.mkv");
  const std::string before = testing::read_file(video);
  run.request.video_path = video.string();
  run.request.track_index = c.track;
  run.request.output_path = (run.out / c.output).string();

  auto answer = extract_subtitle_track(run.host, "main", run.state, run.request, {});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().sentence,
            "The output is the input file itself; choose another name so that the input is not overwritten.");
  EXPECT_EQ(testing::read_file(video), before);
  EXPECT_TRUE(run.statuses().empty());
}

INSTANTIATE_TEST_SUITE_P(
    Outputs, ExtractOntoTheVideo,
    ::testing::Values(SameFileCase{"TheVideoItself", "film.mkv", kSubRipTrack, "film.mkv"},
                      SameFileCase{"ASymbolicLink", "film.mkv", kSubRipTrack, "link.mkv"},
                      SameFileCase{"AHardLink", "film.mkv", kSubRipTrack, "hard.mkv"},
                      SameFileCase{"AnotherSpelling", "film.mkv", kSubRipTrack, "./missing/../film.mkv"},
                      SameFileCase{"TheImageOutputItWouldBecome", "film.sup", 4, "film.srt"}),
    [](const auto& info) { return std::string(info.param.name); });

}  // namespace
}  // namespace quillora

namespace quillora {
namespace {

// FFmpeg's raw log is not the user's sentence: an audio track is named as not a subtitle.
TEST(ExtractWording, AnAudioTrackIsNotASubtitleTrack) {
  JobRun run;
  run.request.track_index = 1;  // tracks.mkv: the audio
  auto answer = extract_subtitle_track(run.host, "main", run.state, run.request, {});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error().sentence, "Track 1 is not a subtitle track, so there is nothing to extract from it.");
}

// A film cut short gives what it holds, and the completion says the file ends early and how
// many subtitles were read; the whole film completes as usual.
TEST(ExtractWording, AFilmCutShortSaysSoAndHowManyWereRead) {
  testing::TempDir media;
  const fs::path whole = media / "whole.mkv";
  ASSERT_TRUE(testing::make_media({"-f", "lavfi", "-i", "testsrc=size=160x120:rate=25:duration=20", "-c:v", "mpeg4",
                                   "-b:v", "1M", (media / "base.mkv").string()})
                  .has_value());
  std::string srt;
  for (int i = 0; i < 20; ++i) srt += fmt::format("{}\n00:00:{:02},000 --> 00:00:{:02},500\nCue {}\n\n", i + 1, i, i, i + 1);
  testing::write_file(media / "cues.srt", srt);
  auto muxed = testing::system_program_output(
      "mkvmerge", {"-q", "-o", whole.string(), (media / "base.mkv").string(), (media / "cues.srt").string()});
  ASSERT_TRUE(muxed.has_value()) << muxed.error();
  const std::string bytes = testing::read_file(whole);
  testing::write_file(media / "cut.mkv", bytes.substr(0, bytes.size() * 6 / 10));

  for (const char* name : {"whole.mkv", "cut.mkv"}) {
    SCOPED_TRACE(name);
    JobRun run;
    run.request.video_path = (media / name).string();
    run.request.track_index = 1;
    auto answer = extract_subtitle_track(run.host, "main", run.state, run.request, {});
    ASSERT_TRUE(answer.has_value()) << answer.error().sentence;
    auto cues = read_srt_text(testing::read_file(*answer));
    ASSERT_TRUE(cues.has_value());
    const std::vector<Json> events = testing::extract_events(run.host);
    ASSERT_FALSE(events.empty());
    if (std::string(name) == "whole.mkv") {
      EXPECT_EQ(cues->size(), 20u);
      EXPECT_EQ(events.back()["message"], "Extracted successfully");
    } else {
      EXPECT_GT(cues->size(), 0u);
      EXPECT_LT(cues->size(), 20u);
      EXPECT_EQ(events.back()["message"],
                fmt::format("The video file ends early: {} subtitles up to that point were extracted.", cues->size()));
    }
  }
}

}  // namespace
}  // namespace quillora
