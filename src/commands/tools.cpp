// Commands of the tool, model and update manager.
#include "commands/bindings.h"
#include "types.h"

namespace quillora {

void bind_tool_commands(CommandBindings& bindings) {
  // Asks the running download of that tool or model to stop; answers nothing, also when none runs.
  bindings.bind("cancel_download", [](const CommandInput& in) -> Result<Json> {
    const auto& dependency = in.args["dependency"].get_ref<const std::string&>();
    CancelToken token;
    {
      std::lock_guard lock(in.state.downloads_mutex);
      auto it = in.state.downloads.find(dependency);
      if (it != in.state.downloads.end()) token = it->second;
    }
    if (token) token->wake();
    return Json(nullptr);
  });
}

}  // namespace quillora
