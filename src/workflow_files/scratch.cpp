// A workflow run's scratch folder in the application's "temp" folder: made for the run and
// deleted by it, with nothing outside such folders ever deleted.
#include <dirent.h>
#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <memory>
#include <string>
#include <vector>

#include <fmt/format.h>

#include "core/text.h"
#include "core/unique_fd.h"
#include "workflow_files.h"

namespace fs = std::filesystem;

namespace quillora {
namespace {

constexpr std::size_t kMaxRunIdBytes = 64;
constexpr std::string_view kScratchPrefix = "workflow-";

std::error_code last_error() { return {errno, std::system_category()}; }


// The names in an open folder, "." and ".." left out.
std::error_code folder_names(int folder, std::vector<std::string>& names) {
  int copy = dup(folder);
  if (copy < 0) return last_error();
  DIR* listing = fdopendir(copy);
  if (!listing) {
    std::error_code error = last_error();
    close(copy);
    return error;
  }
  errno = 0;
  while (const dirent* entry = readdir(listing)) {
    std::string_view name = entry->d_name;
    if (name != "." && name != "..") names.emplace_back(name);
  }
  std::error_code error = errno != 0 ? last_error() : std::error_code();
  closedir(listing);
  return error;
}

std::error_code unlink_entry(int parent, const char* name, int flags) {
  if (unlinkat(parent, name, flags) != 0 && errno != ENOENT) return last_error();
  return {};
}

// Deletes `name` in the open folder `parent`: a file or link alone, a folder with what is
// in it. Links are never followed: a link, also one swapped in for a folder meanwhile, is
// removed itself.
std::error_code remove_tree_at(int parent, const std::string& name) {
  struct stat meta {};
  if (fstatat(parent, name.c_str(), &meta, AT_SYMLINK_NOFOLLOW) != 0) {
    return errno == ENOENT ? std::error_code() : last_error();
  }
  if (!S_ISDIR(meta.st_mode)) return unlink_entry(parent, name.c_str(), 0);
  UniqueFd folder(openat(parent, name.c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
  if (!folder.valid()) {
    if (errno == ENOTDIR || errno == ELOOP) return unlink_entry(parent, name.c_str(), 0);
    return errno == ENOENT ? std::error_code() : last_error();
  }
  std::vector<std::string> names;
  if (auto error = folder_names(folder.get(), names)) return error;
  for (const std::string& inner : names) {
    if (auto error = remove_tree_at(folder.get(), inner)) return error;
  }
  return unlink_entry(parent, name.c_str(), AT_REMOVEDIR);
}

// Deletes `relative` (one or more parts) below the folder `base`, going down part by part
// without following a link.
std::error_code remove_below(const fs::path& base, const fs::path& relative) {
  auto current = std::make_unique<UniqueFd>(open(base.c_str(), O_RDONLY | O_DIRECTORY | O_CLOEXEC));
  if (!current->valid()) return last_error();
  std::vector<std::string> parts;
  for (const fs::path& part : relative) parts.push_back(part.native());
  for (std::size_t i = 0; i + 1 < parts.size(); ++i) {
    auto next = std::make_unique<UniqueFd>(
        openat(current->get(), parts[i].c_str(), O_RDONLY | O_DIRECTORY | O_NOFOLLOW | O_CLOEXEC));
    if (!next->valid()) return last_error();
    current = std::move(next);
  }
  return remove_tree_at(current->get(), parts.back());
}

bool is_scratch_folder_name(const fs::path& name) {
  const std::string& text = name.native();
  return text.size() >= kScratchPrefix.size() && text.starts_with(kScratchPrefix) && is_valid_utf8(text);
}

// Whether `resolved` or a folder above it is a scratch folder right below `temp` (both
// resolved), walking up from `resolved` itself.
bool inside_scratch_folder(const fs::path& resolved, const fs::path& temp) {
  for (fs::path current = resolved; current.has_relative_path(); current = current.parent_path()) {
    if (current.parent_path() == temp && is_scratch_folder_name(current.filename())) return true;
  }
  return false;
}

}  // namespace

bool valid_run_id(std::string_view run_id) {
  if (run_id.empty() || run_id.size() > kMaxRunIdBytes) return false;
  for (char c : run_id) {
    if (!is_ascii_alnum(c) && c != '-' && c != '_') return false;
  }
  return true;
}

Result<std::string> create_workflow_scratch(const AppFolders& folders, const std::string& run_id) {
  if (!valid_run_id(run_id)) return fail("Invalid run id.");
  auto temp = folders.data_subpath("temp");
  if (!temp) return fail(temp.error());
  fs::path folder = *temp / fmt::format("{}{}", kScratchPrefix, run_id);
  std::error_code error;
  fs::create_directories(folder, error);
  if (error) return fail(fmt::format("Could not create a scratch folder: {}", error.message()));
  return folder.string();
}

Status remove_workflow_scratch(const AppFolders& folders, const std::string& path) {
  return remove_workflow_scratch(folders, path, {});
}

Status remove_workflow_scratch(const AppFolders& folders, const std::string& path,
                               const std::function<void()>& after_check) {
  auto temp = folders.data_subpath("temp");
  if (!temp) return fail(temp.error());
  std::error_code error;
  // A name with a NUL byte names nothing the system can read.
  if (path.empty() || path.find('\0') != std::string::npos || !fs::exists(path, error)) return ok();

  constexpr const char* kNotScratch = "Refusing to delete something that is not in a workflow scratch folder.";
  fs::path resolved_temp = fs::canonical(*temp, error);
  // Without a temp folder there is no scratch folder either.
  if (error == std::errc::no_such_file_or_directory) return fail(kNotScratch);
  if (error) return fail(error.message());
  fs::path resolved = fs::canonical(path, error);
  if (error) return fail(error.message());
  if (!inside_scratch_folder(resolved, resolved_temp)) {
    return fail(kNotScratch);
  }
  if (after_check) after_check();
  if (auto failed = remove_below(resolved_temp, resolved.lexically_relative(resolved_temp))) {
    return fail(fmt::format("Could not clear {}: {}", path, failed.message()));
  }
  return ok();
}

}  // namespace quillora
