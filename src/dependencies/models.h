#pragma once
// The speech models that are installed: the complete sherpa-onnx speech engines and the
// Whisper model files ("ggml-{name}.bin") of the models folder.
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

// Whether the engine of a tool id ("qwen3asr" or "parakeet") is complete in its install
// folder; the speech engine module answers it from the engine's layout.
using EngineCompleteTest = std::function<bool(std::string_view tool_id, const std::filesystem::path& folder)>;

// "qwen3-asr" and "parakeet" when complete, in that order, then the name of every Whisper
// model file in `models`, in the order the file system lists them. A missing or unlistable
// folder gives the engines alone.
std::vector<std::string> installed_models(const std::filesystem::path& models, const std::filesystem::path& qwen3asr,
                                          const std::filesystem::path& parakeet, const EngineCompleteTest& complete);

// The same for the application-data folder. Fails with "Failed to get app data directory",
// or "Failed to read models directory: {cause}" when the work stops abnormally.
Result<std::vector<std::string>> list_installed_models(const EngineCompleteTest& complete);

}  // namespace quillora
