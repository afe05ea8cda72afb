#pragma once
// A scratch file owned by the record that made it.
#include <filesystem>
#include <utility>

namespace quillora {

// A path and an `armed` flag: dropping an armed TempFile deletes the file at the path
// (a failure to delete is ignored); a disarmed one leaves it. Moving transfers the duty.
class TempFile {
 public:
  TempFile() = default;
  explicit TempFile(std::filesystem::path path, bool armed = true) : path_(std::move(path)), armed_(armed) {}
  TempFile(TempFile&& other) noexcept;
  TempFile& operator=(TempFile&& other) noexcept;
  TempFile(const TempFile&) = delete;
  TempFile& operator=(const TempFile&) = delete;
  ~TempFile();

  const std::filesystem::path& path() const { return path_; }
  bool armed() const { return armed_; }
  // Keeps the file when the TempFile is dropped (it was moved into place).
  void disarm() { armed_ = false; }

 private:
  void remove_if_armed() noexcept;

  std::filesystem::path path_;
  bool armed_ = false;
};

}  // namespace quillora
