/*
 * Reads whole files into memory under a size limit and hands text to an atomic writer. A read
 * opens the path first and then judges the open descriptor, and the UTF-8 variant checks the bytes
 * only once all are in. Failures come back as results carrying a reason.
 */
#include "subtitle_native/file_io.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <utility>

#include "core/text.h"
#include "utils.h"

namespace quillora::subtitle {
namespace {

constexpr const char* kTooLarge = "the file is larger than 512 MiB";

// Closes the descriptor on every return path; copying is deleted because two owners would close it
// twice.
class Fd {
 public:
  explicit Fd(int fd) : fd_(fd) {}
  ~Fd() {
    if (fd_ >= 0) ::close(fd_);
  }
  Fd(const Fd&) = delete;
  Fd& operator=(const Fd&) = delete;
  int get() const { return fd_; }

 private:
  int fd_;
};

}  // namespace

Result<std::string> read_file_bytes(const std::string& path) {
  // Non-blocking, so that opening a pipe with no writer answers at once instead of waiting.
  Fd fd(::open(path.c_str(), O_RDONLY | O_NONBLOCK | O_CLOEXEC));
  if (fd.get() < 0) return fail(system_error_text(errno));
  struct stat st {};
  if (::fstat(fd.get(), &st) != 0) return fail(system_error_text(errno));
  if (S_ISDIR(st.st_mode)) return fail(system_error_text(EISDIR));
  if (!S_ISREG(st.st_mode)) return fail("not a regular file");
  if (static_cast<std::uint64_t>(st.st_size) > kMaxSubtitleFileBytes) return fail(kTooLarge);
  std::string bytes;
  // The size is only a hint for the allocation; the loop reads until end of file, whatever fstat
  // reported.
  bytes.reserve(static_cast<std::size_t>(st.st_size));
  char buffer[65536];
  for (;;) {
    ssize_t n = ::read(fd.get(), buffer, sizeof buffer);
    if (n < 0) {
      // A signal interrupted the read before any data arrived, so it is simply repeated.
      if (errno == EINTR) continue;
      return fail(system_error_text(errno));
    }
    if (n == 0) break;
    bytes.append(buffer, static_cast<std::size_t>(n));
    // A file that grows while it is read stops at the same limit.
    if (bytes.size() > kMaxSubtitleFileBytes) return fail(kTooLarge);
  }
  return bytes;
}

Result<std::string> read_utf8_file(const std::string& path) {
  auto bytes = read_file_bytes(path);
  if (!bytes) return bytes;
  if (!is_valid_utf8(*bytes)) return fail("stream did not contain valid UTF-8");
  return bytes;
}

Status write_text_file(const std::string& path, std::string_view text) {
  struct stat st {};
  // A failing stat, as for a new file, falls through to the write.
  if (::stat(path.c_str(), &st) == 0 && !S_ISREG(st.st_mode))
    return fail(S_ISDIR(st.st_mode) ? system_error_text(EISDIR) : "not a regular file");
  return write_file_atomically(path, text);
}

}  // namespace quillora::subtitle
