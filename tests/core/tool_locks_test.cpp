/*
 * Checks the locks that keep a tool from being replaced while a job runs it. Jobs claim tools for
 * use, and these claims are counted per key; an install claims them for update, which excludes
 * both uses and other updates. Each claim answers with a guard or a refusal text, and the guard's
 * end gives the claim back. The tests therefore steer the locks through guard lifetimes and then
 * read the counts and marks.
 */
#include "core/tool_locks.h"

#include <gtest/gtest.h>

#include <optional>
#include <stdexcept>

namespace quillora {
namespace {

using Keys = std::vector<std::string>;

TEST(ToolLocks, ClaimsOfManyJobsAccumulateAndGoBackOneByOne) {
  ToolLocks locks;
  // The guard is moved out of the result into an optional, so that reset() can release it at a
  // chosen point instead of at the end of the scope.
  std::optional<ToolUseGuard> first(*locks.claim_tools({"ffmpeg", "whisper"}));
  std::optional<ToolUseGuard> second(*locks.claim_tools({"ffmpeg", "whisper"}));
  EXPECT_EQ(locks.use_count("ffmpeg"), 2u);
  EXPECT_EQ(locks.use_count("whisper"), 2u);
  first.reset();
  EXPECT_EQ(locks.use_count("ffmpeg"), 1u);
  EXPECT_EQ(locks.use_count("whisper"), 1u);
  EXPECT_TRUE(locks.tool_in_use("whisper"));
  second.reset();
  EXPECT_EQ(locks.use_count("ffmpeg"), 0u);
  EXPECT_FALSE(locks.tool_in_use("whisper"));
  EXPECT_FALSE(locks.tool_in_use("ffmpeg"));
}

TEST(ToolLocks, TheSameKeyTwiceInOneClaimCountsTwiceAndGoesBackFully) {
  ToolLocks locks;
  {
    // The count goes up once per entry in the list, not once per different key, and the guard must
    // give back both.
    auto guard = locks.claim_tools({"ffmpeg", "ffmpeg"});
    ASSERT_TRUE(guard);
    EXPECT_EQ(locks.use_count("ffmpeg"), 2u);
  }
  EXPECT_FALSE(locks.tool_in_use("ffmpeg"));
}

// Refusals: the state held by other jobs and installs, then one attempt.
struct RefusalCase {
  const char* name;
  Keys in_use;
  Keys updating;
  bool update;  // the attempt: claim_tools_for_update (true) or claim_tools (false)
  Keys keys;
  std::string expected;
};

class ToolLockRefusal : public ::testing::TestWithParam<RefusalCase> {};

TEST_P(ToolLockRefusal, AnswersTheExactTextAndChangesNothing) {
  const RefusalCase& c = GetParam();
  // Declared before the guards, so it is destroyed after them and is still there when they
  // release.
  ToolLocks locks;
  // An empty list is a valid claim that holds nothing, which lets a case leave in_use or updating
  // blank.
  auto held_use = locks.claim_tools(c.in_use);
  auto held_update = locks.claim_tools_for_update(c.updating);
  ASSERT_TRUE(held_use && held_update);

  std::string error = c.update ? locks.claim_tools_for_update(c.keys).error() : locks.claim_tools(c.keys).error();
  EXPECT_EQ(error, c.expected);
  for (const auto& key : c.keys) {
    bool was_in_use = std::find(c.in_use.begin(), c.in_use.end(), key) != c.in_use.end();
    bool was_updating = std::find(c.updating.begin(), c.updating.end(), key) != c.updating.end();
    // The only use left must be the one from held_use. A refused claim that had already counted
    // some of its keys would show here as a number too high.
    EXPECT_EQ(locks.use_count(key), was_in_use ? 1u : 0u) << key;
    EXPECT_EQ(locks.tool_updating(key), was_updating) << key;
  }
}

// Keys are checked in list order and the first one that stands in the way is named. With ffmpeg
// updating and ytdlp in use, {"ffmpeg", "ytdlp"} answers about the update and the reverse order
// about the use. In the last case dubbing-runtime is free and comes first, so it would stay marked
// if marks were set before the whole list had passed.
INSTANTIATE_TEST_SUITE_P(
    Cases, ToolLockRefusal,
    ::testing::Values(
        RefusalCase{"scan_while_ffmpeg_updates", {}, {"ffmpeg"}, false, {"ffmpeg"},
                    "ffmpeg is being updated. Try again in a moment."},
        RefusalCase{"first_updating_key_in_list_order_is_named", {}, {"ffmpeg"}, false, {"ffsubsync", "ffmpeg"},
                    "ffmpeg is being updated. Try again in a moment."},
        RefusalCase{"update_while_live_phrase_runs", {"whisper"}, {}, true, {"whisper"},
                    "whisper is in use by a running job. Wait for it to finish, then try again."},
        RefusalCase{"second_update_of_the_same_tool", {}, {"whisper"}, true, {"whisper"},
                    "whisper is already being updated."},
        RefusalCase{"update_checks_key_by_key_updating_first", {"ytdlp"}, {"ffmpeg"}, true, {"ffmpeg", "ytdlp"},
                    "ffmpeg is already being updated."},
        RefusalCase{"update_checks_key_by_key_in_use_first", {"ytdlp"}, {"ffmpeg"}, true, {"ytdlp", "ffmpeg"},
                    "ytdlp is in use by a running job. Wait for it to finish, then try again."},
        RefusalCase{"refused_update_marks_none_of_its_keys", {"mkvextract"}, {}, true,
                    {"dubbing-runtime", "mkvextract"},
                    "mkvextract is in use by a running job. Wait for it to finish, then try again."}),
    [](const auto& info) { return std::string(info.param.name); });

TEST(ToolLocks, AClaimSucceedsOnceTheUpdateGuardIsReleased) {
  ToolLocks locks;
  {
    auto update = locks.claim_tools_for_update({"ffmpeg"});
    ASSERT_TRUE(update);
    // The refusal leaves no count behind, and the claim after the block succeeds because the
    // update guard has gone by then.
    EXPECT_FALSE(locks.claim_tools({"ffmpeg"}));
  }
  auto claim = locks.claim_tools({"ffmpeg"});
  EXPECT_TRUE(claim);
  EXPECT_TRUE(locks.tool_in_use("ffmpeg"));
}

TEST(ToolLocks, AnUpdateSucceedsOnceTheLastUseIsReleased) {
  ToolLocks locks;
  {
    // Two separate claims, so the update has to wait for the count to reach 0, not just for one
    // guard to go.
    auto a = locks.claim_tools({"whisper"});
    auto b = locks.claim_tools({"whisper"});
    ASSERT_TRUE(a && b);
  }
  EXPECT_TRUE(locks.claim_tools_for_update({"whisper"}));
}

// Guards give claims back on every way out of a job.
Status job_that_fails_after_claiming(ToolLocks& locks) {
  auto guard = locks.claim_tools({"ffmpeg", "mkvextract"});
  if (!guard) return fail(guard.error());
  return fail("mkvextract failed");
}

// Holds one guard of each kind, so unwinding has to release a use and an update mark.
void job_that_throws_after_claiming(ToolLocks& locks) {
  auto guard = locks.claim_tools({"ffmpeg"});
  auto update = locks.claim_tools_for_update({"ytdlp"});
  throw std::runtime_error("unexpected");
}

TEST(ToolLocks, ClaimsAndMarksGoBackWhenAJobFailsOrThrows) {
  ToolLocks locks;
  EXPECT_FALSE(job_that_fails_after_claiming(locks));
  EXPECT_THROW(job_that_throws_after_claiming(locks), std::runtime_error);
  EXPECT_FALSE(locks.tool_in_use("ffmpeg"));
  EXPECT_FALSE(locks.tool_in_use("mkvextract"));
  EXPECT_FALSE(locks.tool_updating("ytdlp"));
}

TEST(ToolLocks, AMovedGuardReleasesOnlyOnce) {
  ToolLocks locks;
  // Keeps the count above zero, so that a double release can be seen: with two claims, the end of
  // the emptied guard must leave 2, and a wrong release would leave 1.
  auto other_job = locks.claim_tools({"ffmpeg"});
  std::optional<ToolUseGuard> moved_from(*locks.claim_tools({"ffmpeg"}));
  std::optional<ToolUseGuard> owner(std::move(*moved_from));
  moved_from.reset();
  EXPECT_EQ(locks.use_count("ffmpeg"), 2u);
  owner.reset();
  EXPECT_EQ(locks.use_count("ffmpeg"), 1u);

  std::optional<ToolUpdateGuard> update_from(*locks.claim_tools_for_update({"ytdlp"}));
  std::optional<ToolUpdateGuard> update_owner(std::move(*update_from));
  update_from.reset();
  EXPECT_TRUE(locks.tool_updating("ytdlp"));
  update_owner.reset();
  EXPECT_FALSE(locks.tool_updating("ytdlp"));
}

TEST(ToolLocks, KeysAreComparedByteForByte) {
  ToolLocks locks;
  auto update = locks.claim_tools_for_update({"FFmpeg"});
  // FFmpeg is marked as updating, yet ffmpeg can be claimed, since the two spellings are different
  // keys.
  EXPECT_TRUE(locks.claim_tools({"ffmpeg"}));
  EXPECT_FALSE(locks.tool_in_use("FFmpeg"));
}

}  // namespace
}  // namespace quillora
