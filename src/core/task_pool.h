#pragma once
// Threads for the dispatcher's tasks, kept and reused. A task never waits behind another:
// when no kept thread is idle the pool starts one more, since a job may block its thread
// for minutes. Tasks start in the order they were given. Idle threads wait for the next
// task; those past kKeptIdle end after the linger time (kIdleLinger) without work, so a burst of jobs does
// not keep its threads for the rest of the run.
#include <chrono>
#include <cstddef>
#include <functional>
#include <memory>

#include "core/result.h"

namespace quillora {

class TaskPool {
 public:
  static constexpr std::size_t kKeptIdle = 4;
  static constexpr std::chrono::seconds kIdleLinger{30};

  TaskPool() : TaskPool(kIdleLinger) {}
  explicit TaskPool(std::chrono::milliseconds idle_linger);
  // Idle threads end; a task still running finishes on its thread, which then ends.
  ~TaskPool();
  TaskPool(const TaskPool&) = delete;
  TaskPool& operator=(const TaskPool&) = delete;

  // Runs the task on an idle thread or a new one. Fails only when no thread was idle and
  // a new one could not be started; the task is then not run.
  Status run(std::function<void()> task);

  // Threads alive now (running a task or idle), and the idle ones among them.
  std::size_t threads() const;
  std::size_t idle() const;

 private:
  struct Shared;
  std::shared_ptr<Shared> shared_;
};

}  // namespace quillora
