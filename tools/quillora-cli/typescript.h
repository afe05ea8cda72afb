#pragma once
// The command table as the front end's generated TypeScript module.
#include <string>

namespace quillora::cli {

std::string command_table_typescript();

}  // namespace quillora::cli
