#include "typescript.h"

#include "core/command_table.h"
#include "core/json.h"
#include "subtitle_processor/turn_markers.h"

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

namespace {

template <std::size_t N>
std::string string_list(const std::array<std::string_view, N>& items) {
  Json list = Json::array();
  for (std::string_view item : items) list.push_back(std::string(item));
  return json_text(list);
}

}  // namespace

std::string turn_markers_typescript() {
  std::string out;
  out += "// Generated from the back end's clean-up engine; do not edit.\n";
  out += "// Regenerate with: build/quillora-cli --turn-markers-ts > frontend/subtitles/turnMarkers.generated.ts\n";
  out += "// A test of the back end fails when this file and the engine differ.\n\n";
  out += "/** A line that starts with one of these (after white space) opens a speaker's turn... */\n";
  out += "export const TURN_MARKERS: readonly string[] = " + string_list(cleanup::kTurnMarkers) + ";\n\n";
  out += "/** ...unless it starts with one of these. */\n";
  out += "export const NOT_TURN_STARTS: readonly string[] = " + string_list(cleanup::kNotTurnStarts) + ";\n";
  return out;
}

}  // namespace quillora::cli
