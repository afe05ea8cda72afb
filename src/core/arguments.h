#pragma once
// The one strict reader of command arguments. Each argument is looked up by its exact
// key and read by the reader of its table type; the first argument that fails refuses
// the call with the shell's fixed frame:
//   "invalid args `{key}` for command `{name}`: {cause}"
// where a missing required key has the cause "command {name} missing required key {key}".
// A record is read by its owner's reader (RecordReaders); a kind without a reader takes any
// JSON object as it is.
#include <expected>
#include <functional>
#include <map>
#include <optional>
#include <string>
#include <string_view>

#include "core/command_table.h"
#include "core/json.h"

namespace quillora {

struct ArgumentError {
  std::string command;
  std::string key;
  std::string cause;
  std::string text() const;  // the frame above
};

// A record's own reader: given the argument's JSON value (of any type), the record as the
// body receives it, or the cause of refusal.
using RecordReader = std::function<std::expected<Json, std::string>(const Json& value)>;
// A check of a record that is read from JSON objects only: nothing when the object is
// acceptable, else the cause.
using RecordCheck = std::function<std::optional<std::string>(const Json& object)>;

// Record readers by kind, supplied at start-up by the modules that own the records.
class RecordReaders {
 public:
  void add_reader(RecordKind kind, RecordReader reader);
  // A non-object is refused as "struct {Kind}"; an object passes the check unchanged.
  void add(RecordKind kind, RecordCheck check);
  // The record read by its kind's reader; without a reader, any JSON object unchanged.
  std::expected<Json, std::string> read(RecordKind kind, const Json& value) const;
  bool has(RecordKind kind) const;

 private:
  std::map<RecordKind, RecordReader> readers_;
};

// Reads one argument. The value comes back as JSON in its read form: u32/i32 as
// integers, f64 as a double, f32 as a double holding the single-precision value,
// PreviewMode as its name, records and lists as checked. An optional argument that is
// missing or null comes back as JSON null.
std::expected<Json, ArgumentError> read_argument(std::string_view command, const ArgSpec& spec,
                                                 const Json& args, const RecordReaders& records);

// Reads every keyed argument of the command in table order and answers them as one
// object {key: value}; stops at the first failure. Keys the command does not take are
// left out. Arguments that are not a JSON object count as an object without keys.
std::expected<Json, ArgumentError> read_arguments(const CommandSpec& spec, const Json& args,
                                                  const RecordReaders& records);

// The reader of one value against a type, without a key: the cause on refusal.
// Record readers use it for their fields (so a field follows the same rules).
std::expected<Json, std::string> read_value(const ArgType& type, const Json& value,
                                            const RecordReaders& records);

// Describes the JSON value for a type failure: "string \"abc\"", "integer `5`", "map" ...
std::string describe_json(const Json& value);

}  // namespace quillora
