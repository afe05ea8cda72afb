#pragma once
// A call as the page posts it to the bridge: {"cmd": name, "args": {...}}.
#include <string_view>

#include "core/dispatcher.h"
#include "core/result.h"

namespace quillora {

// Reads the posted JSON text into a call for the dispatcher. Missing or null "args"
// become {}; anything else is passed on as sent, for the dispatcher's argument readers.
Result<CommandCall> read_page_call(std::string_view json_text, CallId id);

// The reserved names of the host's own services ("host:...").
bool is_page_service(std::string_view name);

}  // namespace quillora
