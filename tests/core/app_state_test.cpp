/*
 * Checks the state the program's parts share: a newly made AppState has no tool in use, no jobs,
 * no engine, no quit flag set and an idle CPU share. It also checks that a job can be cancelled
 * only through the registry it was registered in, even when another registry is asked for the same
 * key.
 */
#include "types.h"

#include <gtest/gtest.h>

namespace quillora {
namespace {

TEST(AppState, AFreshStateHoldsNothing) {
  auto state = std::make_unique<AppState>();

  for (const char* tool : {"ffmpeg", "whisper", "parakeet", "qwen3asr", "diarization", "ffsubsync", "mkvextract",
                           "ytdlp", "dubbing-runtime"}) {
    EXPECT_FALSE(state->tool_locks.tool_in_use(tool)) << tool;
    EXPECT_FALSE(state->tool_locks.tool_updating(tool)) << tool;
  }
  EXPECT_TRUE(state->downloads.empty());
  // Pointers, so that the registries in the state itself are looked at, not copies.
  for (const JobRegistry* jobs : {&state->sync_jobs, &state->extract_jobs, &state->media_jobs,
                                  &state->transcription_jobs, &state->preview_jobs, &state->workflow_jobs,
                                  &state->dubbing.dubbing_jobs})
    EXPECT_EQ(jobs->size(), 0u);
  EXPECT_TRUE(state->open_requests.empty());
  EXPECT_TRUE(state->bible_cache.empty());
  EXPECT_FALSE(state->quit_allowed.load());
  EXPECT_FALSE(state->quit_acknowledged.load());

  EXPECT_EQ(state->dubbing.engine, nullptr);
  EXPECT_EQ(state->dubbing.engine_generation.load(), 0u);
  EXPECT_EQ(state->dubbing.dubbing_request_seq.load(), 0u);
  EXPECT_EQ(state->dubbing.engine_pid.load(), 0u);
  EXPECT_EQ(state->dubbing.engine_device.load(), 0u);

  EXPECT_EQ(state->cpu_share.threads_in_use(), 0u);
  EXPECT_EQ(state->cpu_share.holders(), 0u);
  EXPECT_FALSE(state->cpu_share.gpu_busy());
}

TEST(AppState, CancelFindsAJobOnlyInItsOwnFamilysRegistry) {
  AppState state;
  // The handle is kept in a variable because its end would remove the key, leaving the last cancel
  // nothing to find.
  JobHandle extraction = state.extract_jobs.register_job("/v.mkv:2");
  EXPECT_FALSE(state.transcription_jobs.cancel_job("/v.mkv:2"));
  EXPECT_FALSE(state.media_jobs.cancel_job("/v.mkv:2"));
  EXPECT_TRUE(state.extract_jobs.cancel_job("/v.mkv:2"));
  EXPECT_TRUE(extraction.cancelled());
}

}  // namespace
}  // namespace quillora
