#pragma once
// The scratch folder pass of start-up.
#include <filesystem>
#include <functional>
#include <system_error>

namespace quillora {

// Removes one folder entry (a folder with its contents, or a file).
using RemoveEntry = std::function<std::error_code(const std::filesystem::path&)>;
std::error_code remove_entry(const std::filesystem::path& entry);

// Empties the folder, keeping the folder itself. An entry that cannot be removed is
// logged as "[paths] Could not remove stale scratch file {path}: {error}" and skipped.
// A folder that cannot be listed is left alone silently.
void clear_scratch_dir(const std::filesystem::path& folder, const RemoveEntry& remove = remove_entry);

}  // namespace quillora
