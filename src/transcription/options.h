#pragma once
// Small readers of a transcription request: the engine choice (the initial prompt's reader
// is in transcription.h, shared with the live phrase).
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

}  // namespace quillora
