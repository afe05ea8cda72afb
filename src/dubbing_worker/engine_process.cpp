// The engine process: its folders, its start, its two output readers, its exit, its stop,
// and the choice of the engine that serves a request.
#include <fmt/format.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <unistd.h>

#include <cerrno>
#include <stdexcept>
#include <thread>

#include "core/log.h"
#include "core/text.h"
#include "dubbing_worker.h"
#include "dubbing_worker/engine_wait.h"
#include "tool_lookup.h"

namespace quillora {
namespace fs = std::filesystem;
using Clock = std::chrono::steady_clock;

namespace {

constexpr std::string_view kRuntimeId = "dubbing-runtime";
constexpr std::string_view kScript = "worker/run_worker.py";
constexpr std::size_t kTailLines = 10;
constexpr std::size_t kTailCharacters = 1500;

Result<fs::path> app_folder(const AppFolders& folders, std::string_view name) {
  auto path = folders.data_subpath(name);
  if (!path) return fail(path.error());
  return checked_canonical_path(*path);
}

// A file that can be examined: its status can be read and it exists.
bool examinable(const fs::path& path) {
  std::error_code ec;
  return fs::exists(fs::status(path, ec)) && !ec;
}

// `path` lies below `folder` (whole parts compared).
bool lies_below(const fs::path& path, const fs::path& folder) {
  // Parts are compared one by one up to the first difference. With folder /data/rt, the path
  // /data/rt/bin/python gives true, /data/rt itself gives false because no part is left over, and
  // /data/rt2/python gives false because rt and rt2 differ. The caller normalises both paths
  // first, so that ".." parts are gone.
  auto [folder_end, path_at] = std::mismatch(folder.begin(), folder.end(), path.begin(), path.end());
  return folder_end == folder.end() && path_at != path.end();
}

// The order counts: the same two folders listed the other way round are a different list, and
// serve_engine would then replace an engine when a request requires its folders. Only the path
// text is compared; the disk is not looked at.
bool same_folders(const std::vector<fs::path>& a, const std::vector<fs::path>& b) {
  return a.size() == b.size() && std::equal(a.begin(), a.end(), b.begin(), [](const fs::path& x, const fs::path& y) {
           return x.lexically_normal() == y.lexically_normal();
         });
}

// Rounds up, so a limit is not shown shorter than it is: 1500 ms gives "2".
std::string whole_seconds_up(std::chrono::milliseconds limit) {
  return std::to_string(std::chrono::ceil<std::chrono::seconds>(limit).count());
}

}  // namespace

// --- Channel and ring ------------------------------------------------------------------

WorkerChannel::WorkerChannel() : fd_(eventfd(0, EFD_SEMAPHORE | EFD_NONBLOCK | EFD_CLOEXEC)) {
  if (fd_ < 0) throw std::runtime_error("Could not create the dubbing engine's message channel.");
}

WorkerChannel::~WorkerChannel() { close(fd_); }

// The queue and the eventfd counter change under one lock, so the counter follows the number of
// queued items and the descriptor stays readable while something is queued. An interrupted write
// is repeated, or the item could wait unnoticed.
void WorkerChannel::push(WorkerOutput item) {
  std::lock_guard lock(mutex_);
  items_.push_back(std::move(item));
  std::uint64_t one = 1;
  while (write(fd_, &one, sizeof one) < 0 && errno == EINTR) {
  }
}

std::optional<WorkerOutput> WorkerChannel::try_pop() {
  std::lock_guard lock(mutex_);
  if (items_.empty()) return std::nullopt;
  // EFD_SEMAPHORE makes each read take one off the counter instead of emptying it. With three
  // items queued, one pop leaves the counter at two, so the next poll returns at once for the
  // rest.
  std::uint64_t count = 0;
  while (read(fd_, &count, sizeof count) < 0 && errno == EINTR) {
  }
  WorkerOutput item = std::move(items_.front());
  items_.pop_front();
  return item;
}

void StderrRing::append(std::string line) {
  std::lock_guard lock(mutex_);
  if (lines_.size() == kCapacity) lines_.pop_front();
  lines_.push_back(std::move(line));
}

std::vector<std::string> StderrRing::lines() const {
  std::lock_guard lock(mutex_);
  return {lines_.begin(), lines_.end()};
}

// Only waits; the caller takes the item with try_pop. Cancellation is checked before and after the
// poll, so it wins over output that is ready at the same moment. Output wins over a deadline that
// has passed, because a timeout of 0 still polls once. A null notifier becomes descriptor -1,
// which poll skips.
WaitEnd wait_for_output(const WorkerChannel& channel, const CancelNotifier* cancel,
                        std::optional<Clock::time_point> deadline) {
  for (;;) {
    if (cancel && cancel->woken()) return WaitEnd::Cancelled;
    pollfd fds[2] = {{channel.fd(), POLLIN, 0}, {cancel ? cancel->fd() : -1, POLLIN, 0}};
    int timeout = -1;
    if (deadline) {
      // Rounded up: with 0.4 ms left the timeout is 1, where 0 would spin until the deadline. The
      // cap keeps the value inside an int; a longer wait wakes after 1,000,000 ms, finds the
      // deadline still ahead and polls again.
      auto left = std::chrono::ceil<std::chrono::milliseconds>(*deadline - Clock::now()).count();
      timeout = left <= 0 ? 0 : static_cast<int>(std::min<long long>(left, 1'000'000));
    }
    int r = poll(fds, 2, timeout);
    if (r < 0 && errno == EINTR) continue;
    if (cancel && cancel->woken()) return WaitEnd::Cancelled;
    if (r > 0 && fds[0].revents) return WaitEnd::Output;
    if (deadline && Clock::now() >= *deadline) return WaitEnd::Deadline;
  }
}

// --- Folders and paths of a start --------------------------------------------------------

Result<std::vector<fs::path>> prepare_worker_folders(const AppFolders& folders, const std::optional<fs::path>& project) {
  auto scratch = app_folder(folders, "temp");
  if (!scratch) return fail(scratch.error());
  std::error_code ec;
  fs::create_directories(*scratch, ec);
  if (ec) return fail("Could not prepare the scratch folder: " + ec.message());
  auto models = app_folder(folders, "models");
  if (!models) return fail(models.error());
  // The order scratch, models, project has to stay the same from call to call, because
  // same_folders compares the lists place by place.
  std::vector<fs::path> list{*scratch, *models};
  if (project) list.push_back(*project);
  return list;
}

Result<WorkerLaunch> worker_launch(const AppFolders& folders, std::vector<fs::path> allowed_folders,
                                   const EngineLimits& limits) {
  auto interpreter = dependency_binary_path(folders, kRuntimeId);
  if (!interpreter) return fail(interpreter.error());
  if (!examinable(*interpreter)) return fail("Local dubbing is not installed. Install the dubbing engine in Dependencies first.");
  auto script = resolve_resource_path(kScript);
  if (!script || !examinable(*script))
    return fail("The dubbing engine's worker script is missing from this installation. Reinstall the app.");
  // The runtime folder itself, which holds the interpreter somewhere below it.
  auto runtime = dependency_dir(folders, kRuntimeId);
  if (!runtime) return fail(runtime.error());
  if (!lies_below(interpreter->lexically_normal(), runtime->lexically_normal()))
    return fail("The dubbing engine is installed in an unexpected place. Reinstall it from Dependencies.");
  auto models = app_folder(folders, "models");
  if (!models) return fail(models.error());
  return WorkerLaunch{*interpreter, *script, *models, std::move(allowed_folders), *runtime, limits};
}

std::vector<std::string> worker_arguments(const WorkerLaunch& launch) {
  // Options before the script are for Python itself, those after it for the script. -I keeps the
  // user's site-packages out of the import path, and -X utf8 turns on UTF-8 mode.
  std::vector<std::string> args{"-I", "-X", "utf8", launch.script.string(), "--models", launch.models_dir.string()};
  for (const fs::path& folder : launch.allowed_folders) {
    args.push_back("--allow");
    args.push_back(folder.string());
  }
  return args;
}

// --- Readers -----------------------------------------------------------------------------

void read_worker_stdout(ProcessSpec& spec, std::shared_ptr<WorkerChannel> channel) {
  spec.newline_only_lines = true;
  spec.on_stdout_line = [channel](std::string_view bytes) {
    std::string line = lossy_utf8(bytes);
    // Blank lines do not reach the channel, so they neither count as invalid lines nor push back
    // the silence limit in exchange_worker_request.
    if (trim(line).empty()) return;
    // A line that does not parse is queued too, in its place among the others, and the waiting
    // side decides: in start_worker a wrong version ends the start, while an invalid line is only
    // logged.
    auto parsed = parse_worker_line(line);
    if (parsed) channel->push(std::move(*parsed));
    else channel->push(std::move(parsed.error()));
  };
  // The end marker lets the waiting side learn that no more lines will come. Without it, a request
  // waiting for its answer would notice a dead engine only at a deadline.
  spec.on_stdout_end = [channel] { channel->push(EndOfOutput{}); };
}

void read_worker_stderr(ProcessSpec& spec, std::shared_ptr<StderrRing> ring) {
  spec.newline_only_lines = true;
  spec.stderr_tail_lines = 0;
  spec.on_stderr_line = [ring](std::string_view bytes) {
    std::string line = lossy_utf8(bytes);
    log_line("dubbing worker", line);
    ring->append(std::move(line));
  };
}

// Takes the last ten lines and drops the blank ones, so fewer may remain. The cut to 1500 is made
// on UTF-32 text, where it cannot split a character's bytes, and at the front: of 1700 characters
// the first 200 go. The leading space lets callers append the result to a sentence; with nothing
// kept it is empty.
std::string worker_stderr_tail(const StderrRing& ring) {
  std::vector<std::string> lines = ring.lines();
  std::size_t first = lines.size() > kTailLines ? lines.size() - kTailLines : 0;
  std::vector<std::string> kept;
  for (std::size_t i = first; i < lines.size(); ++i) {
    std::string_view line = trim(lines[i]);
    if (!line.empty()) kept.emplace_back(line);
  }
  if (kept.empty()) return {};
  std::u32string text = utf8_to_utf32(join_lines(kept));
  if (text.size() > kTailCharacters) text.erase(0, text.size() - kTailCharacters);
  return " Its last messages:\n" + utf32_to_utf8(text);
}

std::string worker_stderr_tail(const DubbingWorker& worker) { return worker_stderr_tail(*worker.stderr_ring); }

// --- Exit and stop -------------------------------------------------------------------------

std::string await_worker_exit(DubbingWorker& worker, std::string_view message, const EngineLimits& limits) {
  worker.exited = true;
  std::string exit_text;
  if (auto ended = worker.child->wait_for(limits.exit_wait); ended && ended->outcome == ProcessOutcome::Exited)
    exit_text = fmt::format(" (exit code {})", ended->exit_code);
  std::this_thread::sleep_for(limits.stderr_settle);  // the last stderr lines reach the ring
  // The message must come without a full stop, since the exit code and the stop are added here:
  // "The dubbing engine could not start (exit code 1)." An outcome other than Exited, or no end
  // within exit_wait, adds no code.
  return fmt::format("{}{}.{}", message, exit_text, worker_stderr_tail(worker));
}

void kill_worker_process(DubbingWorker& worker) {
  worker.exited = true;
  worker.child->kill_group();
  (void)worker.child->wait();
}

// Asks first and kills second. For generation 3 the request is "shutdown-3"; its answer is not
// read and a failed write is ignored, because the wait for the exit decides. Either way the worker
// ends up marked as exited, so a second call does nothing.
void shutdown_worker(DubbingWorker& worker, const EngineLimits& limits) {
  if (worker.exited) return;
  std::string id = "shutdown-" + std::to_string(worker.generation);
  (void)write_worker_line(*worker.child, format_worker_request(id, "shutdown", Json::object()));
  if (worker.child->wait_for(limits.exit_wait)) worker.exited = true;
  else kill_worker_process(worker);
}

// --- Start -------------------------------------------------------------------------------

Outcome<std::unique_ptr<DubbingWorker>> start_worker(const WorkerLaunch& launch, std::uint64_t generation,
                                                     const CancelNotifier& cancel) {
  auto worker = std::make_unique<DubbingWorker>();
  // Channel and ring must exist before the process starts, since the reader callbacks take shared
  // ownership of them.
  worker->messages = std::make_shared<WorkerChannel>();
  worker->stderr_ring = std::make_shared<StderrRing>();
  worker->allowed_folders = launch.allowed_folders;
  worker->cancel_grace = launch.limits.cancel_grace;
  worker->inactivity_limit = launch.limits.inactivity_limit;
  worker->generation = generation;

  ProcessSpec spec;
  spec.program = launch.interpreter;
  spec.args = worker_arguments(launch);
  spec.working_dir = launch.working_dir;
  spec.env_set = {{"HF_HUB_OFFLINE", "1"}, {"PYTHONIOENCODING", "utf-8"}};
  read_worker_stdout(spec, worker->messages);
  read_worker_stderr(spec, worker->stderr_ring);
  worker->last_use = Clock::now();
  auto child = ChildProcess::start(spec);
  if (!child)
    return fail(fmt::format("Could not start the dubbing engine: {}. Reinstall it from Dependencies.", child.error()));
  worker->child = std::move(*child);

  // Fixed once, from just before the launch, so lines that arrive before "ready" do not extend it.
  const auto deadline = worker->last_use + launch.limits.start_limit;
  for (;;) {
    WaitEnd end = wait_for_output(*worker->messages, &cancel, deadline);
    if (end == WaitEnd::Cancelled) return cancelled();  // dropping the worker ends the process
    if (end == WaitEnd::Deadline) {
      std::string text = fmt::format("The dubbing engine did not start within {} seconds.{}",
                                     whole_seconds_up(launch.limits.start_limit), worker_stderr_tail(*worker));
      kill_worker_process(*worker);
      return fail(std::move(text));
    }
    std::optional<WorkerOutput> item = worker->messages->try_pop();
    if (!item) continue;
    if (auto* message = std::get_if<WorkerMessage>(&*item)) {
      if (auto* ready = std::get_if<ReadyMessage>(message)) {
        worker->info = ready->info;
        return worker;
      }
      continue;  // progress or a result before "ready": nothing to say
    }
    if (auto* error = std::get_if<LineError>(&*item)) {
      if (auto* wrong = std::get_if<WrongVersion>(error)) {
        kill_worker_process(*worker);
        return fail(fmt::format("The dubbing engine speaks protocol version {} but this app needs {}. Update the app or "
                                "reinstall the dubbing engine.",
                                wrong->version, kWorkerProtocolVersion));
      }
      log_line("dubbing", "ignored a line before ready: " + std::get<InvalidLine>(*error).text);
      continue;
    }
    return fail(await_worker_exit(*worker, "The dubbing engine could not start", launch.limits));
  }
}

// --- The engine that serves a request ------------------------------------------------------

Outcome<DubbingWorker*> serve_engine(DubbingGroup& dubbing, const AppFolders& folders, const EngineChoice& choice,
                                     const CancelNotifier& cancel, const EngineLimits& limits) {
  // The caller must hold engine_mutex, as the slot is changed here without taking it. An exited
  // engine is only dropped; a live one with other folders is stopped in order, but only when the
  // request requires its folders.
  if (dubbing.engine && dubbing.engine->exited) {
    dubbing.engine.reset();
    dubbing.engine_pid = 0;
  } else if (dubbing.engine && choice.require_folders && !same_folders(dubbing.engine->allowed_folders, *choice.allowed_folders)) {
    std::shared_ptr<DubbingWorker> old = std::exchange(dubbing.engine, nullptr);
    shutdown_worker(*old, limits);
    old.reset();
    dubbing.engine_pid = 0;
  }
  if (dubbing.engine) return dubbing.engine.get();

  // Counted up even if the start then fails, so a number is not used twice and an old watchdog can
  // tell that the slot holds another engine.
  std::uint64_t generation = ++dubbing.engine_generation;
  auto launch = worker_launch(folders, *choice.allowed_folders, limits);
  if (!launch) return fail(launch.error());
  auto started = start_worker(*launch, generation, cancel);
  if (!started) return std::unexpected(std::move(started.error()));
  std::shared_ptr<DubbingWorker> engine = std::move(*started);
  pid_t pid = engine->child->pid();
  dubbing.engine_pid = pid > 0 ? static_cast<std::uint32_t>(pid) : 0;
  // Stays set after the engine is gone, so first_guess_gpu can use it for the next start.
  dubbing.engine_device = engine->info.device == "cpu" ? 1 : 2;
  dubbing.engine = engine;
  dubbing.stop_engine = [limits](DubbingWorker& worker) { shutdown_worker(worker, limits); };
  start_idle_watchdog(dubbing, generation, limits);
  return engine.get();
}

}  // namespace quillora
