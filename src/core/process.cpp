/*
 * Starts one external program, feeds and reads its standard streams, and answers how it ended.
 * start_with finds the program, plans the three streams, has spawn_child start it and hands our
 * pipe ends to the readers and the writer held in Impl. Waiting keeps a fixed order: poll for the
 * end, a cancellation or a limit, kill the group unless the child ended by itself, reap the
 * leader, finish the streams, store the result. A pidfd lets one poll watch the child together
 * with the notifiers.
 */
#include "core/process.h"

#include <fcntl.h>
#include <poll.h>
#include <signal.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <climits>
#include <mutex>
#include <random>
#include <system_error>

#include "core/process_spawn.h"
#include "core/process_streams.h"
#include "core/text.h"

namespace quillora {

using namespace process_detail;

namespace {

// How long the readers may go on after the child has ended. A program that leaves a
// process of another group behind with our pipes open must not hold the wait longer.
constexpr auto kReaderGrace = std::chrono::milliseconds(200);

// Leaves -1 behind, so closing the same slot twice does nothing; close_all in start_with relies on
// this once the child's ends are closed.
void close_fd(int& fd) {
  if (fd >= 0) close(fd);
  fd = -1;
}

struct Pipe {
  int read_end = -1;
  int write_end = -1;
};

Result<Pipe> open_pipe() {
  int fds[2];
  if (pipe2(fds, O_CLOEXEC) < 0) return fail(system_error_text(errno));
  return Pipe{fds[0], fds[1]};
}

Result<int> open_dev_null(int flags) {
  int fd = open("/dev/null", flags | O_CLOEXEC);
  if (fd < 0) return fail(system_error_text(errno));
  return fd;
}

// O_NONBLOCK belongs to the open file description, and the two ends of a pipe have one each, so
// the child's end stays blocking.
void make_non_blocking(int fd) { fcntl(fd, F_SETFL, fcntl(fd, F_GETFL) | O_NONBLOCK); }

// One standard stream: what the child gets, and our end (-1 when it goes to /dev/null).
struct StreamPlan {
  int child_end = -1;
  int our_end = -1;
  void close_both() {
    close_fd(child_end);
    close_fd(our_end);
  }
};

Result<StreamPlan> plan_stream(bool piped, bool child_reads) {
  if (!piped) {
    auto null_fd = open_dev_null(child_reads ? O_RDONLY : O_WRONLY);
    if (!null_fd) return fail(null_fd.error());
    return StreamPlan{*null_fd, -1};
  }
  auto pipe = open_pipe();
  if (!pipe) return fail(pipe.error());
  StreamPlan plan = child_reads ? StreamPlan{pipe->read_end, pipe->write_end} : StreamPlan{pipe->write_end, pipe->read_end};
  make_non_blocking(plan.our_end);
  return plan;
}

// Keeps the precedence of child_environment, so the search uses the PATH the child will see:
// env_set wins even when env_unset names PATH too. No value makes find_executable fall back to the
// system's default path.
std::optional<std::string> child_search_path(const ProcessSpec& spec) {
  if (auto it = spec.env_set.find("PATH"); it != spec.env_set.end()) return it->second;
  for (const auto& name : spec.env_unset)
    if (name == "PATH") return std::nullopt;
  if (const char* path = std::getenv("PATH")) return std::string(path);
  return std::nullopt;
}

int pidfd_open(pid_t pid) { return static_cast<int>(syscall(SYS_pidfd_open, pid, 0)); }

bool coin_flip() {
  thread_local std::minstd_rand generator{std::random_device{}()};
  return (generator() & 1u) != 0;
}

// Rounds up, because 0.4 ms cut to 0 would make the callers' loops spin until the deadline. No
// deadline gives -1, poll's endless wait; a passed one gives 0, a single look. A wait beyond
// INT_MAX milliseconds is cut to that, and wait_for_ending then polls again.
int poll_timeout_ms(std::optional<Clock::time_point> deadline) {
  if (!deadline) return -1;
  auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
  if (left <= 0) return 0;
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// Blocks until the descriptor is readable (pidfd: the process has ended); false on error.
bool wait_readable(int fd) {
  for (;;) {
    pollfd p{fd, POLLIN, 0};
    int r = poll(&p, 1, -1);
    if (r > 0) return true;
    if (r < 0 && errno != EINTR) return false;
  }
}

}  // namespace

// --- The child --------------------------------------------------------------------------

struct ChildProcess::Impl {
  pid_t pid = -1;
  int pidfd = -1;
  // Must stay declared before last_output, whose initialiser reads it: members are initialised in
  // the order of their declaration.
  Clock::time_point started_at = Clock::now();
  CancelToken cancel;
  std::optional<std::chrono::milliseconds> timeout;
  std::optional<std::chrono::milliseconds> idle_timeout;
  // When a piped output stream last delivered bytes (Clock's count); declared before the
  // readers that write it.
  std::atomic<Clock::rep> last_output{started_at.time_since_epoch().count()};

  std::unique_ptr<OutputReader> stdout_reader;
  std::unique_ptr<OutputReader> stderr_reader;
  std::unique_ptr<InputWriter> stdin_writer;

  std::mutex stdin_mutex;
  int stdin_fd = -1;        // kept open for write_stdin
  std::atomic<int> caller_stderr_fd{-1};  // stderr_to_caller: until the caller takes it
  CancelNotifier ended;     // wakes a write_stdin that waits for room once the child is gone

  std::mutex reap_mutex;    // a group is signalled only while its leader is not reaped
  bool reaped = false;

  // Held for the whole of wait(): a second caller blocks until the first is done and then gets the
  // stored result.
  std::mutex wait_mutex;
  std::optional<ProcessResult> result;

  ~Impl() {
    close_fd(stdin_fd);
    close_fd(pidfd);
    if (int fd = caller_stderr_fd.exchange(-1); fd >= 0) close(fd);
  }

  // A process keeps its number until it is reaped, so with reap_mutex held and `reaped` false the
  // signal goes to this child. Afterwards the kernel may give the number to another process. If
  // the group cannot be signalled, the leader alone is tried.
  void kill_group() {
    std::lock_guard lock(reap_mutex);
    if (reaped) return;
    if (kill(-pid, SIGKILL) < 0) kill(pid, SIGKILL);
  }

  enum class Ending { Exited, Cancelled, TimedOut, WaitFailed };

  // Waits for the first of: the child's end, a notifier, the time limit. When the child
  // has ended and a notifier fired, a coin decides, so neither is favoured.
  // The earlier of the time limit and the idle limit as it stands now.
  std::optional<Clock::time_point> deadline() const {
    std::optional<Clock::time_point> at;
    if (timeout) at = started_at + *timeout;
    // With a start at 0 s, a timeout of 10 s and an idle limit of 3 s, output at 2 s gives 5 s;
    // output at 8 s would give 11 s, so the 10 s stand.
    if (idle_timeout) {
      Clock::time_point idle_end = Clock::time_point(Clock::duration(last_output.load(std::memory_order_relaxed))) + *idle_timeout;
      if (!at || idle_end < *at) at = idle_end;
    }
    return at;
  }

  // The readers move last_output on without waking this poll, so it can return at an outdated
  // limit. Each round therefore computes the deadline afresh, and the check at the bottom decides
  // whether time is really up.
  Ending wait_for_ending(const CancelNotifier* extra, int& wait_error) {
    for (;;) {
      pollfd fds[3] = {{pidfd, POLLIN, 0}, {-1, POLLIN, 0}, {-1, POLLIN, 0}};
      if (cancel) fds[1].fd = cancel->fd();
      if (extra) fds[2].fd = extra->fd();
      int r = poll(fds, 3, poll_timeout_ms(deadline()));
      if (r < 0) {
        if (errno == EINTR) continue;
        wait_error = errno;
        return Ending::WaitFailed;
      }
      bool exited = fds[0].revents != 0;
      bool cancelled = (fds[1].revents | fds[2].revents) != 0;
      if (exited && cancelled) return coin_flip() ? Ending::Exited : Ending::Cancelled;
      if (exited) return Ending::Exited;
      if (cancelled) return Ending::Cancelled;
      // Output that came meanwhile has moved the idle limit on: wait again.
      if (auto at = deadline(); at && Clock::now() >= *at) return Ending::TimedOut;
    }
  }

  // Reaps the leader once it has ended; answers its status, or the error of waiting.
  Result<siginfo_t> reap() {
    // Comes before reap_mutex is taken, so kill_group can still get in while the child runs.
    if (pidfd >= 0) wait_readable(pidfd);  // otherwise waitid below blocks instead
    std::lock_guard lock(reap_mutex);
    // Off the list before waitid frees the number, or kill_live_child_groups could signal an
    // unrelated group that was given it.
    forget_child_group(pid);
    siginfo_t info{};
    int r;
    do {
      r = waitid(P_PID, static_cast<id_t>(pid), &info, WEXITED);
    } while (r < 0 && errno == EINTR);
    // Set even when waitid failed: the child may have been reaped elsewhere, and its number is
    // then no longer ours to signal.
    reaped = true;
    // Frees a write_stdin that waits for room while it holds stdin_mutex, which finish_streams
    // needs next.
    ended.wake();
    if (r < 0) return fail(system_error_text(errno));
    return info;
  }

  void finish_streams(ProcessResult& result) {
    auto deadline = Clock::now() + kReaderGrace;
    if (stdin_writer) stdin_writer->finish_by(deadline);
    {
      std::lock_guard lock(stdin_mutex);
      close_fd(stdin_fd);
    }
    if (stdout_reader) {
      stdout_reader->finish_by(deadline);
      result.stdout_text = stdout_reader->take_captured();
      if (int error = stdout_reader->read_error(); error != 0) result.stdout_read_error = system_error_text(error);
    }
    if (stderr_reader) {
      stderr_reader->finish_by(deadline);
      result.stderr_tail = stderr_reader->take_tail();
      result.stderr_text = stderr_reader->take_captured();
    }
  }

  ProcessResult wait(const CancelNotifier* extra) {
    std::lock_guard lock(wait_mutex);
    if (result) return *result;
    ProcessResult out;
    int wait_error = 0;
    Ending ending = wait_for_ending(extra, wait_error);
    // Must come before reap(), which waits for the child without a limit. When the child ended by
    // itself nothing is killed, so other processes of its group may go on.
    if (ending != Ending::Exited) kill_group();
    Result<siginfo_t> status = reap();
    finish_streams(out);
    // How the wait ended outranks the exit status: a child killed here on time-out died of
    // SIGKILL, yet the outcome is TimedOut and exit_code stays -1.
    if (ending == Ending::WaitFailed || !status) {
      out.outcome = ProcessOutcome::WaitFailed;
      out.start_error = ending == Ending::WaitFailed ? system_error_text(wait_error) : status.error();
    } else if (ending == Ending::Cancelled) {
      out.outcome = ProcessOutcome::Cancelled;
    } else if (ending == Ending::TimedOut) {
      out.outcome = ProcessOutcome::TimedOut;
    } else if (status->si_code == CLD_EXITED) {
      out.outcome = ProcessOutcome::Exited;
      out.exit_code = status->si_status;
    } else {
      out.outcome = ProcessOutcome::Signalled;
      // waitid was asked for WEXITED only, so what is left here is death by a signal, with or
      // without a core dump, and si_status is the signal's number.
      out.signal = status->si_status;
    }
    result = out;
    return out;
  }

  bool write_stdin(std::string_view bytes) {
    std::lock_guard lock(stdin_mutex);
    if (stdin_fd < 0) return false;
    if (write_fully(stdin_fd, bytes, ended)) return true;
    close_fd(stdin_fd);
    return false;
  }

  void close_stdin() {
    std::lock_guard lock(stdin_mutex);
    close_fd(stdin_fd);
  }
};

// --- Starting ---------------------------------------------------------------------------

Result<std::unique_ptr<ChildProcess>> ChildProcess::start_with(const ProcessSpec& spec, bool keep_stdin_open) {
  auto executable = find_executable(spec.program.string(), child_search_path(spec));
  if (!executable) return fail(executable.error());

  const bool to_file = spec.shared_output_fd >= 0;
  bool stdin_piped = spec.stdin_data.has_value() || keep_stdin_open;
  bool stdout_piped = !to_file && (spec.on_stdout_line || spec.on_stdout_bytes || spec.capture_stdout);
  bool stderr_piped = !to_file && (spec.stderr_to_caller || spec.on_stderr_line || spec.stderr_tail_lines > 0 ||
                                   spec.stderr_capture_bytes > 0);
  StreamPlan streams[3];
  auto close_all = [&streams] {
    for (auto& s : streams) s.close_both();
  };
  const bool piped[3] = {stdin_piped, stdout_piped, stderr_piped};
  for (int i = 0; i < 3; ++i) {
    if (to_file && i > 0) {
      int copy = fcntl(spec.shared_output_fd, F_DUPFD_CLOEXEC, 3);
      if (copy < 0) {
        std::string error = system_error_text(errno);
        close_all();
        return fail(error);
      }
      streams[i] = StreamPlan{copy, -1};
      continue;
    }
    auto plan = plan_stream(piped[i], i == 0);
    if (!plan) {
      close_all();
      return fail(plan.error());
    }
    streams[i] = *plan;
  }

  SpawnPlan plan;
  plan.executable = *executable;
  plan.argv.push_back(spec.program.string());
  plan.argv.insert(plan.argv.end(), spec.args.begin(), spec.args.end());
  plan.envp = child_environment(spec.env_set, spec.env_unset);
  if (spec.working_dir) plan.working_dir = spec.working_dir->string();
  plan.raise_open_file_limit = spec.raise_open_file_limit;
  for (int i = 0; i < 3; ++i) plan.child_fds[i] = streams[i].child_end;

  auto pid = spawn_child(plan);
  // Our copies of the child's ends must go: as long as we held the write end of an output pipe,
  // its reader would never see end of stream.
  for (auto& s : streams) close_fd(s.child_end);
  if (!pid) {
    close_all();
    return fail(pid.error());
  }

  auto impl = std::make_unique<Impl>();
  impl->pid = *pid;
  impl->cancel = spec.cancel;
  impl->timeout = spec.timeout;
  impl->idle_timeout = spec.idle_timeout;
  impl->pidfd = pidfd_open(*pid);
  if (impl->pidfd < 0) {
    std::string error = system_error_text(errno);
    impl->kill_group();
    close_all();
    (void)impl->reap();
    return fail(error);
  }
  // std::exchange leaves -1 in the plan, so each descriptor keeps a single owner. With stdin_data
  // the writer owns the pipe, and write_stdin answers false.
  if (spec.stdin_data)
    impl->stdin_writer = std::make_unique<InputWriter>(std::exchange(streams[0].our_end, -1), *spec.stdin_data);
  else
    impl->stdin_fd = std::exchange(streams[0].our_end, -1);
  if (stdout_piped)
    impl->stdout_reader = std::make_unique<OutputReader>(
        std::exchange(streams[1].our_end, -1),
        OutputSink{spec.on_stdout_line, spec.capture_stdout ? BoundedCapture::kUnbounded : 0, 0, spec.on_stdout_bytes,
                   &impl->last_output, spec.newline_only_lines, spec.on_stdout_end});
  if (spec.stderr_to_caller)
    impl->caller_stderr_fd = std::exchange(streams[2].our_end, -1);
  else if (stderr_piped)
    impl->stderr_reader = std::make_unique<OutputReader>(
        std::exchange(streams[2].our_end, -1),
        OutputSink{spec.on_stderr_line, spec.stderr_capture_bytes, spec.stderr_tail_lines, nullptr, &impl->last_output,
                   spec.newline_only_lines, nullptr});
  return std::unique_ptr<ChildProcess>(new ChildProcess(std::move(impl)));
}

Result<std::unique_ptr<ChildProcess>> ChildProcess::start(const ProcessSpec& spec) { return start_with(spec, true); }

ChildProcess::ChildProcess(std::unique_ptr<Impl> impl) : impl_(std::move(impl)) {}

ChildProcess::~ChildProcess() {
  // Without the kill, the wait below could last as long as the child cared to run. After an
  // earlier wait() neither call has anything left to do: the leader is reaped and the result
  // stored.
  impl_->kill_group();
  (void)impl_->wait(nullptr);
}

pid_t ChildProcess::pid() const { return impl_->pid; }
bool ChildProcess::write_stdin(std::string_view bytes) { return impl_->write_stdin(bytes); }
void ChildProcess::close_stdin() { impl_->close_stdin(); }
int ChildProcess::take_stderr() { return impl_->caller_stderr_fd.exchange(-1); }
void ChildProcess::kill_group() { impl_->kill_group(); }
ProcessResult ChildProcess::wait() { return impl_->wait(nullptr); }

// Only polls until the child has ended and then lets wait() collect it. A limit of 0 is a plain
// check. The ProcessSpec's notifier and time limits are not watched during this poll.
std::optional<ProcessResult> ChildProcess::wait_for(std::chrono::milliseconds limit) {
  pollfd p{impl_->pidfd, POLLIN, 0};
  const auto deadline = Clock::now() + limit;
  for (;;) {
    int r = poll(&p, 1, poll_timeout_ms(deadline));
    if (r > 0) return impl_->wait(nullptr);
    if (r == 0) return std::nullopt;
    if (errno != EINTR) return std::nullopt;
  }
}

ProcessResult wait_child_or_cancel(ChildProcess& child, const CancelNotifier& notifier) {
  return child.impl_->wait(&notifier);
}

// Passes false because no caller gets the child to write to: without stdin_data it reads
// /dev/null.
ProcessResult run_process(const ProcessSpec& spec) {
  auto child = ChildProcess::start_with(spec, false);
  if (!child) {
    ProcessResult result;
    result.outcome = ProcessOutcome::FailedToStart;
    result.start_error = child.error();
    return result;
  }
  return (*child)->wait();
}

std::string ProcessResult::stderr_tail_text() const { return join_lines(stderr_tail); }

void kill_all_child_processes() { kill_live_child_groups(); }

}  // namespace quillora
