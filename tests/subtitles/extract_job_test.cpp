// The extraction job in the test's own process, where the Matroska reader can be held at a
// chosen moment: a cancel during the reader's step, one that comes after it wrote its files,
// a reader that errs or throws, and the sample names.
#include <gtest/gtest.h>

#include <chrono>
#include <fstream>
#include <functional>
#include <future>
#include <set>
#include <stdexcept>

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
