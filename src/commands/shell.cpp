// Commands of the application shell: the quit handshake and the open-request queue.
#include "commands/bindings.h"
#include "lifecycle.h"
#include "types.h"

namespace quillora {

void bind_shell_commands(CommandBindings& bindings) {
  bindings.bind("acknowledge_quit", [](const CommandInput& in) -> Result<Json> {
    acknowledge_quit(in.state);
    return Json(nullptr);
  });
  bindings.bind("confirm_quit", [](const CommandInput& in) -> Result<Json> {
    Status closed = confirm_quit(in.host, in.state);
    if (!closed) return fail(closed.error());
    return Json(nullptr);
  });
  bindings.bind("take_open_requests", [](const CommandInput& in) -> Result<Json> {
    Json list = Json::array();
    for (const OpenRequest& request : take_open_requests(in.state)) list.push_back(open_request_json(request));
    return list;
  });
}

}  // namespace quillora
