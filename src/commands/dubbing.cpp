// Commands of the dubbing engine.
#include "commands/bindings.h"
#include "dubbing_worker.h"
#include "types.h"

namespace quillora {

void bind_dubbing_commands(CommandBindings& bindings) {
  // One engine request by id, or every registered one; true when any was found.
  bindings.bind<"dubbing_worker_cancel">([](const auto& in) -> Result<Json> {
    return Json(cancel_dubbing_jobs(in.state.dubbing, arg<"request_id">(in)));
  });
  bind_dubbing_engine_commands(bindings);
}

}  // namespace quillora
