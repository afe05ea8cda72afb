#pragma once
// Records that commands receive as JSON (`SyncOptions`, `EmbedOptions`, `MixPlan` ...),
// described as tables of fields and read by one reader with the JSON reader's standard
// wording:
//   "missing field `{key}`", "unknown field `{key}`, expected one of `a`, `b`",
//   "invalid type: {found}, expected {wanted}", "invalid value: {found}, expected {wanted}",
//   "invalid length {n}, expected struct {Name} with {m} elements" / "... fewer elements in array",
//   "unknown variant `{text}`, expected `a` or `b`" / "... expected one of `a`, `b`, `c`".
// A record is read from a JSON object (keys in the object's order, unknown keys skipped
// unless the record refuses them) or from a JSON array of its values in field order.
// The answer is the record as a JSON object holding every field in field order: the
// value read, the field's default, or null for an absent optional field.
#include <expected>
#include <memory>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

namespace quillora {

struct RecordShape;

struct FieldType {
  enum class Kind { String, Path, Bool, U32, U64, I32, F64, Enum, List, Map, Record };
  Kind kind = Kind::String;
  std::vector<std::string> variants;           // Enum: the accepted texts
  std::shared_ptr<const FieldType> element;    // List, Map: the element (value) type
  std::shared_ptr<const RecordShape> record;   // Record: the nested record
};

// How a field may be left out.
enum class Presence {
  Required,           // must be given; null is a type failure
  Optional,           // missing or null: absent (null); still takes its place in the array form
  Defaulted,          // missing: the default; null is a type failure; may be left out at the end of an array
  OptionalDefaulted,  // missing or null: absent; may be left out at the end of an array
};

struct Field {
  std::string key;
  FieldType type;
  Presence presence = Presence::Required;
  Json default_value = nullptr;  // Defaulted: the value when missing (a nested record reads {} when null)
};

struct RecordShape {
  std::string name;  // "MixPlan": appears as "struct MixPlan"
  std::vector<Field> fields;
  bool refuse_unknown_fields = false;
};

// Field type builders.
FieldType text_type();
FieldType path_type();  // a string naming a file or folder: a NUL in it is refused
FieldType bool_type();
FieldType u32_type();
FieldType u64_type();
FieldType i32_type();
FieldType f64_type();
FieldType enum_type(std::vector<std::string> variants);
FieldType list_type(FieldType element);
FieldType map_type(FieldType value);  // an object of any keys, each holding a value of this type
FieldType record_type(std::shared_ptr<const RecordShape> shape);

// Reads the value as the record; the failure is the cause text.
std::expected<Json, std::string> read_record(const RecordShape& shape, const Json& value);

}  // namespace quillora
