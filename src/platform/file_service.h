#pragma once
// The page's file service ("host:fs.*"): read, write, list, make, rename and remove,
// only inside what PathAccess allows. File-system failures answer the system's text
// with its number, e.g. "No such file or directory (os error 2)".
#include <string_view>

#include "core/json.h"
#include "core/result.h"
#include "platform/path_access.h"

namespace quillora {

// True for the names this service answers ("host:fs.readText" ...).
bool is_file_service(std::string_view name);

// Runs one call of the service with its arguments.
Result<Json> run_file_service(std::string_view name, const Json& args, const PathAccess& access);

}  // namespace quillora
