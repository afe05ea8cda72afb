#pragma once
// Back-end tables as the front end's generated TypeScript modules.
#include <string>

namespace quillora::cli {

std::string command_table_typescript();

// The clean-up engine's turn markers (subtitle_processor/turn_markers.h).
std::string turn_markers_typescript();

}  // namespace quillora::cli
