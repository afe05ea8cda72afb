/*
 * Queues starts behind an unregistered job and learns of the registration through a thread-local
 * pointer to the innermost JobStartWatch.
 */
#include "core/job_start.h"

#include <utility>
#include <vector>

namespace quillora {

void JobStartOrder::submit(bool is_job, std::function<void()> start) {
  {
    std::lock_guard lock(mutex_);
    if (job_starting_ || !queue_.empty()) {
      queue_.push_back({is_job, std::move(start)});
      return;
    }
    if (is_job) job_starting_ = true;
  }
  start();
}

void JobStartOrder::job_started() {
  std::vector<std::function<void()>> ready;
  {
    std::lock_guard lock(mutex_);
    job_starting_ = false;
    // Everything up to and including the next job goes; that job then holds the rest.
    while (!queue_.empty() && !job_starting_) {
      // With cancel, job, cancel queued, the first two go and the last waits for that job.
      Queued next = std::move(queue_.front());
      queue_.pop_front();
      job_starting_ = next.is_job;
      ready.push_back(std::move(next.start));
    }
  }
  // Run after unlocking, because a start may itself call submit() or job_started().
  for (auto& start : ready) start();
}

namespace {
thread_local JobStartWatch* current_watch = nullptr;
}  // namespace

JobStartWatch::JobStartWatch(std::function<void()> on_registered)
    : on_registered_(std::move(on_registered)), outer_(current_watch) {
  current_watch = this;
}

JobStartWatch::~JobStartWatch() {
  // Restored first, so a registration made inside the callback reaches the outer watch.
  current_watch = outer_;
  if (on_registered_) std::exchange(on_registered_, nullptr)();
}

void job_registered() {
  JobStartWatch* watch = current_watch;
  if (watch == nullptr || !watch->on_registered_) return;
  // Emptied before the call, so neither a later registration nor the destructor repeats it.
  std::exchange(watch->on_registered_, nullptr)();
}

}  // namespace quillora
