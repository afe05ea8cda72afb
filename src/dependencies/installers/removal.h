#pragma once
// Removing an installed tool's folder (for the dubbing runtime also its voice model files).
#include <filesystem>
#include <functional>
#include <string>
#include <string_view>
#include <system_error>

#include "core/result.h"
#include "dependencies/dubbing_runtime.h"
#include "dependencies/installers.h"

namespace quillora {

struct AppState;

// The sentence for a removal that failed with `error`: the permission kinds (a running
// program still holds a file) ask the user to wait; any other error is named.
std::string removal_failure_message(std::string_view dependency, std::error_code error);

// The blocking part: the tool's folder, then for "dubbing-runtime" the voice model folders
// and their record in `models`. The first failure ends it, worded by removal_failure_message.
Status delete_dependency_task(const std::filesystem::path& tool_folder, std::string_view id,
                              const std::filesystem::path& models, const RemoveEntry& remove = real_remove_entry());

// delete_dependency with the removal of each entry given.
Result<std::string> delete_dependency(AppState& state, std::string_view dependency, const RemoveEntry& remove);

}  // namespace quillora
