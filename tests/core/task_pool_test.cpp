// The task pool: threads kept and reused, one more thread whenever every kept one is busy,
// idle threads past the kept number ending, and tasks outliving the pool.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <functional>
#include <future>
#include <mutex>
#include <set>
#include <thread>
#include <vector>

#include "core/task_pool.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;

// A gate the tasks wait at until the test opens it.
// Holds tasks until opened. A gate that goes out of scope opens and waits until every task has
// left it: the pool's threads are detached, so they may still be inside wait() when a test ends.
class Gate {
 public:
  ~Gate() {
    std::unique_lock lock(mutex_);
    open_ = true;
    changed_.notify_all();
    changed_.wait(lock, [this] { return left_ == waiting_; });
  }
  void wait() {
    std::unique_lock lock(mutex_);
    ++waiting_;
    changed_.notify_all();
    changed_.wait(lock, [this] { return open_; });
    ++left_;
    changed_.notify_all();
  }
  bool wait_for_waiting(int count) {
    std::unique_lock lock(mutex_);
    return changed_.wait_for(lock, 10s, [&] { return waiting_ >= count; });
  }
  void open() {
    std::lock_guard lock(mutex_);
    open_ = true;
    changed_.notify_all();
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  int waiting_ = 0;
  int left_ = 0;
  bool open_ = false;
};

// Runs fn on the pool and waits until it has ended.
void run_and_wait(TaskPool& pool, std::function<void()> fn) {
  std::promise<void> done;
  ASSERT_TRUE(pool.run([&] {
    fn();
    done.set_value();
  }));
  done.get_future().wait();
}

bool eventually(const std::function<bool()>& condition) {
  for (auto until = std::chrono::steady_clock::now() + 10s; std::chrono::steady_clock::now() < until;
       std::this_thread::sleep_for(5ms))
    if (condition()) return true;
  return condition();
}

TEST(TaskPool, TasksOneAfterAnotherRunOnOneKeptThread) {
  TaskPool pool;
  std::set<std::thread::id> ran_on;
  for (int i = 0; i < 20; ++i) {
    run_and_wait(pool, [&] { ran_on.insert(std::this_thread::get_id()); });
    ASSERT_TRUE(eventually([&] { return pool.idle() == 1; }));  // the thread waits for more
  }
  EXPECT_EQ(ran_on.size(), 1u);
  EXPECT_EQ(pool.threads(), 1u);
  EXPECT_EQ(ran_on.count(std::this_thread::get_id()), 0u);
}

TEST(TaskPool, BlockedTasksNeverHoldBackANewOne) {
  // More blocked tasks than threads are kept idle: each still gets a thread at once.
  constexpr int kBlocked = static_cast<int>(TaskPool::kKeptIdle) + 3;
  TaskPool pool;
  Gate gate;
  for (int i = 0; i < kBlocked; ++i) ASSERT_TRUE(pool.run([&] { gate.wait(); }));
  ASSERT_TRUE(gate.wait_for_waiting(kBlocked));
  EXPECT_EQ(pool.threads(), static_cast<std::size_t>(kBlocked));
  std::atomic<bool> ran{false};
  run_and_wait(pool, [&] { ran = true; });
  EXPECT_TRUE(ran);
  gate.open();
}

TEST(TaskPool, IdleThreadsPastTheKeptNumberEndAfterTheLinger) {
  constexpr int kBusy = static_cast<int>(TaskPool::kKeptIdle) + 2;
  TaskPool pool(50ms);
  Gate gate;
  for (int i = 0; i < kBusy; ++i) ASSERT_TRUE(pool.run([&] { gate.wait(); }));
  ASSERT_TRUE(gate.wait_for_waiting(kBusy));
  gate.open();
  EXPECT_TRUE(eventually([&] { return pool.threads() == TaskPool::kKeptIdle; }));
  EXPECT_EQ(pool.idle(), TaskPool::kKeptIdle);
  // The kept ones take the next tasks without new threads.
  run_and_wait(pool, [] {});
  EXPECT_EQ(pool.threads(), TaskPool::kKeptIdle);
}

TEST(TaskPool, ATaskRunningWhenThePoolEndsFinishes) {
  Gate gate;
  std::promise<void> finished;
  {
    TaskPool pool;
    ASSERT_TRUE(pool.run([&] {
      gate.wait();
      finished.set_value();
    }));
    ASSERT_TRUE(gate.wait_for_waiting(1));
  }
  gate.open();
  EXPECT_EQ(finished.get_future().wait_for(10s), std::future_status::ready);
}

}  // namespace
}  // namespace quillora
