/*
 * Walks the standard library's path iterator and filters what it yields, so "./a/" keeps its
 * leading "." and gives ".", "a".
 */
#include "workflow_files/path_parts.h"

namespace fs = std::filesystem;

namespace quillora {

std::vector<fs::path> path_parts(std::string_view path) {
  std::vector<fs::path> parts;
  for (const fs::path& part : fs::path(path)) {
    if (part.empty()) continue;
    if (part == "." && !parts.empty()) continue;
    parts.push_back(part);
  }
  return parts;
}

}  // namespace quillora
