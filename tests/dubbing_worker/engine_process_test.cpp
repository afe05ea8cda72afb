// The engine process: its start against the fake engine and the shipped script, its output
// readers, the stderr tail, and the reuse or replacement of a running engine.
#include <gtest/gtest.h>
#include <unistd.h>

#include <fstream>
#include <sstream>
#include <thread>

#include "core/text.h"
#include "dependencies/dubbing_runtime.h"
#include "dubbing_worker.h"
#include "fake_engine.h"
#include "testsupport/child_watch.h"

namespace quillora::testing {
namespace {

namespace fs = std::filesystem;
using namespace std::chrono_literals;

// The start limit of 1000 ms is what the NeverReady case waits out, and its expected text "within
// 1 seconds" follows from it, so change the two together.
EngineLimits short_limits() {
  EngineLimits limits;
  limits.start_limit = 1000ms;
  limits.exit_wait = 2000ms;
  return limits;
}

// Walks the start by hand: folders, then the launch built from them, then start_worker itself.
// Going round serve_engine lets a test see the raw outcome of one start. The limits are a
// parameter because the cancel test needs the longer, default start limit.
Outcome<std::unique_ptr<DubbingWorker>> start_fake(FakeEngine& engine, const CancelNotifier& cancel,
                                                   const EngineLimits& limits = short_limits()) {
  auto folders = prepare_worker_folders(engine.state.folders, std::nullopt);
  EXPECT_TRUE(folders) << folders.error();
  auto launch = worker_launch(engine.state.folders, *folders, limits);
  EXPECT_TRUE(launch) << launch.error();
  return start_worker(*launch, 1, cancel);
}

// Folds the three possible ends of a start into one string, so a case table can state its expected
// outcome as plain text. The cancelled check comes before the sentence is read, so a cancel shows
// as "cancelled" whatever sentence the error carries.
std::string failure_text(const Outcome<std::unique_ptr<DubbingWorker>>& started) {
  if (started) return "started";
  return started.error().cancelled() ? "cancelled" : started.error().sentence;
}

// --- Start ---------------------------------------------------------------------------------

struct StartCase {
  const char* name;
  Json scenario;
  std::string outcome;        // "started" or the failure's text
  std::string stderr_has;     // a text the program's standard error must hold, or empty
};

class StartWorker : public ::testing::TestWithParam<StartCase> {};

// Each case makes one start and compares the outcome, the program's own standard error and the
// process left behind. A successful start must hold the process the fake engine recorded, and a
// failed one must leave no process group.
TEST_P(StartWorker, EndsAsTheEngineBehaves) {
  FakeEngine engine(GetParam().scenario);
  CancelNotifier cancel;
  ::testing::internal::CaptureStderr();
  auto started = start_fake(engine, cancel);
  // The capture ends before the first expectation, so failure messages from the checks below still
  // reach the real standard error.
  std::string program_stderr = ::testing::internal::GetCapturedStderr();
  EXPECT_EQ(failure_text(started), GetParam().outcome);
  if (!GetParam().stderr_has.empty()) EXPECT_NE(program_stderr.find(GetParam().stderr_has), std::string::npos) << program_stderr;
  // An exact count of one shows that a failed start is not tried again, and it must be an ASSERT
  // because front() below needs an element.
  ASSERT_EQ(engine.started_pids().size(), 1u);
  pid_t pid = engine.started_pids().front();
  if (started) {
    EXPECT_EQ((*started)->child->pid(), pid);
    EXPECT_EQ((*started)->info.worker, "fake engine");
    EXPECT_FALSE((*started)->exited);
  } else {
    EXPECT_TRUE(group_is_gone(pid)) << "a failed start leaves its process behind";
  }
}

// The first case sends one line that is not JSON and three progress lines, the last without a
// fraction, and the start must still succeed. OlderProtocol sets never_ready so that the version 1
// line is the one ready message sent. ExitBeforeReady expects its standard error lines twice: in
// the failure text, and in the program's log behind the "[dubbing worker] " prefix. The lambda
// turns each case's name into the test's name.
INSTANTIATE_TEST_SUITE_P(
    Cases, StartWorker,
    ::testing::Values(
        StartCase{"GarbageAndProgressBeforeReady",
                  {{"before_ready",
                    {"garbage here", R"({"v":2,"type":"progress","id":"x","fraction":0.1})",
                     R"({"v":2,"type":"progress","id":"x","fraction":0.2})", R"({"v":2,"type":"progress","id":"x"})"}}},
                  "started",
                  "[dubbing] ignored a line before ready: not JSON: "},
        StartCase{"OlderProtocol",
                  {{"before_ready", {R"({"v":1,"type":"ready"})"}}, {"never_ready", true}},
                  "The dubbing engine speaks protocol version 1 but this app needs 2. Update the app or reinstall the "
                  "dubbing engine.",
                  ""},
        StartCase{"ExitBeforeReady",
                  {{"stderr", {"No module named torch", "giving up"}}, {"exit", 3}},
                  "The dubbing engine could not start (exit code 3). Its last messages:\nNo module named torch\ngiving up",
                  "[dubbing worker] No module named torch"},
        StartCase{"NeverReady",
                  {{"stderr", {"loading models"}}, {"never_ready", true}},
                  "The dubbing engine did not start within 1 seconds. Its last messages:\nloading models",
                  ""}),
    [](const auto& info) { return std::string(info.param.name); });

// A cancel that arrives while the engine is still loading must end the start as "cancelled", not
// as a time-out, and must take the process with it.
TEST(StartWorker, CancelDuringTheStartLeavesNoProcess) {
  FakeEngine engine(Json{{"never_ready", true}});
  CancelNotifier cancel;
  std::thread canceller([&] {
    // Waiting for the recorded start puts the cancel inside the wait for ready. A wake before the
    // process exists would test a different path.
    engine.wait_for_starts(1);
    cancel.wake();
  });
  EngineLimits limits;  // the real start limit: only the cancel can end this start early
  auto started = start_fake(engine, cancel, limits);
  // The thread uses engine and cancel by reference and must be joined before the ASSERT below,
  // which can leave the function: destroying a joinable std::thread ends the program.
  canceller.join();
  EXPECT_EQ(failure_text(started), "cancelled");
  ASSERT_EQ(engine.started_pids().size(), 1u);
  EXPECT_TRUE(group_is_gone(engine.started_pids().front()));
}

// --- Paths of a start ---------------------------------------------------------------------

TEST(WorkerLaunch, MissingPiecesAreNamedAndNothingStarts) {
  struct Case {
    const char* name;
    // Removes one piece from an otherwise complete fake installation, so the expected text can be
    // traced to that piece alone. It has to run before serve_engine, which looks for the pieces.
    std::function<void(FakeEngine&)> break_it;
    std::string text;
  };
  const std::vector<Case> cases{
      {"NoRuntime", [](FakeEngine& e) { fs::remove_all(e.app.data_path("binaries/dubbing-runtime")); },
       "Local dubbing is not installed. Install the dubbing engine in Dependencies first."},
      {"NoScript", [](FakeEngine& e) { fs::remove(e.resources.path() / "worker/run_worker.py"); },
       "The dubbing engine's worker script is missing from this installation. Reinstall the app."},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    FakeEngine engine;
    c.break_it(engine);
    CancelNotifier cancel;
    // EngineChoice takes the address of this vector, so it has to live until serve_engine returns.
    std::vector<fs::path> folders{engine.app.data_path("temp")};
    auto served = serve_engine(engine.state.dubbing, engine.state.folders, EngineChoice{&folders, true}, cancel);
    ASSERT_FALSE(served);
    EXPECT_EQ(served.error().sentence, c.text);
    // Both checks matter: no process was started, and the group's engine slot stayed empty, so a
    // later request does not find a half-made engine.
    EXPECT_TRUE(engine.started_pids().empty());
    EXPECT_EQ(engine.state.dubbing.engine, nullptr);
  }
}

// --- Output readers -------------------------------------------------------------------------

// Runs python3 writing `bytes` to standard output and `stderr_bytes` to standard error, with
// the engine's readers on both streams; answers what reached the channel once the stream ended.
std::vector<WorkerOutput> read_through_engine_readers(const std::string& bytes, const std::string& stderr_bytes,
                                                      StderrRing& ring_out) {
  TempDir dir;
  // The bytes travel through files because the 2 MiB line of one case is longer than Linux accepts
  // as a single command-line argument.
  write_file(dir / "out", bytes);
  write_file(dir / "err", stderr_bytes);
  auto channel = std::make_shared<WorkerChannel>();
  auto ring = std::make_shared<StderrRing>();
  ProcessSpec spec;
  spec.program = "/usr/bin/python3";
  // The script copies through the binary buffers, so Python neither decodes nor translates line
  // ends, and bytes such as 0xFF arrive unchanged. Standard error is written and flushed before
  // standard output begins.
  spec.args = {"-c",
               "import sys\n"
               "sys.stderr.buffer.write(open(sys.argv[2],'rb').read()); sys.stderr.flush()\n"
               "sys.stdout.buffer.write(open(sys.argv[1],'rb').read())\n",
               (dir / "out").string(), (dir / "err").string()};
  // The readers are attached to the spec, so this has to happen before the child is started from
  // it.
  read_worker_stdout(spec, channel);
  read_worker_stderr(spec, ring);
  auto child = ChildProcess::start(spec);
  EXPECT_TRUE(child);
  (void)(*child)->wait();
  // try_pop does not wait for more, so the drain relies on both streams having been read to their
  // end by the time wait() returns.
  std::vector<WorkerOutput> items;
  while (auto item = channel->try_pop()) items.push_back(std::move(*item));
  // The readers share ownership of their own ring, so its lines are copied into the caller's ring
  // for the checks.
  for (const std::string& line : ring->lines()) ring_out.append(line);
  return items;
}

// Pastes the stage in without JSON escaping. That is deliberate use by the cases below: a raw 0xFF
// or carriage return has to reach the reader as it stands.
std::string progress_line(const std::string& stage) {
  return R"({"v":2,"type":"progress","id":"r","stage":")" + stage + "\"}";
}

// Checks how bytes are cut into lines and what each line becomes. Every expected list ends with
// EndOfOutput, so a reader that stops early or does not report the end fails on the count.
TEST(ReadWorkerStdout, LinesEndAtNewlineOnly) {
  struct Case {
    const char* name;
    std::string bytes;
    std::vector<WorkerOutput> items;
  };
  const std::string long_stage(std::size_t{2} << 20, 'a');
  // The invalid byte 0xFF becomes one U+FFFD, the three bytes EF BF BD; the literals are split so
  // that the "b" is not read as part of the hex escape. In CrLfAndLoneCr the carriage return
  // before the newline does no harm, while the one inside "t\rwo" yields a single error. Had it
  // ended a line, two broken halves would have given two errors.
  const std::vector<Case> cases{
      {"TwoMebibyteLineWhole", progress_line(long_stage) + "\n",
       {WorkerMessage(ProgressMessage{"r", std::nullopt, long_stage}), EndOfOutput{}}},
      {"InvalidUtf8Replaced", progress_line("a\xff" "b") + "\n",
       {WorkerMessage(ProgressMessage{"r", std::nullopt, "a\xEF\xBF\xBD" "b"}), EndOfOutput{}}},
      {"CrLfAndLoneCr", progress_line("one") + "\r\n" + progress_line("t\rwo") + "\r\r\n",
       {WorkerMessage(ProgressMessage{"r", std::nullopt, "one"}), LineError(InvalidLine{}), EndOfOutput{}}},
      {"BlankLinesSkipped", "\n   \n\r\n" + progress_line("x") + "\n\t\n",
       {WorkerMessage(ProgressMessage{"r", std::nullopt, "x"}), EndOfOutput{}}},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StderrRing ring;
    auto items = read_through_engine_readers(c.bytes, "", ring);
    // The loop indexes both lists by the same i, so a difference in length has to stop the test
    // here.
    ASSERT_EQ(items.size(), c.items.size());
    for (std::size_t i = 0; i < items.size(); ++i) {
      // The table holds an empty InvalidLine, so an error is compared by its kind only, not by
      // value like the messages.
      if (std::holds_alternative<LineError>(c.items[i])) {
        // A raw CR inside a JSON string is refused by the parser: the line arrived whole.
        ASSERT_TRUE(std::holds_alternative<LineError>(items[i]));
        EXPECT_TRUE(std::holds_alternative<InvalidLine>(std::get<LineError>(items[i])));
        continue;
      }
      EXPECT_TRUE(items[i] == c.items[i]) << "item " << i;
    }
  }
}

TEST(ReadWorkerStderr, RingKeepsFortyAndTheTailTen) {
  std::string lines;
  for (int i = 1; i <= 45; ++i) lines += "line " + std::to_string(i) + "\n";
  StderrRing ring;
  (void)read_through_engine_readers("", lines, ring);
  std::vector<std::string> expected_ring;
  for (int i = 6; i <= 45; ++i) expected_ring.push_back("line " + std::to_string(i));
  EXPECT_EQ(ring.lines(), expected_ring);
  std::string expected_tail = " Its last messages:\n";
  for (int i = 36; i <= 45; ++i) expected_tail += "line " + std::to_string(i) + (i < 45 ? "\n" : "");
  EXPECT_EQ(worker_stderr_tail(ring), expected_tail);
}

// Checks the tail's text rules: blank lines are dropped, the others are trimmed, and a long text
// keeps its last 1500 characters. With nothing left to show the tail is empty, without even the
// heading.
TEST(WorkerStderrTail, KeepsTheLastCharactersNotBytes) {
  struct Case {
    const char* name;
    std::vector<std::string> lines;
    std::string tail;
  };
  // Nine lines of 199 two-byte characters and one of 200, joined by nine line ends: 2000
  // characters, 3991 bytes.
  std::vector<std::string> wide;
  std::string wide_joined;
  for (int i = 0; i < 10; ++i) {
    std::string line;
    for (int k = 0; k < (i == 9 ? 200 : 199); ++k) line += "\xC3\xA9";  // é
    wide.push_back(line);
    wide_joined += line + (i < 9 ? "\n" : "");
  }
  std::u32string joined32 = utf8_to_utf32(wide_joined);
  // Counting is done on UTF-32, one unit per character. Of the 2000 characters the first 500 go:
  // two whole lines of 199 plus their line ends make 400, and 100 more come off the third line, so
  // the tail starts in the middle of a line. A cut at 1500 bytes would keep only about half as
  // many characters. Ten lines stay within the tail's line limit, so only the character limit acts
  // here.
  std::string last1500 = utf32_to_utf8(joined32.substr(joined32.size() - 1500));
  const std::vector<Case> cases{
      {"Empty", {}, ""},
      {"BlankLinesOnly", {"  ", "", "\t"}, ""},
      {"TrimmedAndBlankDropped", {"  first  ", "", "second\t"}, " Its last messages:\nfirst\nsecond"},
      {"LongCutToLast1500Characters", wide, " Its last messages:\n" + last1500},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    StderrRing ring;
    for (const auto& line : c.lines) ring.append(line);
    EXPECT_EQ(worker_stderr_tail(ring), c.tail);
  }
}

// --- Runtime variant ------------------------------------------------------------------------

TEST(ReadRuntimeVariant, OnlyCudaIsTheCudaBuild) {
  struct Case {
    const char* name;
    std::optional<std::string> content;  // none: no file
    bool unreadable;
    bool cuda;
  };
  const std::vector<Case> cases{
      {"CudaWithLineEnd", "cuda\n", false, true},
      {"Cpu", "cpu", false, false},
      {"Missing", std::nullopt, false, false},
      {"Unreadable", "cuda", true, false},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.name);
    TempAppFolder app;
    fs::path runtime = app.data_path("binaries/dubbing-runtime");
    fs::create_directories(runtime);
    if (c.content) write_file(runtime / "variant.txt", *c.content);
    if (c.unreadable) {
      fs::remove(runtime / "variant.txt");
      fs::create_directory(runtime / "variant.txt");  // a folder in the file's place cannot be read
    }
    EXPECT_EQ(read_runtime_variant(app.folders()), c.cuda);
  }
}

// --- The shipped script --------------------------------------------------------------------

std::vector<std::string> proc_list(pid_t pid, const std::string& file) {
  std::ifstream in("/proc/" + std::to_string(pid) + "/" + file, std::ios::binary);
  std::string text((std::istreambuf_iterator<char>(in)), {});
  std::vector<std::string> items;
  std::string item;
  for (char c : text) {
    if (c == '\0') {
      items.push_back(item);
      item.clear();
    } else {
      item += c;
    }
  }
  return items;
}

// Starts the real worker script and reads back from /proc what the system actually gave the
// process: arguments, working folder and environment. A change to the launch has to be repeated
// here, since the arguments are compared whole and in order.
TEST(ServeEngine, ShippedScriptRunsWithTheExactCommandLine) {
  FakeEngine engine(Json::object(), EngineScript::Shipped);
  DubbingGroup& dubbing = engine.state.dubbing;
  CancelNotifier cancel;
  auto folders = prepare_worker_folders(engine.state.folders, std::nullopt);
  ASSERT_TRUE(folders);
  auto served = serve_engine(dubbing, engine.state.folders, EngineChoice{&*folders, true}, cancel);
  ASSERT_TRUE(served) << served.error().sentence;
  pid_t pid = (*served)->child->pid();

  fs::path runtime = engine.app.data_path("binaries/dubbing-runtime");
  // Each allowed folder gets its own --allow, in the order of the prepared list: temp, then
  // models. Without a project no further folder follows.
  std::vector<std::string> argv{(runtime / "python/bin/python3.11").string(),
                                "-I", "-X", "utf8",
                                (fs::path(QUILLORA_BINARY_DIR) / "worker/run_worker.py").string(),
                                "--models", engine.app.data_path("models").string(),
                                "--allow", engine.app.data_path("temp").string(),
                                "--allow", engine.app.data_path("models").string()};
  EXPECT_EQ(proc_list(pid, "cmdline"), argv);
  // The link in /proc gives the resolved path, so the expected folder is made canonical too;
  // otherwise a symbolic link above the temporary folder would make equal folders differ.
  EXPECT_EQ(fs::read_symlink("/proc/" + std::to_string(pid) + "/cwd"), fs::canonical(runtime));
  std::vector<std::string> environment = proc_list(pid, "environ");
  // Only the presence of these two entries is checked, because the process may carry other
  // variables as well.
  for (const char* wanted : {"HF_HUB_OFFLINE=1", "PYTHONIOENCODING=utf-8"})
    EXPECT_NE(std::find(environment.begin(), environment.end(), wanted), environment.end()) << wanted;
  EXPECT_EQ(dubbing.engine_generation, 1u);
  EXPECT_EQ(dubbing.engine_pid, static_cast<std::uint32_t>(pid));
  EXPECT_EQ(dubbing.engine_device, 1);
  EXPECT_NE((*served)->info.worker.find("stand-in"), std::string::npos);
}

TEST(ServeEngine, ShippedScriptWithoutTheRuntimePackagesCannotStart) {
  FakeEngine engine(Json::object(), EngineScript::Shipped);
  engine.env.unset("QUILLORA_DUBBING_BACKEND");  // the real back end, whose packages this machine lacks
  CancelNotifier cancel;
  auto folders = prepare_worker_folders(engine.state.folders, std::nullopt);
  ASSERT_TRUE(folders);
  auto served = serve_engine(engine.state.dubbing, engine.state.folders, EngineChoice{&*folders, true}, cancel);
  ASSERT_FALSE(served);
  // Only the opening is compared exactly, as other messages may stand between it and the line
  // about the package, which is searched for separately.
  const std::string opening = "The dubbing engine could not start (exit code 2). Its last messages:\n";
  EXPECT_EQ(served.error().sentence.substr(0, opening.size()), opening) << served.error().sentence;
  EXPECT_NE(served.error().sentence.find("could not load the package torch"), std::string::npos) << served.error().sentence;
  EXPECT_EQ(engine.state.dubbing.engine, nullptr);
}

// Four calls on one group: the first starts an engine, the next two get the same one, and the last
// replaces it because its folders differ and are required.
TEST(ServeEngine, SameFoldersReuseAndOtherFoldersReplaceInOrder) {
  FakeEngine engine;
  DubbingGroup& dubbing = engine.state.dubbing;
  CancelNotifier cancel;
  auto base = prepare_worker_folders(engine.state.folders, std::nullopt);
  ASSERT_TRUE(base);
  std::vector<fs::path> project = *base;
  project.push_back(engine.app.data_path("dubbing_projects/p1"));

  auto first = serve_engine(dubbing, engine.state.folders, EngineChoice{&*base, true}, cancel);
  ASSERT_TRUE(first);
  // The pid is copied out now because the checks after the replacement need it when this engine is
  // gone.
  pid_t first_pid = (*first)->child->pid();
  auto again = serve_engine(dubbing, engine.state.folders, EngineChoice{&*base, true}, cancel);
  ASSERT_TRUE(again);
  EXPECT_EQ((*again)->child->pid(), first_pid);
  // Without require_folders a running engine serves whatever its folders.
  auto any = serve_engine(dubbing, engine.state.folders, EngineChoice{&project, false}, cancel);
  ASSERT_TRUE(any);
  EXPECT_EQ((*any)->child->pid(), first_pid);

  auto replaced = serve_engine(dubbing, engine.state.folders, EngineChoice{&project, true}, cancel);
  ASSERT_TRUE(replaced);
  EXPECT_NE((*replaced)->child->pid(), first_pid);
  EXPECT_EQ((*replaced)->generation, 2u);
  EXPECT_EQ(dubbing.engine_generation, 2u);
  // A wait of 0 ms means the old process must already have ended when serve_engine returns the new
  // engine, so the two do not overlap.
  EXPECT_TRUE(process_ends_within(first_pid, 0ms));
  // The single line read shows that the replaced engine was asked to shut down, and that reuse by
  // itself sends nothing to the engine.
  EXPECT_EQ(engine.requests_read(), std::vector<std::string>{"shutdown-1 shutdown"});
}

}  // namespace
}  // namespace quillora::testing
