/*
 * Builds the world a transcription test runs in: generated speech media, an application-data
 * folder filled with programs and models, and a quillora-cli child process started against that
 * folder. A test picks its installs first, since each one only places files under app_dir(), and
 * then opens a session with a scenario name. The scenario and the log path travel to the child as
 * environment variables. What happened is read back in two ways: events from the session's output
 * lines, and JSON entries from the log file. Setup steps that fail here throw std::runtime_error
 * or a filesystem error instead of returning a status.
 */
#include "transcribe_env.h"

#include <gtest/gtest.h>

#include <fstream>
#include <stdexcept>

#include "testsupport/system_programs.h"
#include "testsupport/whisper_models.h"
#include "testsupport/build_dirs.h"

namespace quillora::testing {
namespace {

const fs::path kFakes = fs::path(QUILLORA_BINARY_DIR) / "fakes";

// Gives the program 60 seconds and turns any unsuccessful result into an exception carrying the
// tail of its stderr, so a missing or failing tool shows up with its own message.
void run_or_fail(const std::string& program, std::vector<std::string> args) {
  ProcessSpec spec;
  spec.program = program;
  spec.args = std::move(args);
  spec.timeout = std::chrono::seconds(60);
  ProcessResult result = run_process(spec);
  if (!result.succeeded()) throw std::runtime_error(program + " failed: " + result.stderr_tail_text());
}

void copy_program(const fs::path& from, const fs::path& to) {
  // copy_file does not create missing directories, so the parent path has to exist first.
  fs::create_directories(to.parent_path());
  fs::copy_file(from, to, fs::copy_options::overwrite_existing);
  // Adds read, write and execute for the owner on top of the copied permissions, leaving the group
  // and other bits as they were.
  fs::permissions(to, fs::perms::owner_all, fs::perm_options::add);
}

GeneratedMedia make_media() {
  static TempDir folder;  // lives as long as the test program
  GeneratedMedia media;
  fs::path speech = folder / "speech.wav";
  run_or_fail("espeak-ng", {"-w", speech.string(),
                            "Hello there. This is a test of the transcription job. It should work well."});
  media.speech_video = folder / "talk.mkv";
  // The lavfi colour source never ends by itself; -shortest stops the output when the speech does.
  // A 64x64 picture at 5 frames a second keeps encoding cheap.
  run_or_fail("ffmpeg", {"-v", "error", "-f", "lavfi", "-i", "color=c=blue:s=64x64:r=5", "-i", speech.string(),
                         "-shortest", "-c:v", "mpeg4", "-c:a", "pcm_s16le", "-y", media.speech_video.string()});
  media.long_audio = folder / "sermon.wav";
  // whole_dur is the total length, not the amount added: 4 s of speech gets about 196 s of
  // silence.
  run_or_fail("ffmpeg", {"-v", "error", "-i", speech.string(), "-af", "apad=whole_dur=200", "-y",
                         media.long_audio.string()});
  return media;
}

}  // namespace

const GeneratedMedia& generated_media() {
  // Initialised on the first call, so tests that need no media never run the tools. If make_media
  // throws, the static stays uninitialised and the next call tries again; -y lets ffmpeg overwrite
  // what the failed attempt left.
  static const GeneratedMedia media = make_media();
  return media;
}

AppDataFolder::AppDataFolder() { fs::create_directories(app_dir()); }

void AppDataFolder::install_ffmpeg() {
  auto linked = link_system_ffmpeg(app_dir() / "binaries/ffmpeg");
  if (!linked) throw std::runtime_error(linked.error());
}

void AppDataFolder::install_whisper(const std::string& variant) {
  copy_program(kFakes / "fake-whisper", app_dir() / "binaries/whisper/main");
  write_file(app_dir() / "binaries/whisper/variant.txt", variant + "\n");
}

void AppDataFolder::install_whisper_model(const std::string& model) {
  // Placeholder text under the expected name, so "base" gives models/ggml-base.bin. It suits the
  // fake recogniser, which install_whisper puts in place, not a real one.
  write_file(app_dir() / "models" / ("ggml-" + model + ".bin"), "not a real model");
}

void AppDataFolder::install_real_whisper() {
  fs::path folder = app_dir() / "binaries/whisper";
  copy_program(built_whisper_cli(), folder / "main");
  write_file(folder / "variant.txt", "cpu");
  write_file(folder / "version.txt", "whisper.cpp 1.9.1 (CPU)");
  write_file(folder / "release.txt", "v1.9.1");
}

void AppDataFolder::install_weightless_model(const std::string& model) {
  write_weightless_whisper_model(app_dir() / "models" / ("ggml-" + model + ".bin"));
}

void AppDataFolder::install_weightless_vad_model() {
  write_weightless_vad_model(app_dir() / "models" / "ggml-silero-vad.bin");
}

void AppDataFolder::install_parakeet() {
  fs::path folder = app_dir() / "binaries/parakeet";
  copy_program(kFakes / "fake-sherpa-asr", folder / "sherpa-onnx-vad-with-offline-asr");
  for (const char* file : {"silero_vad.onnx", "encoder.int8.onnx", "decoder.int8.onnx", "joiner.int8.onnx",
                           "tokens.txt"}) {
    write_file(folder / "model" / file, "not a real model");
  }
}

void AppDataFolder::install_qwen3_asr() {
  fs::path folder = app_dir() / "binaries/qwen3-asr";
  // The same fake executable as for install_parakeet, under the same file name; only the folder
  // and the set of model files differ.
  copy_program(kFakes / "fake-sherpa-asr", folder / "sherpa-onnx-vad-with-offline-asr");
  for (const char* file : {"silero_vad.onnx", "conv_frontend.onnx", "encoder.int8.onnx", "decoder.int8.onnx",
                           "tokenizer/vocab.json", "tokenizer/merges.txt"}) {
    // Names may hold a subfolder: "tokenizer/vocab.json" ends up as model/tokenizer/vocab.json.
    write_file(folder / "model" / file, "not a real model");
  }
}

// Lines that do not parse as JSON are skipped, and a log that does not exist yet gives an empty
// list, not an error.
std::vector<Json> AppDataFolder::fake_log() const {
  std::vector<Json> entries;
  std::ifstream in(log_file());
  for (std::string line; std::getline(in, line);) {
    if (auto entry = parse_json(line)) entries.push_back(*entry);
  }
  return entries;
}

namespace {

CliOptions session_options(const AppDataFolder& folder, const std::string& scenario,
                           const std::map<std::string, std::string>& env) {
  CliOptions options;
  options.env = folder.environment();
  options.env["QUILLORA_FAKE_LOG"] = folder.log_file().string();
  options.env["QUILLORA_FAKE_SCENARIO"] = scenario;
  // Applied after the fixed entries, so a caller's value replaces a folder default, the log path
  // or the scenario when the keys match.
  for (const auto& [key, value] : env) options.env[key] = value;
  options.unset = {"GGML_VK_VISIBLE_DEVICES"};
  options.timeout = std::chrono::seconds(120);
  options.stderr_tail_lines = 20;
  return options;
}

bool is_event(const Json& line) { return line.is_object() && line.contains("event"); }

}  // namespace

CliSession::CliSession(const AppDataFolder& folder, const std::string& scenario,
                       const std::map<std::string, std::string>& env)
    : LiveCli(session_options(folder, scenario, env)) {}

// Matches an event of any name, and the predicate sees only the payload, so it must recognise the
// event by its contents. Lines that are not events never reach it.
bool CliSession::wait_event(const std::function<bool(const Json&)>& predicate, std::chrono::milliseconds limit) {
  return wait_for_line([&](const Json& line) { return is_event(line) && predicate(line["payload"]); }, limit);
}

std::vector<Json> CliSession::events() const {
  std::vector<Json> events;
  for (const Json& line : lines()) {
    // Unlike wait_event, this filters by event name, so a payload that satisfied a wait may be
    // absent here.
    if (is_event(line) && line["event"] == "transcribe-progress") events.push_back(line["payload"]);
  }
  return events;
}

}  // namespace quillora::testing
