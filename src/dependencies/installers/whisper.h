#pragma once
// The whisper.cpp installer. On Linux it installs the whisper-cli that is built with the
// program from pinned source and ships beside it (CPU only), through the same steps as
// every other tool: claim, staging folder, a copy checked against the SHA-256 recorded at
// build time, the start check, the swap and the marker files.
#include <filesystem>
#include <string>
#include <string_view>

#include "core/result.h"
#include "dependencies/installers.h"

namespace quillora {

struct AppState;
class Host;

// One whisper-cli to install: the file, the version it prints and the SHA-256 it must have.
struct WhisperBuildSource {
  std::filesystem::path program;
  std::string version;  // "1.9.1"
  std::string sha256;
};

// The whisper-cli shipped beside the program, or the sentence saying why there is none.
Result<WhisperBuildSource> shipped_whisper_source();

// The build title of a variant in texts: "whisper.cpp (CPU)".
inline constexpr std::string_view kWhisperCpuTitle = "whisper.cpp (CPU)";

// Installs `variant` from `source` ("cpu" only; "cuda" and "vulkan" answer that this build
// has no GPU whisper.cpp on Linux). Answers "whisper.cpp (CPU) installed successfully".
Outcome<std::string> install_whisper(AppState& state, Host& host, std::string_view variant,
                                     const Result<WhisperBuildSource>& source);

}  // namespace quillora
