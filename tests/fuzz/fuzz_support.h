#pragma once
// Helpers shared by the fuzz targets: a byte reader over the input, the input as a file
// held in memory (readers that take a path), and a scratch folder emptied after each run.
#include <fuzzer/FuzzedDataProvider.h>
#include <sys/mman.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <string_view>

namespace quillora::fuzz {

// A property the code under test broke: printed, then the process aborts so libFuzzer keeps
// the input as a crash.
[[noreturn]] inline void broken(std::string_view what) {
  std::fprintf(stderr, "fuzz property broken: %.*s\n", static_cast<int>(what.size()), what.data());
  std::abort();
}

inline std::string_view as_text(const std::uint8_t* data, std::size_t size) {
  return {reinterpret_cast<const char*>(data), size};
}

// The bytes as an anonymous regular file in memory, named by /proc/self/fd/N.
class MemoryFile {
 public:
  explicit MemoryFile(std::string_view bytes) {
    fd_ = ::memfd_create("fuzz-input", MFD_CLOEXEC);
    if (fd_ < 0) broken("memfd_create failed");
    std::size_t written = 0;
    while (written < bytes.size()) {
      ssize_t n = ::write(fd_, bytes.data() + written, bytes.size() - written);
      if (n <= 0) broken("writing the memory file failed");
      written += static_cast<std::size_t>(n);
    }
  }
  ~MemoryFile() { ::close(fd_); }
  MemoryFile(const MemoryFile&) = delete;
  MemoryFile& operator=(const MemoryFile&) = delete;
  std::string path() const { return "/proc/self/fd/" + std::to_string(fd_); }

 private:
  int fd_ = -1;
};

// One folder for the whole process, emptied (not removed) by each run's guard and removed
// when the process ends. Held by a pointer never freed, so the exit handler can still read it.
inline const std::filesystem::path& scratch_folder() {
  static const std::filesystem::path* folder = [] {
    std::string pattern = (std::filesystem::temp_directory_path() / "quillora-fuzz-XXXXXX").string();
    if (!::mkdtemp(pattern.data())) broken("mkdtemp failed");
    auto* made = new std::filesystem::path(pattern);
    std::atexit([] {
      std::error_code ec;
      std::filesystem::remove_all(scratch_folder(), ec);
    });
    return made;
  }();
  return *folder;
}

class ScratchRun {
 public:
  ScratchRun() = default;
  ~ScratchRun() {
    std::error_code ec;
    for (const auto& entry : std::filesystem::directory_iterator(scratch_folder(), ec))
      std::filesystem::remove_all(entry.path(), ec);
  }
  const std::filesystem::path& folder() const { return scratch_folder(); }
};

}  // namespace quillora::fuzz
