/*
 * Builds the list of installed speech models from two sources: a caller's test that decides
 * whether each sherpa-onnx engine is complete, and the file names in the models folder. Whisper
 * models are recognised by name alone; the files are not opened.
 */
#include "dependencies.h"

#include <array>
#include <exception>
#include <system_error>

#include <fmt/format.h>

#include "core/text.h"
#include "paths.h"

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kWhisperPrefix = "ggml-";
constexpr std::string_view kWhisperSuffix = ".bin";

// The Whisper model name of a folder entry ("ggml-base.bin" gives "base"), or none.
std::optional<std::string> whisper_model_name(const fs::directory_entry& entry) {
  std::string name = entry.path().filename().string();
  if (!is_valid_utf8(name)) return std::nullopt;
  // Keeps the length computed for substr from going below zero. "ggml-base.bin" has 13 bytes; less
  // 5 for the prefix and 4 for the suffix, 4 remain for "base".
  if (name.size() < kWhisperPrefix.size() + kWhisperSuffix.size()) return std::nullopt;
  if (!name.starts_with(kWhisperPrefix) || !name.ends_with(kWhisperSuffix)) return std::nullopt;
  return name.substr(kWhisperPrefix.size(), name.size() - kWhisperPrefix.size() - kWhisperSuffix.size());
}

}  // namespace

std::vector<std::string> installed_models(const fs::path& models, const fs::path& qwen3asr, const fs::path& parakeet,
                                          const EngineCompleteTest& complete) {
  std::vector<std::string> names;
  if (complete("qwen3asr", qwen3asr)) names.emplace_back("qwen3-asr");
  if (complete("parakeet", parakeet)) names.emplace_back("parakeet");

  std::error_code ec;
  fs::directory_iterator it(models, ec);
  if (ec) return names;
  // increment(ec) reports an error where ++ would throw, so a listing that breaks off keeps the
  // names found so far.
  for (; it != fs::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    if (auto name = whisper_model_name(*it)) names.push_back(std::move(*name));
  }
  return names;
}

Result<std::vector<std::string>> list_installed_models(const AppFolders& folders, const EngineCompleteTest& complete) {
  auto models = folders.data_subpath("models");
  if (!models) return fail(models.error());
  auto qwen3asr = dependency_dir(folders, "qwen3asr");
  if (!qwen3asr) return fail(qwen3asr.error());
  auto parakeet = dependency_dir(folders, "parakeet");
  if (!parakeet) return fail(parakeet.error());
  // Exceptions can still come from the caller's test or from building the strings.
  try {
    return installed_models(*models, *qwen3asr, *parakeet, complete);
  } catch (const std::exception& error) {
    return fail(fmt::format("Failed to read models directory: {}", error.what()));
  }
}

}  // namespace quillora
