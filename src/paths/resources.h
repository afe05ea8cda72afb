#pragma once
// Paths inside the resources folder that ships beside the program.
#include <filesystem>
#include <optional>
#include <string_view>

namespace quillora {

// base joined with a relative path that can never leave it: "..", ".", roots and drive
// names in the relative path are dropped (the ids that build these paths come from the page).
std::filesystem::path join_inside(const std::filesystem::path& base, std::string_view relative);

// The resources folder joined with the relative path; none when the folder is unknown.
std::optional<std::filesystem::path> resolve_resource_path(std::string_view relative);

}  // namespace quillora
