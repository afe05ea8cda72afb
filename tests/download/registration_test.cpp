/*
 * Checks that a download key can be held by one job at a time and that cancelling reaches the
 * right job. register_download puts an entry into AppState and hands back an object that owns it;
 * destroying that object removes the entry, so the tests steer lifetimes with scopes and returns.
 * cancel_download only raises a flag, which the job sees when it calls check_download_cancelled.
 */
#include <gtest/gtest.h>

#include "download.h"
#include "types.h"

namespace quillora {
namespace {

bool registered(AppState& state, const std::string& name) {
  // The map is shared state, so even this read takes its mutex.
  std::lock_guard lock(state.downloads_mutex);
  return state.downloads.contains(name);
}

TEST(DownloadRegistration, SecondRegistrationOfAKeyIsRefusedUntilTheFirstIsDropped) {
  AppState state;
  {
    auto first = register_download(state, "ffmpeg");
    ASSERT_TRUE(first.has_value());
    auto second = register_download(state, "ffmpeg");
    ASSERT_FALSE(second.has_value());
    EXPECT_EQ(second.error(), "ffmpeg is already being downloaded.");
    // This registration is a temporary and is dropped at the end of the statement, which is why
    // the key is gone again below.
    EXPECT_TRUE(register_download(state, "whisper-base").has_value()) << "other keys are independent";
    EXPECT_TRUE(registered(state, "ffmpeg"));
  }
  EXPECT_FALSE(registered(state, "ffmpeg"));
  EXPECT_FALSE(registered(state, "whisper-base"));
  EXPECT_TRUE(register_download(state, "ffmpeg").has_value());
}

TEST(DownloadRegistration, KeyIsReleasedOnEveryWayOut) {
  AppState state;
  auto install = [&](bool fail_midway) -> OutcomeStatus {
    auto registration = register_download(state, "ytdlp");
    if (!registration) return fail(registration.error());
    if (fail_midway) return fail("Download failed: boom");
    // After the move two objects leave scope at the return, and the entry must still be gone
    // afterwards.
    auto moved = std::move(*registration);  // handed on inside the install
    return check_download_cancelled(moved);
  };
  EXPECT_FALSE(install(true).has_value());
  EXPECT_FALSE(registered(state, "ytdlp"));
  EXPECT_TRUE(install(false).has_value());
  EXPECT_FALSE(registered(state, "ytdlp"));
}

TEST(DownloadRegistration, CancelSetsTheFlagOfThatKeyOnly) {
  AppState state;
  auto model = register_download(state, "whisper-base");
  auto tool = register_download(state, "whisper");
  ASSERT_TRUE(model && tool);
  EXPECT_TRUE(check_download_cancelled(*model).has_value());

  // Cancelling a key that nobody registered must do nothing; the last check makes sure it adds no
  // entry.
  cancel_download(state, "nothing-running");
  cancel_download(state, "whisper-base");

  auto checked = check_download_cancelled(*model);
  ASSERT_FALSE(checked.has_value());
  EXPECT_TRUE(checked.error().cancelled());
  EXPECT_TRUE(check_download_cancelled(*tool).has_value());
  EXPECT_TRUE(registered(state, "whisper-base")) << "the running job removes its own entry";
  EXPECT_FALSE(registered(state, "nothing-running"));
}

TEST(DownloadRegistration, ANewRegistrationAfterACancelStartsClear) {
  AppState state;
  {
    auto first = register_download(state, "parakeet");
    ASSERT_TRUE(first);
    // The flag belongs to one registration and not to the key, so the cancel must not leak into
    // the next job.
    cancel_download(state, "parakeet");
    EXPECT_FALSE(check_download_cancelled(*first).has_value());
  }
  auto again = register_download(state, "parakeet");
  ASSERT_TRUE(again);
  EXPECT_TRUE(check_download_cancelled(*again).has_value());
}

}  // namespace
}  // namespace quillora
