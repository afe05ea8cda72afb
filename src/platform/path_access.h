#pragma once
// Which files the page's services may touch: everything inside the scope folders
// (application data, application cache, the temporary folder, the home folder) and the
// paths the user picked in a dialog. A path is made absolute and normal before the
// check, and its symbolic links are followed, so ".." and a link that leads out of a
// scope are refused.
#include <filesystem>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/result.h"

namespace quillora {

class PathAccess {
 public:
  explicit PathAccess(std::vector<std::filesystem::path> roots);

  // Lets the page also use a path the user picked (a folder: with everything below it;
  // a file: with its "<path>.tmp" sibling, through which the page saves it).
  void allow_picked(const std::filesystem::path& path);

  // The path as the services should use it (normal, links resolved), or the sentence
  // that refuses it.
  Result<std::filesystem::path> check(std::string_view path) const;

  // For removing or renaming: the entry the path names itself (its folder resolved, its last
  // part kept as given), so that a symbolic link is acted on rather than what it leads to.
  // Both the entry and what it resolves to must lie inside the folders this program may use.
  Result<std::filesystem::path> check_entry(std::string_view path) const;

  // True when the path is one of the scope folders themselves.
  bool is_scope_root(const std::filesystem::path& resolved) const;

 private:
  bool allowed(const std::filesystem::path& resolved) const;

  std::vector<std::filesystem::path> roots_;  // resolved
  mutable std::mutex mutex_;
  std::vector<std::filesystem::path> picked_;  // resolved
};

// Follows the symbolic links of the longest existing part and normalises the rest.
std::filesystem::path resolve_path(const std::filesystem::path& absolute);

// True when path is base or lies below it (both resolved).
bool path_within(const std::filesystem::path& path, const std::filesystem::path& base);

}  // namespace quillora
