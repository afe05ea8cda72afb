#pragma once
// Whole files read into memory through a bound, with the step that failed kept apart so
// each caller words it its own way.
#include <cstdint>
#include <expected>
#include <filesystem>
#include <limits>
#include <string>

namespace quillora {

struct FileReadFailure {
  enum class Step { Open, Read, TooLarge } step;
  int error = 0;  // errno of Open and Read
};

// At most `max_bytes` bytes; a file holding more is TooLarge (at most max_bytes + 1 are read).
std::expected<std::string, FileReadFailure> read_file_bounded(
    const std::filesystem::path& path, std::uint64_t max_bytes = std::numeric_limits<std::uint64_t>::max() - 1);

}  // namespace quillora
