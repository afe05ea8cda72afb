/*
 * Turns the JSON text posted by the page into a CommandCall under the caller's id, and recognises
 * the "host:" names.
 */
#include "platform/page_call.h"

namespace quillora {

Result<CommandCall> read_page_call(std::string_view json_text, CallId id) {
  auto message = parse_json(json_text);
  // Broken JSON and a valid value of another kind, such as [1], get the same refusal.
  if (!message || !message->is_object()) return fail("A command call must be an object {cmd, args}.");
  auto name = json_string(*message, "cmd");
  if (!name) return fail("A command call must name its command in \"cmd\".");
  CommandCall call;
  call.name = *name;
  auto args = message->find("args");
  // Moved, not copied: a call may carry thousands of records.
  call.args = args == message->end() || args->is_null() ? Json::object() : std::move(*args);
  call.call = id;
  return call;
}

bool is_page_service(std::string_view name) { return name.starts_with("host:"); }

}  // namespace quillora
