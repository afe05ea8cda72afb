#pragma once
// Whisper model files: the ggml models whisper.cpp runs and the Silero voice-activity
// model in the same form, fetched one file at a time into "models", and removed again.
#include <optional>
#include <span>
#include <string>
#include <string_view>

#include "core/result.h"
#include "dependencies/installers.h"
#include "download.h"

namespace quillora {

struct AppState;
class Host;

struct WhisperModelRow {
  std::string_view name;         // the command's model name, "ggml-{name}.bin" when installed
  std::string_view source_file;  // the file at the model hub
  bool voice_activity;           // from the voice-activity repository, not the Whisper one
};

// The six models, in catalogue order.
std::span<const WhisperModelRow> whisper_model_catalogue();
// Exact, case-sensitive lookup.
const WhisperModelRow* lookup_whisper_model(std::string_view name);
// The model hub address of a row's file.
std::string whisper_model_url(const Endpoints& endpoints, const WhisperModelRow& row);

// Downloads the model under "temp" and moves it into "models" once complete, replacing an
// older copy only then. Answers "Whisper {name} model installed successfully" or one sentence.
Outcome<std::string> download_whisper_model(AppState& state, Host& host, std::string_view name,
                                           const Endpoints& endpoints);

// A name of the form the models folder holds ("ggml-{name}.bin"): ASCII letters, digits,
// "-", "_" and inner "."; no separator and no "..", so it cannot leave the folder.
bool is_model_file_name(std::string_view name);

}  // namespace quillora
