/*
 * Empties a scratch folder entry by entry through a replaceable remover, and hands out paths in
 * the data folder's temp subfolder for temporary files.
 */
#include "paths.h"

#include <vector>

#include "core/log.h"
#include "core/text.h"

namespace quillora {

std::error_code remove_entry(const std::filesystem::path& entry) {
  std::error_code ec;
  // symlink_status does not follow links, so a link to a folder goes to remove, which deletes the
  // link and leaves its target.
  if (std::filesystem::is_directory(std::filesystem::symlink_status(entry, ec)))
    std::filesystem::remove_all(entry, ec);
  else
    std::filesystem::remove(entry, ec);
  return ec;
}

void clear_scratch_dir(const std::filesystem::path& folder, const RemoveEntry& remove) {
  std::error_code ec;
  std::filesystem::directory_iterator it(folder, ec);
  if (ec) return;
  // Paths are collected first because it is unspecified whether a directory iterator still reports
  // entries removed during the walk.
  std::vector<std::filesystem::path> entries;
  for (; it != std::filesystem::directory_iterator(); it.increment(ec)) {
    if (ec) break;
    entries.push_back(it->path());
  }
  for (const auto& entry : entries) {
    if (std::error_code failure = remove(entry))
      logf("paths", "Could not remove stale scratch file {}: {}", lossy_utf8(entry.string()), failure.message());
  }
}

Result<TempFile> temp_path(const AppFolders& folders, std::string_view name) {
  auto folder = folders.data_subpath("temp");
  if (!folder) return fail(folder.error());
  std::error_code ec;
  std::filesystem::create_directories(*folder, ec);
  if (ec) return fail(ec.message());
  return TempFile(*folder / name);
}

}  // namespace quillora
