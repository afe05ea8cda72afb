/*
 * Forks and executes child programs and keeps the list of live process groups. spawn_child
 * prepares all memory first and then has one long-lived thread fork; the child sets itself up in
 * become_child and reports a failure through a close-on-exec pipe, which stays empty when exec
 * succeeds. That thread is needed because PR_SET_PDEATHSIG fires when the thread that forked ends,
 * even if the program goes on. A group stays listed until forget_child_group, which has to come
 * before its leader is reaped.
 */
#include "core/process_spawn.h"

#include <fcntl.h>
#include <linux/close_range.h>
#include <pthread.h>
#include <signal.h>
#include <sys/prctl.h>
#include <sys/resource.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/wait.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <condition_variable>
#include <cstdlib>
#include <deque>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <string_view>
#include <system_error>
#include <thread>

#include <fmt/format.h>

extern char** environ;

namespace quillora::process_detail {
namespace {

// --- Process-wide state ------------------------------------------------------------------
//
// Kept on the heap and never destroyed: the spawning thread runs until the program ends,
// after static destructors. A process made by fork() of the whole program (tests do this)
// starts over with fresh state, since it has no spawning thread and its copied locks may
// be held.

struct LayerState {
  std::once_flag thread_started;
  std::mutex queue_mutex;
  std::condition_variable queue_changed;
  std::deque<std::function<void()>> queue;

  std::mutex live_mutex;
  std::set<pid_t> live_groups;

  // A job runs with queue_mutex released, so other threads can queue theirs during a fork; the
  // jobs themselves still run one after another.
  void serve_forever() {
    for (;;) {
      std::function<void()> job;
      {
        std::unique_lock lock(queue_mutex);
        queue_changed.wait(lock, [this] { return !queue.empty(); });
        job = std::move(queue.front());
        queue.pop_front();
      }
      job();
    }
  }
};

std::atomic<LayerState*> g_state{nullptr};

// Once registered, this runs in the child of each fork(), those of spawn_child included; it is one
// atomic store and takes no lock.
void forget_state_in_forked_child() { g_state.store(nullptr); }

LayerState& layer_state() {
  static std::once_flag registered;
  std::call_once(registered, [] { pthread_atfork(nullptr, nullptr, forget_state_in_forked_child); });
  LayerState* current = g_state.load();
  if (current) return *current;
  auto* fresh = new LayerState();
  // Two threads may both have found null. The one that loses the exchange gets the winner's
  // pointer in `current`, deletes its own state and uses that.
  if (g_state.compare_exchange_strong(current, fresh)) return *fresh;
  delete fresh;
  return *current;
}

// Runs `job` on the spawning thread and waits for it.
Status run_on_spawning_thread(const std::function<void()>& job) {
  LayerState& state = layer_state();
  try {
    // If the thread cannot be created, the exception leaves the once_flag unset, so the next call
    // tries again.
    std::call_once(state.thread_started, [&state] { std::thread([&state] { state.serve_forever(); }).detach(); });
  } catch (const std::system_error& e) {
    return fail(e.code().message());
  }
  std::promise<void> finished;
  auto done = finished.get_future();
  {
    std::lock_guard lock(state.queue_mutex);
    // The queued function refers to `job` and `finished` on this stack, which done.wait() keeps
    // alive. A job must not call this function itself: it would wait for the very thread it runs
    // on.
    state.queue.push_back([&] {
      job();
      finished.set_value();
    });
  }
  state.queue_changed.notify_one();
  done.wait();
  return ok();
}

// --- The child's side of fork -----------------------------------------------------------
//
// Only async-signal-safe calls between fork and exec; everything is prepared before.

enum ChildStage : int { kSetupStage = 1, kWorkingDirStage = 2, kExecStage = 3 };

struct ChildFailure {
  int stage;
  int error;
};

struct ExecArgs {
  const char* executable;
  char* const* argv;
  char* const* envp;
  const char* working_dir;  // null: keep ours
  int fds[3];
  int report_fd;            // close-on-exec: end of stream means exec succeeded
  pid_t parent;
  bool raise_open_file_limit;
};

[[noreturn]] void report_and_exit(int report_fd, int stage) {
  // The record goes out in one write, far below PIPE_BUF, so the reader gets all of it or nothing.
  ChildFailure failure{stage, errno};
  [[maybe_unused]] ssize_t n = write(report_fd, &failure, sizeof failure);
  _exit(127);
}

[[noreturn]] void become_child(const ExecArgs& a) {
  // exec resets handled signals but keeps ignored ones and the signal mask, so both are put back
  // by hand.
  struct sigaction default_action {};
  default_action.sa_handler = SIG_DFL;
  sigaction(SIGPIPE, &default_action, nullptr);  // ignored here, not in the programs we run
  sigset_t none;
  sigemptyset(&none);
  sigprocmask(SIG_SETMASK, &none, nullptr);

  setpgid(0, 0);
  prctl(PR_SET_PDEATHSIG, SIGKILL);
  if (getppid() != a.parent) _exit(127);  // the program died before the line above took effect

  int moved[3];
  for (int i = 0; i < 3; ++i) {
    // With fds {1, 0, 2}, a direct dup2(1, 0) would overwrite the 0 that standard output still
    // needs. The copies also differ from their targets, so dup2 leaves 0 to 2 without
    // close-on-exec.
    moved[i] = fcntl(a.fds[i], F_DUPFD_CLOEXEC, 3);  // above 2, so no dup2 below clobbers another
    if (moved[i] < 0) report_and_exit(a.report_fd, kSetupStage);
  }
  for (int i = 0; i < 3; ++i)
    if (dup2(moved[i], i) < 0) report_and_exit(a.report_fd, kSetupStage);
  // Marks the descriptors instead of closing them, because report_fd must still carry a failure of
  // chdir or execve.
  syscall(SYS_close_range, 3u, ~0u, CLOSE_RANGE_CLOEXEC);  // nothing else of ours leaks in

  if (a.raise_open_file_limit) {
    struct rlimit limit {};
    if (getrlimit(RLIMIT_NOFILE, &limit) == 0 && limit.rlim_cur < limit.rlim_max) {
      limit.rlim_cur = limit.rlim_max;
      setrlimit(RLIMIT_NOFILE, &limit);  // a failure keeps the inherited limit
    }
  }
  if (a.working_dir && chdir(a.working_dir) != 0) report_and_exit(a.report_fd, kWorkingDirStage);
  execve(a.executable, a.argv, a.envp);
  report_and_exit(a.report_fd, kExecStage);
}

// The pointers lead into `texts`, which must outlive them unchanged. execve finds the end of the
// list by the closing null pointer.
std::vector<char*> pointers_to(const std::vector<std::string>& texts) {
  std::vector<char*> pointers;
  pointers.reserve(texts.size() + 1);
  for (const auto& text : texts) pointers.push_back(const_cast<char*>(text.c_str()));
  pointers.push_back(nullptr);
  return pointers;
}

// Reads the child's report: nothing (exec succeeded) or a ChildFailure.
std::optional<ChildFailure> read_child_report(int fd) {
  ChildFailure failure{};
  for (;;) {
    ssize_t n = read(fd, &failure, sizeof failure);
    if (n < 0 && errno == EINTR) continue;
    if (n == static_cast<ssize_t>(sizeof failure)) return failure;
    return std::nullopt;
  }
}

std::string describe_failure(const ChildFailure& failure, const SpawnPlan& plan) {
  std::string text = system_error_text(failure.error);
  if (failure.stage == kWorkingDirStage) return fmt::format("{} (working folder {})", text, *plan.working_dir);
  return text;
}

void reap_blocking(pid_t pid) {
  while (waitpid(pid, nullptr, 0) < 0 && errno == EINTR) {
  }
}

std::string system_default_path() {
  std::size_t size = confstr(_CS_PATH, nullptr, 0);
  if (size == 0) return "/bin:/usr/bin";
  std::string path(size, '\0');
  confstr(_CS_PATH, path.data(), size);
  path.resize(size - 1);
  return path;
}

// access with X_OK accepts folders too, so find_executable needs this check first. stat follows
// symbolic links.
bool is_regular_file(const std::string& path) {
  struct stat info {};
  return stat(path.c_str(), &info) == 0 && S_ISREG(info.st_mode);
}

std::string_view variable_name(std::string_view entry) { return entry.substr(0, entry.find('=')); }

}  // namespace

// With the signal ignored, writing to a pipe whose reader is gone fails with EPIPE instead of
// ending the program.
void ignore_sigpipe_once() {
  static std::once_flag once;
  std::call_once(once, [] { signal(SIGPIPE, SIG_IGN); });
}

std::vector<std::string> child_environment(const std::map<std::string, std::string>& set,
                                           const std::vector<std::string>& unset) {
  std::set<std::string_view> dropped(unset.begin(), unset.end());
  // Names in `set` are dropped from the inherited entries as well, so none comes twice: LANG=de
  // inherited and LANG=C set give only LANG=C.
  for (const auto& [name, value] : set) dropped.insert(name);
  std::vector<std::string> entries;
  for (char** entry = environ; entry && *entry; ++entry) {
    std::string_view text(*entry);
    if (!dropped.count(variable_name(text))) entries.emplace_back(text);
  }
  for (const auto& [name, value] : set) entries.push_back(name + "=" + value);
  return entries;
}

Result<std::string> find_executable(const std::string& program, const std::optional<std::string>& search_path) {
  if (program.empty()) return fail(system_error_text(ENOENT));
  // A name with a slash is neither searched for nor checked; if it cannot be run, execve's error
  // comes back through the report pipe.
  if (program.find('/') != std::string::npos) return program;
  std::string path = search_path ? *search_path : system_default_path();
  int error = ENOENT;
  std::size_t start = 0;
  // With the path "/a::/b" and the program x, this tries /a/x, ./x and /b/x. A file without
  // execute permission does not stop the search, but it turns the final error from ENOENT into
  // EACCES.
  for (;;) {
    std::size_t end = path.find(':', start);
    std::string folder = path.substr(start, end == std::string::npos ? std::string::npos : end - start);
    std::string candidate = (folder.empty() ? std::string(".") : folder) + "/" + program;
    if (is_regular_file(candidate)) {
      if (access(candidate.c_str(), X_OK) == 0) return candidate;
      error = EACCES;
    }
    if (end == std::string::npos) break;
    start = end + 1;
  }
  return fail(system_error_text(error));
}

Result<pid_t> spawn_child(const SpawnPlan& plan) {
  ignore_sigpipe_once();
  std::vector<char*> argv = pointers_to(plan.argv);
  std::vector<char*> envp = pointers_to(plan.envp);
  int report[2];
  if (pipe2(report, O_CLOEXEC) < 0) return fail(system_error_text(errno));

  ExecArgs args{plan.executable.c_str(),
                argv.data(),
                envp.data(),
                plan.working_dir ? plan.working_dir->c_str() : nullptr,
                {plan.child_fds[0], plan.child_fds[1], plan.child_fds[2]},
                report[1],
                getpid(),
                plan.raise_open_file_limit};
  pid_t pid = -1;
  int fork_error = 0;
  Status ran = run_on_spawning_thread([&] {
    LayerState& state = layer_state();
    std::lock_guard lock(state.live_mutex);  // kill_live_child_groups never misses a new child
    pid = fork();
    if (pid == 0) become_child(args);
    if (pid < 0) {
      fork_error = errno;
      return;
    }
    setpgid(pid, pid);  // also here, so the group exists before anyone may signal it
    state.live_groups.insert(pid);
  });
  // While we held this write end, read_child_report would block for ever after a successful exec.
  close(report[1]);
  if (!ran || pid < 0) {
    close(report[0]);
    return fail(ran ? system_error_text(fork_error) : ran.error());
  }

  std::optional<ChildFailure> failure = read_child_report(report[0]);
  close(report[0]);
  if (!failure) return pid;
  forget_child_group(pid);
  reap_blocking(pid);
  return fail(describe_failure(*failure, plan));
}

void forget_child_group(pid_t pgid) {
  LayerState& state = layer_state();
  std::lock_guard lock(state.live_mutex);
  state.live_groups.erase(pgid);
}

void kill_live_child_groups() {
  LayerState& state = layer_state();
  std::lock_guard lock(state.live_mutex);
  // Nothing is reaped or taken off the list here; that stays with the code that waits for each
  // child.
  for (pid_t pgid : state.live_groups) kill(-pgid, SIGKILL);
}

}  // namespace quillora::process_detail
