// Commands of the dubbing engine.
#include "commands/bindings.h"
#include "dubbing_worker.h"
#include "types.h"

namespace quillora {

void bind_dubbing_commands(CommandBindings& bindings) {
  // One engine request by id, or every registered one; true when any was found.
  bindings.bind<"dubbing_worker_cancel">([](const auto& in) -> Result<Json> {
    std::optional<std::string> id = arg<"request_id">(in);
    if (!id) return Json(in.state.dubbing.dubbing_jobs.cancel_all());
    return Json(cancel_job(in.state.dubbing.dubbing_jobs, *id));
  });
}

}  // namespace quillora
