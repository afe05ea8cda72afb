// When the engine goes away: unused for a while, when transcription wants the GPU, and when
// the program closes.
#include <signal.h>

#include <condition_variable>

#include "dubbing_worker.h"
#include "dubbing_worker/engine_wait.h"

namespace quillora {
using Clock = std::chrono::steady_clock;

namespace {

// Sleeps for `tick`; false when `stop` was asked for first.
bool sleep_unless_stopped(std::stop_token stop, std::chrono::milliseconds tick) {
  std::mutex mutex;
  std::condition_variable_any woken;
  std::unique_lock lock(mutex);
  return !woken.wait_for(lock, stop, tick, [] { return false; }) && !stop.stop_requested();
}

// Takes the engine out of the slot, stops it in order and drops it (the lock is held).
void stop_engine_in_slot(DubbingGroup& dubbing, const EngineLimits& limits) {
  std::shared_ptr<DubbingWorker> engine = std::exchange(dubbing.engine, nullptr);
  if (engine) shutdown_worker(*engine, limits);
  engine.reset();
  dubbing.engine_pid = 0;
}

}  // namespace

void watch_worker_idle(DubbingGroup& dubbing, std::uint64_t generation, const EngineLimits& limits, std::stop_token stop) {
  while (sleep_unless_stopped(stop, limits.watchdog_tick)) {
    std::unique_lock lock(dubbing.engine_mutex, std::try_to_lock);
    if (!lock.owns_lock()) continue;  // a request is running
    if (!dubbing.engine || dubbing.engine->generation != generation) return;
    if (Clock::now() - dubbing.engine->last_use < limits.idle_limit) continue;
    stop_engine_in_slot(dubbing, limits);
    return;
  }
}

void start_idle_watchdog(DubbingGroup& dubbing, std::uint64_t generation, const EngineLimits& limits) {
  std::lock_guard lock(dubbing.watchdogs_mutex);
  // The watchdogs of earlier engines have nothing left to watch (a new engine starts only in an
  // empty slot); stopped and joined here, they never pile up. They only try the engine lock,
  // which the caller holds, so they end at once.
  for (std::jthread& old : dubbing.watchdogs) old.request_stop();
  dubbing.watchdogs.clear();
  dubbing.watchdogs.emplace_back(
      [&dubbing, generation, limits](std::stop_token stop) { watch_worker_idle(dubbing, generation, limits, stop); });
}

void release_gpu_from_worker(DubbingGroup& dubbing, const EngineLimits& limits) {
  std::unique_lock lock(dubbing.engine_mutex, std::try_to_lock);
  if (!lock.owns_lock()) return;  // a running request holds the GPU slot, which transcription waits for
  if (!dubbing.engine || dubbing.engine->exited || dubbing.engine->info.device == "cpu") return;
  stop_engine_in_slot(dubbing, limits);
}

void release_gpu_from_worker(AppState& state) { release_gpu_from_worker(state.dubbing, EngineLimits{}); }

void shutdown_worker_on_exit(DubbingGroup& dubbing, const EngineLimits& limits) {
  cancel_dubbing_jobs(dubbing, std::nullopt);
  if (dubbing.engine_mutex.try_lock_for(limits.exit_lock_limit)) {
    std::unique_lock lock(dubbing.engine_mutex, std::adopt_lock);
    stop_engine_in_slot(dubbing, limits);
  } else {
    kill_process_tree(dubbing.engine_pid);
  }
  dubbing.engine_pid = 0;
}

void kill_process_tree(std::uint32_t pid) {
  if (pid == 0) return;
  (void)kill(-static_cast<pid_t>(pid), SIGKILL);  // the engine leads its own process group
}

}  // namespace quillora
