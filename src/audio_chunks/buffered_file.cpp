/*
 * Wraps a stdio stream together with the heap buffer it reads or writes through. The stream keeps
 * using that buffer until it is closed, so opening, moving and closing are ordered to keep the
 * buffer alive longer than the stream. Writers need an explicit close() to learn whether the last
 * buffered bytes reached the file, since the destructor drops that answer.
 */
#include "audio_chunks/buffered_file.h"

#include <cerrno>
#include <limits>
#include <utility>

namespace quillora::audio_detail {

Result<BufferedFile> BufferedFile::open(const std::filesystem::path& path, Mode mode, std::size_t buffer_bytes) {
  errno = 0;
  std::FILE* file = std::fopen(path.c_str(), mode == Mode::Read ? "rb" : "wb");
  if (!file) return fail(system_error_text(errno ? errno : EIO));
  auto buffer = std::make_unique<char[]>(buffer_bytes);
  std::setvbuf(file, buffer.get(), _IOFBF, buffer_bytes);
  // Moving the unique_ptr leaves the heap block at the same address, so the pointer given to
  // setvbuf stays valid.
  return BufferedFile(file, std::move(buffer));
}

BufferedFile::BufferedFile(BufferedFile&& other) noexcept
    : file_(std::exchange(other.file_, nullptr)), buffer_(std::move(other.buffer_)) {}

BufferedFile& BufferedFile::operator=(BufferedFile&& other) noexcept {
  if (this != &other) {
    // The old stream is closed before its buffer is replaced, because fclose may still flush bytes
    // out of it.
    if (file_) std::fclose(file_);
    file_ = std::exchange(other.file_, nullptr);
    buffer_ = std::move(other.buffer_);
  }
  return *this;
}

BufferedFile::~BufferedFile() {
  if (file_) std::fclose(file_);
}

Result<std::uint64_t> BufferedFile::length() {
  if (fseeko(file_, 0, SEEK_END) != 0) return fail(system_error_text(errno));
  off_t end = ftello(file_);
  if (end < 0) return fail(system_error_text(errno));
  if (fseeko(file_, 0, SEEK_SET) != 0) return fail(system_error_text(errno));
  return static_cast<std::uint64_t>(end);
}

Status BufferedFile::seek(std::uint64_t position) {
  if (position > static_cast<std::uint64_t>(std::numeric_limits<off_t>::max())) return fail(system_error_text(EINVAL));
  if (fseeko(file_, static_cast<off_t>(position), SEEK_SET) != 0) return fail(system_error_text(errno));
  return ok();
}

Result<std::size_t> BufferedFile::read_some(char* out, std::size_t n) {
  std::size_t got = std::fread(out, 1, n, file_);
  if (got < n && std::ferror(file_)) return fail(system_error_text(errno ? errno : EIO));
  return got;
}

Status BufferedFile::read_exact(char* out, std::size_t n) {
  auto got = read_some(out, n);
  if (!got) return std::unexpected(got.error());
  if (*got < n) return fail(kShortReadText);
  return ok();
}

Status BufferedFile::write(const char* bytes, std::size_t n) {
  if (n > 0 && std::fwrite(bytes, 1, n, file_) != n) return fail(system_error_text(errno ? errno : EIO));
  return ok();
}

Status BufferedFile::close() {
  // Clearing file_ first keeps the destructor from closing the stream again, and makes a second
  // close() answer ok.
  std::FILE* file = std::exchange(file_, nullptr);
  if (!file) return ok();
  errno = 0;
  bool flushed = std::fflush(file) == 0;
  // Saved here because fclose may overwrite errno before the flush failure is reported.
  int flush_error = errno;
  bool closed = std::fclose(file) == 0;
  if (!flushed) return fail(system_error_text(flush_error ? flush_error : EIO));
  if (!closed) return fail(system_error_text(errno ? errno : EIO));
  return ok();
}

}  // namespace quillora::audio_detail
