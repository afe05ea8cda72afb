// Commands of the dubbing engine.
#include <filesystem>

#include "commands/bindings.h"
#include "types.h"

namespace quillora {

namespace {
bool is_filesystem_root(const std::string& folder) {
  std::filesystem::path path(folder);
  return path.has_root_path() && !path.has_relative_path();
}
}  // namespace

void bind_dubbing_commands(CommandBindings& bindings) {
  bindings.bind<"cancel_dubbing_media">([](const auto& in) -> Result<Json> {
    const auto project = arg<"project_dir">(in);
    if (is_filesystem_root(project)) return fail("The dubbing project folder cannot be the root of a drive.");
    return Json(cancel_job(in.state.media_jobs, "dubbing-media:" + project));
  });
  bindings.bind<"cancel_dubbing_mix">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.media_jobs, "dubbing-mix:" + arg<"source">(in)));
  });
  // One engine request by id, or every registered one; true when any was found.
  bindings.bind<"dubbing_worker_cancel">([](const auto& in) -> Result<Json> {
    std::optional<std::string> id = arg<"request_id">(in);
    if (!id) return Json(in.state.dubbing.dubbing_jobs.cancel_all());
    return Json(cancel_job(in.state.dubbing.dubbing_jobs, *id));
  });
}

}  // namespace quillora
