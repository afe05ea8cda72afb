#pragma once
// What the sync tests share: a temporary application folder with the fake ffsubsync (and
// Debian's FFmpeg) installed, the scenario file the fake acts out, its run log, a small
// video, SRT texts, and the "sync-progress" payloads a host recorded.
#include <gtest/gtest.h>

#include <filesystem>
#include <string>
#include <vector>

#include "core/json.h"
#include "subtitles_support.h"
#include "testsupport/app_folder.h"
#include "testsupport/recording_host.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

// The application folder of one test with its fake ffsubsync.
class SyncFolder {
 public:
  SyncFolder() {
    std::filesystem::create_directories(app_.data());
    write_scenario(Json::object());
  }

  const TempAppFolder& app() const { return app_; }
  std::filesystem::path program() const { return app_.data_path("binaries/ffsubsync/ffsubsync"); }
  std::filesystem::path ffmpeg_folder() const { return app_.data_path("binaries/ffmpeg"); }
  std::filesystem::path temp() const { return app_.data_path("temp"); }
  std::filesystem::path scenario_file() const { return app_.root() / "scenario.json"; }
  std::filesystem::path log_file() const { return app_.root() / "fake.log"; }

  void install_ffsubsync() const {
    std::filesystem::create_directories(program().parent_path());
    std::filesystem::copy_file(fake_program("fake-ffsubsync"), program(),
                               std::filesystem::copy_options::overwrite_existing);
    std::filesystem::permissions(program(), std::filesystem::perms::owner_all, std::filesystem::perm_options::add);
  }
  void install_ffmpeg() const {
    auto linked = link_system_ffmpeg(ffmpeg_folder());
    ASSERT_TRUE(linked.has_value()) << linked.error();
  }
  void write_scenario(const Json& scenario) const { write_file(scenario_file(), json_text(scenario)); }

  // The variables that point the fake at the scenario and the log.
  std::map<std::string, std::string> fake_environment() const {
    return {{"QUILLORA_FAKE_SYNC_SCENARIO", scenario_file().string()}, {"QUILLORA_FAKE_LOG", log_file().string()}};
  }
  CliOptions cli_options() const {
    CliOptions options = app_.cli_options();
    for (const auto& [name, value] : fake_environment()) options.env[name] = value;
    return options;
  }

  // The fake's logged entries of `event` ("start" or "end").
  std::vector<Json> runs(const std::string& event) const {
    std::vector<Json> found;
    for (const Json& entry : read_run_log(log_file())) {
      if (entry.value("event", "") == event) found.push_back(entry);
    }
    return found;
  }

  // The names in "temp" that belong to a sync job.
  std::vector<std::string> sync_work_files() const {
    std::vector<std::string> names;
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(temp(), ec)) {
      std::string name = entry.path().filename().string();
      if (name.starts_with("sync_")) names.push_back(name);
    }
    return names;
  }

 private:
  TempAppFolder app_;
};

// A two-second video with one audio stream, made once per test program.
inline const std::filesystem::path& sync_video() {
  static TempDir folder;
  static const std::filesystem::path video = [] {
    std::filesystem::path path = folder / "talk.mkv";
    auto made = make_media({"-f", "lavfi", "-i", "sine=frequency=440:duration=2", "-f", "lavfi", "-i",
                            "color=c=blue:s=32x32:r=5:d=2", "-shortest", "-c:v", "mpeg4", "-c:a", "pcm_s16le",
                            path.string()});
    EXPECT_TRUE(made.has_value()) << made.error();
    return path;
  }();
  return video;
}

inline constexpr std::string_view kSubtitle =
    "1\n00:00:01,000 --> 00:00:02,500\nHello there.\n\n2\n00:00:03,000 --> 00:00:04,000\nGoodbye.\n";
// kSubtitle 2.5 s later, as the fake shifts it.
inline constexpr std::string_view kSubtitleLater =
    "1\n00:00:03,500 --> 00:00:05,000\nHello there.\n\n2\n00:00:05,500 --> 00:00:06,500\nGoodbye.\n";

// A log as ffsubsync writes it for a video: stages, a redrawn bar, the offset.
inline Json video_log(double offset) {
  return Json::array({"INFO:ffsubsync.ffsubsync:extracting speech segments from reference 'talk.mkv'...\n",
                      "  0%|          | 0/2 [00:00<?, ?it/s]\r 50%|#####     | 1/2 [00:01<00:01,  1.00it/s]\r",
                      "100%|##########| 2/2 [00:02<00:00,  1.00it/s]\n",
                      "INFO:ffsubsync.ffsubsync:...done\n",
                      "INFO:ffsubsync.ffsubsync:extracting speech segments from subtitles file in.srt...\n",
                      "INFO:ffsubsync.ffsubsync:computing alignments...\n",
                      "INFO:ffsubsync.aligners:offset seconds: " + std::to_string(offset) + "\n",
                      "INFO:ffsubsync.ffsubsync:writing output to out.srt...\n"});
}

// The payloads of the "sync-progress" events, in the order sent.
inline std::vector<Json> sync_events(const RecordingHost& host) {
  std::vector<Json> payloads;
  for (const HostRecord& record : host.events()) {
    if (record.event == "sync-progress") payloads.push_back(record.payload);
  }
  return payloads;
}

// [status, percentage, message] of each payload.
inline std::vector<Json> event_steps(const std::vector<Json>& payloads) {
  std::vector<Json> steps;
  for (const Json& payload : payloads) steps.push_back({payload["status"], payload["percentage"], payload["message"]});
  return steps;
}

}  // namespace quillora::testing
