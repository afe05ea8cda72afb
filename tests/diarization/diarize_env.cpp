/*
 * Builds the surroundings that the diarization tests run in. The constructor lays out the
 * application data with FFmpeg, the fake program under the name the job looks for and two empty
 * model files. `cli_environment` tells the fake its scenario and its log, and `fake_log` reads
 * that log back. The speech is made on first use and then shared, so no test may change or delete
 * it.
 */
#include "diarize_env.h"

#include <fstream>
#include <stdexcept>

#include "core/process.h"
#include "testsupport/system_programs.h"
#include "testsupport/temp_dir.h"
#include "testsupport/build_dirs.h"

namespace quillora::testing {
namespace {

const fs::path kFakes = fs::path(QUILLORA_BINARY_DIR) / "fakes";

// GoogleTest's ASSERT macros cannot be used in a constructor or in a function that returns a
// value, so a failed setup step throws.
void throw_on_failure(const Status& status) {
  if (!status) throw std::runtime_error(status.error());
}

fs::path make_speech_mp4() {
  static TempDir folder;  // lives as long as the test program
  fs::path wav = folder / "speech.wav";
  ProcessSpec spec;
  spec.program = "espeak-ng";
  spec.args = {"-w", wav.string(), "Hello there. Two people are talking in this little test of speaker detection."};
  spec.timeout = std::chrono::seconds(60);
  if (!run_process(spec).succeeded()) throw std::runtime_error("espeak-ng could not make the test speech");
  fs::path mp4 = folder / "talk.mp4";
  throw_on_failure(make_media({"-i", wav.string(), "-c:a", "aac", "-b:a", "64k", mp4.string()}));
  return mp4;
}

}  // namespace

const fs::path& speech_mp4() {
  // Made once, on the first call. If making it throws, the static stays uninitialized and the next
  // call tries again.
  static const fs::path path = make_speech_mp4();
  return path;
}

DiarizeFolder::DiarizeFolder() {
  throw_on_failure(link_system_ffmpeg(app_.data_path("binaries/ffmpeg")));
  fs::path program = program_dir() / "sherpa-onnx-offline-speaker-diarization";
  fs::create_directories(program_dir());
  fs::copy_file(kFakes / "fake-sherpa-diarization", program);
  fs::permissions(program, fs::perms::owner_all, fs::perm_options::add);
  write_file(program_dir() / "model/segmentation.onnx", "");
  write_file(program_dir() / "model/embedding.onnx", "");
}

std::vector<Json> DiarizeFolder::fake_log() const {
  std::vector<Json> entries;
  std::ifstream in(log_file());
  for (std::string line; std::getline(in, line);) {
    // Lines that do not parse are skipped, so a log can be read while the fake is still writing to
    // it.
    if (auto entry = parse_json(line)) entries.push_back(*entry);
  }
  return entries;
}

fs::path DiarizeFolder::input_file(const std::string& name, const std::string& bytes) const {
  fs::path path = app_.root() / "media" / name;
  write_file(path, bytes);
  return path;
}

std::map<std::string, std::string> DiarizeFolder::cli_environment(const std::string& scenario) const {
  auto env = app_.environment();
  env["QUILLORA_FAKE_LOG"] = log_file().string();
  env["QUILLORA_FAKE_SCENARIO"] = scenario;
  return env;
}

bool folder_empty(const fs::path& folder) {
  std::error_code ec;
  return !fs::exists(folder, ec) || fs::is_empty(folder, ec);
}

}  // namespace quillora::testing
