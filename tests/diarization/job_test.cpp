// The diarization job in this process: the request's checks, the CPU share (its size and a
// cancel while waiting for it) and the option file the program is given.
#include <gtest/gtest.h>

#include <cmath>
#include <future>
#include <limits>

#include "diarization.h"
#include "diarize_env.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "types.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

// Runs the job inside the test process, with a fresh state and a recording host for each test. The
// fake program takes its scenario and log from this process's environment, so `SetUp` sets both
// before any job can start.
class DiarizeJob : public ::testing::Test {
 protected:
  void SetUp() override {
    state_.folders = folder_.app().folders();
    env_.set("QUILLORA_FAKE_LOG", folder_.log_file().string());
    env_.set("QUILLORA_FAKE_SCENARIO", "normal");
  }

  // Sets only the path. A test that needs a number of speakers, a threshold or a processor count
  // sets it on the returned request.
  DiarizeRequest request(const fs::path& audio) {
    DiarizeRequest request;
    request.audio_path = audio.string();
    return request;
  }

  std::vector<Json> event_payloads() const {
    std::vector<Json> payloads;
    for (const auto& record : host_.events()) {
      // Checked on each read, so every test that looks at the events also verifies that the job
      // sent no event of another name.
      EXPECT_EQ(record.event, "diarize-progress");
      payloads.push_back(record.payload);
    }
    return payloads;
  }

  bool saw_status(const std::string& status) const {
    for (const auto& payload : event_payloads()) {
      if (payload["status"] == status) return true;
    }
    return false;
  }

  DiarizeFolder folder_;
  AppState state_;
  RecordingHost host_;
  ScopedEnv env_;
};

// One refused request. `nullopt` leaves an option ungiven, which is different from giving 0.
struct CheckCase {
  const char* name;
  std::optional<std::uint32_t> num_speakers;
  std::optional<float> threshold;
  const char* sentence;
};

class DiarizeRequestCheck : public DiarizeJob, public ::testing::WithParamInterface<CheckCase> {};

TEST_P(DiarizeRequestCheck, RefusesBeforeAnythingIsRegisteredOrCreated) {
  // An empty file is enough, because the refusal comes before the audio is read.
  fs::path audio = folder_.input_file("talk.wav", "");
  // A job already holding the key would be stopped by a registration.
  JobHandle holder = state_.transcription_jobs.register_job("diarize:" + audio.string());
  DiarizeRequest checked = request(audio);
  checked.num_speakers = GetParam().num_speakers;
  checked.threshold = GetParam().threshold;

  auto answer = diarize_audio(host_, state_, checked);
  ASSERT_FALSE(answer);
  EXPECT_FALSE(answer.error().cancelled());
  EXPECT_EQ(answer.error().sentence, GetParam().sentence);
  EXPECT_FALSE(holder.cancelled());
  // Stricter than `folder_empty`, which would also accept a scratch folder that was created and
  // left empty.
  EXPECT_FALSE(fs::exists(folder_.temp_dir()));
  EXPECT_TRUE(host_.records().empty());
}

constexpr const char* kSpeakers = "The number of speakers must be at least 1.";
constexpr const char* kThreshold = "The speaker threshold must be a number above 0.";
// NaN makes every ordered comparison false, so a plain test for "at or below 0" would let it
// through. Positive infinity is above 0 and needs its own refusal too.
constexpr float kNan = std::numeric_limits<float>::quiet_NaN();
constexpr float kInfinity = std::numeric_limits<float>::infinity();

// The second case breaks both rules and so fixes their order: the number of speakers is checked
// first. The last one shows that a bad threshold is refused even when a valid number of speakers
// is given. Negative zero compares equal to zero and is refused with it.
INSTANTIATE_TEST_SUITE_P(Cases, DiarizeRequestCheck,
                         ::testing::Values(CheckCase{"NoSpeakers", 0u, std::nullopt, kSpeakers},
                                           CheckCase{"NoSpeakersIsRefusedFirst", 0u, -0.1f, kSpeakers},
                                           CheckCase{"NegativeThreshold", std::nullopt, -0.1f, kThreshold},
                                           CheckCase{"ZeroThreshold", std::nullopt, 0.0f, kThreshold},
                                           CheckCase{"NegativeZeroThreshold", std::nullopt, -0.0f, kThreshold},
                                           CheckCase{"InfiniteThreshold", std::nullopt, kInfinity, kThreshold},
                                           CheckCase{"NegativeInfiniteThreshold", std::nullopt, -kInfinity, kThreshold},
                                           CheckCase{"NanThreshold", std::nullopt, kNan, kThreshold},
                                           CheckCase{"BadThresholdWithSpeakers", 2u, kNan, kThreshold}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST_F(DiarizeJob, CancelWhileWaitingForTheCpuShareEndsBeforeTheProgramStarts) {
  // Every thread of the share is taken, so the job must wait after its audio is ready.
  CpuShareGrant held = state_.cpu_share.try_acquire(CpuShareRequest::threads(16, 1));
  // Without all 16 threads in hand the job might get its share at once and never wait.
  ASSERT_EQ(held.threads(), 16u);
  DiarizeRequest waiting = request(speech_mp4());
  waiting.processors = 8;
  // The job runs on its own thread because it blocks until it is cancelled. It borrows `waiting`
  // by reference, so that request must outlive it.
  auto job = std::async(std::launch::async, [&] { return diarize_audio(host_, state_, waiting); });

  auto deadline = std::chrono::steady_clock::now() + 30s;
  while (!saw_status("waiting") && std::chrono::steady_clock::now() < deadline) std::this_thread::sleep_for(10ms);
  ASSERT_TRUE(saw_status("waiting"));
  // The event alone shows only that the job announced a wait. Still being unfinished 200 ms later
  // shows that it really is blocked.
  EXPECT_EQ(job.wait_for(200ms), std::future_status::timeout);  // still waiting
  EXPECT_TRUE(cancel_diarization(state_, speech_mp4().string()));

  ASSERT_EQ(job.wait_for(5s), std::future_status::ready);
  auto answer = job.get();
  ASSERT_FALSE(answer);
  EXPECT_TRUE(answer.error().cancelled());
  std::string audio = speech_mp4().string();
  // The exact list shows the order of the steps: the audio is prepared before the CPU share is
  // asked for, and no "diarizing" event is sent without a share.
  EXPECT_EQ(
      event_payloads(),
      (std::vector<Json>{
          {{"audio", audio}, {"status", "preparing"}, {"percentage", 0}, {"message", "Preparing the audio..."}},
          {{"audio", audio}, {"status", "waiting"}, {"percentage", 0}, {"message", "Waiting for free CPU cores..."}}}));
  EXPECT_TRUE(folder_.fake_log().empty());  // the program never ran
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  EXPECT_EQ(state_.transcription_jobs.size(), 0u);
  EXPECT_EQ(state_.cpu_share.holders(), 1u);  // only the test's own grant
  // A cancelled wait must give back both tools, or a later update of either would find it still in
  // use.
  EXPECT_FALSE(state_.tool_locks.tool_in_use("ffmpeg"));
  EXPECT_FALSE(state_.tool_locks.tool_in_use("diarization"));
}

// A processor count given to the job and the thread count expected from it, the smaller of that
// count and 8.
struct ShareCase {
  std::uint32_t processors;
  int threads;
};

class DiarizeShare : public DiarizeJob, public ::testing::WithParamInterface<ShareCase> {};

TEST_P(DiarizeShare, TheProgramGetsAtMostEightThreads) {
  DiarizeRequest run = request(speech_mp4());
  // Set explicitly so that the result does not depend on the machine: 32 processors give 8 threads
  // and 2 give 2.
  run.processors = GetParam().processors;
  run.threshold = 0.5f;
  auto answer = diarize_audio(host_, state_, run);
  ASSERT_TRUE(answer) << answer.error().sentence;
  std::vector<Json> log = folder_.fake_log();
  ASSERT_FALSE(log.empty());
  std::string threads = std::to_string(GetParam().threads);
  // Compares the raw bytes of the option file, so line endings, the final newline and the short
  // form "0.5" are fixed as well as the options themselves.
  EXPECT_EQ(log[0]["config_bytes"],
            "--segmentation.pyannote-model=model/segmentation.onnx\n"
            "--segmentation.num-threads=" +
                threads +
                "\n"
                "--embedding.model=model/embedding.onnx\n"
                "--embedding.num-threads=" +
                threads +
                "\n"
                "--clustering.cluster-threshold=0.5\n");
  // A run that succeeds must also return its threads and its registration.
  EXPECT_EQ(state_.cpu_share.holders(), 0u);
  EXPECT_EQ(state_.transcription_jobs.size(), 0u);
}

INSTANTIATE_TEST_SUITE_P(Processors, DiarizeShare,
                         ::testing::Values(ShareCase{32, 8}, ShareCase{8, 8}, ShareCase{2, 2}, ShareCase{1, 1}));

TEST_F(DiarizeJob, RefusesWhileFfmpegOrSpeakerDetectionIsBeingUpdated) {
  for (const char* tool : {"ffmpeg", "diarization"}) {
    auto update = state_.tool_locks.claim_tools_for_update({tool});
    ASSERT_TRUE(update);
    auto answer = diarize_audio(host_, state_, request(speech_mp4()));
    ASSERT_FALSE(answer);
    // The sentence has to name the tool claimed in this pass, so the job must check both tools and
    // report the right one.
    EXPECT_EQ(answer.error().sentence, tool_being_updated_message(tool));
    EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  }
  EXPECT_FALSE(saw_status("completed"));
}

TEST_F(DiarizeJob, AnIncompleteInstallIsNotInstalled) {
  // The fixture installs everything, so removing one model leaves the program in place and the
  // install incomplete.
  fs::remove(folder_.program_dir() / "model/embedding.onnx");
  auto answer = diarize_audio(host_, state_, request(speech_mp4()));
  ASSERT_FALSE(answer);
  EXPECT_EQ(answer.error().sentence,
            "Speaker detection is not installed. Install it from Settings → Dependencies first.");
  EXPECT_TRUE(folder_empty(folder_.temp_dir()));
  EXPECT_EQ(state_.cpu_share.holders(), 0u);
}

}  // namespace
}  // namespace quillora::testing
