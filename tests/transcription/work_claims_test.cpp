#include "transcription/work_claims.h"

#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

namespace quillora {
namespace {

// A cancelled job gives its key back before it has deleted its work files; a restart of
// the same input must wait until the old job, work files included, is gone.
TEST(WorkFilesClaim, RestartOfTheSameInputIsRefusedWhileTheOldJobStillHoldsItsWorkFiles) {
  auto old_job = WorkFilesClaim::take("/videos/a.mp4");
  ASSERT_TRUE(old_job);
  EXPECT_FALSE(WorkFilesClaim::take("/videos/a.mp4"));
  EXPECT_TRUE(WorkFilesClaim::take("/videos/b.mp4")) << "other inputs are independent";
  old_job.reset();
  EXPECT_TRUE(WorkFilesClaim::take("/videos/a.mp4"));
}

TEST(WorkFilesClaim, AMovedClaimIsGivenBackOnce) {
  std::optional<WorkFilesClaim> moved;
  {
    auto claim = WorkFilesClaim::take("/videos/c.mp4");
    ASSERT_TRUE(claim);
    moved.emplace(std::move(*claim));
  }
  EXPECT_FALSE(WorkFilesClaim::take("/videos/c.mp4")) << "the moved-from claim must not give it back";
  moved.reset();
  EXPECT_TRUE(WorkFilesClaim::take("/videos/c.mp4"));
}

TEST(WorkFilesClaim, OnlyOneOfManyRacingJobsGetsTheInput) {
  std::atomic<int> winners{0};
  std::vector<std::thread> threads;
  std::vector<std::optional<WorkFilesClaim>> held(16);
  for (int i = 0; i < 16; ++i)
    threads.emplace_back([&, i] {
      if (auto claim = WorkFilesClaim::take("/videos/race.mp4")) {
        held[i].emplace(std::move(*claim));
        ++winners;
      }
    });
  for (auto& t : threads) t.join();
  EXPECT_EQ(winners.load(), 1);
}

}  // namespace
}  // namespace quillora
