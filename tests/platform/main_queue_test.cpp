/*
 * Checks that work posted to the queue runs on the thread that iterates the default main context,
 * in posting order, and not once the queue is destroyed. No loop runs in the background: each test
 * pumps the context itself and so acts as the loop's thread.
 */
#include "platform/main_queue.h"

#include <glib.h>
#include <gtest/gtest.h>

#include <thread>
#include <vector>

namespace quillora {
namespace {

// Runs the default main context until done() or the time-out.
template <class Done>
bool iterate_until(Done done) {
  gint64 deadline = g_get_monotonic_time() + 5 * G_USEC_PER_SEC;
  while (!done() && g_get_monotonic_time() < deadline) g_main_context_iteration(nullptr, FALSE);
  // Asks again, since the last iteration may have finished the work just as time ran out.
  return done();
}

TEST(MainQueue, WorkFromAnotherThreadRunsOnTheLoopInOrder) {
  MainQueue queue;
  std::vector<int> seen;
  std::thread::id loop_thread = std::this_thread::get_id();
  bool all_on_loop = true;
  constexpr int kItems = 2000;
  std::thread producer([&] {
    for (int i = 0; i < kItems; ++i) {
      queue.post([&, i] {
        seen.push_back(i);
        all_on_loop = all_on_loop && std::this_thread::get_id() == loop_thread;
      });
    }
  });
  // seen needs no lock, because the posted functions run inside this call on the same thread.
  ASSERT_TRUE(iterate_until([&] { return seen.size() == kItems; }));
  producer.join();
  EXPECT_TRUE(all_on_loop);
  for (int i = 0; i < kItems; ++i) ASSERT_EQ(seen[i], i);
}

TEST(MainQueue, WorkPostedWhileRunningComesAfterWhatWasAlreadyQueued) {
  MainQueue queue;
  std::vector<std::string> seen;
  queue.post([&] {
    seen.push_back("answer");
    queue.post([&] { seen.push_back("posted by answer"); });
  });
  queue.post([&] { seen.push_back("event"); });
  ASSERT_TRUE(iterate_until([&] { return seen.size() == 3; }));
  EXPECT_EQ(seen, (std::vector<std::string>{"answer", "event", "posted by answer"}));
}

TEST(MainQueue, DestroyedQueueRunsNothingLater) {
  bool ran = false;
  {
    MainQueue queue;
    queue.post([&] { ran = true; });
  }
  // Gives a source left behind by the queue a chance to run.
  for (int i = 0; i < 10; ++i) g_main_context_iteration(nullptr, FALSE);
  EXPECT_FALSE(ran);
}

}  // namespace
}  // namespace quillora
