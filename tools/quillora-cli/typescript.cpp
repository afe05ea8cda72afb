#include "typescript.h"

#include "core/command_table.h"
#include "core/json.h"

namespace quillora::cli {

std::string command_table_typescript() {
  std::string out;
  out += "// Generated from the back end's command table; do not edit.\n";
  out += "// Regenerate with: build/quillora-cli --command-table-ts > frontend/shell/commandTable.generated.ts\n";
  out += "// A test of the back end fails when this file and the table differ.\n\n";
  out += "export const COMMAND_TABLE = {\n";
  const Json table = command_table_json();
  for (const auto& [name, row] : table.items()) {
    out += "  " + json_text(name) + ": " + json_text(row) + ",\n";
  }
  out += "} as const;\n\n";
  out += "export type CommandName = keyof typeof COMMAND_TABLE;\n";
  out += "export type CommandSpec = (typeof COMMAND_TABLE)[CommandName];\n";
  out += "export type CommandArgKey<N extends CommandName> = (typeof COMMAND_TABLE)[N]['args'][number]['key'];\n";
  return out;
}

}  // namespace quillora::cli
