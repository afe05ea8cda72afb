#pragma once
// Writes a file so that a reader, or the next start after a crash, finds either the old
// complete file or the new complete file, never a half-written one.
#include <filesystem>
#include <string_view>

#include "core/result.h"

namespace quillora {

// Writes `bytes` to a temporary file beside `destination` (".{name}.{pid}-{counter}.tmp"),
// flushes it to the disk and renames it over the destination. On failure the temporary file
// is removed, the destination is untouched, and the answer is the operating system's error
// text (callers turn it into their own sentence).
Status write_file_atomically(const std::filesystem::path& destination, std::string_view bytes);

// The temporary name used for the next write of `destination` (takes a counter value).
std::filesystem::path atomic_write_temp_path(const std::filesystem::path& destination);

}  // namespace quillora
