#pragma once
// Reading a whole file that came from outside (a subtitle, a translation file) without being
// led into reading forever: only regular files, and only up to a size.
#include <cstdint>
#include <filesystem>
#include <string>

#include "core/result.h"

namespace quillora {

// Text files the program reads whole into memory are refused beyond this size.
inline constexpr std::uint64_t kMaxTextFileBytes = std::uint64_t{512} << 20;

// The whole file when it is a regular file of at most `max_bytes`. A device such as /dev/zero
// never ends and a pipe may never open, so both are refused ("not a regular file") without
// waiting on them; a folder gives "Is a directory", a larger file "the file is larger than
// {max_bytes in MiB} MiB" (also one that grows past it while it is read); other failures the
// system's text.
Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes = kMaxTextFileBytes);

}  // namespace quillora
