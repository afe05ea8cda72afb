/*
 * Deletes owned scratch files when dropped or assigned over, and disarms the source of a move so
 * that its destructor leaves the moved file alone.
 */
#include "core/temp_file.h"

#include <system_error>
#include <utility>

namespace quillora {
namespace fs = std::filesystem;

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far goes first, since the next line overwrites its path.
    remove_if_armed();
    path_ = std::move(other.path_);
    armed_ = std::exchange(other.armed_, false);
  }
  return *this;
}

TempFile::~TempFile() { remove_if_armed(); }

void TempFile::remove_if_armed() noexcept {
  if (!armed_) return;
  armed_ = false;
  std::error_code ignored;
  fs::remove(path_, ignored);
}

}  // namespace quillora
