/*
 * Reads two free-form request values: parse_engine turns the engine and model names into an
 * engine, and clean_initial_prompt turns prompt text into something fit for the command line, or
 * nothing.
 */
#include "transcription/options.h"

#include <fmt/format.h>

#include "core/text.h"
#include "transcription.h"

namespace quillora {
namespace {

constexpr std::size_t kPromptChars = 900;

// Byte length of the first `chars` characters of valid UTF-8 text.
std::size_t prefix_bytes(std::string_view text, std::size_t chars) {
  std::size_t at = 0;
  for (std::size_t seen = 0; at < text.size(); ++at) {
    bool starts_char = (static_cast<unsigned char>(text[at]) & 0xC0) != 0x80;
    // Continuation bytes (10xxxxxx) are not counted, so the cut falls before a whole character:
    // for "aé" and 1 it stops at byte 1.
    if (starts_char && seen++ == chars) break;
  }
  return at;
}

}  // namespace

Result<TranscriptionEngine> parse_engine(const std::optional<std::string>& engine, std::string_view model) {
  if (engine) {
    if (*engine == "whisper") return TranscriptionEngine::Whisper;
    if (*engine == "qwen3-asr") return TranscriptionEngine::Qwen3Asr;
    if (*engine == "parakeet") return TranscriptionEngine::Parakeet;
    // A given but unknown engine fails; it does not fall back to the model name.
    return fail(fmt::format("Unknown transcription engine '{}'.", lossy_utf8(*engine)));
  }
  if (model == "parakeet") return TranscriptionEngine::Parakeet;
  if (model == "qwen3-asr") return TranscriptionEngine::Qwen3Asr;
  return TranscriptionEngine::Whisper;
}

std::optional<std::string> clean_initial_prompt(std::string_view text) {
  std::string valid = lossy_utf8(text);
  std::string_view trimmed = trim(valid);
  // Trimmed again because the cut can leave white space at the end.
  trimmed = trim(trimmed.substr(0, prefix_bytes(trimmed, kPromptChars)));
  if (trimmed.empty()) return std::nullopt;
  return std::string(trimmed);
}

}  // namespace quillora
