/*
 * Opens the path once and asks everything else of that descriptor, so the type and size checked
 * belong to the file that is read, even if the path is replaced meanwhile.
 */
#include "core/file_read.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <fmt/format.h>

#include "core/unique_fd.h"

namespace quillora {

Result<std::string> read_regular_file(const std::filesystem::path& path, std::uint64_t max_bytes) {
  const std::string too_large = fmt::format("the file is larger than {} MiB", max_bytes >> 20);
  // Non-blocking, so that opening a pipe with no writer answers at once instead of waiting.
  UniqueFd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (!fd.valid()) return fail(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
  // Opening a folder for reading succeeds, so its error text has to be chosen here.
  if (S_ISDIR(st.st_mode)) return fail(system_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > max_bytes) return fail(too_large);
  std::string bytes;
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // The size from fstat may be out of date or 0, as for files under /proc, so the limit is
    // tested again after each block.
    if (bytes.size() > max_bytes) return fail(too_large);
  }
  return bytes;
}

}  // namespace quillora
