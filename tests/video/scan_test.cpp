// `scan_video_file` with Debian's ffprobe on generated media: the record, the progress
// events, the sidecar files after the embedded tracks, and the failures.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <filesystem>
#include <string>

#include "core/process.h"
#include "testsupport/app_folder.h"
#include "testsupport/child_watch.h"
#include "testsupport/recording_host.h"
#include "testsupport/scoped_env.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "types.h"
#include "video.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;
using testing::RecordingHost;
using testing::ScopedEnv;
using testing::TempDir;

// Calls scan_video_file in this process with a host that records events and an AppState whose
// folders are temporary. Tests that need real media create it with run_ffmpeg(), and
// event_statuses() reduces the recorded events to their statuses, so a test can tell how far a
// scan got: "scanning" alone means that it began and failed. Several tests also read
// state_.tool_locks, because a scan holds a claim on ffmpeg while it runs and must give it back on
// success and on failure.
void run_ffmpeg(std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = "/usr/bin/ffmpeg";
  // With -v error the captured stderr holds just the reason for a failure, and -y keeps ffmpeg
  // from asking before it overwrites a file.
  spec.args = {"-v", "error", "-y"};
  spec.args.insert(spec.args.end(), args.begin(), args.end());
  spec.timeout = std::chrono::seconds(60);
  ProcessResult result = run_process(spec);
  // A fatal assertion leaves this helper only, not the test that called it; the test goes on and
  // fails at the scan.
  ASSERT_TRUE(result.succeeded()) << result.stderr_tail_text();
}

class ScanVideoFile : public ::testing::Test {
 protected:
  // No installed FFmpeg in this application-data folder: ffprobe comes from PATH.
  void SetUp() override { state_.folders = folder_.folders(); }

  std::vector<std::string> event_statuses() const {
    std::vector<std::string> statuses;
    for (const auto& record : host_.events()) {
      EXPECT_EQ(record.event, "scan-progress");
      statuses.push_back(record.payload["status"].get<std::string>());
    }
    return statuses;
  }

  TempDir dir_;
  testing::TempAppFolder folder_;
  ScopedEnv env_;
  RecordingHost host_;
  AppState state_;
};

TEST_F(ScanVideoFile, ProbesStreamsAndAddsSidecarsAfterTheEmbeddedTracks) {
  fs::path srt = dir_ / "cue.srt";
  testing::write_file(srt, "1\n00:00:00,000 --> 00:00:01,000\nHello\n");
  fs::path video = dir_ / "clip.mkv";
  // Video, audio and subtitle are mapped in that order, so the subtitle is stream 2. Only the
  // audio gets a language, which is why the subtitle reads "und" below.
  run_ffmpeg({"-f", "lavfi", "-i", "color=c=blue:s=64x48:r=25:d=1", "-f", "lavfi", "-i", "sine=frequency=440:duration=1",
              "-i", srt.string(), "-map", "0", "-map", "1", "-map", "2", "-c:v", "mpeg4", "-c:a", "mp2", "-c:s", "srt",
              "-metadata:s:a:0", "language=eng", video.string()});
  // The content is no real subtitle: a sidecar is listed by its name alone, and "nl" comes from
  // that name.
  testing::write_file(dir_ / "clip.nl.srt", "x");

  auto record = scan_video_file(host_, state_, video.string());
  ASSERT_TRUE(record.has_value()) << record.error().sentence;
  const Json& info = (*record)["info"];
  EXPECT_EQ(info["path"], video.string());
  EXPECT_EQ(info["filename"], "clip.mkv");
  EXPECT_EQ(info["video_codec"], "MPEG4");
  EXPECT_EQ(info["audio_codec"], "MP2");
  EXPECT_EQ(info["resolution"], "64x48");
  EXPECT_EQ(info["framerate"], "25.00 fps");
  EXPECT_GT(info["size"].get<std::uint64_t>(), 0u);
  EXPECT_NEAR(info["duration"].get<double>(), 1.0, 0.2);
  EXPECT_EQ((*record)["audio_tracks"][0]["language"], "eng");
  ASSERT_EQ((*record)["subtitle_tracks"].size(), 2u);
  EXPECT_EQ((*record)["subtitle_tracks"][0], (Json{{"index", 2}, {"codec", "SUBRIP"}, {"language", "und"}, {"title", nullptr}, {"is_embedded", true}}));
  EXPECT_EQ((*record)["subtitle_tracks"][1]["index"], -1);
  EXPECT_EQ((*record)["subtitle_tracks"][1]["language"], "nl");
  EXPECT_EQ(event_statuses(), (std::vector<std::string>{"scanning", "completed"}));
  // The claim on ffmpeg has been given back by the time the scan returns.
  EXPECT_EQ(state_.tool_locks.use_count("ffmpeg"), 0u);
}

// ffprobe's own reason reaches the user, without the path it repeats.
TEST_F(ScanVideoFile, AMissingOrBrokenFileFailsWithFfprobesReason) {
  testing::write_file(dir_ / "broken.mp4", "this is a text file, not a video\n");
  struct Case {
    const char* name;
    const char* reason;
  };
  for (const Case& c : {Case{"gone.mp4", "No such file or directory"},
                        Case{"broken.mp4", "Invalid data found when processing input"}}) {
    auto record = scan_video_file(host_, state_, (dir_ / c.name).string());
    ASSERT_FALSE(record.has_value());
    EXPECT_EQ(record.error().sentence, std::string("Failed to scan video file: ") + c.reason) << c.name;
  }
  // One "scanning" for each of the two files and no "completed": a failed scan sends no closing
  // event.
  EXPECT_EQ(event_statuses(), (std::vector<std::string>{"scanning", "scanning"}));
}

TEST_F(ScanVideoFile, IsRefusedWhileFfmpegIsBeingUpdated) {
  // The update's claim is taken first and its result stays in scope until the end of the test, so
  // the scan meets it.
  auto update = state_.tool_locks.claim_tools_for_update({"ffmpeg"});
  ASSERT_TRUE(update.has_value());
  auto record = scan_video_file(host_, state_, (dir_ / "clip.mp4").string());
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().sentence, tool_being_updated_message("ffmpeg"));
  // The refusal comes before the first event, so a listener never sees a "scanning" for a scan
  // that did not start.
  EXPECT_TRUE(host_.events().empty());
}

TEST_F(ScanVideoFile, WithoutAnyFfprobeSaysWhereToGetIt) {
  // This folder is never created, and the fixture installs no FFmpeg, so both places to look are
  // empty. clip.mp4 does not exist either: the missing program is reported ahead of the missing
  // file.
  env_.set("PATH", (dir_ / "empty").string());
  auto record = scan_video_file(host_, state_, (dir_ / "clip.mp4").string());
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().sentence, "FFprobe not found. Please install FFmpeg (Settings → Dependencies) or add it to your system PATH.");
}

TEST_F(ScanVideoFile, AnInstalledFfmpegFolderComesBeforePath) {
  fs::path folder = folder_.data_path("binaries/ffmpeg");
  auto linked = testing::link_system_ffmpeg(folder);
  ASSERT_TRUE(linked) << linked.error();
  // PATH is left as it was, so a system ffprobe could be found too; the installed folder has to
  // win.
  auto found = find_ffmpeg_tools(state_.folders);
  ASSERT_TRUE(found.has_value());
  EXPECT_EQ(*found, folder / "ffprobe");
}

TEST_F(ScanVideoFile, AFifoWithNoWriterEndsAtTheTimeLimitWithTheGroupKilledAndTheClaimReleased) {
  // The installed ffprobe is a wrapper that notes its process id (its group's id) and then
  // becomes Debian's ffprobe, which blocks opening the FIFO.
  fs::path folder = folder_.data_path("binaries/ffmpeg");
  ASSERT_TRUE(testing::link_system_program("ffmpeg", folder / "ffmpeg"));
  fs::path pid_file = dir_ / "ffprobe.pid";
  // exec replaces the shell without changing its process id, so the number written by echo is also
  // that of the ffprobe that follows.
  testing::write_file(folder / "ffprobe",
                      "#!/bin/sh\necho $$ > '" + pid_file.string() + "'\nexec /usr/bin/ffprobe \"$@\"\n");
  fs::permissions(folder / "ffprobe", fs::perms::owner_all);
  fs::path fifo = dir_ / "stalled.mkv";
  ASSERT_EQ(mkfifo(fifo.c_str(), 0600), 0);

  // Opening a FIFO for reading blocks until something opens it for writing, and nothing does here,
  // so only the limit of one second can end the scan.
  auto record = scan_video_file(host_, state_, fifo.string(), std::chrono::seconds(1));
  ASSERT_FALSE(record.has_value());
  EXPECT_EQ(record.error().ending, Ending::TimedOut);
  EXPECT_EQ(record.error().sentence, "Failed to scan video file: ffprobe gave no answer within 1 second.");
  // Reading the process id as a group id holds only while run_process starts the child as the
  // leader of its own group.
  pid_t group = std::stoi(testing::read_file(pid_file));
  EXPECT_EQ(testing::live_members_of_group(group), 0);
  EXPECT_TRUE(testing::group_is_gone(group));
  EXPECT_EQ(state_.tool_locks.use_count("ffmpeg"), 0u);
  EXPECT_EQ(event_statuses(), (std::vector<std::string>{"scanning"}));
  // The claim is really gone: an FFmpeg update may start.
  EXPECT_TRUE(state_.tool_locks.claim_tools_for_update({"ffmpeg"}).has_value());
}

}  // namespace
}  // namespace quillora
