#pragma once
// Debian's own programs (scripts/setup installs them) placed where an install would put
// them, so the code under test finds a real tool in a temporary application-data folder.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace quillora::testing {

// Links /usr/bin/{program} at `place`, creating its folder. Fails with a sentence naming the
// program when it is missing.
Status link_system_program(std::string_view program, const std::filesystem::path& place);

// Debian's ffmpeg and ffprobe linked into `folder` (an install's "binaries/ffmpeg").
Status link_system_ffmpeg(const std::filesystem::path& folder);

}  // namespace quillora::testing
