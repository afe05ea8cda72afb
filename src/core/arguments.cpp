/*
 * Turns the JSON arguments of a call into one checked object, working down from the command to the
 * single value. read_arguments walks the table row, read_argument settles missing and null keys,
 * read_value takes lists apart, and read_scalar decides by kind. A refusal travels up as a bare
 * cause until read_argument adds the command and key, which lets record readers use read_value for
 * their own fields. Record kinds are handed to RecordReaders, which has to be filled beforehand,
 * since a kind without a reader accepts any object.
 */
#include "core/arguments.h"

#include <fmt/format.h>

#include <cstdint>
#include <limits>
#include <utility>

namespace quillora {

std::string ArgumentError::text() const {
  return fmt::format("invalid args `{}` for command `{}`: {}", key, command, cause);
}

namespace {
std::unexpected<std::string> not_a_record(const Json& value, RecordKind kind) {
  return std::unexpected(
      fmt::format("invalid type: {}, expected struct {}", describe_json(value), record_kind_name(kind)));
}
}  // namespace

// Registering a kind a second time replaces its earlier reader, whether it came from here or from
// add.
void RecordReaders::add_reader(RecordKind kind, RecordReader reader) { readers_[kind] = std::move(reader); }

void RecordReaders::add(RecordKind kind, RecordCheck check) {
  // The check is moved into the stored function, which owns it from then on. It runs only on
  // objects, so a check may look up keys without testing the type first.
  readers_[kind] = [kind, check = std::move(check)](const Json& value) -> std::expected<Json, std::string> {
    if (!value.is_object()) return not_a_record(value, kind);
    if (auto cause = check(value)) return std::unexpected(std::move(*cause));
    return value;
  };
}

bool RecordReaders::has(RecordKind kind) const { return readers_.contains(kind); }

std::expected<Json, std::string> RecordReaders::read(RecordKind kind, const Json& value) const {
  auto it = readers_.find(kind);
  // The second test covers an empty std::function stored under the kind; calling it would throw,
  // so it counts as no reader.
  if (it != readers_.end() && it->second) return it->second(value);
  if (!value.is_object()) return not_a_record(value, kind);
  return value;
}

std::string describe_json(const Json& value) {
  switch (value.type()) {
    case Json::value_t::null: return "null";
    case Json::value_t::boolean: return fmt::format("boolean `{}`", value.get<bool>());
    case Json::value_t::number_integer:
    case Json::value_t::number_unsigned: return fmt::format("integer `{}`", json_text(value));
    case Json::value_t::number_float: return fmt::format("floating point `{}`", json_text(value));
    case Json::value_t::string: return fmt::format("string {}", json_text(value));
    case Json::value_t::array: return "sequence";
    case Json::value_t::object: return "map";
    default: return "value";
  }
}

namespace {

using Read = std::expected<Json, std::string>;

// For a list this names only "a sequence", not its element type; a bad item is reported with the
// element's own name, because read_value passes the element type down.
std::string expected_name(const ArgType& type) {
  switch (type.kind) {
    case ArgKind::String:
    case ArgKind::Path: return "a string";
    case ArgKind::Bool: return "a boolean";
    case ArgKind::U32: return "u32";
    case ArgKind::U64: return "u64";
    case ArgKind::I32: return "i32";
    case ArgKind::F64: return "f64";
    case ArgKind::F32: return "f32";
    case ArgKind::PreviewMode: return "`remux` or `transcode`";
    case ArgKind::Record: return fmt::format("struct {}", record_kind_name(type.record));
    case ArgKind::List: return "a sequence";
  }
  return "a value";
}

// For a value of the wrong JSON type. range_failure below is for a whole number that does not fit,
// and differs only in saying "invalid value".
std::unexpected<std::string> type_failure(const Json& value, const ArgType& type) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe_json(value), expected_name(type)));
}

std::unexpected<std::string> range_failure(const Json& value, const ArgType& type) {
  return std::unexpected(fmt::format("invalid value: {}, expected {}", describe_json(value), expected_name(type)));
}

// Whole numbers only: a fraction or an exponent (also 2.0) is a type failure.
template <class Int>
Read read_integer(const Json& value, const ArgType& type) {
  // Unsigned is tested first because is_number_integer is also true for unsigned values, and
  // reading one above the int64 maximum as signed would change it. For u32, 4294967296 fails here
  // with "invalid value: integer `4294967296`, expected u32".
  if (value.is_number_unsigned()) {
    auto n = value.get<std::uint64_t>();
    if (!std::in_range<Int>(n)) return range_failure(value, type);
    return Json(static_cast<Int>(n));
  }
  if (value.is_number_integer()) {
    // Mostly negative numbers arrive here: -1 for a u32 is refused by std::in_range, which
    // compares across signedness without wrapping, while -1 for an i32 passes.
    auto n = value.get<std::int64_t>();
    if (!std::in_range<Int>(n)) return range_failure(value, type);
    return Json(static_cast<Int>(n));
  }
  return type_failure(value, type);
}

Read read_scalar(const ArgType& type, const Json& value, const RecordReaders& records) {
  switch (type.kind) {
    case ArgKind::String:
      if (value.is_string()) return value;
      return type_failure(value, type);
    case ArgKind::Path:
      if (!value.is_string()) return type_failure(value, type);
      // C file functions stop at the first NUL, so such a string would name a different, shorter
      // path than the one that was checked.
      if (value.get_ref<const std::string&>().find('\0') != std::string::npos)
        return std::unexpected(std::string("invalid value: a string with a NUL character, expected a path"));
      return value;
    case ArgKind::Bool:
      if (value.is_boolean()) return value;
      return type_failure(value, type);
    case ArgKind::U32: return read_integer<std::uint32_t>(value, type);
    case ArgKind::U64: return read_integer<std::uint64_t>(value, type);
    case ArgKind::I32: return read_integer<std::int32_t>(value, type);
    case ArgKind::F64:
      // Whole numbers are welcome too: 5 is read as 5.0.
      if (value.is_number()) return Json(value.get<double>());
      return type_failure(value, type);
    case ArgKind::F32:
      // Rounding through float fixes the value at single precision before it is stored as a
      // double: 0.1 becomes about 0.10000000149.
      if (value.is_number()) return Json(static_cast<double>(static_cast<float>(value.get<double>())));
      return type_failure(value, type);
    case ArgKind::PreviewMode: {
      if (!value.is_string()) return type_failure(value, type);
      const auto& text = value.get_ref<const std::string&>();
      if (text == "remux" || text == "transcode") return value;
      return std::unexpected(fmt::format("unknown variant `{}`, expected `remux` or `transcode`", text));
    }
    case ArgKind::Record: return records.read(type.record, value);
    // Lists are taken apart in read_value, so a list arriving here would be nested in another; it
    // falls through to a type failure.
    case ArgKind::List: break;
  }
  return type_failure(value, type);
}

}  // namespace

std::expected<Json, std::string> read_value(const ArgType& type, const Json& value,
                                            const RecordReaders& records) {
  if (type.kind != ArgKind::List) return read_scalar(type, value, records);
  if (!value.is_array()) return type_failure(value, type);
  // Describes one item as a scalar. The record kind is kept for lists of records, and the last
  // member is filler, as read_scalar does not look at it.
  const ArgType element{type.element, type.record, ArgKind::String};
  Json list = Json::array();
  for (const Json& item : value) {
    auto read = read_scalar(element, item, records);
    // The first bad item refuses the whole list, and the cause does not say at which position it
    // stood.
    if (!read) return read;
    list.push_back(std::move(*read));
  }
  return list;
}

std::expected<Json, ArgumentError> read_argument(std::string_view command, const ArgSpec& spec,
                                                 const Json& args, const RecordReaders& records) {
  const Json* value = nullptr;
  // Arguments that are not an object leave the pointer null, so every key then counts as missing.
  if (args.is_object()) {
    auto it = args.find(spec.key);
    if (it != args.end()) value = &*it;
  }
  auto error = [&](std::string cause) {
    return std::unexpected(ArgumentError{std::string(command), std::string(spec.key), std::move(cause)});
  };
  if (value == nullptr) {
    if (spec.optional) return Json(nullptr);
    return error(fmt::format("command {} missing required key {}", command, spec.key));
  }
  // Only optional arguments may be null. A null for a required string goes on to read_value and is
  // refused with "invalid type: null, expected a string".
  if (spec.optional && value->is_null()) return Json(nullptr);
  auto read = read_value(spec.type, *value, records);
  if (!read) return error(std::move(read.error()));
  return std::move(*read);
}

std::expected<Json, ArgumentError> read_arguments(const CommandSpec& spec, const Json& args,
                                                  const RecordReaders& records) {
  Json values = Json::object();
  for (const ArgSpec& arg : spec.args) {
    // Going through the table and not the input fixes which failure is reported when several
    // arguments are bad, and drops unknown keys.
    auto read = read_argument(spec.name, arg, args, records);
    if (!read) return std::unexpected(std::move(read.error()));
    values[std::string(arg.key)] = std::move(*read);
  }
  return values;
}

}  // namespace quillora
