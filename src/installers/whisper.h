#pragma once
// The whisper.cpp installer.
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora {

struct AppState;
class Host;

// Installs the whisper.cpp build of `variant`. whisper.cpp publishes ready-made builds for
// Windows and macOS only, so on Linux this answers the tool row's sentence that says how
// to put a self-built program in place.
Result<std::string> download_whisper(AppState& state, Host& host, std::string_view variant);

}  // namespace quillora
