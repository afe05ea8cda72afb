#pragma once
// What the diarization job's tests share: a temporary application-data folder with Debian's
// ffmpeg linked in and the fake speaker-detection program installed beside empty model
// files, generated speech, and the fake's log.
#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "core/json.h"
#include "testsupport/app_folder.h"

namespace quillora::testing {

namespace fs = std::filesystem;

// About 4 s of espeak-ng speech as AAC in an ".mp4", made once per test program.
const fs::path& speech_mp4();

class DiarizeFolder {
 public:
  DiarizeFolder();  // with FFmpeg and the fake installed

  const TempAppFolder& app() const { return app_; }
  fs::path temp_dir() const { return app_.data_path("temp"); }
  fs::path program_dir() const { return app_.data_path("binaries/diarization"); }
  fs::path log_file() const { return app_.root() / "fake.log"; }
  // The fake's runs, one JSON object per line of its log.
  std::vector<Json> fake_log() const;
  // A file under the folder's root (outside the application data), created with `bytes`.
  fs::path input_file(const std::string& name, const std::string& bytes) const;
  // quillora-cli's environment with the fake's scenario and log.
  std::map<std::string, std::string> cli_environment(const std::string& scenario) const;

 private:
  TempAppFolder app_;
};

// True when the folder is missing or empty.
bool folder_empty(const fs::path& folder);

}  // namespace quillora::testing
