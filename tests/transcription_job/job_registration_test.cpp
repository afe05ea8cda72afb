// A transcription registers its input only when no job holds it, in one step.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "core/job_registry.h"

namespace quillora {
namespace {

TEST(TryRegisterJob, RacingRegistrationsOfOneKeyLetExactlyOneJobIn) {
  JobRegistry registry;
  constexpr int kThreads = 16;
  std::atomic<int> admitted{0};
  std::atomic<bool> go{false};
  // Keeps the winner's handle alive until the checks. Were it destroyed inside its thread, the key
  // would become free and a slower thread could get in as well.
  std::vector<std::optional<JobHandle>> handles(kThreads);
  std::vector<std::thread> threads;
  for (int i = 0; i < kThreads; ++i) {
    threads.emplace_back([&, i] {
      while (!go) std::this_thread::yield();
      if (auto handle = registry.try_register_job("/media/talk.mp4")) handles[i].emplace(std::move(*handle));
      if (handles[i]) ++admitted;
    });
  }
  // Releases the spinning threads together, so that their registrations really overlap.
  go = true;
  for (auto& t : threads) t.join();
  EXPECT_EQ(admitted, 1);
  EXPECT_EQ(registry.size(), 1u);
}

// A key is freed in two ways: by the end of the handle's scope, or by cancel_job while the handle
// still exists.
TEST(TryRegisterJob, KeyIsFreeAgainOnceTheJobEndsOrIsCancelled) {
  JobRegistry registry;
  {
    auto first = registry.try_register_job("a");
    ASSERT_TRUE(first);
    EXPECT_FALSE(registry.try_register_job("a"));
    EXPECT_TRUE(registry.try_register_job("b"));  // another input runs alongside
  }
  auto again = registry.try_register_job("a");
  ASSERT_TRUE(again);
  EXPECT_TRUE(registry.cancel_job("a"));
  EXPECT_TRUE(again->cancelled());
  // Succeeds although the cancelled handle is still in scope.
  EXPECT_TRUE(registry.try_register_job("a"));
}

}  // namespace
}  // namespace quillora
