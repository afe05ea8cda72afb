#pragma once
// Back-end tables as the front end's generated TypeScript modules.
#include <string>

#include "core/result.h"

namespace quillora::cli {

std::string command_table_typescript();

// The clean-up engine's turn markers (subtitle_processor/turn_markers.h).
std::string turn_markers_typescript();

// The records commands receive and answer, and each command's answer type (wire_types.cpp);
// fails when two different shapes share a name.
Result<std::string> wire_types_typescript();

}  // namespace quillora::cli
