#include "core/task_pool.h"

#include <condition_variable>
#include <deque>
#include <mutex>
#include <system_error>
#include <thread>

namespace quillora {

// Lives as long as the pool or its last thread, whichever is later.
struct TaskPool::Shared {
  std::mutex mutex;
  std::condition_variable work;
  std::deque<std::function<void()>> queue;
  std::size_t threads = 0;
  std::size_t idle = 0;
  bool stopping = false;
  std::chrono::milliseconds linger;

  explicit Shared(std::chrono::milliseconds idle_linger) : linger(idle_linger) {}

  // Waits for the next task (under the lock): nothing when the thread should end.
  std::function<void()> next(std::unique_lock<std::mutex>& lock) {
    ++idle;
    for (;;) {
      if (!queue.empty()) break;
      if (stopping) break;
      if (idle > kKeptIdle) {
        if (!work.wait_for(lock, linger, [this] { return !queue.empty() || stopping; }) && idle > kKeptIdle)
          break;
      } else {
        work.wait(lock);
      }
    }
    --idle;
    if (queue.empty()) return nullptr;
    auto task = std::move(queue.front());
    queue.pop_front();
    return task;
  }

  static void work_loop(std::shared_ptr<Shared> self) {
    std::unique_lock lock(self->mutex);
    while (auto task = self->next(lock)) {
      lock.unlock();
      task();
      task = nullptr;  // the task's captures are released before the thread waits again
      lock.lock();
    }
    --self->threads;
  }
};

TaskPool::TaskPool(std::chrono::milliseconds idle_linger) : shared_(std::make_shared<Shared>(idle_linger)) {}

TaskPool::~TaskPool() {
  {
    std::lock_guard lock(shared_->mutex);
    shared_->stopping = true;
  }
  shared_->work.notify_all();
}

Status TaskPool::run(std::function<void()> task) {
  std::unique_lock lock(shared_->mutex);
  shared_->queue.push_back(std::move(task));
  // Every waiting task has an idle thread of its own, or a new thread is started for it.
  if (shared_->queue.size() <= shared_->idle) {
    lock.unlock();
    shared_->work.notify_one();
    return ok();
  }
  try {
    std::thread(&Shared::work_loop, shared_).detach();
    ++shared_->threads;
    return ok();
  } catch (const std::system_error& e) {
    shared_->queue.pop_back();
    return fail(e.what());
  }
}

std::size_t TaskPool::threads() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->threads;
}

std::size_t TaskPool::idle() const {
  std::lock_guard lock(shared_->mutex);
  return shared_->idle;
}

}  // namespace quillora
