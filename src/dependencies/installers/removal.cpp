/*
 * Deletes the copy of a tool that the app installed, and turns failures into sentences for the
 * user. The tool is claimed together with the others in its folder and the dubbing worker is
 * stopped before anything on disk is touched. The deletion goes through a RemoveEntry passed in by
 * the caller; the short overload supplies the real one. For the dubbing runtime the voice models
 * go as well, after the tool's folder.
 */
#include "dependencies/installers/removal.h"

#include <fmt/format.h>

#include "dependencies.h"
#include "paths.h"
#include "types.h"

namespace quillora {
namespace fs = std::filesystem;
namespace {

bool is_permission_kind(std::error_code error) {
  // Comparing with std::errc matches by meaning, so system-specific codes that map to these
  // conditions count as well.
  return error == std::errc::permission_denied || error == std::errc::operation_not_permitted ||
         error == std::errc::device_or_resource_busy || error == std::errc::text_file_busy;
}

Status remove_or_explain(const RemoveEntry& remove, const fs::path& path, std::string_view dependency) {
  // RemoveEntry answers an error_code, and an empty one means success.
  if (std::error_code error = remove(path)) return fail(removal_failure_message(dependency, error));
  return ok();
}

}  // namespace

std::string removal_failure_message(std::string_view dependency, std::error_code error) {
  if (is_permission_kind(error)) {
    return fmt::format(
        "{} could not be removed because its files are still in use. Wait for any running job to finish, then try "
        "again \u2014 if it keeps failing, restart the app.",
        dependency);
  }
  return fmt::format("{} could not be removed: {}", dependency, error.message());
}

Status delete_dependency_task(const fs::path& tool_folder, std::string_view id, const fs::path& models,
                              const RemoveEntry& remove) {
  // When the folder cannot be removed, the function ends here and the voice models stay untouched.
  if (auto removed = remove_or_explain(remove, tool_folder, id); !removed) return removed;
  if (id != "dubbing-runtime") return ok();
  if (std::error_code error = remove_voice_models(models, remove)) return fail(removal_failure_message(id, error));
  return ok();
}

Result<std::string> delete_dependency(AppState& state, std::string_view dependency, const RemoveEntry& remove) {
  auto binaries = state.folders.data_subpath("binaries");
  if (!binaries) return fail(binaries.error());
  const ToolEntry* tool = lookup_tool(dependency);
  if (!tool) return fail(fmt::format("Unknown dependency: {}", dependency));

  // Tools can share a folder, and deleting it takes all of them away, so each of them has to be
  // claimed and not just the one asked for. The claim is held until this function returns.
  std::vector<std::string> ids = ids_sharing_folder(tool->folder);
  auto claim = state.tool_locks.claim_tools_for_update(ids);
  if (!claim) return fail(claim.error());
  if (auto stopped = stop_dubbing_worker_for_install(state, ids); !stopped) return fail(stopped.error());

  if (dependency == "ffprobe") return fail("FFprobe is installed together with FFmpeg. Remove FFmpeg instead.");
  fs::path folder = *binaries / tool->folder;
  std::error_code ec;
  // Looks at the entry itself without following a link, so a link whose target is gone still
  // counts as present and can be removed.
  auto status = fs::symlink_status(folder, ec);
  if (ec || !fs::exists(status)) {
    // Removal only ever touches the program's own copy; a program of the system stays.
    if (auto system = locate_tool_program(*binaries, *tool, process_search_path())) {
      return fail(fmt::format("{} comes from the system ({}); only a copy that Quillora installed can be removed.",
                              dependency, system->path.string()));
    }
    return fail(fmt::format("{} is not installed", dependency));
  }

  // The models folder lies beside "binaries", not inside it.
  fs::path models = binaries->parent_path() / "models";
  if (auto removed = delete_dependency_task(folder, dependency, models, remove); !removed) {
    return fail(removed.error());
  }
  return fmt::format("{} has been removed successfully", dependency);
}

Result<std::string> delete_dependency(AppState& state, std::string_view dependency) {
  return delete_dependency(state, dependency, real_remove_entry());
}

}  // namespace quillora
