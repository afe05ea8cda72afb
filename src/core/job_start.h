#pragma once
// The order of job starts and their cancels. A job command (Run::Job) registers its job
// under a key the caller already knows (a video path, a download's name), and its cancel
// command (Run::Cancel) finds the job by that key. Both run as tasks on threads of their
// own, so a cancel sent right after its job could otherwise look for the key before the job
// has registered it, answer false and leave the job running.
//
// JobStartOrder keeps them in the order the calls came: a job command or cancel starts only
// once every job command given before it has registered its job (or ended without one).
// Other tasks and inline commands never wait here. The job's body runs inside a
// JobStartWatch; the first registration on its thread (a job registry's key, a download's
// name) calls job_registered(), which lets the calls queued behind it go.
#include <deque>
#include <functional>
#include <mutex>

namespace quillora {

class JobStartOrder {
 public:
  // Starts `start` now, or queues it behind the job start that has not registered yet.
  // A job's `start` must lead to exactly one job_started() call.
  void submit(bool is_job, std::function<void()> start);
  // The job that was started last has registered (or ended without registering).
  void job_started();

 private:
  struct Queued {
    bool is_job;
    std::function<void()> start;
  };
  std::mutex mutex_;
  bool job_starting_ = false;  // a job was started and has not registered yet
  std::deque<Queued> queue_;
};

// Calls `on_registered` once, on the thread that made it: at the first job_registered() on
// this thread while the watch lives, or when the watch ends if nothing registered.
class JobStartWatch {
 public:
  explicit JobStartWatch(std::function<void()> on_registered);
  ~JobStartWatch();
  JobStartWatch(const JobStartWatch&) = delete;
  JobStartWatch& operator=(const JobStartWatch&) = delete;

 private:
  friend void job_registered();
  std::function<void()> on_registered_;
  JobStartWatch* outer_;
};

// Called by every registration of a job where a cancel command can reach it, after the
// registration is visible to that cancel.
void job_registered();

}  // namespace quillora
