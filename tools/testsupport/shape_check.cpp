/*
 * Walks a JSON record and its shape side by side and reports the first difference as a path and a
 * reason; nullopt means they match. shape_mismatch() checks the presence and order of keys,
 * type_mismatch() checks the values, and they call each other for nested records.
 */
#include "testsupport/shape_check.h"

#include <algorithm>

#include "core/arguments.h"

namespace quillora::testing {

namespace {

using Mismatch = std::optional<std::string>;

Mismatch at(const std::string& where, const std::string& what) { return where + ": " + what; }

Mismatch type_mismatch(const FieldType& type, const Json& value, const std::string& where) {
  using Kind = FieldType::Kind;
  auto expect = [&](bool ok, const char* wanted) -> Mismatch {
    if (ok) return std::nullopt;
    return at(where, std::string("expected ") + wanted + ", found " + describe_json(value));
  };
  switch (type.kind) {
    case Kind::String:
    case Kind::Path: return expect(value.is_string(), "a string");
    case Kind::Bool: return expect(value.is_boolean(), "a boolean");
    case Kind::U32:
    // A non-negative number stored as a signed integer counts as unsigned too.
    case Kind::U64: return expect(value.is_number_unsigned() || (value.is_number_integer() && value.get<std::int64_t>() >= 0),
                                  "an unsigned integer");
    case Kind::I32: return expect(value.is_number_integer(), "an integer");
    case Kind::F64: return expect(value.is_number(), "a number");
    case Kind::Enum:
      // Must come first, because get<std::string>() throws on other types.
      if (auto wrong = expect(value.is_string(), "a string")) return wrong;
      return expect(std::ranges::find(type.variants, value.get<std::string>()) != type.variants.end(), "a variant");
    case Kind::List: {
      if (auto wrong = expect(value.is_array(), "a list")) return wrong;
      for (std::size_t i = 0; i < value.size(); ++i) {
        if (auto wrong = type_mismatch(*type.element, value[i], where + "[" + std::to_string(i) + "]")) return wrong;
      }
      return std::nullopt;
    }
    case Kind::Map: {
      if (auto wrong = expect(value.is_object(), "a map")) return wrong;
      for (const auto& [key, item] : value.items()) {
        if (auto wrong = type_mismatch(*type.element, item, where + "." + key)) return wrong;
      }
      return std::nullopt;
    }
    case Kind::Record: {
      // The inner message is put behind the outer path, as in "A.b: B.c: missing".
      auto wrong = shape_mismatch(*type.record, value);
      if (wrong) return at(where, *wrong);
      return std::nullopt;
    }
  }
  return at(where, "unknown field type");
}

}  // namespace

std::optional<std::string> shape_mismatch(const RecordShape& shape, const Json& value) {
  if (!value.is_object()) return at(shape.name, "expected an object, found " + describe_json(value));
  // Moves on only when a field matches, so it marks the next key not yet accounted for.
  auto item = value.begin();
  for (const Field& field : shape.fields) {
    const std::string where = shape.name + "." + field.key;
    const bool may_be_missing = field.presence == Presence::Defaulted || field.presence == Presence::OptionalDefaulted;
    if (item == value.end() || item.key() != field.key) {
      // With fields a, b, c and b optional to write, {a, c} passes, but {a, c, b} fails at b: the
      // key is there, only out of place.
      if (may_be_missing && !value.contains(field.key)) continue;
      return at(where, item == value.end() ? "missing" : "found `" + item.key() + "` in its place");
    }
    // Being absent and being null are separate rights: a Defaulted field may be left out but not
    // null, an Optional one may be null but not left out.
    const bool may_be_null = field.presence == Presence::Optional || field.presence == Presence::OptionalDefaulted;
    if (!(item.value().is_null() && may_be_null)) {
      if (auto wrong = type_mismatch(field.type, item.value(), where)) return wrong;
    }
    ++item;
  }
  // Every field of the shape has been handled by now, so a key left over is not part of it.
  if (item != value.end()) return at(shape.name, "unexpected field `" + item.key() + "`");
  return std::nullopt;
}

}  // namespace quillora::testing
