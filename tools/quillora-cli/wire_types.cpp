// The TypeScript types of what crosses the bridge, written from the back end's shapes: the
// records commands receive (commands/records.h), the records they answer
// (commands/answer_shapes.h), and the answer type of every command of the table.
#include <map>
#include <set>
#include <string_view>

#include <fmt/format.h>

#include "commands/answer_shapes.h"
#include "commands/records.h"
#include "core/command_table.h"
#include "typescript.h"

namespace quillora::cli {

namespace {

// A record is what the page sends: anything the reader lets it leave out is optional. An
// answer is what the page reads: a field is left out only when its writer may leave it out.
enum class Role { Record, Answer };

bool is_identifier(std::string_view key) {
  if (key.empty() || (key[0] >= '0' && key[0] <= '9')) return false;
  for (char c : key) {
    bool word = (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$';
    if (!word) return false;
  }
  return true;
}

class Writer {
 public:
  // Adds the shape and every shape nested in it; a name given to two different shapes fails.
  Status add(const RecordShape& shape, Role role) {
    std::string text = declaration(shape, role);
    auto [found, added] = texts_.emplace(shape.name, text);
    if (!added) {
      if (found->second != text) return fail(fmt::format("two different shapes are named {}", shape.name));
      return {};
    }
    order_.push_back(shape.name);
    for (const Field& field : shape.fields) {
      if (auto nested = add_nested(field.type, role); !nested) return nested;
    }
    return {};
  }

  bool has(const std::string& name) const { return texts_.contains(name); }

  std::string declarations() const {
    std::string out;
    for (const std::string& name : order_) out += texts_.at(name);
    return out;
  }

 private:
  Status add_nested(const FieldType& type, Role role) {
    if (type.kind == FieldType::Kind::Record) return add(*type.record, role);
    if (type.element) return add_nested(*type.element, role);
    return {};
  }

  static std::string type_text(const FieldType& type, Role role) {
    using Kind = FieldType::Kind;
    switch (type.kind) {
      case Kind::String:
      case Kind::Path: return "string";
      case Kind::Bool: return "boolean";
      case Kind::U32:
      case Kind::U64:
      case Kind::I32:
      case Kind::F64: return "number";
      case Kind::Enum: {
        std::string out;
        for (const std::string& variant : type.variants) out += (out.empty() ? "" : " | ") + json_text(Json(variant));
        return out;
      }
      case Kind::List: {
        std::string element = type_text(*type.element, role);
        if (element.find(' ') != std::string::npos) element = "(" + element + ")";
        return (role == Role::Record ? "readonly " : "") + element + "[]";
      }
      case Kind::Map: return "Record<string, " + type_text(*type.element, role) + ">";
      case Kind::Record: return type.record->name;
    }
    return "unknown";
  }

  static std::string field_text(const Field& field, Role role) {
    bool may_be_left_out = field.presence == Presence::Defaulted || field.presence == Presence::OptionalDefaulted ||
                           (role == Role::Record && field.presence == Presence::Optional);
    bool may_be_null = field.presence == Presence::Optional || field.presence == Presence::OptionalDefaulted;
    std::string key = is_identifier(field.key) ? field.key : json_text(Json(field.key));
    return fmt::format("  {}{}: {}{};\n", key, may_be_left_out ? "?" : "", type_text(field.type, role),
                       may_be_null ? " | null" : "");
  }

  static std::string declaration(const RecordShape& shape, Role role) {
    std::string out = "export type " + shape.name + " = {\n";
    for (const Field& field : shape.fields) out += field_text(field, role);
    return out + "};\n\n";
  }

  std::map<std::string, std::string> texts_;
  std::vector<std::string> order_;
};

// The TypeScript of a command table's "what it answers": "nothing", "string?", "list of X",
// "map of string to X", "[A, B]" or a shape's name; a name with no shape yet is unknown.
std::string answer_text(std::string_view result, const Writer& writer, std::set<std::string>& unshaped) {
  constexpr std::string_view kList = "list of ", kMap = "map of string to ";
  if (result == "nothing") return "null";
  if (result == "bool") return "boolean";
  if (result == "string") return "string";
  if (result == "string?") return "string | null";
  if (result.starts_with(kList)) return answer_text(result.substr(kList.size()), writer, unshaped) + "[]";
  if (result.starts_with(kMap)) return "Record<string, " + answer_text(result.substr(kMap.size()), writer, unshaped) + ">";
  if (result.starts_with('[') && result.ends_with(']')) {
    std::string out = "[";
    std::string_view items = result.substr(1, result.size() - 2);
    while (!items.empty()) {
      std::size_t comma = items.find(", ");
      out += (out.size() > 1 ? ", " : "") + answer_text(items.substr(0, comma), writer, unshaped);
      items = comma == std::string_view::npos ? std::string_view() : items.substr(comma + 2);
    }
    return out + "]";
  }
  std::string name(result);
  if (writer.has(name)) return name;
  unshaped.insert(name);
  return "unknown";
}

}  // namespace

Result<std::string> wire_types_typescript() {
  // A record both received and answered is declared once; it must read the same both ways.
  Writer shapes;
  for (const auto& [kind, shape] : record_shapes()) {
    if (auto added = shapes.add(*shape, Role::Record); !added) return fail(added.error());
  }
  for (const Shape& shape : answer_shapes()) {
    if (auto added = shapes.add(*shape, Role::Answer); !added) return fail(added.error());
  }

  std::string record_map, result_map;
  for (const auto& [kind, shape] : record_shapes()) {
    record_map += fmt::format("  {}: {};\n", record_kind_name(kind), shape->name);
  }
  std::set<std::string> unshaped;
  for (const CommandSpec& spec : command_table()) {
    result_map += fmt::format("  {}: {};\n", spec.name, answer_text(spec.result, shapes, unshaped));
  }

  std::string out;
  out += "// Generated from the back end's record and answer shapes; do not edit.\n";
  out += "// Regenerate with: build/quillora-cli --wire-types-ts > frontend/shell/wireTypes.generated.ts\n";
  out += "// A test of the back end fails when this file and the shapes differ.\n";
  if (!unshaped.empty()) {
    std::string names;
    for (const std::string& name : unshaped) names += (names.empty() ? "" : ", ") + name;
    out += "// Answers with no shape yet, typed unknown: " + names + ".\n";
  }
  out += "\n// The records commands receive, then the records they answer.\n\n" + shapes.declarations();
  out += "/** The record types of command arguments, by the command table's type names. */\n";
  out += "export type CommandRecords = {\n" + record_map + "};\n\n";
  out += "/** What each command answers. */\n";
  out += "export type CommandResults = {\n" + result_map + "};\n";
  return out;
}

}  // namespace quillora::cli
