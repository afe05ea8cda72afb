/*
 * Cuts paths and names apart as plain bytes; only the metadata test asks the file system. Callers
 * take the final component first and then split its name at the last dot, testing for none at both
 * steps.
 */
#include "embed/path_parts.h"

#include "core/text.h"

namespace quillora {

namespace {

std::string_view without_trailing_slashes(std::string_view text) {
  while (!text.empty() && text.back() == '/') text.remove_suffix(1);
  return text;
}

}  // namespace

std::optional<PathParts> split_final_component(std::string_view path) {
  const std::string_view trimmed = without_trailing_slashes(path);
  if (trimmed.empty()) return std::nullopt;
  const std::size_t slash = trimmed.rfind('/');
  if (slash == std::string_view::npos) return PathParts{"", std::string(trimmed)};
  // Repeated slashes before the name go too: "/a//b" gives folder "/a". For "/b" nothing is left,
  // which means the root and not the empty folder of a bare name.
  std::string_view folder = without_trailing_slashes(trimmed.substr(0, slash));
  return PathParts{folder.empty() ? std::string("/") : std::string(folder), std::string(trimmed.substr(slash + 1))};
}

std::optional<NameParts> split_name(std::string_view name) {
  if (name.empty() || name == "." || name == "..") return std::nullopt;
  const std::size_t dot = name.rfind('.');
  if (dot == std::string_view::npos || dot == 0) return NameParts{std::string(name), std::nullopt};
  return NameParts{std::string(name.substr(0, dot)), std::string(name.substr(dot + 1))};
}

std::string final_component_text(const std::filesystem::path& path) {
  auto parts = split_final_component(path.native());
  return parts ? lossy_utf8(parts->name) : std::string();
}

bool has_metadata(const std::filesystem::path& path) {
  std::error_code error;
  const std::filesystem::file_status status = std::filesystem::status(path, error);
  return !error && std::filesystem::exists(status);
}

}  // namespace quillora
