#include "paths.h"


namespace quillora {

std::filesystem::path join_inside(const std::filesystem::path& base, std::string_view relative) {
  std::filesystem::path result = base;
  std::filesystem::path rel(relative);
  for (const auto& part : rel.relative_path()) {
    std::string name = part.string();
    if (name.empty() || name == "." || name == "..") continue;
    // A Windows drive name ("C:") or a backslash path has no meaning here either.
    if (name.find(':') != std::string::npos || name.find('\\') != std::string::npos) continue;
    result /= part;
  }
  return result;
}

std::optional<std::filesystem::path> resolve_resource_path(std::string_view relative) {
  auto base = resources_dir();
  if (!base) return std::nullopt;
  return join_inside(*base, relative);
}

}  // namespace quillora
