// How children end: cancellation, time-out, destruction, program exit, and the
// processes they leave behind.
#include <gtest/gtest.h>
#include <poll.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <charconv>
#include <mutex>
#include <thread>

#include "testsupport/child_watch.h"
#include "core/process.h"
#include "process_specs.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using quillora::testing::group_is_gone;
using quillora::testing::group_reaches;
using quillora::testing::live_members_of_group;
using quillora::testing::process_ends_within;
using quillora::testing::program;
using quillora::testing::shell;
using Clock = std::chrono::steady_clock;

pid_t to_pid(std::string_view text) {
  pid_t pid = 0;
  std::from_chars(text.data(), text.data() + text.size(), pid);
  return pid;
}

auto millis(Clock::duration d) { return std::chrono::duration_cast<std::chrono::milliseconds>(d).count(); }

// --- Cancellation ------------------------------------------------------------------------

struct GroupCase {
  const char* name;
  ProcessSpec spec;
  int members;  // live processes in the child's group once it has settled
};

void PrintTo(const GroupCase& c, std::ostream* os) { *os << c.name; }

class CancelKillsTheGroup : public ::testing::TestWithParam<GroupCase> {};

TEST_P(CancelKillsTheGroup, WaitAnswersCancelledPromptlyAndNothingOfTheGroupLives) {
  auto child = ChildProcess::start(GetParam().spec);
  ASSERT_TRUE(child) << child.error();
  pid_t pgid = (*child)->pid();
  ASSERT_TRUE(group_reaches(pgid, GetParam().members, 2s)) << "the group never settled";

  CancelNotifier cancel;
  ProcessResult result;
  Clock::time_point returned;
  std::thread waiter([&] {
    result = wait_child_or_cancel(**child, cancel);
    returned = Clock::now();
  });
  std::this_thread::sleep_for(20ms);  // let the wait begin
  auto woken = Clock::now();
  cancel.wake();
  waiter.join();

  EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
  // Well under a second here; the bound leaves room for a machine whose processors are all busy,
  // and is still far below the 30 s the programs would otherwise run.
  EXPECT_LT(millis(returned - woken), 2000);
  EXPECT_TRUE(group_reaches(pgid, 0, 1s)) << live_members_of_group(pgid) << " still alive";
  if (GetParam().members == 1) {
    EXPECT_TRUE(group_is_gone(pgid));
  }
}

INSTANTIATE_TEST_SUITE_P(
    Programs, CancelKillsTheGroup,
    ::testing::Values(GroupCase{"sleep_itself", program("sleep", {"30"}), 1},
                      GroupCase{"shell_that_forks_two_sleeps", shell("sleep 30 & sleep 30; wait"), 3}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ProcessCancel, NotifierWokenBeforeTheWaitAnswersCancelledAtOnce) {
  auto child = ChildProcess::start(program("sleep", {"30"}));
  ASSERT_TRUE(child) << child.error();
  CancelNotifier cancel;
  cancel.wake();
  auto begun = Clock::now();
  ProcessResult result = wait_child_or_cancel(**child, cancel);
  EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
  EXPECT_LT(millis(Clock::now() - begun), 100);
  EXPECT_TRUE(group_is_gone((*child)->pid()));
}

TEST(ProcessCancel, SpecNotifierWokenFromALineCallbackStopsRunProcess) {
  auto cancel = make_cancel_token();
  pid_t pgid = 0;
  ProcessSpec spec = shell("echo $$; sleep 30 & sleep 30; wait");
  spec.cancel = cancel;
  spec.on_stdout_line = [&](std::string_view line) {
    pgid = to_pid(line);
    cancel->wake();
  };
  auto begun = Clock::now();
  ProcessResult result = run_process(spec);
  EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
  EXPECT_LT(millis(Clock::now() - begun), 2000);
  ASSERT_GT(pgid, 0);
  EXPECT_TRUE(group_reaches(pgid, 0, 1s));
}

TEST(ProcessCancel, UnrelatedNotifierLeavesANormalExitAlone) {
  ProcessSpec spec = shell("exit 4");
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child) << child.error();
  CancelNotifier never;
  ProcessResult result = wait_child_or_cancel(**child, never);
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.exit_code, 4);
}

// --- Time limits -------------------------------------------------------------------------

TEST(ProcessTimeout, KillsTheWholeGroupWhenTheLimitPasses) {
  pid_t pgid = 0;
  ProcessSpec spec = shell("echo $$; sleep 30 & sleep 30; wait");
  spec.timeout = 300ms;
  spec.on_stdout_line = [&](std::string_view line) { pgid = to_pid(line); };
  auto begun = Clock::now();
  ProcessResult result = run_process(spec);
  auto took = millis(Clock::now() - begun);
  EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut);
  EXPECT_GE(took, 300);
  EXPECT_LT(took, 1500);
  ASSERT_GT(pgid, 0);
  EXPECT_TRUE(group_reaches(pgid, 0, 1s));
}

TEST(ProcessTimeout, AProgramThatEndsInTimeIsNotTimedOut) {
  ProcessSpec spec = program("true", {});
  spec.timeout = 5s;
  EXPECT_EQ(run_process(spec).outcome, ProcessOutcome::Exited);
}

// --- Idle limits ---------------------------------------------------------------------------

struct IdleCase {
  const char* name;
  const char* script;       // prints its group id first, then behaves
  bool stderr_piped;
  ProcessOutcome outcome;
  long at_least_ms;         // the run lasts at least this long
};

void PrintTo(const IdleCase& c, std::ostream* os) { *os << c.name; }

class IdleLimit : public ::testing::TestWithParam<IdleCase> {};

TEST_P(IdleLimit, EndsTheRunOnlyAfterTheLimitPassesWithoutOutput) {
  pid_t pgid = 0;
  ProcessSpec spec = shell(GetParam().script);
  // Output comes every 0.1 s; the limit is ten times that, so a busy machine's scheduling
  // delays do not pass for silence.
  spec.idle_timeout = 1s;
  spec.timeout = 20s;
  spec.stderr_tail_lines = GetParam().stderr_piped ? 8 : 0;
  spec.on_stdout_line = [&](std::string_view line) {
    if (pgid == 0) pgid = to_pid(line);
  };
  auto begun = Clock::now();
  ProcessResult result = run_process(spec);
  auto took = millis(Clock::now() - begun);
  EXPECT_EQ(result.outcome, GetParam().outcome);
  EXPECT_GE(took, GetParam().at_least_ms);
  EXPECT_LT(took, 10000);
  ASSERT_GT(pgid, 0);
  EXPECT_TRUE(group_reaches(pgid, 0, 1s));
}

INSTANTIATE_TEST_SUITE_P(
    Cases, IdleLimit,
    ::testing::Values(
        // Silent from the start (after its group id): ended, with the sleeper it started.
        IdleCase{"silent", "echo $$; sleep 30 & sleep 30; wait", true, ProcessOutcome::TimedOut, 1000},
        // Busy for 3 s, well past the idle limit counted from the start, then done.
        IdleCase{"steady_stdout", "echo $$; for i in $(seq 30); do echo $i; sleep 0.1; done", true,
                 ProcessOutcome::Exited, 2900},
        // Standard error counts as output too.
        IdleCase{"steady_stderr", "echo $$; for i in $(seq 30); do echo $i >&2; sleep 0.1; done", true,
                 ProcessOutcome::Exited, 2900},
        // Busy for 2 s, then stalled: the limit counts from the last output.
        IdleCase{"stalls_after_output", "echo $$; for i in $(seq 20); do echo $i; sleep 0.1; done; sleep 30", true,
                 ProcessOutcome::TimedOut, 2900}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(IdleLimit, OutputThatGoesToDevNullIsNoOutput) {
  ProcessSpec spec = shell("for i in $(seq 30); do echo $i >&2; sleep 0.1; done");
  spec.idle_timeout = 400ms;
  spec.stderr_tail_lines = 0;  // standard error is not read
  auto begun = Clock::now();
  EXPECT_EQ(run_process(spec).outcome, ProcessOutcome::TimedOut);
  EXPECT_LT(millis(Clock::now() - begun), 2500);
}

// --- Ends of the owner -------------------------------------------------------------------

TEST(ChildLifetime, DestroyingTheChildKillsAndReapsItsGroup) {
  pid_t pgid;
  {
    auto child = ChildProcess::start(shell("sleep 30 & sleep 30; wait"));
    ASSERT_TRUE(child) << child.error();
    pgid = (*child)->pid();
    ASSERT_TRUE(group_reaches(pgid, 3, 2s));
  }
  EXPECT_TRUE(group_reaches(pgid, 0, 1s));
}

TEST(ChildLifetime, KillAllChildProcessesEndsEveryRunningChild) {
  auto first = ChildProcess::start(program("sleep", {"30"}));
  auto second = ChildProcess::start(shell("sleep 30; true"));
  ASSERT_TRUE(first && second);
  kill_all_child_processes();
  for (auto* child : {first->get(), second->get()}) {
    auto begun = Clock::now();
    ProcessResult result = child->wait();
    EXPECT_EQ(result.outcome, ProcessOutcome::Signalled);
    EXPECT_EQ(result.signal, SIGKILL);
    EXPECT_LT(millis(Clock::now() - begun), 1000);
  }
}

// The kernel's parent-death signal follows the thread that forked; a child started from a
// task thread that then returned was killed with it.
TEST(ChildLifetime, RegressionChildSurvivesTheEndOfTheThreadThatStartedIt) {
  std::unique_ptr<ChildProcess> child;
  ProcessSpec spec = program("sleep", {"30"});
  spec.timeout = 400ms;
  std::thread starter([&] {
    auto started = ChildProcess::start(spec);
    if (started) child = std::move(*started);
  });
  starter.join();
  ASSERT_TRUE(child);
  ProcessResult result = child->wait();
  EXPECT_EQ(result.outcome, ProcessOutcome::TimedOut) << "killed with its starting thread";
}

TEST(ChildLifetime, ChildDiesWhenTheProgramDies) {
  int report[2];
  ASSERT_EQ(pipe(report), 0);
  pid_t program_pid = fork();
  ASSERT_GE(program_pid, 0);
  if (program_pid == 0) {
    // A stand-in for the program: start a child, say its pid, die without clean-up.
    close(report[0]);
    auto child = ChildProcess::start(program("sleep", {"30"}));
    pid_t pid = child ? (*child)->pid() : 0;
    [[maybe_unused]] auto n = write(report[1], &pid, sizeof pid);
    _exit(0);
  }
  close(report[1]);
  pid_t child_pid = 0;
  ASSERT_EQ(read(report[0], &child_pid, sizeof child_pid), static_cast<ssize_t>(sizeof child_pid));
  close(report[0]);
  waitpid(program_pid, nullptr, 0);
  ASSERT_GT(child_pid, 0);
  EXPECT_TRUE(process_ends_within(child_pid, 2s));
}

// A program that leaves a process of another session behind, holding our pipes.
TEST(ChildLifetime, WaitEndsSoonAfterExitWhenAnEscapedGrandchildHoldsThePipes) {
  ProcessSpec spec = shell("setsid sleep 30 & echo $!");
  spec.capture_stdout = true;
  auto begun = Clock::now();
  ProcessResult result = run_process(spec);
  auto took = millis(Clock::now() - begun);
  pid_t escaped = to_pid(result.stdout_text);
  if (escaped > 0) kill(escaped, SIGKILL);
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_LT(took, 1500);
  EXPECT_GT(escaped, 0) << "output before the exit was lost";
}

// A slow line handler still had output in the pipe when the readers' grace ran out; that
// output was dropped although the child had written it before it ended.
TEST(ChildLifetime, RegressionOutputStillInThePipeWhenTheGraceEndsIsKept) {
  std::string last_line;
  ProcessSpec spec = shell("setsid sleep 30 & echo $! >&2; seq 1 40000");
  spec.capture_stdout = true;
  spec.on_stdout_line = [&](std::string_view line) {
    if (line == "30000") std::this_thread::sleep_for(400ms);  // the child ends meanwhile
    last_line = line;
  };
  ProcessResult result = run_process(spec);
  ASSERT_FALSE(result.stderr_tail.empty());
  kill(to_pid(result.stderr_tail.front()), SIGKILL);
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(last_line, "40000");
  EXPECT_TRUE(result.stdout_text.ends_with("\n39999\n40000\n"));
}

// A caller that reads standard error itself owns the pipe: the layer neither reads nor
// closes it, and every byte the child wrote, a last line without a line end included, is there.
TEST(CallerStderr, OutlivesTheChildAndHoldsEveryByte) {
  ProcessSpec spec = shell("printf 'one\\rtwo\\377' >&2; echo out");
  spec.stderr_to_caller = true;
  spec.stderr_tail_lines = 5;  // not used for a stream the caller reads
  spec.capture_stdout = true;
  auto child = ChildProcess::start(spec);
  ASSERT_TRUE(child.has_value()) << child.error();
  int fd = (*child)->take_stderr();
  ASSERT_GE(fd, 0);
  EXPECT_EQ((*child)->take_stderr(), -1) << "taken once";
  ProcessResult result = (*child)->wait();
  child->reset();
  EXPECT_EQ(result.outcome, ProcessOutcome::Exited);
  EXPECT_EQ(result.stdout_text, "out\n");
  EXPECT_TRUE(result.stderr_tail.empty());

  std::string bytes;
  char buffer[64];
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    ASSERT_GT(poll(&p, 1, 5000), 0);
    ssize_t n = read(fd, buffer, sizeof buffer);
    if (n <= 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
  }
  close(fd);
  EXPECT_EQ(bytes, "one\rtwo\xff");
}

TEST(ChildLifetime, WaitingTwiceAnswersTheSameResult) {
  auto child = ChildProcess::start(shell("echo bad >&2; exit 6"));
  ASSERT_TRUE(child);
  ProcessResult first = (*child)->wait();
  ProcessResult second = (*child)->wait();
  EXPECT_EQ(first.exit_code, 6);
  EXPECT_EQ(second.exit_code, 6);
  EXPECT_EQ(second.stderr_tail, std::vector<std::string>{"bad"});
}

}  // namespace
}  // namespace quillora
