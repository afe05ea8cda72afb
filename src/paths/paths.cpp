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

Result<fs::path> app_data_root() {
  auto base = xdg_base("XDG_DATA_HOME", ".local/share");
  if (!base) return fail(std::string(kAppDataFailure));
  return *base / kAppIdentifier;
}

Result<fs::path> created(Result<fs::path> folder) {
  if (!folder) return folder;
  std::error_code ec;
  fs::create_directories(*folder, ec);
  if (ec) return fail(ec.message());
  return folder;
}

}  // namespace

Result<fs::path> app_data_subpath(std::string_view relative) {
  auto root = app_data_root();
  if (!root) return root;
  return *root / relative;
}

Result<fs::path> app_data_dir() { return created(app_data_root()); }
Result<fs::path> models_dir() { return created(app_data_subpath("models")); }
Result<fs::path> binaries_dir() { return created(app_data_subpath("binaries")); }

Result<fs::path> app_cache_dir() {
  auto base = xdg_base("XDG_CACHE_HOME", ".cache");
  if (!base) return fail(std::string(kCacheFailure));
  return created(*base / kAppIdentifier);
}

std::optional<fs::path> resources_dir() {
  if (auto dir = absolute_env("QUILLORA_RESOURCES_DIR")) return dir;
  std::error_code ec;
  fs::path exe = fs::read_symlink("/proc/self/exe", ec);
  if (ec || exe.empty()) return std::nullopt;
  return exe.parent_path();
}

}  // namespace quillora
