/*
 * Pins down how JobRegistry and the JobHandle it gives out share a key. Registering enters the
 * job, cancelling wakes the newest job and removes the key, waking leaves the key in place, and a
 * handle that ends removes the key only while it is still its own. The parameterised tests repeat
 * this for differently shaped keys; the plain ones after them use several keys or registries at
 * once.
 */
#include "core/job_registry.h"

#include <gtest/gtest.h>

#include <chrono>
#include <optional>

#include "core/process.h"

namespace quillora {
namespace {

using namespace std::chrono_literals;

// Asks the job's own notifier, not the registry, so it still answers once the key is gone.
bool woken(const JobHandle& job) { return job.notifier()->woken(); }

// A key that a running job of the family would use; the families differ by prefix only.
class JobRegistryKeys : public ::testing::TestWithParam<std::string> {
 protected:
  // GoogleTest builds a new fixture for each test, so every key starts with an empty registry.
  JobRegistry registry;
};

TEST_P(JobRegistryKeys, CancelBeforeTheJobWaitsIsRememberedAndStopsItsChildAtOnce) {
  JobHandle job = registry.register_job(GetParam());
  EXPECT_TRUE(registry.cancel_job(GetParam()));
  EXPECT_FALSE(registry.contains(GetParam()));

  ProcessSpec sleep;
  sleep.program = "sleep";
  sleep.args = {"30"};
  auto child = ChildProcess::start(sleep);
  ASSERT_TRUE(child) << child.error();
  auto begun = std::chrono::steady_clock::now();
  // The wake came before the child was even started and no second one follows, so the notifier has
  // to remember it; otherwise this wait would last until sleep ends.
  ProcessResult result = wait_child_or_cancel(**child, *job.notifier());
  EXPECT_EQ(result.outcome, ProcessOutcome::Cancelled);
  // Far below the child's 30 s, with room for a machine whose processors are all busy.
  EXPECT_LT(std::chrono::steady_clock::now() - begun, 5s);
}

TEST_P(JobRegistryKeys, ASecondRegistrationSupersedesTheFirstWithoutWakingIt) {
  // The optional lets the test end the older job at a chosen moment, while the newer one still
  // lives.
  std::optional<JobHandle> first(registry.register_job(GetParam()));
  JobHandle second = registry.register_job(GetParam());
  EXPECT_TRUE(registry.job_superseded(*first));
  EXPECT_FALSE(registry.job_superseded(second));
  EXPECT_FALSE(woken(*first));

  first.reset();  // the older job ends
  EXPECT_TRUE(registry.contains(GetParam())) << "the older job's end removed the newer job's key";
  // Waking the second job proves that the entry left behind is the newer one's.
  EXPECT_TRUE(registry.cancel_job(GetParam()));
  EXPECT_TRUE(woken(second));
}

TEST_P(JobRegistryKeys, AReplacingRegistrationWakesTheOlderJobAndKeepsTheKeyForTheNewer) {
  std::optional<JobHandle> first(registry.register_job(GetParam()));
  JobHandle second = registry.register_job_replacing(GetParam());
  EXPECT_TRUE(woken(*first));
  EXPECT_FALSE(woken(second));
  first.reset();  // the older job ends
  EXPECT_TRUE(registry.contains(GetParam()));
  EXPECT_TRUE(registry.cancel_job(GetParam()));
  EXPECT_TRUE(woken(second));

  // The cancel above took the key away, so it is free even though the second handle is still
  // alive.
  JobHandle alone = registry.register_job_replacing(GetParam());  // a free key: nobody to wake
  EXPECT_FALSE(woken(alone));
  EXPECT_TRUE(registry.contains(GetParam()));
}

TEST_P(JobRegistryKeys, CancelWakesOnlyTheNewestJobOfTheKey) {
  JobHandle first = registry.register_job(GetParam());
  JobHandle second = registry.register_job(GetParam());
  EXPECT_TRUE(registry.cancel_job(GetParam()));
  EXPECT_TRUE(woken(second));
  EXPECT_FALSE(woken(first));
  EXPECT_TRUE(registry.job_superseded(first));
  // No newer job exists here: a job also counts as superseded once a cancel has removed its entry.
  EXPECT_TRUE(registry.job_superseded(second));
}

TEST_P(JobRegistryKeys, AJobThatEndsLeavesNoEntry) {
  { JobHandle job = registry.register_job(GetParam()); }
  // The handle ended with the block above, and that alone has to clear the key.
  EXPECT_FALSE(registry.contains(GetParam()));
  EXPECT_FALSE(registry.cancel_job(GetParam()));
}

TEST_P(JobRegistryKeys, CancelTwiceAnswersTrueThenFalse) {
  JobHandle job = registry.register_job(GetParam());
  EXPECT_TRUE(registry.cancel_job(GetParam()));
  // The first cancel removed the entry, so there is nothing left to find, though the job itself is
  // still running and stays woken.
  EXPECT_FALSE(registry.cancel_job(GetParam()));
  EXPECT_TRUE(woken(job));
  EXPECT_TRUE(job.cancelled());
}

TEST_P(JobRegistryKeys, WakeJobWakesButLeavesTheKeyToTheJob) {
  JobHandle job = registry.register_job(GetParam());
  EXPECT_TRUE(registry.wake_job(GetParam()));
  EXPECT_TRUE(registry.wake_job(GetParam()));  // a running job is found each time
  EXPECT_TRUE(woken(job));
  EXPECT_TRUE(registry.contains(GetParam()));
  EXPECT_FALSE(registry.job_superseded(job));
}

TEST_P(JobRegistryKeys, WakeJobForAnUnknownKeyAnswersFalse) { EXPECT_FALSE(registry.wake_job(GetParam())); }

TEST_P(JobRegistryKeys, AMovedHandleUnregistersOnceWhenItsLastOwnerEnds) {
  std::optional<JobHandle> moved_from(registry.register_job(GetParam()));
  std::optional<JobHandle> owner(std::move(*moved_from));
  // Destroys the handle that was moved from; it must no longer unregister anything, or the new
  // owner would lose its key here.
  moved_from.reset();
  EXPECT_TRUE(registry.contains(GetParam()));
  EXPECT_FALSE(registry.job_superseded(*owner));
  owner.reset();
  EXPECT_FALSE(registry.contains(GetParam()));
}

// The length 12 counts the leading NUL and the 11 characters after it; without it the string would
// end at the NUL and be empty. Tests are named by index because the keys hold characters that a
// test name may not.
INSTANTIATE_TEST_SUITE_P(Families, JobRegistryKeys,
                         ::testing::Values(std::string("/videos/a film.mkv"), std::string("diarize:/audio/a.wav"),
                                           std::string("\0live-phrase", 12), std::string("/videos/a.mkv:2"),
                                           std::string("dub-1")),
                         [](const auto& info) { return "family_" + std::to_string(info.index); });

TEST(JobRegistry, KeysAreComparedByteForByte) {
  JobRegistry registry;
  JobHandle live = registry.register_job(std::string("\0live-phrase", 12));
  // The same text without the leading NUL is a different key.
  EXPECT_FALSE(registry.cancel_job("live-phrase"));
  EXPECT_FALSE(registry.cancel_job("/Videos/A.mkv"));
  EXPECT_FALSE(woken(live));
}

TEST(JobRegistry, RegistriesAreIndependent) {
  JobRegistry transcriptions, previews;
  JobHandle transcription = transcriptions.register_job("/v.mkv");
  JobHandle preview = previews.register_job("/v.mkv");
  EXPECT_TRUE(previews.cancel_job("/v.mkv"));
  EXPECT_TRUE(woken(preview));
  EXPECT_FALSE(woken(transcription));
  EXPECT_TRUE(transcriptions.contains("/v.mkv"));
}

TEST(JobRegistry, CancelAllWakesEveryJobAndAnswersWhetherAnyWasFound) {
  JobRegistry dubbing;
  EXPECT_FALSE(dubbing.cancel_all());
  JobHandle a = dubbing.register_job("dub-1");
  JobHandle b = dubbing.register_job("dub-2");
  EXPECT_TRUE(dubbing.cancel_all());
  EXPECT_TRUE(woken(a));
  EXPECT_TRUE(woken(b));
  // Both handles are still alive, so it is cancel_all that emptied the registry, not the jobs'
  // ends.
  EXPECT_EQ(dubbing.size(), 0u);
  EXPECT_FALSE(dubbing.cancel_all());
}

}  // namespace
}  // namespace quillora
