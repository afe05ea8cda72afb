// Engine requests against the fake engine: registration, cancel, capacity, the exchange's
// limits, the out-of-memory retry, the idle watchdog, the GPU release, the install stop and
// the exit path. Limits are shortened to milliseconds.
#include <gtest/gtest.h>

#include <future>
#include <thread>

#include "dependencies.h"
#include "dubbing_worker.h"
#include "fake_engine.h"
#include "testsupport/child_watch.h"
#include "testsupport/recording_host.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;
using Clock = std::chrono::steady_clock;

// The values depend on each other. The 20 s limits are meant not to run out, and tests about
// silence shorten theirs. The cancel grace of 300 ms is below the 800 ms that an exit waits for
// the lock, and the exit test reverses that order on purpose. A fixed count of 8 processors keeps
// the thread numbers the same on every machine.
EngineLimits scaled_limits() {
  EngineLimits limits;
  limits.start_limit = 20s;
  limits.cancel_grace = 300ms;
  limits.inactivity_limit = 20s;
  limits.watchdog_tick = 30ms;
  limits.idle_limit = 1h;  // the watchdog's own tests shorten it
  limits.exit_lock_limit = 800ms;
  limits.processors = 8;
  return limits;
}

// Builds a request for the base folders without a project. The compute flag fills both of the last
// two fields, so a request made here has both set or neither.
EngineRequest engine_request(FakeEngine& engine, std::string id, std::string op, bool compute,
                             Json params = Json::object()) {
  auto folders = prepare_worker_folders(engine.state.folders, std::nullopt);
  EXPECT_TRUE(folders);
  return EngineRequest{std::move(id), *folders, std::move(params), std::move(op), compute, compute};
}

// Makes one comparable string of an outcome. Success starts with "ok ", so tests that do not care
// about the answer compare only the first two characters.
std::string shown(const Outcome<Json>& outcome) {
  if (outcome) return "ok " + json_text(*outcome);
  return outcome.error().cancelled() ? "cancelled" : outcome.error().sentence;
}

// Bundles what a request needs. Tests change limits before the first run, and each run passes them
// on by the same object, so they must not be changed while a started request is going on.
struct Runner {
  FakeEngine& engine;
  RecordingHost host;
  EngineLimits limits = scaled_limits();

  std::string run(const EngineRequest& request) { return shown(run_worker_request(host, engine.state, request, limits)); }
  std::future<std::string> start(EngineRequest request) {
    // launch::async gives the request its own thread at once; a deferred launch would not begin
    // before get(). The lambda keeps a pointer to this Runner, so the Runner has to outlive the
    // future. Declaring the future after the Runner ensures that, as the destructor of such a
    // future waits for its thread.
    return std::async(std::launch::async, [this, request = std::move(request)] { return run(request); });
  }
  // The progress events, as "{requestId} {stage}".
  std::vector<std::string> progress() const {
    std::vector<std::string> events;
    for (const HostRecord& record : host.events())
      if (record.event == "dubbing-worker-progress")
        events.push_back(record.payload["requestId"].get<std::string>() + " " +
                         (record.payload["stage"].is_null() ? "-" : record.payload["stage"].get<std::string>()));
    return events;
  }
};

// Reads the atomic pid without taking the engine lock, so it also works while a request holds the
// engine. It is 0 when no engine runs.
std::uint32_t engine_pid(FakeEngine& engine) { return engine.state.dubbing.engine_pid.load(); }

// The params of the request line read under `id`.
Json params_read(const FakeEngine& engine, const std::string& id) {
  // The type is checked as well as the id because a cancel line carries the id of the request it
  // cancels. The first match wins, and a request that was not read gives JSON null.
  for (const Json& line : engine.lines_read())
    if (line.is_object() && line.value("id", "") == id && line.value("type", "") == "request") return line["params"];
  return nullptr;
}

// --- Registration and the engine lock -----------------------------------------------------------

TEST(RunWorkerRequest, DuplicateIdIsRefusedAndTheFirstGoesOn) {
  FakeEngine engine;
  // The scenario is set after construction because it needs a path from the fake engine itself.
  // Until that file is written, the operation does not answer.
  engine.set_scenario({{"ops", {{"separate", {{"until", engine.path("go").string()}}}}}});
  Runner runner{engine};
  auto first = runner.start(engine_request(engine, "job-1", "separate", true));
  ASSERT_TRUE(engine.wait_for_request("job-1 separate"));
  EXPECT_EQ(runner.run(engine_request(engine, "job-1", "health", false)),
            "A dubbing request named \"job-1\" is already in progress.");
  write_file(engine.path("go"), "");
  EXPECT_EQ(first.get(), "ok {}");
  // The refused request must not show up here: it was turned away before anything was sent to the
  // engine.
  EXPECT_EQ(engine.requests_read(), std::vector<std::string>{"job-1 separate"});
}

TEST(RunWorkerRequest, CancelWhileQueuedOnTheLockSendsNothing) {
  FakeEngine engine;
  Runner runner{engine};
  // This request brings an engine up first, so the queued one below waits for the lock and not for
  // a start.
  ASSERT_EQ(runner.run(engine_request(engine, "first", "health", false)).substr(0, 2), "ok");
  // Declared outside the block so that a failing ASSERT inside releases the lock first. The
  // future's destructor waits for the request's thread, which could otherwise still be blocked on
  // that lock.
  std::future<std::string> queued;
  {
    std::unique_lock busy(engine.state.dubbing.engine_mutex);  // another request talks to the engine
    queued = runner.start(engine_request(engine, "queued", "health", false));
    // A cancel finds a request by its registered id, so it must wait for the registration; sent
    // earlier it would find nothing.
    ASSERT_TRUE(wait_until([&] { return engine.state.dubbing.dubbing_jobs.contains("queued"); }));
    EXPECT_TRUE(cancel_dubbing_jobs(engine.state.dubbing, std::string("queued")));
    // The lock is still held here, so a ready future proves that the cancel itself ended the wait.
    ASSERT_EQ(queued.wait_for(kPatientWait), std::future_status::ready) << "the cancel did not reach the lock's wait";
  }
  EXPECT_EQ(queued.get(), "cancelled");
  EXPECT_EQ(engine.requests_read(), std::vector<std::string>{"first health"});
  // The registration must be gone after a cancel, otherwise the id would be refused as a duplicate
  // from then on.
  EXPECT_FALSE(engine.state.dubbing.dubbing_jobs.contains("queued"));
}

// --- Cancel during the exchange ----------------------------------------------------------------

TEST(RunWorkerRequest, CancelKeepsAnAnsweringEngineAndKillsAnIgnoringOne) {
  struct Case {
    const char* name;
    bool ignore_cancel;
    bool engine_kept;
  };
  for (const Case& c : {Case{"Answered", false, true}, Case{"Ignored", true, false}}) {
    SCOPED_TRACE(c.name);
    // With seconds set to null the operation does not finish by itself, so only the cancel can end
    // the request.
    FakeEngine engine(Json{{"ops", {{"separate", {{"seconds", nullptr}, {"ignore_cancel", c.ignore_cancel}}}}}});
    Runner runner{engine};
    auto running = runner.start(engine_request(engine, "sep", "separate", true));
    ASSERT_TRUE(engine.wait_for_request("sep separate"));
    std::uint32_t pid = engine_pid(engine);
    // With nullopt no single id is named; the one running request is reached all the same.
    EXPECT_TRUE(cancel_dubbing_jobs(engine.state.dubbing, std::nullopt));
    EXPECT_EQ(running.get(), "cancelled");
    Json cancel_line = engine.lines_read().back();
    // The cancel is the last line the engine read in both cases. The engine that ignores it is
    // killed after the 300 ms grace without being sent a shutdown.
    EXPECT_EQ(cancel_line, Json::parse(R"({"v":2,"type":"cancel","id":"sep"})"));
    EXPECT_EQ(engine_pid(engine) == pid, c.engine_kept);
    EXPECT_EQ(engine.state.dubbing.engine != nullptr, c.engine_kept);
    if (!c.engine_kept) {
      EXPECT_TRUE(group_is_gone(static_cast<pid_t>(pid)));
      // Losing the engine must not affect later work: the next request starts a new one, which
      // counts as generation 2.
      EXPECT_EQ(runner.run(engine_request(engine, "next", "health", false)).substr(0, 2), "ok");
      EXPECT_EQ(engine.state.dubbing.engine_generation, 2u);
    }
  }
}

// --- Inactivity ----------------------------------------------------------------------------------

TEST(RunWorkerRequest, OtherLinesKeepARequestAliveAndSilenceEndsIt) {
  // The operation takes 1.2 s, more than twice the 500 ms limit set below, while the engine writes
  // some other line every 0.1 s. The request can only succeed if those lines restart the
  // inactivity clock, although they do not belong to it.
  FakeEngine engine(Json{{"ops", {{"separate", {{"seconds", 1.2}, {"chatter", 0.1}}}}}});
  Runner runner{engine};
  runner.limits.inactivity_limit = 500ms;
  ::testing::internal::CaptureStderr();
  EXPECT_EQ(runner.run(engine_request(engine, "chatty", "separate", true)), "ok {}");
  std::string program_stderr = ::testing::internal::GetCapturedStderr();
  EXPECT_NE(program_stderr.find("[dubbing] ignored a worker line: not JSON: "), std::string::npos);
  // The chatter includes progress under other ids. It may keep the request alive but must not
  // reach the host as this request's progress.
  for (const std::string& event : runner.progress()) EXPECT_EQ(event.substr(0, 7), "chatty ") << "another id's progress was passed on";
}

TEST(RunWorkerRequest, SilenceKillsTheEngine) {
  FakeEngine engine(Json{{"stderr", {"loading models"}}, {"ops", {{"separate", {{"seconds", nullptr}}}}}});
  Runner runner{engine};
  runner.limits.inactivity_limit = 500ms;
  std::string silent = runner.run(engine_request(engine, "silent", "separate", true));
  // The limit of 500 ms appears as "1 minutes" in the text, so a limit below a minute is not shown
  // as 0.
  EXPECT_EQ(silent,
            "The dubbing engine stopped responding (nothing for 1 minutes) and was stopped. Try again. Its last "
            "messages:\nloading models");
  EXPECT_EQ(engine.state.dubbing.engine, nullptr);
  EXPECT_TRUE(group_is_gone(engine.started_pids().back()));
}

// --- Out of memory ------------------------------------------------------------------------------

TEST(RunWorkerRequest, OutOfMemoryUnloadsTheOtherFamilyAndRetriesOnce) {
  struct Case {
    const char* name;
    std::string op;
    bool compute;
    int failures;
    std::vector<std::string> requests;
    std::string answer;
  };
  // The extra requests take their ids from the caller's: "r" gives "r-unload" and "r-retry". With
  // two failures the retry fails too, and its error is the answer, with no third attempt. The
  // health request is neither followed by an unload nor repeated.
  const std::vector<Case> cases{
      {"SeparateRetried", "separate", true, 1, {"r separate", "r-unload tts.unload", "r-retry separate"}, "ok {}"},
      {"SecondFailureAnswered", "separate", true, 2, {"r separate", "r-unload tts.unload", "r-retry separate"},
       "The engine ran out of memory."},
      {"SpeechUnloadsSeparation", "tts.generate", true, 1, {"r tts.generate", "r-unload separate.unload", "r-retry tts.generate"}, "ok {}"},
      {"HealthAnsweredAtOnce", "health", false, 1, {"r health"}, "The engine ran out of memory."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine(Json{{"engines", {"chatterbox"}}, {"ops", {{c.op, {{"out_of_memory", c.failures}}}}}});
    Runner runner{engine};
    Json params = {{"input_wav", "/x.wav"}};
    EXPECT_EQ(runner.run(engine_request(engine, "r", c.op, c.compute, params)), c.answer);
    EXPECT_EQ(engine.requests_read(), c.requests);
    if (c.requests.size() == 3) {
      // The retry must repeat the first attempt's parameters unchanged, including anything added
      // to them before sending.
      EXPECT_EQ(params_read(engine, "r-retry"), params_read(engine, "r"));
      // Unloading speech names the engine that the worker reported, here chatterbox, while
      // unloading separation takes no parameters.
      Json unload = c.op == "separate" ? Json{{"engine", "chatterbox"}} : Json::object();
      EXPECT_EQ(params_read(engine, "r-unload"), unload);
    }
    // The prefix "r " with its space would not match "r-retry ", so this proves that progress of
    // the retry is reported under the caller's own id.
    for (const std::string& event : runner.progress()) EXPECT_EQ(event.substr(0, 2), "r ");
  }
}

// --- Capacity -----------------------------------------------------------------------------------

TEST(RunWorkerRequest, ThreadsFollowTheProcessorsOnTheCpuOnly) {
  struct Case {
    const char* name;
    std::uint32_t processors;
    std::string device;
    Json threads;  // null: no key
  };
  // On the CPU all 8 of 8 processors are used but only 16 of 32. On CUDA the request must not
  // carry a threads key at all.
  const std::vector<Case> cases{
      {"EightOfEight", 8, "cpu", 8},
      {"SixteenOfThirtyTwo", 32, "cpu", 16},
      {"NoneOnCuda", 8, "cuda", nullptr},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine(Json{{"device", c.device}});
    Runner runner{engine};
    runner.limits.processors = c.processors;
    EXPECT_EQ(runner.run(engine_request(engine, "t", "separate", true)), "ok {}");
    Json params = params_read(engine, "t");
    // A missing key is turned into null so that the table can express it and one comparison covers
    // the three cases.
    EXPECT_EQ(params.contains("threads") ? params["threads"] : Json(nullptr), c.threads);
    EXPECT_EQ(engine.state.cpu_share.holders(), 0u) << "the capacity was not given back";
  }
}

// Guards against a deadlock. Request a holds the engine lock and learns only from the ready
// message that it needs CPU threads, while b holds all 8 threads and waits for the lock. Unless a
// lets go of the lock while it waits for threads, neither can go on.
TEST(RunWorkerRequest, GpuGuessOnACpuEngineWaitsForThreadsWithoutHoldingTheLock) {
  FakeEngine engine;
  // The engine reports ready only once the file exists, which keeps a inside the start while b is
  // brought into position.
  engine.set_scenario({{"device", "cpu"}, {"ready_after", engine.path("go").string()}});
  engine.set_variant("cuda");
  Runner runner{engine};
  auto first = runner.start(engine_request(engine, "a", "separate", true));  // the GPU slot: a CUDA runtime
  ASSERT_TRUE(engine.wait_for_starts(1));
  engine.state.dubbing.engine_device = 1;  // as an earlier engine reported: the next guess is the CPU
  auto second = runner.start(engine_request(engine, "b", "separate", true));
  // All 8 threads in use means that b has its share. Only then may the engine become ready, or a
  // could take the threads first and the conflict would not arise.
  ASSERT_TRUE(wait_until([&] { return engine.state.cpu_share.threads_in_use() == 8; }));
  write_file(engine.path("go"), "");
  EXPECT_EQ(second.get(), "ok {}");
  EXPECT_EQ(first.get(), "ok {}");
  // The order proves the hand-over: b ran first although a had started the engine. Afterwards a
  // gets its 8 threads and has told the host that it is waiting.
  EXPECT_EQ(engine.requests_read(), (std::vector<std::string>{"b separate", "a separate"}));
  auto events = runner.progress();
  EXPECT_NE(std::find(events.begin(), events.end(), "a waiting"), events.end());
  EXPECT_EQ(params_read(engine, "a")["threads"], 8);
}

// --- An engine that ended while idle -------------------------------------------------------------

TEST(RunWorkerRequest, EngineEndedWhileIdleFailsTheNextRequestOnly) {
  // The engine answers the health request and then exits with code 7, so it dies while no request
  // is using it.
  FakeEngine engine(Json{{"ops", {{"health", {{"then_exit", 7}}}}}});
  Runner runner{engine};
  ASSERT_EQ(runner.run(engine_request(engine, "one", "health", false)).substr(0, 2), "ok");
  // The process must really be gone before the second request, which is the one meant to discover
  // it.
  ASSERT_TRUE(process_ends_within(static_cast<pid_t>(engine_pid(engine)), kPatientWait));
  // The request that finds the dead engine reports the exit code and does not restart on its own.
  // It clears the slot, so the third request starts generation 2.
  EXPECT_EQ(runner.run(engine_request(engine, "two", "health", false)), "The dubbing engine stopped unexpectedly (exit code 7).");
  EXPECT_EQ(engine.state.dubbing.engine, nullptr);
  EXPECT_EQ(runner.run(engine_request(engine, "three", "health", false)).substr(0, 2), "ok");
  EXPECT_EQ(engine.state.dubbing.engine_generation, 2u);
}

// --- Idle watchdog -------------------------------------------------------------------------------

TEST(WatchWorkerIdle, StopsAnIdleEngineAfterTheIdleLimit) {
  FakeEngine engine;
  Runner runner{engine};
  runner.limits.idle_limit = 300ms;
  ASSERT_EQ(runner.run(engine_request(engine, "h", "health", false)).substr(0, 2), "ok");
  auto last_use = Clock::now();
  // The pid falling to 0 is the sign that the watchdog has stopped the engine; no request is sent
  // meanwhile, as that would count as use.
  ASSERT_TRUE(wait_until([&] { return engine_pid(engine) == 0; }));
  auto idle = std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - last_use);
  EXPECT_GE(idle, 300ms);
  EXPECT_LT(idle, 2000ms) << "the watchdog missed its ticks";
  std::cerr << "engine stopped " << idle.count() << " ms after its last use (idle limit 300 ms, tick 30 ms)\n";
  // The idle engine is asked to shut down and not simply killed, so the shutdown line must have
  // been read.
  EXPECT_EQ(engine.requests_read(), (std::vector<std::string>{"h health", "shutdown-1 shutdown"}));
}

// Two ways in which a watchdog could stop the wrong engine: counting a long request as idle time,
// and acting for an engine that has since been replaced.
TEST(WatchWorkerIdle, BusyAndReplacingEnginesAreLeftAlone) {
  FakeEngine engine(Json{{"ops", {{"separate", {{"seconds", 0.8}}}}}});
  Runner runner{engine};
  runner.limits.idle_limit = 300ms;
  ASSERT_EQ(runner.run(engine_request(engine, "h", "health", false)).substr(0, 2), "ok");
  std::uint32_t pid = engine_pid(engine);
  EXPECT_EQ(runner.run(engine_request(engine, "long", "separate", true)), "ok {}");  // longer than the idle limit
  EXPECT_EQ(engine_pid(engine), pid);

  // Another project's folders replace the engine; the first engine's watchdog must not stop
  // the second, which stays in use.
  EngineRequest other = engine_request(engine, "p", "separate", true);
  // One more folder than the running engine was started with forces the replacement.
  other.allowed_folders.push_back(engine.app.data_path("dubbing_projects/p1"));
  EXPECT_EQ(runner.run(other), "ok {}");
  std::uint32_t second_pid = engine_pid(engine);
  EXPECT_NE(second_pid, pid);
  // Eight rounds of 100 ms last about 800 ms, well past the 300 ms limit, but each pause is
  // shorter than it. These requests list only the base folders, and the pid shows that they are
  // still served by the project's engine.
  for (int i = 0; i < 8; ++i) {
    EXPECT_EQ(runner.run(engine_request(engine, "keep-" + std::to_string(i), "health", false)).substr(0, 2), "ok");
    EXPECT_EQ(engine_pid(engine), second_pid);
    std::this_thread::sleep_for(100ms);  // the use pattern under test: a request every 100 ms, past the idle limit
  }
}

// --- GPU release -------------------------------------------------------------------------------

TEST(ReleaseGpuFromWorker, StopsOnlyAnIdleEngineOffTheCpu) {
  struct Case {
    const char* name;
    std::string device;
    bool stopped;
  };
  for (const Case& c : {Case{"Cuda", "cuda", true}, Case{"Cpu", "cpu", false}}) {
    SCOPED_TRACE(c.name);
    FakeEngine engine(Json{{"device", c.device}});
    Runner runner{engine};
    ASSERT_EQ(runner.run(engine_request(engine, "h", "health", false)).substr(0, 2), "ok");
    // The call finishes the stop before it returns, so the slot can be checked at once. An engine
    // on the CPU holds no GPU memory and has to stay.
    release_gpu_from_worker(engine.state.dubbing, runner.limits);
    EXPECT_EQ(engine.state.dubbing.engine == nullptr, c.stopped);
    auto read = engine.requests_read();
    EXPECT_EQ(std::find(read.begin(), read.end(), "shutdown-1 shutdown") != read.end(), c.stopped);
  }
}

TEST(ReleaseGpuFromWorker, ReturnsAtOnceWhileARequestHoldsTheEngine) {
  FakeEngine engine;
  engine.set_scenario({{"device", "cuda"}, {"ops", {{"separate", {{"until", engine.path("go").string()}}}}}});
  Runner runner{engine};
  auto running = runner.start(engine_request(engine, "sep", "separate", true));
  ASSERT_TRUE(engine.wait_for_request("sep separate"));
  // Runs on its own thread so that a call which wrongly waits for the engine fails the timed check
  // instead of hanging the test. The operation is still held by the missing file at that point.
  auto released = std::async(std::launch::async, [&] { release_gpu_from_worker(engine.state); });
  EXPECT_EQ(released.wait_for(kPatientWait), std::future_status::ready);
  write_file(engine.path("go"), "");
  EXPECT_EQ(running.get(), "ok {}");
  // The device is cuda, so being busy is the only reason why the engine was left running.
  EXPECT_NE(engine.state.dubbing.engine, nullptr);
}

// --- The runtime's installer ---------------------------------------------------------------------

TEST(StopDubbingWorkerForInstall, StopsAnIdleEngineInOrderAndRefusesABusyOne) {
  FakeEngine engine;
  engine.set_scenario({{"ops", {{"separate", {{"until", engine.path("go").string()}}}}}});
  Runner runner{engine};
  auto running = runner.start(engine_request(engine, "sep", "separate", true));
  ASSERT_TRUE(engine.wait_for_request("sep separate"));
  Status busy = std::async(std::launch::async, [&] { return stop_dubbing_worker_for_install(engine.state, {"dubbing-runtime"}); }).get();
  ASSERT_FALSE(busy);
  EXPECT_EQ(busy.error(), "The dubbing runtime is in use. Try again when the current dubbing job has finished.");
  write_file(engine.path("go"), "");
  EXPECT_EQ(running.get(), "ok {}");

  // Taken before the stop, since the stored pid is 0 afterwards and the group check needs the old
  // value.
  pid_t pid = static_cast<pid_t>(engine_pid(engine));
  ASSERT_TRUE(stop_dubbing_worker_for_install(engine.state, {"dubbing-runtime"}));
  EXPECT_EQ(engine.state.dubbing.engine, nullptr);
  EXPECT_EQ(engine_pid(engine), 0u);
  EXPECT_TRUE(group_is_gone(pid));
  // One shutdown line in all: the refused attempt sent nothing to the engine.
  EXPECT_EQ(engine.requests_read(), (std::vector<std::string>{"sep separate", "shutdown-1 shutdown"}));
}

// --- Exit ------------------------------------------------------------------------------------------

TEST(ShutdownWorkerOnExit, EndsTheWholeTreeOfAnEngineThatIgnoresEverything) {
  FakeEngine engine(Json{{"ignore_shutdown", true},
                         {"ops", {{"separate", {{"seconds", nullptr}, {"ignore_cancel", true}, {"grandchild", true}}}}}});
  Runner runner{engine};
  // With 5 s of grace the request keeps the lock well past the 800 ms limit, so the exit has to
  // act without getting it. With the usual 300 ms the request would kill the engine itself and
  // hide that path.
  runner.limits.cancel_grace = 5s;  // longer than the exit's wait for the lock
  auto running = runner.start(engine_request(engine, "sep", "separate", true));
  ASSERT_TRUE(engine.wait_for_request("sep separate"));
  pid_t pid = static_cast<pid_t>(engine_pid(engine));
  // Two live members are the engine and its child. Without this wait the exit could come before
  // the child exists, and the test would pass without proving anything about it.
  ASSERT_TRUE(wait_until([&] { return live_members_of_group(pid) == 2; })) << "no grandchild";
  auto started = Clock::now();
  shutdown_worker_on_exit(engine.state.dubbing, runner.limits);
  // The bound lies below the 5 s grace, so passing shows that the exit did not wait for the
  // request to give up.
  EXPECT_LT(Clock::now() - started, 3s);
  EXPECT_TRUE(group_reaches(pid, 0, kPatientWait)) << "engine or grandchild left running";
  EXPECT_EQ(engine_pid(engine), 0u);
  // Once its engine is gone, the request must return too and not leave its thread waiting.
  EXPECT_EQ(running.wait_for(kPatientWait), std::future_status::ready) << "the request outlived its engine";
}

TEST(ShutdownWorkerOnExit, AnIdleEngineGetsShutdown) {
  FakeEngine engine;
  Runner runner{engine};
  ASSERT_EQ(runner.run(engine_request(engine, "h", "health", false)).substr(0, 2), "ok");
  // No request holds the lock here, so the exit can take the orderly way: the engine reads a
  // shutdown line and the slot is empty afterwards.
  shutdown_worker_on_exit(engine.state.dubbing, runner.limits);
  EXPECT_EQ(engine.state.dubbing.engine, nullptr);
  EXPECT_EQ(engine.requests_read(), (std::vector<std::string>{"h health", "shutdown-1 shutdown"}));
}

}  // namespace
}  // namespace quillora::testing
