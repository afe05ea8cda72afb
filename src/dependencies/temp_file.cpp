/*
 * Hands out paths in the application's "temp" folder and deletes the file when the owning object
 * goes away. Moving passes the path and the duty to delete on, leaving the source disarmed.
 */
#include "dependencies.h"

#include <system_error>
#include <utility>

#include "paths.h"

namespace quillora {
namespace fs = std::filesystem;

TempFile::TempFile(TempFile&& other) noexcept
    : path_(std::move(other.path_)), armed_(std::exchange(other.armed_, false)) {}

TempFile& TempFile::operator=(TempFile&& other) noexcept {
  if (this != &other) {
    // The file held so far must go before its path is overwritten, or it would stay behind.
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

Result<TempFile> temp_path(const AppFolders& folders, std::string_view name) {
  auto folder = folders.data_subpath("temp");
  if (!folder) return fail(folder.error());
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(ec.message());
  return TempFile(*folder / name);
}

}  // namespace quillora
