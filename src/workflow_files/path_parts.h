#pragma once
// Paths compared and named as written, without asking the file system.
#include <filesystem>
#include <string_view>
#include <vector>

namespace quillora {

// The parts of a path as written, with repeated separators, inner "." parts and a trailing
// separator dropped (none of which changes what the system resolves): "a//./b/" gives a, b.
std::vector<std::filesystem::path> path_parts(std::string_view path);

}  // namespace quillora
