#pragma once
// Small readers of a transcription request: the engine choice and the initial prompt.
#include <cstdint>
#include <optional>
#include <string>
#include <string_view>

#include "core/processors.h"  // available_cores
#include "core/result.h"

namespace quillora {

enum class TranscriptionEngine { Whisper, Qwen3Asr, Parakeet };

// `engine` when given ("whisper", "qwen3-asr", "parakeet", exact case); otherwise the model
// "parakeet" or "qwen3-asr" names its engine and every other model is a Whisper model.
Result<TranscriptionEngine> parse_engine(const std::optional<std::string>& engine, std::string_view model);

// The prompt trimmed, cut to its first 900 characters and trimmed again; none when empty.
std::optional<std::string> clean_initial_prompt(std::string_view text);

}  // namespace quillora
