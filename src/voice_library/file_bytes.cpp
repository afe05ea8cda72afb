/*
 * Reads a whole file into a string in chunks of up to 64 KiB, and gives up as soon as the content
 * proves larger than the caller's bound. A failure carries the step it happened in, plus errno for
 * open and read.
 */
#include "voice_library/file_bytes.h"

#include <fcntl.h>
#include <unistd.h>

#include <cerrno>

#include "core/unique_fd.h"

namespace quillora {

std::expected<std::string, FileReadFailure> read_file_bounded(const std::filesystem::path& path,
                                                              std::uint64_t max_bytes) {
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_CLOEXEC));
  if (!fd.valid()) return std::unexpected(FileReadFailure{FileReadFailure::Step::Open, errno});
  std::string bytes;
  char buffer[1 << 16];
  for (;;) {
    ssize_t got = ::read(fd.get(), buffer, sizeof buffer);
    // A read interrupted by a signal before it got any data is simply tried again.
    if (got < 0 && errno == EINTR) continue;
    if (got < 0) return std::unexpected(FileReadFailure{FileReadFailure::Step::Read, errno});
    if (got == 0) return bytes;
    // One byte past the bound is kept, which is enough to prove the file too large: with a bound
    // of 10 and 25 bytes read, room is 11 and 11 > 10. The bound must stay below the largest
    // 64-bit value, or the + 1 wraps to 0.
    std::uint64_t room = max_bytes + 1 - bytes.size();
    bytes.append(buffer, static_cast<std::size_t>(std::min<std::uint64_t>(room, static_cast<std::uint64_t>(got))));
    if (bytes.size() > max_bytes) return std::unexpected(FileReadFailure{FileReadFailure::Step::TooLarge, 0});
  }
}

}  // namespace quillora
