// The YouTube commands in the test's own process: a refused tool claim answers before any
// event, and failures before yt-dlp runs still close with the error event.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "types.h"
#include "youtube.h"

namespace quillora {
namespace {

using testing::RecordingHost;

using Command = std::function<Result<Json>(Host&, AppState&)>;

// Calls the three commands straight against a recording host and a fresh AppState, without
// starting the command-line program. These wrappers fix the arguments of each command, so that all
// three have one signature and can stand in the same table. A test first claims some tools for an
// update through `state.tool_locks`, then runs a command and compares its answer, the events the
// host recorded and the use counts left behind. The claim must come first, because it is what the
// command has to run into.
Result<Json> probe(Host& host, AppState& state) { return youtube_probe(host, state, "dQw4w9WgXcQ"); }
Result<Json> download(Host& host, AppState& state) { return youtube_download_audio(host, state, "dQw4w9WgXcQ"); }
Result<Json> fetch(Host& host, AppState& state) {
  return youtube_fetch_transcript(host, state, "dQw4w9WgXcQ", "en", false);
}

struct ClaimCase {
  const char* name;
  Command command;
  const char* updating;
};

// The update claim and the command that meets it both come from the row, so one body covers every
// pairing.
class RefusedClaims : public ::testing::TestWithParam<ClaimCase> {};

TEST_P(RefusedClaims, AnswerTheRefusalAndSendNoEvent) {
  testing::TempAppFolder folder;
  AppState state;
  state.folders = folder.folders();
  RecordingHost host;
  auto update = state.tool_locks.claim_tools_for_update({GetParam().updating});
  ASSERT_TRUE(update);
  // The sentence names the tool being updated, not the one the command is mainly about: a download
  // that meets a claim on "whisper" answers "whisper is being updated. Try again in a moment."
  EXPECT_EQ(GetParam().command(host, state),
            Result<Json>(fail(std::string(GetParam().updating) + " is being updated. Try again in a moment.")));
  EXPECT_TRUE(host.events().empty());
  EXPECT_EQ(state.tool_locks.use_count("ytdlp"), 0u);  // nothing stays claimed
  EXPECT_EQ(state.tool_locks.use_count("ffmpeg"), 0u);
}

// The download has a row for each of ytdlp, ffmpeg and whisper, since a claim on any one of them
// refuses it.
INSTANTIATE_TEST_SUITE_P(Commands, RefusedClaims,
                         ::testing::Values(ClaimCase{"ProbeWhileYtdlpUpdates", probe, "ytdlp"},
                                           ClaimCase{"DownloadWhileYtdlpUpdates", download, "ytdlp"},
                                           ClaimCase{"DownloadWhileFfmpegUpdates", download, "ffmpeg"},
                                           ClaimCase{"DownloadWhileWhisperUpdates", download, "whisper"},
                                           ClaimCase{"FetchWhileYtdlpUpdates", fetch, "ytdlp"}),
                         [](const auto& info) { return std::string(info.param.name); });

TEST(YoutubeCommands, OtherToolsUpdatingDoNotStopTheCaptionFetch) {
  AppState state;  // no application folder: the fetch gets as far as the tool lookup
  RecordingHost host;
  auto update = state.tool_locks.claim_tools_for_update({"ffmpeg", "whisper"});
  ASSERT_TRUE(update);
  // This error shows that the claims on ffmpeg and whisper were passed: a refusal would have named
  // a tool and sent no event.
  EXPECT_EQ(fetch(host, state), Result<Json>(fail("Failed to get app data directory")));
  auto events = host.events();
  ASSERT_EQ(events.size(), 2u);
  EXPECT_EQ(events[0].payload, (Json{{"status", "fetching"}, {"message", "Fetching transcript…"}, {"percentage", 30}}));
  EXPECT_EQ(events[1].payload,
            (Json{{"status", "error"}, {"message", "Failed to get app data directory"}, {"percentage", 100}}));
  EXPECT_EQ(state.tool_locks.use_count("ytdlp"), 0u);  // released when the command ended
}

}  // namespace
}  // namespace quillora
