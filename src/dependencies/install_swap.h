#pragma once
// Swapping a staged install into place, and repairing at start-up what a crash left of a
// swap. An install folder "binaries/{folder}" has two siblings while it is replaced: the
// staging folder "{folder}.new" (the complete new install) and the backup "{folder}.old"
// (the old install, kept until the swap is done).
#include <chrono>
#include <filesystem>
#include <functional>
#include <string_view>
#include <system_error>

#include "core/result.h"

namespace quillora {

// The file-system operations of a swap, replaceable so that tests can make one fail.
struct SwapFileOps {
  std::function<std::error_code(const std::filesystem::path& from, const std::filesystem::path& to)> rename;
  // Removes a folder with everything in it; a missing folder is no error.
  std::function<std::error_code(const std::filesystem::path& folder)> remove_tree;
  std::function<void(std::chrono::milliseconds)> sleep;
};

// The real file system and a real sleep.
const SwapFileOps& real_swap_file_ops();

// The path beside `path` named by its last part + "." + suffix.
std::filesystem::path sibling_with_suffix(const std::filesystem::path& path, std::string_view suffix);

// Removes the folder with its contents when it exists and creates it empty. Fails with
// "Failed to clear previous install: {error}", or the system's text when it cannot be created.
Status clear_directory(const std::filesystem::path& folder);

// Renames; while the system answers "permission denied" (a file in the folder is held
// open) waits 300 ms and tries again, at most 5 attempts in all. Answers the last error,
// or an empty error code on success.
std::error_code rename_with_retry(const std::filesystem::path& from, const std::filesystem::path& to,
                                  const SwapFileOps& ops = real_swap_file_ops());

// Puts `staging` in the place of `target`, keeping the old install at `backup`. When the
// second rename fails the old install is moved back. The error names the move that failed
// and says that the current install was kept (or, when the old install could not be moved
// back either, that the tool is missing until the next start repairs it).
Status replace_install(const std::filesystem::path& staging, const std::filesystem::path& target,
                       const std::filesystem::path& backup, const SwapFileOps& ops = real_swap_file_ops());

// Start-up: for every install folder under `binaries`, a leftover backup goes back into
// place when the folder is missing and is removed otherwise; a leftover staging folder is
// removed. Failures are logged; the pass never stops.
void repair_interrupted_installs(const std::filesystem::path& binaries,
                                 const SwapFileOps& ops = real_swap_file_ops());
// The same for the application-data "binaries" folder; does nothing when it is unknown.
void repair_interrupted_installs();

// Start-up: when the ffsubsync program is missing from its install folder but a release's
// own program name is there, renames that file to the program's name. Failures are logged.
void fix_ffsubsync_executable_name(const std::filesystem::path& program,
                                   const SwapFileOps& ops = real_swap_file_ops());
// The same for the installed ffsubsync program; does nothing when its path is unknown.
void fix_ffsubsync_executable_name();

}  // namespace quillora
