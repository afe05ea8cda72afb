#pragma once
// A small zip writer for voice packs: entries in the order given, Stored or Deflate (level
// 6), every entry dated 1980-01-01 00:00 (DOS date 0x0021, time 0), made by Unix 4.6, mode
// -rw-r--r-- (external attributes 0x81A40000), no comment, no folder entries. An archive
// past the classic limits (an offset or size over 4 GiB, more than 65,535 entries) gets
// ZIP64 records; the limits are parameters so a test can reach them with a small archive.
#include <cstdint>
#include <filesystem>
#include <string>
#include <string_view>
#include <vector>

#include "core/result.h"
#include "core/unique_fd.h"

namespace quillora {

struct ZipLimits {
  std::uint64_t max_classic_value = 0xFFFFFFFFu;  // sizes and offsets above this use ZIP64
  std::uint64_t max_classic_entries = 0xFFFFu;
};

enum class ZipMethod : std::uint16_t { Stored = 0, Deflate = 8 };

class ZipWriter {
 public:
  // Creates (or empties) the file; the failure is the system's text.
  static Result<ZipWriter> create(const std::filesystem::path& path, ZipLimits limits = {});

  // One entry of the whole bytes; the failure is the writer's text.
  Status add(std::string_view name, std::string_view bytes, ZipMethod method);
  // The central directory, and the file closed; the failure is the writer's text.
  Status finish();

 private:
  struct Entry {
    std::string name;
    ZipMethod method;
    std::uint32_t crc = 0;
    std::uint64_t compressed = 0;
    std::uint64_t size = 0;
    std::uint64_t offset = 0;
  };
  ZipWriter(UniqueFd fd, ZipLimits limits) : fd_(std::move(fd)), limits_(limits) {}
  Status write(std::string_view bytes);

  UniqueFd fd_;
  ZipLimits limits_;
  std::uint64_t written_ = 0;
  std::vector<Entry> entries_;
};

}  // namespace quillora
