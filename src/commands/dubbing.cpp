// Commands of the dubbing engine.
#include "commands/bindings.h"
#include "dubbing_worker.h"
#include "types.h"

namespace quillora {

void bind_dubbing_commands(CommandBindings& bindings) {
  // The key is built from the folder in normal form, as the media jobs register it, so
  // "/p//one/" reaches the job of "/p/one".
  bindings.bind<"cancel_dubbing_media">([](const auto& in) -> Result<Json> {
    auto project = reject_drive_root(arg<"project_dir">(in));
    if (!project) return fail(std::move(project.error()));
    return Json(cancel_job(in.state.media_jobs, "dubbing-media:" + project->string()));
  });
  bindings.bind<"cancel_dubbing_mix">([](const auto& in) -> Result<Json> {
    return Json(cancel_job(in.state.media_jobs, "dubbing-mix:" + arg<"source">(in)));
  });
  // One engine request by id, or every registered one; true when any was found.
  bindings.bind<"dubbing_worker_cancel">([](const auto& in) -> Result<Json> {
    return Json(cancel_dubbing_jobs(in.state.dubbing, arg<"request_id">(in)));
  });
  bind_dubbing_engine_commands(bindings);
}

}  // namespace quillora
