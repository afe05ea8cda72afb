#pragma once
// Whole-file reads and writes for subtitle files; errors are the system's reason text.
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora::subtitle {

Result<std::string> read_file_bytes(const std::string& path);
// The bytes when they are valid UTF-8, else the reason ("stream did not contain valid UTF-8").
Result<std::string> read_utf8_file(const std::string& path);
// Creates or replaces the file.
Status write_text_file(const std::string& path, std::string_view text);

}  // namespace quillora::subtitle
