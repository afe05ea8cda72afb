#pragma once
// A stdio file with a buffer of a chosen size, closed when dropped. Internal to the
// module's WAV and chunk code; failures are the system's own texts.
#include <cstdint>
#include <cstdio>
#include <filesystem>
#include <memory>
#include <string>

#include "core/result.h"

namespace quillora::audio_detail {

// The text the input layer gives when a stream ends before an exact read is complete.
inline constexpr const char* kShortReadText = "failed to fill whole buffer";

class BufferedFile {
 public:
  enum class Mode { Read, Write };
  static Result<BufferedFile> open(const std::filesystem::path& path, Mode mode, std::size_t buffer_bytes);

  BufferedFile(BufferedFile&&) noexcept;
  BufferedFile& operator=(BufferedFile&&) noexcept;
  ~BufferedFile();

  std::FILE* get() const { return file_; }
  Result<std::uint64_t> length();                  // seeks to the end and back to the start
  Status seek(std::uint64_t position);
  // Reads up to `n` bytes at the current position; fewer only at the end of the file.
  Result<std::size_t> read_some(char* out, std::size_t n);
  // Reads exactly `n` bytes or fails ("failed to fill whole buffer" at the end of the file).
  Status read_exact(char* out, std::size_t n);
  Status write(const char* bytes, std::size_t n);
  // Flushes and closes; the first failure is answered. Dropping without close ignores failures.
  Status close();

 private:
  BufferedFile(std::FILE* file, std::unique_ptr<char[]> buffer) : file_(file), buffer_(std::move(buffer)) {}
  std::FILE* file_ = nullptr;
  std::unique_ptr<char[]> buffer_;
};

}  // namespace quillora::audio_detail
