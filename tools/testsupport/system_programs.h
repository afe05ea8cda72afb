#pragma once
// Debian's own programs (scripts/setup installs them) placed where an install would put
// them, so the code under test finds a real tool in a temporary application-data folder.
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora::testing {

// Links /usr/bin/{program} at `place`, creating its folder. Fails with a sentence naming the
// program when it is missing.
Status link_system_program(std::string_view program, const std::filesystem::path& place);

// Debian's ffmpeg and ffprobe linked into `folder` (an install's "binaries/ffmpeg").
Status link_system_ffmpeg(const std::filesystem::path& folder);

// Runs Debian's ffmpeg quietly, overwriting its output, to make a test's media (lavfi
// sources and the like). Fails with ffmpeg's last error lines.
Status make_media(const std::vector<std::string>& args);

// The standard output of Debian's /usr/bin/{program} run with `args` (mkvmerge, ffprobe …).
// Fails with the program's name and its last error lines.
Result<std::string> system_program_output(std::string_view program, const std::vector<std::string>& args);

}  // namespace quillora::testing
