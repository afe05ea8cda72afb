/*
 * Checks how jobs share processor threads and a single GPU slot, both at once and while waiting
 * for a release. A limiter hands out grants that give their share back when dropped or reset, so
 * the tests steer it through the lifetime of grants and read its counters. The waiting tests start
 * a waiter on another thread, wait for its message as proof that its first try failed, then
 * release the share or cancel. Waits in these tests have time limits, and a failing test wakes its
 * waiters first, because the future of std::async blocks in its destructor until the task ends.
 */
#include "utils.h"

#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <future>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "core/cancel.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;
using Kind = CpuShareGrant::Kind;

// ---- try_acquire ----

struct ShareCase {
  const char* name;
  std::vector<CpuShareRequest> held;  // granted first, and held while `asked` is tried
  CpuShareRequest asked;
  Kind expected_kind;
  // Stays 0 for a refusal and also for a GPU grant, which holds no threads.
  std::uint64_t expected_threads;
};

class TryAcquire : public ::testing::TestWithParam<ShareCase> {};

TEST_P(TryAcquire, SharesThreadsAsTheRulesSay) {
  const auto& c = GetParam();
  // Declared before the grants so that it is destroyed after them: they give their shares back to
  // it at the end of the test.
  CpuShareLimiter limiter;
  std::vector<CpuShareGrant> held;
  for (const auto& request : c.held) {
    // The grants stay in the vector so that their shares remain taken; a grant dropped here would
    // free its threads before the request under test is tried.
    held.push_back(limiter.try_acquire(request));
    ASSERT_TRUE(held.back().granted());
  }
  const auto in_use_before = limiter.threads_in_use();
  const auto holders_before = limiter.holders();
  CpuShareGrant grant = limiter.try_acquire(c.asked);
  EXPECT_EQ(grant.kind(), c.expected_kind);
  EXPECT_EQ(grant.threads(), c.expected_threads);
  if (c.expected_kind == Kind::Wait) {  // a refusal changes nothing
    EXPECT_EQ(limiter.threads_in_use(), in_use_before);
    EXPECT_EQ(limiter.holders(), holders_before);
  }
}

// Short name for the request maker: first the number of processors, then how many shares to cut
// them into. T(16, 2) asks for 16 / 2 = 8 threads, T(64, 1) is capped at 16, T(2, 4) is raised to
// 1, and 0 shares count as 1.
const auto T = CpuShareRequest::threads;

// Rows with a holder show what is left deciding the answer. After T(12, 1), a 16-thread machine
// has 4 free and the next job gets those 4; after T(14, 1) only 2 are free and it waits. With 16
// in use and a request that sees 8 processors, nothing is free; a plain unsigned 8 - 16 would wrap
// to a huge number. The GPU slot is counted apart, so neither kind of holder blocks the other.
INSTANTIATE_TEST_SUITE_P(
    Cases, TryAcquire,
    ::testing::Values(
        ShareCase{"FirstJobTakesTheWholeMachine", {}, T(16, 1), Kind::Threads, 16},
        ShareCase{"SecondWholeMachineJobWaits", {T(16, 1)}, T(16, 1), Kind::Wait, 0},
        ShareCase{"HalvesFitSideBySide", {T(16, 2)}, T(16, 2), Kind::Threads, 8},
        ShareCase{"FirstJobIsCappedAtSixteen", {}, T(64, 1), Kind::Threads, 16},
        ShareCase{"SecondJobOnABigMachineGetsTheCap", {T(64, 1)}, T(64, 1), Kind::Threads, 16},
        ShareCase{"MoreSharesThanProcessorsGiveOne", {}, T(2, 4), Kind::Threads, 1},
        ShareCase{"HintZeroIsTheWholeMachine", {}, T(8, 0), Kind::Threads, 8},
        ShareCase{"ShareOfOneNeedsOneFreeThread", {T(2, 2)}, T(2, 1), Kind::Threads, 1},
        ShareCase{"ShareIsCutToWhatIsFree", {T(12, 1)}, T(16, 1), Kind::Threads, 4},
        ShareCase{"LessFreeThanHalfAShareWaits", {T(14, 1)}, T(16, 1), Kind::Wait, 0},
        ShareCase{"OverbookedByAnotherAvailableWaits", {T(16, 1)}, T(8, 1), Kind::Wait, 0},
        ShareCase{"GpuIgnoresTheThreadCounters", {T(16, 1)}, CpuShareRequest::gpu(), Kind::Gpu, 0},
        ShareCase{"SecondGpuRequestWaits", {CpuShareRequest::gpu()}, CpuShareRequest::gpu(), Kind::Wait, 0},
        ShareCase{"GpuHolderIsNotAThreadHolder", {CpuShareRequest::gpu()}, T(16, 1), Kind::Threads, 16}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(CpuShareLimiter, DroppingGrantsReturnsEveryCounterToZero) {
  CpuShareLimiter limiter;
  {
    // Two halves of 16 give 8 + 8 = 16 threads and two holders; the GPU grant adds to neither
    // count.
    CpuShareGrant a = limiter.try_acquire(T(16, 2));
    CpuShareGrant b = limiter.try_acquire(T(16, 2));
    CpuShareGrant gpu = limiter.try_acquire(CpuShareRequest::gpu());
    CpuShareGrant moved = std::move(b);  // moving does not give back twice
    EXPECT_EQ(limiter.threads_in_use(), 16u);
    EXPECT_EQ(limiter.holders(), 2u);
    EXPECT_TRUE(limiter.gpu_busy());
  }
  // Leaving the block destroys four objects but only three live grants: the moved-from `b` must
  // return nothing, or the counters would drop too far.
  EXPECT_EQ(limiter.threads_in_use(), 0u);
  EXPECT_EQ(limiter.holders(), 0u);
  EXPECT_FALSE(limiter.gpu_busy());
  // The next job is a first holder again.
  EXPECT_EQ(limiter.try_acquire(T(16, 1)).threads(), 16u);
}

TEST(CpuShareLimiter, SecondJobGetsEverythingOnceTheFirstEnds) {
  CpuShareLimiter limiter;
  CpuShareGrant first = limiter.try_acquire(T(16, 1));
  EXPECT_FALSE(limiter.try_acquire(T(16, 1)).granted());
  // Gives the 16 threads back while `first` is still in scope; the same request that was just
  // refused then gets all of them.
  first.reset();
  EXPECT_EQ(limiter.try_acquire(T(16, 1)).threads(), 16u);
}

// ---- wait_for_cpu_share ----

// Runs wait_for_cpu_share on its own thread with its own cancel notifier and records the
// waiting message. Dropping it cancels the wait, so a failing test cannot hang the suite.
struct Waiter {
  CancelNotifier cancel;
  // A promise can be set only once and throws on a second try, so a wait that reported its waiting
  // twice would surface as an exception from `result`.
  std::promise<std::string> message_promise;
  // Takes its future from the promise, so it has to be declared after it: members are initialised
  // in the order of declaration.
  std::future<std::string> message = message_promise.get_future();
  std::future<CpuShareWaitResult> result;

  // The task keeps `this` and a reference to the limiter, so the limiter must outlive the waiter.
  // A Waiter cannot be copied or moved, which keeps the pointer valid. The early wake comes before
  // the task starts, so the cancel is already stored when the wait begins.
  Waiter(CpuShareLimiter& limiter, CpuShareRequest request, bool cancelled_first = false) {
    if (cancelled_first) cancel.wake();
    result = std::async(std::launch::async, [this, &limiter, request] {
      CpuShareWaitOptions options;
      options.cancel = &cancel;
      options.on_waiting = [this](std::string_view text) { message_promise.set_value(std::string(text)); };
      return wait_for_cpu_share(limiter, request, options);
    });
  }
  // The wake must come before the wait, or a task still waiting for its share would block here
  // forever. After finish() has taken the result the future is no longer valid, and waiting on it
  // is undefined, hence the check.
  ~Waiter() {
    cancel.wake();
    if (result.valid()) result.wait();
  }
  // Call this before `message.get()`, which empties the future.
  bool waiting_reported() { return message.wait_for(5s) == std::future_status::ready; }
  // Sees only that nothing ended within 50 ms; it takes that long each time it succeeds.
  bool still_waiting() { return result.wait_for(50ms) == std::future_status::timeout; }
  // An empty answer means the wait did not end within 5 s. Works once per waiter, because get()
  // empties the future; the result carries the grant, so the share stays taken for as long as the
  // caller keeps it.
  std::optional<CpuShareWaitResult> finish() {
    if (result.wait_for(5s) != std::future_status::ready) return std::nullopt;
    return result.get();
  }
};

TEST(WaitForCpuShare, FreeShareIsGrantedWithoutWaitingOrLookingAtTheCancel) {
  CpuShareLimiter limiter;
  CancelNotifier cancel;
  // The cancel is already set, yet the result must be Granted: the first try comes before the
  // cancel is considered.
  cancel.wake();
  int messages = 0;
  CpuShareWaitOptions options{&cancel, [&](std::string_view) { ++messages; }, std::nullopt};
  auto result = wait_for_cpu_share(limiter, T(8, 1), options);
  EXPECT_EQ(result.end, CpuShareWaitEnd::Granted);
  EXPECT_EQ(result.grant.threads(), 8u);
  EXPECT_EQ(messages, 0);
  EXPECT_EQ(limiter.subscribers(), 0u);
}

// `held` is taken first and blocks `asked`, so each row reaches the waiting state before the
// release.
struct WaitCase {
  const char* name;
  CpuShareRequest held;
  CpuShareRequest asked;
  const char* message;
  Kind granted_kind;
};

class WaitUntilReleased : public ::testing::TestWithParam<WaitCase> {};

TEST_P(WaitUntilReleased, ReportsWaitingThenTakesTheReleasedShare) {
  const auto& c = GetParam();
  CpuShareLimiter limiter;
  // Declared before the waiter, so if a check fails the waiter is cancelled and finished first,
  // and only then is this share released.
  CpuShareGrant holder = limiter.try_acquire(c.held);
  ASSERT_TRUE(holder.granted());
  Waiter waiter(limiter, c.asked);
  ASSERT_TRUE(waiter.waiting_reported());
  EXPECT_EQ(waiter.message.get(), c.message);
  EXPECT_TRUE(waiter.still_waiting());
  holder.reset();
  auto result = waiter.finish();
  ASSERT_TRUE(result) << "the waiter missed the release";
  EXPECT_EQ(result->end, CpuShareWaitEnd::Granted);
  EXPECT_EQ(result->grant.kind(), c.granted_kind);
}

INSTANTIATE_TEST_SUITE_P(
    Kinds, WaitUntilReleased,
    ::testing::Values(WaitCase{"Threads", T(16, 1), T(16, 1), "Waiting for free CPU cores...", Kind::Threads},
                      WaitCase{"Gpu", CpuShareRequest::gpu(), CpuShareRequest::gpu(), "Waiting for the GPU...",
                               Kind::Gpu}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(WaitForCpuShare, ReleaseBetweenTheTryAndTheWaitIsNotMissed) {
  CpuShareLimiter limiter;
  CpuShareGrant holder = limiter.try_acquire(CpuShareRequest::gpu());
  CancelNotifier stop;
  auto result = std::async(std::launch::async, [&] {
    CpuShareWaitOptions options;
    options.cancel = &stop;
    // The callback runs on the waiting thread and frees the slot just before it would go to sleep.
    // A waiter that started listening only after this point would never hear of the release.
    options.on_waiting = [&](std::string_view) { holder.reset(); };  // after the try, before the wait
    return wait_for_cpu_share(limiter, CpuShareRequest::gpu(), options);
  });
  if (result.wait_for(5s) != std::future_status::ready) {
    // Must come before FAIL returns from the test: the destructor of `result` waits for the task,
    // which would otherwise sleep on.
    stop.wake();
    FAIL() << "the release was lost and the waiter slept on";
  }
  EXPECT_EQ(result.get().end, CpuShareWaitEnd::Granted);
}

TEST(WaitForCpuShare, CancelWhileWaitingEndsAtOnceAndHoldsNothing) {
  CpuShareLimiter limiter;
  CpuShareGrant holder = limiter.try_acquire(T(16, 1));
  Waiter waiter(limiter, T(16, 1));
  ASSERT_TRUE(waiter.waiting_reported());
  auto started = std::chrono::steady_clock::now();
  waiter.cancel.wake();
  auto result = waiter.finish();
  ASSERT_TRUE(result);
  EXPECT_LT(std::chrono::steady_clock::now() - started, 1s);
  EXPECT_EQ(result->end, CpuShareWaitEnd::Cancelled);
  EXPECT_FALSE(result->grant.granted());
  // The 16 threads and the one holder are the original grant's; the cancelled waiter added nothing
  // and is no longer subscribed.
  EXPECT_EQ(limiter.threads_in_use(), 16u);
  EXPECT_EQ(limiter.holders(), 1u);
  EXPECT_EQ(limiter.subscribers(), 0u);
}

TEST(WaitForCpuShare, CancelStoredBeforeTheWaitEndsTheFirstWait) {
  CpuShareLimiter limiter;
  CpuShareGrant holder = limiter.try_acquire(CpuShareRequest::gpu());
  // e.g. a cancel that came while the caller was emitting its "waiting" event
  Waiter waiter(limiter, CpuShareRequest::gpu(), /*cancelled_first=*/true);
  auto result = waiter.finish();
  ASSERT_TRUE(result);
  EXPECT_EQ(result->end, CpuShareWaitEnd::Cancelled);
  EXPECT_TRUE(limiter.gpu_busy());
}

TEST(WaitForCpuShare, OneGpuReleaseServesExactlyOneOfTwoWaiters) {
  CpuShareLimiter limiter;
  CpuShareGrant holder = limiter.try_acquire(CpuShareRequest::gpu());
  Waiter a(limiter, CpuShareRequest::gpu());
  Waiter b(limiter, CpuShareRequest::gpu());
  ASSERT_TRUE(a.waiting_reported());
  ASSERT_TRUE(b.waiting_reported());
  holder.reset();
  // Whichever wins, the other goes back to waiting.
  std::optional<CpuShareWaitResult> winner;
  Waiter* loser = nullptr;
  // One call cannot wait for two futures, so each is polled for 10 ms in turn until one is ready
  // or 5 s have passed.
  for (auto deadline = std::chrono::steady_clock::now() + 5s; std::chrono::steady_clock::now() < deadline;) {
    if (a.result.wait_for(10ms) == std::future_status::ready) {
      // The result is moved into `winner`, which keeps the GPU grant alive. Were it dropped here,
      // the loser would get the slot and the check that it is still waiting would fail.
      winner = a.result.get(), loser = &b;
      break;
    }
    if (b.result.wait_for(10ms) == std::future_status::ready) {
      winner = b.result.get(), loser = &a;
      break;
    }
  }
  ASSERT_TRUE(winner);
  EXPECT_EQ(winner->end, CpuShareWaitEnd::Granted);
  EXPECT_TRUE(loser->still_waiting());
  loser->cancel.wake();
  auto other = loser->finish();
  ASSERT_TRUE(other);
  EXPECT_EQ(other->end, CpuShareWaitEnd::Cancelled);
}

TEST(WaitForCpuShare, GivesUpAfterItsTimeLimit) {
  CpuShareLimiter limiter;
  CpuShareGrant holder = limiter.try_acquire(CpuShareRequest::gpu());
  auto started = std::chrono::steady_clock::now();
  CpuShareWaitOptions options;
  // No cancel notifier is set, so with the holder still alive the time limit is the only way out.
  // The upper bound of 2 s below leaves room for a slow machine.
  options.give_up_after = 100ms;
  auto result = wait_for_cpu_share(limiter, CpuShareRequest::gpu(), options);
  auto waited = std::chrono::steady_clock::now() - started;
  EXPECT_EQ(result.end, CpuShareWaitEnd::GaveUp);
  EXPECT_GE(waited, 100ms);
  EXPECT_LT(waited, 2s);
  EXPECT_EQ(limiter.subscribers(), 0u);
}

// Eight jobs ask again and again for thread shares and the GPU slot. A lost wake-up would
// leave a job waiting for a release that never comes; the time limit turns that into a failure.
TEST(WaitForCpuShare, StressEndsWithEveryShareReturnedAndNoWaiterLeft) {
  constexpr int kJobs = 8;
  constexpr int kRounds = 300;
  constexpr std::uint64_t kAvailable = 8;
  CpuShareLimiter limiter;
  std::atomic<int> gpu_holders{0};
  std::atomic<int> gpu_overlaps{0};
  std::atomic<int> overbooked{0};
  std::atomic<int> waits_reported{0};
  std::atomic<int> grants{0};
  CancelNotifier stop;  // ends stuck waits so that a failure cannot hang the suite

  // Declared after the limiter and the counters so that it is destroyed first; its futures wait
  // for the jobs, which use all of them by reference.
  std::vector<std::future<void>> jobs;
  for (int job = 0; job < kJobs; ++job) {
    jobs.push_back(std::async(std::launch::async, [&, job] {
      for (int round = 0; round < kRounds; ++round) {
        // One round in three asks for the GPU: 300 rounds give each job 100 GPU turns and 200
        // thread turns. Adding `job` shifts the pattern so that the jobs do not all ask for the
        // same kind at once.
        bool gpu = (job + round) % 3 == 0;
        CpuShareRequest request = gpu ? CpuShareRequest::gpu() : T(kAvailable, 1 + (job % 4));
        CpuShareWaitOptions options;
        options.cancel = &stop;
        options.on_waiting = [&](std::string_view) { ++waits_reported; };
        auto result = wait_for_cpu_share(limiter, request, options);
        // A job that ends early leaves its remaining rounds uncounted, so the total of grants
        // falls short of 8 * 300 = 2400.
        if (result.end != CpuShareWaitEnd::Granted) return;
        ++grants;
        if (gpu) {
          // The atomic increment returns the new value, so above 1 means that two jobs held the
          // single slot together. The grant lives in `result` until the round ends, so the count
          // drops before the slot is released.
          if (++gpu_holders > 1) ++gpu_overlaps;
          std::this_thread::yield();
          --gpu_holders;
        } else {
          if (limiter.threads_in_use() > kAvailable) ++overbooked;
          std::this_thread::yield();
        }
      }
    }));
  }
  // One deadline for all jobs together, not 60 s for each.
  auto deadline = std::chrono::steady_clock::now() + 60s;
  for (auto& job : jobs) {
    if (job.wait_until(deadline) != std::future_status::ready) {
      stop.wake();
      FAIL() << "a job never got its share";
    }
  }

  EXPECT_EQ(grants.load(), kJobs * kRounds);
  EXPECT_EQ(gpu_overlaps.load(), 0);
  EXPECT_EQ(overbooked.load(), 0);
  // Without any waiting the run would prove nothing about wake-ups, so some contention is
  // required.
  EXPECT_GT(waits_reported.load(), 0);
  EXPECT_EQ(limiter.threads_in_use(), 0u);
  EXPECT_EQ(limiter.holders(), 0u);
  EXPECT_FALSE(limiter.gpu_busy());
  EXPECT_EQ(limiter.subscribers(), 0u);
}

TEST(AvailableCores, ReportsAtLeastOne) { EXPECT_GE(available_cores(), 1u); }

}  // namespace
}  // namespace quillora
