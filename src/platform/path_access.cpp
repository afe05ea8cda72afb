/*
 * Decides whether a path from the page may be used. Each path is normalised and its links
 * resolved, then compared part by part with two lists: the scope roots, fixed at construction and
 * so read without the lock, and the picked paths, which grow at run time under the mutex. Callers
 * should go on with the returned path, since that is the one that was compared.
 */
#include "platform/path_access.h"

#include <fmt/format.h>

#include <algorithm>

namespace quillora {

namespace fs = std::filesystem;

fs::path resolve_path(const fs::path& absolute) {
  std::error_code error;
  // Parts that do not exist yet are accepted, so a file about to be created resolves too. On an
  // error only the text is tidied and links stay unfollowed.
  fs::path resolved = fs::weakly_canonical(absolute, error);
  if (error) return absolute.lexically_normal();
  return resolved.lexically_normal();
}

bool path_within(const fs::path& path, const fs::path& base) {
  auto p = path.begin();
  for (auto b = base.begin(); b != base.end(); ++b, ++p) {
    if (b->empty()) continue;  // a trailing separator on the base
    // Whole parts are compared, not characters: "/home/me2" is not within "/home/me", though the
    // string begins the same.
    if (p == path.end() || *p != *b) return false;
  }
  return true;
}

PathAccess::PathAccess(std::vector<fs::path> roots) {
  for (const fs::path& root : roots) {
    // An empty base would match every path in path_within, so it must never become a root.
    if (root.empty() || !root.is_absolute()) continue;
    roots_.push_back(resolve_path(root));
  }
}

void PathAccess::allow_picked(const fs::path& path) {
  if (path.empty() || !path.is_absolute()) return;
  fs::path resolved = resolve_path(path.lexically_normal());
  std::lock_guard lock(mutex_);
  picked_.push_back(resolved);
  // The page saves a file through "<path>.tmp" and a rename over the path.
  picked_.push_back(fs::path(resolved.string() + ".tmp"));
}

bool PathAccess::is_scope_root(const fs::path& resolved) const {
  return std::any_of(roots_.begin(), roots_.end(), [&](const fs::path& root) {
    return resolved.lexically_normal() == root;
  });
}

bool PathAccess::allowed(const fs::path& resolved) const {
  auto inside = [&](const fs::path& base) { return path_within(resolved, base); };
  if (std::any_of(roots_.begin(), roots_.end(), inside)) return true;
  std::lock_guard lock(mutex_);
  return std::any_of(picked_.begin(), picked_.end(), inside);
}

Result<fs::path> PathAccess::check(std::string_view text) const {
  if (text.empty()) return fail("No path was given.");
  if (text.find('\0') != std::string_view::npos) return fail("The path holds a zero byte.");
  fs::path path{std::string(text)};
  if (!path.is_absolute()) return fail(fmt::format("The path {} is not absolute.", text));
  fs::path resolved = resolve_path(path.lexically_normal());
  if (allowed(resolved)) return resolved;
  return fail(fmt::format("The path {} is outside the folders this program may use.", text));
}

Result<fs::path> PathAccess::check_entry(std::string_view text) const {
  auto resolved = check(text);
  if (!resolved) return resolved;
  fs::path path = fs::path(std::string(text)).lexically_normal();
  if (!path.has_filename()) path = path.parent_path();  // "/a/b/" names b
  if (!path.has_filename()) return resolved;            // the root itself
  // With "/home/me/link" leading to "/home/me/data/a", check answers the target, while this keeps
  // "/home/me/link".
  fs::path entry = resolve_path(path.parent_path()) / path.filename();
  if (allowed(entry)) return entry;
  return fail(fmt::format("The path {} is outside the folders this program may use.", text));
}

}  // namespace quillora
