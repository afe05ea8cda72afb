/*
 * Works out where the application keeps its data, cache and resources. from_environment settles
 * the two base folders, and a base that cannot be found stays unset until an accessor turns it
 * into a failure. The AppFolders accessors ending in _dir create their folder when called, while
 * data_subpath only builds a path.
 */
#include "paths.h"

#include <cstdlib>
#include <string>
#include <system_error>

namespace quillora {
namespace fs = std::filesystem;

namespace {

constexpr std::string_view kAppDataFailure = "Failed to get app data directory";
constexpr std::string_view kCacheFailure = "Failed to get app cache directory";

// An absolute path from the environment, or none (unset, empty or relative values are
// ignored, as the XDG base-directory rules ask).
std::optional<fs::path> absolute_env(const char* name) {
  const char* value = std::getenv(name);
  if (!value || !*value) return std::nullopt;
  fs::path path(value);
  if (!path.is_absolute()) return std::nullopt;
  return path;
}

// $XDG_..._HOME, else $HOME joined with the conventional default.
std::optional<fs::path> xdg_base(const char* variable, std::string_view home_default) {
  if (auto base = absolute_env(variable)) return base;
  if (auto home = absolute_env("HOME")) return *home / home_default;
  return std::nullopt;
}

// A failure passes through unchanged, so this can wrap data_subpath directly. An existing folder
// is no error for create_directories.
Result<fs::path> created(Result<fs::path> folder) {
  if (!folder) return folder;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(ec.message());
  return folder;
}

}  // namespace

AppFolders::AppFolders(fs::path data, fs::path cache) : data_(std::move(data)), cache_(std::move(cache)) {}

AppFolders AppFolders::from_environment() {
  AppFolders folders;
  // With HOME=/home/u and XDG_DATA_HOME unset, data_ becomes /home/u/.local/share/ followed by
  // kAppIdentifier.
  if (auto base = xdg_base("XDG_DATA_HOME", ".local/share")) folders.data_ = *base / kAppIdentifier;
  if (auto base = xdg_base("XDG_CACHE_HOME", ".cache")) folders.cache_ = *base / kAppIdentifier;
  return folders;
}

Result<fs::path> AppFolders::data_subpath(std::string_view relative) const {
  if (!data_) return fail(std::string(kAppDataFailure));
  // relative must not start with a slash, because operator/ drops the left side when the right
  // side is absolute.
  return *data_ / relative;
}

Result<fs::path> AppFolders::data_dir() const {
  if (!data_) return fail(std::string(kAppDataFailure));
  return created(*data_);
}
Result<fs::path> AppFolders::models_dir() const { return created(data_subpath("models")); }
Result<fs::path> AppFolders::binaries_dir() const { return created(data_subpath("binaries")); }

Result<fs::path> AppFolders::cache_dir() const {
  if (!cache_) return fail(std::string(kCacheFailure));
  return created(*cache_);
}

std::optional<fs::path> resources_dir() {
  if (auto dir = absolute_env("QUILLORA_RESOURCES_DIR")) return dir;
  std::error_code ec;
  // On Linux this link names the running executable, so the result does not depend on the working
  // directory.
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace quillora
