// The dispatcher: exact names, inline answers on the calling thread, tasks that run at
// the same time, one answer per call, refusals for commands without a body.
#include <gtest/gtest.h>

#include <chrono>
#include <condition_variable>
#include <functional>
#include <mutex>
#include <set>
#include <thread>
#include <utility>
#include <vector>

#include "bridge_fixture.h"
#include "commands/answer.h"
#include "core/job_registry.h"

namespace quillora::testing {
namespace {

using namespace std::chrono_literals;

// Each test fills a CommandBindings with lambda bodies, moves it into a Bridge, sends commands by
// name with JSON arguments and checks what the host recorded for the call. The bodies double as
// probes: they note their thread, wait for one another or register jobs, so scheduling is seen
// from inside. Calls that must overlap use send and then wait_answer on the returned id, while
// bridge.call serves where one answer at a time is enough. Locals that bodies capture by reference
// are declared before the bridge, so they are destroyed after it.
class NotFound : public ::testing::TestWithParam<std::string> {};

// The parameter goes into the expected text untouched, so the refusal must quote a trailing space
// or newline exactly as it was sent.
TEST_P(NotFound, AnswersTheNameAsSent) {
  Bridge bridge(echo_bindings());
  auto answer = bridge.call(GetParam());
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "command " + GetParam() + " not found");
}

// Near misses of one real name: a changed case, a trailing space or newline, a bare prefix. A
// lookup that trimmed, folded case or matched prefixes would find a command for one of them and
// fail the test.
INSTANTIATE_TEST_SUITE_P(Names, NotFound,
                         ::testing::Values("Acknowledge_quit", "acknowledge_quit ", "acknowledge", "", "ACKNOWLEDGE_QUIT",
                                           "acknowledge_quit\n"));

TEST(Dispatcher, InlineCommandIsAnsweredBeforeDispatchReturnsOnTheCallingThread) {
  CommandBindings bindings;
  // Starts as the id of no thread, so the comparison at the end also fails if the body never ran.
  std::thread::id ran_on;
  bindings.bind("acknowledge_quit", [&](const CommandInput&) -> Result<Json> {
    ran_on = std::this_thread::get_id();
    return Json(nullptr);
  });
  Bridge bridge(std::move(bindings));
  // send is used instead of call because the point is the state at the moment send returns; a
  // waiting helper would hide a late answer.
  CallId id = bridge.send("acknowledge_quit", Json::object());
  EXPECT_EQ(bridge.host.answer_count(id), 1u);  // no waiting: already answered
  EXPECT_EQ(ran_on, std::this_thread::get_id());
}

TEST(Dispatcher, TaskCommandRunsOnItsOwnThread) {
  CommandBindings bindings;
  std::thread::id ran_on;
  bindings.bind("path_info", [&](const CommandInput&) -> Result<Json> {
    ran_on = std::this_thread::get_id();
    return Json(nullptr);
  });
  Bridge bridge(std::move(bindings));
  // The successful answer is what proves that the body ran: an untouched ran_on holds the id of no
  // thread, which would satisfy the inequality below as well. It also means ran_on is read only
  // after the other thread has written it.
  ASSERT_TRUE(bridge.call("path_info", {{"path", "/x"}}).has_value());
  EXPECT_NE(ran_on, std::this_thread::get_id());
}

TEST(Dispatcher, TaskCommandsOneAfterAnotherReuseTheirThread) {
  CommandBindings bindings;
  // Guards the set in case the bodies do run on different threads, which is the very failure this
  // test looks for.
  std::mutex mutex;
  std::set<std::thread::id> ran_on;
  bindings.bind("path_info", [&](const CommandInput&) -> Result<Json> {
    std::lock_guard lock(mutex);
    ran_on.insert(std::this_thread::get_id());
    return Json(nullptr);
  });
  Bridge bridge(std::move(bindings));
  for (int i = 0; i < 10; ++i) {
    ASSERT_TRUE(bridge.call("path_info", {{"path", "/x"}}).has_value());
    // A call sent while the previous thread is still finishing could rightly get a second thread.
    // Each round therefore waits for the tasks to end and then for the pool to report an idle
    // thread, for at most 1000 sleeps of 1 ms.
    bridge.context().tasks.wait_idle();
    // The answer goes out before the thread is idle again: wait until it waits for work.
    for (int tries = 0; tries < 1000 && bridge.context().pool.idle() == 0; ++tries)
      std::this_thread::sleep_for(1ms);
  }
  // One distinct id over ten calls is not enough alone, because a system may give a new thread the
  // id of one that has ended. The pool's own count settles that no second thread was made.
  EXPECT_EQ(ran_on.size(), 1u);
  EXPECT_EQ(bridge.context().pool.threads(), 1u);
}

// Two slow commands sent back to back: each waits (up to a limit) for the other to
// start, which only happens when they run at the same time; their events interleave.
class StartBarrier {
 public:
  explicit StartBarrier(int parties) : waiting_(parties) {}
  // Returns true once the last party has arrived, false if the limit passes first. With two
  // parties the first arrival lowers the count to 1 and sleeps; the second lowers it to 0, wakes
  // the first and passes at once, because wait_for tests the condition before sleeping. The count
  // is not reset, so a barrier serves one meeting.
  bool arrive_and_wait(std::chrono::milliseconds limit) {
    std::unique_lock lock(mutex_);
    if (--waiting_ == 0) all_.notify_all();
    return all_.wait_for(lock, limit, [this] { return waiting_ <= 0; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable all_;
  // Parties still to arrive, changed and read under mutex_ after construction. It goes below zero
  // if more arrive than were announced, hence the <= in the wait.
  int waiting_;
};

TEST(Dispatcher, TwoSlowTasksSentBackToBackRunAtTheSameTime) {
  StartBarrier barrier(2);
  CommandBindings bindings;
  auto slow = [&](const char* tag) {
    // The tag is captured by value because it is a parameter of the outer lambda and is gone when
    // the body runs; the barrier is a local of the test and can be captured by reference.
    return [&barrier, tag](const CommandInput& in) -> Result<Json> {
      // Jobs run side by side once registered (only their starts keep the order of the calls).
      JobHandle job = in.state.transcription_jobs.register_job(tag);
      in.host.emit("progress", {{"job", tag}, {"step", "started"}});
      // Were the tasks run one after the other, the first would wait out its 5 s and answer false,
      // and the second would then find the count at 0 and answer true. That is why both answers
      // are checked.
      bool together = barrier.arrive_and_wait(5s);
      in.host.emit("progress", {{"job", tag}, {"step", "finished"}});
      return Json(together);
    };
  };
  bindings.bind("transcribe_video", slow("transcribe"));
  bindings.bind("diarize_audio", slow("diarize"));
  Bridge bridge(std::move(bindings));
  CallId a = bridge.send("transcribe_video", {{"video_path", "a.mp4"}, {"language", "en"}, {"model", "base"}});
  CallId b = bridge.send("diarize_audio", {{"audio_path", "b.wav"}});
  EXPECT_EQ(bridge.host.wait_answer(a), Result<Json>(true));
  EXPECT_EQ(bridge.host.wait_answer(b), Result<Json>(true));

  auto events = bridge.host.events();
  // Two events from each body. Neither can emit "finished" before the barrier opens, and it opens
  // only after both have emitted "started", so the first two places are fixed except for which job
  // comes first.
  ASSERT_EQ(events.size(), 4u);
  // Both started before either finished.
  EXPECT_EQ(events[0].payload["step"], "started");
  EXPECT_EQ(events[1].payload["step"], "started");
  EXPECT_NE(events[0].payload["job"], events[1].payload["job"]);
}

// A job's start up to its registration: some work first, as the real jobs check their
// arguments and claim their tools before they register.
void work_before_registering() {
  // Yielding holds the gap between start and registration open, so that a cancel which did not
  // wait for the registration would have room to run first.
  for (int i = 0; i < 200; ++i) std::this_thread::yield();
}

// The bodies in these tests read only video_path; mode and duration are there to complete the
// command's arguments.
Json preview_args(const std::string& video) { return {{"video_path", video}, {"mode", "remux"}, {"duration", 1.0}}; }

// A preview job that answers whether its cancel reached it, and the cancel by its key.
CommandBindings cancellable_preview_bindings() {
  CommandBindings bindings;
  bindings.bind("prepare_video_preview", [](const CommandInput& in) -> Result<Json> {
    work_before_registering();
    // The handle must stay in scope during the wait below, since the job is to be found under its
    // video path until the body returns.
    JobHandle job = register_job(in.state.preview_jobs, in.args["video_path"].get<std::string>());
    // True when the notifier is woken within 5 s, false when the limit passes, so the answer tells
    // whether a cancel arrived.
    return Json(job.notifier()->wait_for(5s));
  });
  bindings.bind("cancel_video_preview", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.preview_jobs, in.args["video_path"].get<std::string>()));
  });
  return bindings;
}

TEST(DispatcherJobOrder, ACancelSentRightAfterItsJobAlwaysFindsIt) {
  Bridge bridge(cancellable_preview_bindings());
  constexpr int kRounds = 200;
  std::vector<std::pair<CallId, CallId>> calls;
  // All 400 calls are sent before any answer is awaited, so that many starts and cancels are under
  // way together. Each round has its own path, so a cancel can reach only the job of its round.
  for (int i = 0; i < kRounds; ++i) {
    const std::string video = "/videos/" + std::to_string(i) + ".mkv";
    CallId job = bridge.send("prepare_video_preview", preview_args(video));
    CallId cancel = bridge.send("cancel_video_preview", {{"video_path", video}});
    calls.emplace_back(job, cancel);
  }
  int missed = 0;
  for (const auto& [job, cancel] : calls) {
    // No answer within 10 s counts as a miss too. A missed cancel leaves its job to run out its 5
    // s and answer false, which still falls within the 10 s allowed for the job.
    if (bridge.host.wait_answer(cancel, 10s) != Result<Json>(true)) ++missed;
    EXPECT_EQ(bridge.host.wait_answer(job, 10s), Result<Json>(true));  // stopped by its cancel
  }
  EXPECT_EQ(missed, 0) << "cancels that ran before their job had registered";
}

TEST(DispatcherJobOrder, TheLaterOfTwoJobsOfOneKeyIsTheOneThatStays) {
  CommandBindings bindings;
  bindings.bind("diarize_audio", [](const CommandInput& in) -> Result<Json> {
    work_before_registering();
    // Registering under a key already in use stops the job that held it, so the order in which the
    // two calls register decides which one survives.
    JobHandle job = in.state.transcription_jobs.register_job_replacing(in.args["audio_path"].get<std::string>());
    return Json(job.notifier()->wait_for(3s) ? "stopped" : "ran on");
  });
  bindings.bind("cancel_diarization", [](const CommandInput& in) -> Result<Json> {
    return Json(cancel_job(in.state.transcription_jobs, in.args["audio_path"].get<std::string>()));
  });
  Bridge bridge(std::move(bindings));
  for (int i = 0; i < 20; ++i) {
    const Json args = {{"audio_path", "/audio/" + std::to_string(i) + ".wav"}};
    CallId first = bridge.send("diarize_audio", args);
    CallId second = bridge.send("diarize_audio", args);
    // Awaited before the cancel is sent, so "stopped" can only come from the replacement. Had the
    // second call registered first, this job would have replaced it and answered "ran on" after 3
    // s.
    EXPECT_EQ(bridge.host.wait_answer(first, 10s), Result<Json>("stopped")) << args;  // replaced by the second
    CallId cancel = bridge.send("cancel_diarization", args);
    // By now the first body has returned and its handle is gone. A true answer shows that its end
    // did not take the second job's registration, under the same key, with it.
    EXPECT_EQ(bridge.host.wait_answer(cancel, 10s), Result<Json>(true)) << args;
    EXPECT_EQ(bridge.host.wait_answer(second, 10s), Result<Json>("stopped")) << args;
  }
}

TEST(DispatcherJobOrder, OtherTasksDoNotWaitForAJobToRegister) {
  // The job registers only after a plain task has run; were plain tasks queued behind
  // the job's start, the job would wait out its limit.
  CancelToken plain_ran = make_cancel_token();
  CommandBindings bindings;
  bindings.bind("prepare_video_preview", [&](const CommandInput& in) -> Result<Json> {
    bool saw = plain_ran->wait_for(5s);
    JobHandle job = register_job(in.state.preview_jobs, in.args["video_path"].get<std::string>());
    return Json(saw);
  });
  bindings.bind("path_info", [&](const CommandInput&) -> Result<Json> {
    plain_ran->wake();
    return Json(nullptr);
  });
  Bridge bridge(std::move(bindings));
  // The job goes first so that the plain task is sent behind a start that cannot complete without
  // it.
  CallId job = bridge.send("prepare_video_preview", preview_args("/v.mkv"));
  CallId plain = bridge.send("path_info", {{"path", "/x"}});
  EXPECT_EQ(bridge.host.wait_answer(plain, 10s), Result<Json>(nullptr));
  EXPECT_EQ(bridge.host.wait_answer(job, 10s), Result<Json>(true));
}

TEST(DispatcherJobOrder, AJobThatEndsWithoutRegisteringLetsItsCancelGo) {
  CommandBindings bindings = cancellable_preview_bindings();
  // Binding the name again replaces the waiting body from the helper; the cancel keeps its own.
  bindings.bind("prepare_video_preview", [](const CommandInput&) -> Result<Json> { return fail("no FFmpeg"); });
  Bridge bridge(std::move(bindings));
  CallId job = bridge.send("prepare_video_preview", preview_args("/v.mkv"));
  CallId cancel = bridge.send("cancel_video_preview", {{"video_path", "/v.mkv"}});
  EXPECT_EQ(bridge.host.wait_answer(job, 10s), Result<Json>(fail("no FFmpeg")));
  // False means that the cancel ran and found no job under the key. A cancel held back until a
  // registration that never comes would give no answer and fail here after 10 s.
  EXPECT_EQ(bridge.host.wait_answer(cancel, 10s), Result<Json>(false));
}

TEST(Dispatcher, ProgressEventsComeBeforeTheAnswerOfTheirCall) {
  CommandBindings bindings;
  bindings.bind("youtube_probe", [](const CommandInput& in) -> Result<Json> {
    for (int i = 0; i < 3; ++i) in.host.emit("youtube-progress", {{"percentage", i}});
    return Json("done");
  });
  Bridge bridge(std::move(bindings));
  ASSERT_TRUE(bridge.call("youtube_probe", {{"url", "u"}}).has_value());
  auto records = bridge.host.records();
  // Three events and one answer. With the answer in the last place, the other three records must
  // come before it.
  ASSERT_EQ(records.size(), 4u);
  EXPECT_EQ(records.back().kind, HostRecord::Kind::Answer);
}

TEST(Dispatcher, BadArgumentAnswersOnceAndTheBodyNeverRuns) {
  std::atomic<int> runs{0};
  CommandBindings bindings;
  bindings.bind("extract_audio_track", [&](const CommandInput&) -> Result<Json> {
    ++runs;
    return Json("x");
  });
  Bridge bridge(std::move(bindings));
  // audio_track is a whole number written as a floating point value, which the u32 argument
  // refuses without rounding; the other arguments are plain strings.
  Json args = {{"task_id", "t"}, {"video_path", "v"}, {"audio_track", 1.0}, {"format", "wav"}, {"output_path", "o"}};
  CallId id = bridge.send("extract_audio_track", args);
  auto answer = bridge.host.wait_answer(id);
  // The outer value says that an answer arrived in time; the inner result, read below through the
  // arrow, is the refusal itself.
  ASSERT_TRUE(answer.has_value());
  EXPECT_EQ(answer->error(),
            "invalid args `audio_track` for command `extract_audio_track`: invalid type: floating point `1.0`, expected u32");
  // Lets a body started by mistake finish and a second answer appear before the two counts are
  // read.
  bridge.context().tasks.wait_idle();
  EXPECT_EQ(runs, 0);
  EXPECT_EQ(bridge.host.answer_count(id), 1u);
}

TEST(Dispatcher, BodyFailureIsAnsweredUnchanged) {
  CommandBindings bindings;
  bindings.bind("diarize_audio", [](const CommandInput&) -> Result<Json> { return fail("Speaker detection cancelled"); });
  Bridge bridge(std::move(bindings));
  auto answer = bridge.call("diarize_audio", {{"audio_path", "a.wav"}, {"num_speakers", nullptr}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Speaker detection cancelled");
}

// How the work of a body ended reaches the host beside the sentence, which stays as it was.
struct EndingCase {
  std::string name;
  // A function rather than a ready outcome, so the outcome is made inside the command when it
  // runs.
  std::function<Outcome<Json>()> body;
  std::string sentence;
  Ending ending;
};

class BodyEnding : public ::testing::TestWithParam<EndingCase> {};

TEST_P(BodyEnding, TravelsBesideTheUnchangedSentence) {
  CommandBindings bindings;
  // The body is copied into the binding, and the deduced return type is Outcome<Json>, not the
  // Result<Json> of the other bindings; it is the outcome that carries the ending.
  bindings.bind("diarize_audio", [body = GetParam().body](const CommandInput&) { return body(); });
  Bridge bridge(std::move(bindings));
  CallId id = bridge.send("diarize_audio", {{"audio_path", "a.wav"}, {"num_speakers", nullptr}});
  auto answer = bridge.host.wait_answer(id);
  ASSERT_TRUE(answer.has_value());
  ASSERT_FALSE(answer->has_value());
  EXPECT_EQ(answer->error(), GetParam().sentence);
  EXPECT_EQ(bridge.host.wait_ending(id), GetParam().ending);
}

// Cancelled work has no sentence of its own, so answer() supplies the command's; a time-out or
// failure keeps the one it came with. The first and last cases share the same sentence yet end
// differently, so an ending worked out from the text would fail one of them.
INSTANTIATE_TEST_SUITE_P(
    Endings, BodyEnding,
    ::testing::Values(
        EndingCase{"CancelledWorkAnswersTheCommandsSentence",
                   [] { return answer(Outcome<int>(cancelled()), kDiarizationCancelled); },
                   "Speaker detection cancelled", Ending::Cancelled},
        EndingCase{"TimeOutKeepsItsOwnSentence",
                   [] { return answer(Outcome<int>(timed_out("It took too long.")), kDiarizationCancelled); },
                   "It took too long.", Ending::TimedOut},
        EndingCase{"FailureKeepsItsOwnSentence",
                   [] { return answer(Outcome<int>(fail("No audio.")), kDiarizationCancelled); }, "No audio.",
                   Ending::Failed},
        // A sentence that reads like a cancellation is still a failure: only the ending counts.
        EndingCase{"ResultFailureEndsAsFailedWhateverItsWords",
                   [] { return Outcome<Json>(Result<Json>(fail("Speaker detection cancelled"))); },
                   "Speaker detection cancelled", Ending::Failed}),
    [](const auto& info) { return info.param.name; });

TEST(Dispatcher, BodyThatThrowsIsAnsweredWithAFailureInsteadOfEndingTheProgram) {
  CommandBindings bindings;
  // path_info runs on a pool thread, where an exception that escaped would call std::terminate. It
  // must be caught around the body and its what() text put after the command's name.
  bindings.bind("path_info", [](const CommandInput&) -> Result<Json> { throw std::runtime_error("boom"); });
  Bridge bridge(std::move(bindings));
  auto answer = bridge.call("path_info", {{"path", "/x"}});
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), "Internal error in path_info: boom");
}

struct Unbound {
  const char* command;
  Json args;
  const char* sentence;
};

class CommandWithoutBody : public ::testing::TestWithParam<Unbound> {};

TEST_P(CommandWithoutBody, IsRefusedNamingWhatIsMissingAfterItsArgumentsAreRead) {
  Bridge bridge;  // no bindings at all
  auto answer = bridge.call(GetParam().command, GetParam().args);
  ASSERT_FALSE(answer.has_value());
  EXPECT_EQ(answer.error(), GetParam().sentence);
}

// The two process_subtitle_detailed rows fix the order of the checks: with subtitleContent present
// the refusal names the feature, without it the argument error wins although there is no body in
// either case. diarize_audio leaves out num_speakers and still gets past its arguments, so that
// one may be absent.
INSTANTIATE_TEST_SUITE_P(
    Refusals, CommandWithoutBody,
    ::testing::Values(Unbound{"dubbing_worker_health", Json::object(), "Dubbing is not available in this build yet."},
                      Unbound{"voice_library_list", Json::object(),
                              "The voice library is not available in this build yet."},
                      Unbound{"process_subtitle_detailed", Json{{"subtitleContent", "1"}},
                              "Subtitle clean-up is not available in this build yet."},
                      Unbound{"diarize_audio", Json{{"audio_path", "a.wav"}},
                              "Speaker detection is not available in this build yet."},
                      Unbound{"bible_list_translations", Json::object(),
                              "The Bible reader is not available in this build yet."},
                      Unbound{"process_subtitle_detailed", Json::object(),
                              "invalid args `subtitleContent` for command `process_subtitle_detailed`: command "
                              "process_subtitle_detailed missing required key subtitleContent"},
                      Unbound{"download_whisper", Json::object(),
                              "invalid args `variant` for command `download_whisper`: command download_whisper "
                              "missing required key variant"}));

}  // namespace
}  // namespace quillora::testing
