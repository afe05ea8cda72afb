#pragma once
// Whole-file reads and writes for subtitle files; errors are the system's reason text.
#include <cstdint>
#include <string>
#include <string_view>

#include "core/file_read.h"
#include "core/result.h"

namespace quillora::subtitle {

// Subtitle text files larger than this are refused rather than read into memory.
inline constexpr std::uint64_t kMaxSubtitleFileBytes = kMaxTextFileBytes;

// The whole file (read_regular_file). Only regular files of at most kMaxSubtitleFileBytes are
// read: a device such as /dev/zero never ends and a pipe may never open, so both are refused
// ("not a regular file") without waiting on them.
Result<std::string> read_file_bytes(const std::string& path);
// The bytes when they are valid UTF-8, else the reason ("stream did not contain valid UTF-8").
Result<std::string> read_utf8_file(const std::string& path);
// Creates or replaces the file through a temporary sibling and a rename (write_file_atomically),
// so a failed or killed write leaves the earlier file whole. An existing destination that is
// not a regular file (a pipe, a device, a folder) is refused; a link is written through to the
// file it leads to.
Status write_text_file(const std::string& path, std::string_view text);

}  // namespace quillora::subtitle
