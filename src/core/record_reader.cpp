/*
 * Checks a JSON value against a RecordShape and builds a new record that holds every field of the
 * shape. read_record chooses the object or the array form. Both send the given values through
 * read_field to read_typed, which calls itself for the elements of lists and maps and read_record
 * for nested records, and both fill gaps through missing_value. The first mismatch comes back as a
 * message and ends the whole read.
 */
#include "core/record_reader.h"

#include <fmt/format.h>

#include "core/arguments.h"

namespace quillora {

FieldType text_type() { return {FieldType::Kind::String}; }
FieldType path_type() { return {FieldType::Kind::Path}; }
FieldType bool_type() { return {FieldType::Kind::Bool}; }
FieldType u32_type() { return {FieldType::Kind::U32}; }
FieldType u64_type() { return {FieldType::Kind::U64}; }
FieldType i32_type() { return {FieldType::Kind::I32}; }
FieldType f64_type() { return {FieldType::Kind::F64}; }

FieldType enum_type(std::vector<std::string> variants) {
  FieldType type{FieldType::Kind::Enum};
  type.variants = std::move(variants);
  return type;
}

FieldType list_type(FieldType element) {
  FieldType type{FieldType::Kind::List};
  // A type cannot contain itself by value, so the element is held through a pointer; copies of the
  // list type share the one const element.
  type.element = std::make_shared<const FieldType>(std::move(element));
  return type;
}

FieldType map_type(FieldType value) {
  FieldType type{FieldType::Kind::Map};
  type.element = std::make_shared<const FieldType>(std::move(value));
  return type;
}

FieldType record_type(std::shared_ptr<const RecordShape> shape) {
  FieldType type{FieldType::Kind::Record};
  type.record = std::move(shape);
  return type;
}

namespace {

using Read = std::expected<Json, std::string>;

std::string quoted_list(const std::vector<std::string>& names) {
  std::string out;
  for (std::size_t i = 0; i < names.size(); ++i) {
    if (i > 0) out += ", ";
    out += fmt::format("`{}`", names[i]);
  }
  return out;
}

// "`a`", "`a` or `b`", "one of `a`, `b`, `c`".
std::string expected_one_of(const std::vector<std::string>& names) {
  if (names.size() == 1) return fmt::format("`{}`", names[0]);
  if (names.size() == 2) return fmt::format("`{}` or `{}`", names[0], names[1]);
  return "one of " + quoted_list(names);
}

std::unexpected<std::string> invalid_type(const Json& value, std::string_view wanted) {
  return std::unexpected(fmt::format("invalid type: {}, expected {}", describe_json(value), wanted));
}

Read read_typed(const FieldType& type, const Json& value);

// Takes the name as a text or as the only key of an object: with a variant `fast`, both "fast" and
// {"fast": null} read as "fast", while {"fast": 1} is refused. An unknown name is reported ahead
// of a wrong value beside it.
Read read_enum(const std::vector<std::string>& variants, const Json& value) {
  auto variant = [&](const std::string& text) -> Read {
    for (const auto& name : variants) {
      if (name == text) return Json(text);
    }
    return std::unexpected(fmt::format("unknown variant `{}`, expected {}", text, expected_one_of(variants)));
  };
  if (value.is_string()) return variant(value.get<std::string>());
  if (value.is_object()) {
    // {"variant": null} names a unit variant the same way.
    if (value.size() != 1) return std::unexpected(std::string("invalid value: map, expected map with a single key"));
    auto read = variant(value.begin().key());
    if (read && !value.begin().value().is_null()) return invalid_type(value.begin().value(), "unit variant");
    return read;
  }
  return invalid_type(value, "string or map");
}

Read read_primitive(ArgKind kind, const Json& value) {
  // Primitive fields go through the same read_value as command arguments, so both follow one set
  // of rules. It wants a table of record readers, which stays empty here because records are
  // handled by read_typed; the static is built once and shared.
  static const RecordReaders no_records;
  return read_value(ArgType{kind}, value, no_records);
}

Read read_typed(const FieldType& type, const Json& value) {
  switch (type.kind) {
    case FieldType::Kind::String: return read_primitive(ArgKind::String, value);
    case FieldType::Kind::Path: return read_primitive(ArgKind::Path, value);
    case FieldType::Kind::Bool: return read_primitive(ArgKind::Bool, value);
    case FieldType::Kind::U32: return read_primitive(ArgKind::U32, value);
    case FieldType::Kind::U64: return read_primitive(ArgKind::U64, value);
    case FieldType::Kind::I32: return read_primitive(ArgKind::I32, value);
    case FieldType::Kind::F64: return read_primitive(ArgKind::F64, value);
    case FieldType::Kind::Enum: return read_enum(type.variants, value);
    case FieldType::Kind::Record: return read_record(*type.record, value);
    case FieldType::Kind::List: {
      if (!value.is_array()) return invalid_type(value, "a sequence");
      Json list = Json::array();
      for (const Json& item : value) {
        auto read = read_typed(*type.element, item);
        // The element's message is passed on unchanged, so it tells what was wrong but not at
        // which position.
        if (!read) return read;
        list.push_back(std::move(*read));
      }
      return list;
    }
    case FieldType::Kind::Map: {
      if (!value.is_object()) return invalid_type(value, "a map");
      Json map = Json::object();
      for (const auto& [key, item] : value.items()) {
        auto read = read_typed(*type.element, item);
        if (!read) return read;
        map[key] = std::move(*read);
      }
      return map;
    }
  }
  return invalid_type(value, "a value");
}

bool accepts_null(Presence presence) {
  return presence == Presence::Optional || presence == Presence::OptionalDefaulted;
}

// Optional is missing here on purpose of the array form: with the fields a (Required), b
// (Optional) and c (Defaulted), [1, null] leaves out only c and is accepted, but [1] fails with
// "invalid length 1". The object form lets b be left out as well.
bool may_be_left_out_of_array(Presence presence) {
  return presence == Presence::Defaulted || presence == Presence::OptionalDefaulted;
}

Read read_field(const Field& field, const Json& value) {
  // Null is a value of its own only for the two optional presences. For a Defaulted field it goes
  // on to read_typed like other input and does not select the default.
  if (value.is_null() && accepts_null(field.presence)) return Json(nullptr);
  return read_typed(field.type, value);
}

// The value of a field that was not given (its presence allows that).
Read missing_value(const Field& field) {
  if (field.presence != Presence::Defaulted) return Json(nullptr);
  // A null default on a nested record means the record's own defaults, found by reading an empty
  // object. That read fails with "missing field" if the nested shape has a Required field. Other
  // defaults are returned as they stand, without a check against the field's type.
  if (field.default_value.is_null() && field.type.kind == FieldType::Kind::Record) {
    return read_record(*field.type.record, Json::object());
  }
  return field.default_value;
}

Read read_object_form(const RecordShape& shape, const Json& object) {
  // An empty slot means the key was not given, while a slot holding a JSON null means null was
  // given. The first loop follows the input and the second the shape, so a wrong type or a refused
  // unknown key is reported before a missing field, and the record is filled in the shape's order
  // whatever the input's order.
  std::vector<std::optional<Json>> values(shape.fields.size());
  for (const auto& [key, value] : object.items()) {
    std::size_t index = 0;
    while (index < shape.fields.size() && shape.fields[index].key != key) ++index;
    if (index == shape.fields.size()) {
      if (!shape.refuse_unknown_fields) continue;
      std::vector<std::string> keys;
      for (const Field& field : shape.fields) keys.push_back(field.key);
      return std::unexpected(fmt::format("unknown field `{}`, expected {}", key, expected_one_of(keys)));
    }
    auto read = read_field(shape.fields[index], value);
    if (!read) return read;
    values[index] = std::move(*read);
  }
  Json record = Json::object();
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    const Field& field = shape.fields[i];
    if (!values[i]) {
      if (field.presence == Presence::Required) return std::unexpected(fmt::format("missing field `{}`", field.key));
      auto fallback = missing_value(field);
      if (!fallback) return fallback;
      values[i] = std::move(*fallback);
    }
    record[field.key] = std::move(*values[i]);
  }
  return record;
}

Read read_array_form(const RecordShape& shape, const Json& array) {
  Json record = Json::object();
  for (std::size_t i = 0; i < shape.fields.size(); ++i) {
    const Field& field = shape.fields[i];
    if (i >= array.size()) {
      if (!may_be_left_out_of_array(field.presence)) {
        return std::unexpected(fmt::format("invalid length {}, expected struct {} with {} elements", array.size(),
                                           shape.name, shape.fields.size()));
      }
      auto fallback = missing_value(field);
      if (!fallback) return fallback;
      record[field.key] = std::move(*fallback);
      continue;
    }
    auto read = read_field(field, array[i]);
    if (!read) return read;
    record[field.key] = std::move(*read);
  }
  // Surplus elements are looked at only after the fields have been read, so a wrong value in an
  // early position is reported before the excess length. Unlike unknown keys in the object form,
  // they are refused whatever refuse_unknown_fields says.
  if (array.size() > shape.fields.size()) {
    return std::unexpected(fmt::format("invalid length {}, expected fewer elements in array", array.size()));
  }
  return record;
}

}  // namespace

std::expected<Json, std::string> read_record(const RecordShape& shape, const Json& value) {
  if (value.is_object()) return read_object_form(shape, value);
  if (value.is_array()) return read_array_form(shape, value);
  return invalid_type(value, "struct " + shape.name);
}

}  // namespace quillora
