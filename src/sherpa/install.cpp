// Where an installed sherpa-onnx engine keeps its program and models, and its option file.
#include <fmt/format.h>

#include <array>
#include <span>

#include "sherpa.h"
#include "tool_lookup.h"

namespace quillora {
namespace {

namespace fs = std::filesystem;

// File name looked up directly inside the install folder; sherpa_asr_paths joins it as it stands,
// with no extension added.
constexpr std::string_view kProgramName = "sherpa-onnx-vad-with-offline-asr";

// The key is an option name without its dashes and the file is relative to the model folder:
// {"encoder", "encoder.int8.onnx"} becomes "--encoder=model/encoder.int8.onnx" in
// sherpa_model_args.
struct ModelOption {
  std::string_view key;
  std::string_view file;
};

constexpr std::array<ModelOption, 4> kQwen3AsrModel = {{{"qwen3-asr-conv-frontend", "conv_frontend.onnx"},
                                                        {"qwen3-asr-encoder", "encoder.int8.onnx"},
                                                        {"qwen3-asr-decoder", "decoder.int8.onnx"},
                                                        {"qwen3-asr-tokenizer", "tokenizer"}}};
constexpr std::array<std::string_view, 2> kQwen3AsrFixed = {"--qwen3-asr-max-total-len=512",
                                                            "--qwen3-asr-max-new-tokens=256"};
// Not the same list as the options: the tokenizer option names a folder, which regular_file would
// refuse, so the two files inside it are checked instead.
constexpr std::array<std::string_view, 5> kQwen3AsrFiles = {"conv_frontend.onnx", "encoder.int8.onnx",
                                                            "decoder.int8.onnx", "tokenizer/vocab.json",
                                                            "tokenizer/merges.txt"};

constexpr std::array<ModelOption, 4> kParakeetModel = {{{"encoder", "encoder.int8.onnx"},
                                                        {"decoder", "decoder.int8.onnx"},
                                                        {"joiner", "joiner.int8.onnx"},
                                                        {"tokens", "tokens.txt"}}};
constexpr std::array<std::string_view, 1> kParakeetFixed = {"--model-type=nemo_transducer"};
constexpr std::array<std::string_view, 4> kParakeetFiles = {"encoder.int8.onnx", "decoder.int8.onnx",
                                                            "joiner.int8.onnx", "tokens.txt"};

// The spans point into the constexpr arrays above, which live as long as the program, so an
// EngineModel can be returned and copied freely.
struct EngineModel {
  std::string_view tool_id;
  std::span<const ModelOption> options;
  std::span<const std::string_view> fixed;
  std::span<const std::string_view> files;
};

// Every value other than Qwen3Asr gets the Parakeet set, so a new engine needs its own branch here
// and in engine_display_name.
EngineModel engine_model(SherpaEngine engine) {
  if (engine == SherpaEngine::Qwen3Asr) return {"qwen3asr", kQwen3AsrModel, kQwen3AsrFixed, kQwen3AsrFiles};
  return {"parakeet", kParakeetModel, kParakeetFixed, kParakeetFiles};
}

// The error_code overload does not throw; a missing or unreachable path simply gives false.
bool regular_file(const fs::path& path) {
  std::error_code ignored;
  return fs::is_regular_file(path, ignored);
}

}  // namespace

std::string_view engine_display_name(SherpaEngine engine) {
  return engine == SherpaEngine::Qwen3Asr ? "Qwen3-ASR" : "Parakeet";
}

// Only joins paths and does not look at the disk, so it also serves for a folder that is still
// empty. The voice detection model shares the folder of the engine's own files.
SherpaAsrInstall sherpa_asr_paths(SherpaEngine engine, const fs::path& folder) {
  fs::path model_dir = folder / "model";
  return SherpaAsrInstall{folder / kProgramName, model_dir / "silero_vad.onnx", model_dir, engine};
}

// Tests that the files exist, not what they hold; one missing file is enough for false.
bool sherpa_asr_installed(const SherpaAsrInstall& install) {
  if (!regular_file(install.program) || !regular_file(install.vad_model)) return false;
  for (std::string_view file : engine_model(install.engine).files) {
    if (!regular_file(install.model_dir / file)) return false;
  }
  return true;
}

// An error from dependency_dir is passed on unchanged; the "not installed" message is for a known
// folder with files missing from it.
Result<SherpaAsrInstall> sherpa_engine_install(const AppFolders& folders, SherpaEngine engine) {
  auto folder = dependency_dir(folders, engine_model(engine).tool_id);
  if (!folder) return fail(folder.error());
  SherpaAsrInstall install = sherpa_asr_paths(engine, *folder);
  if (!sherpa_asr_installed(install)) {
    return fail(fmt::format("{} is not installed. Install it from Settings → Speech Engines first.",
                            engine_display_name(engine)));
  }
  return install;
}

// The "model/" prefix must match the folder name in sherpa_asr_paths. These paths are relative, so
// they resolve only when the working directory is the install folder.
std::vector<std::string> sherpa_model_args(const SherpaAsrInstall& install) {
  EngineModel model = engine_model(install.engine);
  std::vector<std::string> args;
  for (const auto& option : model.options) args.push_back(fmt::format("--{}=model/{}", option.key, option.file));
  for (std::string_view line : model.fixed) args.emplace_back(line);
  return args;
}

// Writes one option per line, each ended by a line break, the last one included. The thread count
// is written as given, zero too.
std::string sherpa_asr_config(const SherpaAsrInstall& install, std::uint32_t threads) {
  std::string text = "--silero-vad-model=model/silero_vad.onnx\n--silero-vad-max-speech-duration=15\n";
  for (const auto& line : sherpa_model_args(install)) text += line + "\n";
  text += fmt::format("--num-threads={}\n", threads);
  return text;
}

// Works on the path text alone, without resolving links or "..". From /a/b to /a/c/d the parts "/"
// and "a" are common, one ".." leaves b, and the result is "../c/d". Equal paths give an empty
// string.
std::string relative_path(const fs::path& base, const fs::path& target) {
  std::vector<fs::path> from(base.begin(), base.end());
  std::vector<fs::path> to(target.begin(), target.end());
  bool rooted_alike = !from.empty() && !to.empty() && base.has_root_path() && target.has_root_path() &&
                      from.front() == to.front();
  // With no shared root, such as a relative path or another drive, no chain of ".." can lead
  // there, so the target is returned as it is.
  if (!rooted_alike) return target.string();
  std::size_t common = 0;
  while (common < from.size() && common < to.size() && from[common] == to[common]) ++common;
  fs::path result;
  for (std::size_t i = common; i < from.size(); ++i) {
    // A base with a trailing slash ends in an empty part, which is not a folder level; counting it
    // would climb one folder too far.
    if (!from[i].empty()) result /= "..";
  }
  for (std::size_t i = common; i < to.size(); ++i) result /= to[i];
  return result.string();
}

}  // namespace quillora
