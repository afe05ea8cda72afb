#pragma once
// A temporary application-data folder with Debian's ffmpeg and ffprobe linked in at the
// tool table's locations and the fake recognisers installed, generated media, and
// quillora-cli driven line by line while it runs.
#include <sys/types.h>

#include <chrono>
#include <filesystem>
#include <functional>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "core/process.h"
#include "testsupport/app_folder.h"
#include "testsupport/child_watch.h"
#include "testsupport/cli_runner.h"
#include "testsupport/temp_dir.h"

namespace quillora::testing {

namespace fs = std::filesystem;

// Media made once per test program: speech from espeak-ng in a small video, and a
// 200-second padded version for parallel chunk runs.
struct GeneratedMedia {
  fs::path speech_video;  // about 4 s of speech in a Matroska file with a video track
  fs::path long_audio;    // the speech padded with silence to 200 s
};
const GeneratedMedia& generated_media();

class AppDataFolder {
 public:
  AppDataFolder();
  const fs::path& home() const { return app_.root(); }
  fs::path app_dir() const { return app_.data(); }
  fs::path temp_dir() const { return app_dir() / "temp"; }
  fs::path log_file() const { return app_.root() / "fake.log"; }
  // The folders for code running in the test's own process.
  const AppFolders& folders() const { return app_.folders(); }
  // The environment that points quillora-cli at this folder.
  std::map<std::string, std::string> environment() const { return app_.environment(); }

  void install_ffmpeg();
  void install_whisper(const std::string& variant = "cpu");
  void install_whisper_model(const std::string& model = "base");
  // The whisper-cli this build made, as an install of the CPU build would leave it.
  void install_real_whisper();
  // models/ggml-{model}.bin and models/ggml-silero-vad.bin without weights (testsupport/whisper_models.h).
  void install_weightless_model(const std::string& model = "base");
  void install_weightless_vad_model();
  void install_parakeet();
  void install_qwen3_asr();
  // One JSON object per line of the fakes' log.
  std::vector<Json> fake_log() const;

 private:
  TempAppFolder app_;
};

// quillora-cli as a running child with the folder's application data and the fakes'
// scenario: calls go in as lines, answers and events are collected.
class CliSession : public LiveCli {
 public:
  // `env` is added to the program's environment (GGML_VK_VISIBLE_DEVICES is unset otherwise).
  CliSession(const AppDataFolder& folder, const std::string& scenario,
             const std::map<std::string, std::string>& env = {});

  // Waits until some event payload satisfies `predicate`; false on time-out.
  bool wait_event(const std::function<bool(const Json&)>& predicate,
                  std::chrono::milliseconds limit = std::chrono::seconds(60));
  // The payloads of the "transcribe-progress" events so far.
  std::vector<Json> events() const;
};

}  // namespace quillora::testing
