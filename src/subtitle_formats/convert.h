#pragma once
// The ASS/SSA branch of convert_subtitle_file.
#include <string>

#include "subtitle_formats.h"

namespace quillora::subtitle {

// Reads an ASS or SSA file, drops drawings, effect lines and events without text, and
// writes the rest, sorted by start, as an SRT file at output_path.
ConvertResult parse_ass_file(const std::string& input_path, const std::string& output_path);

}  // namespace quillora::subtitle
