#pragma once
// Typed fields of the records that cross the bridge, both ways: the records a command
// receives (read by record_reader.h) and the records it answers. Each key is written once,
// as a field constant that carries its wire type, its presence and the C++ type a body
// reads or writes it as:
//
//   namespace embed_options {
//   inline const auto make_default = field("make_default", wire::boolean());
//   }
//   bool first_default = field_value(record, embed_options::make_default);
//
// A shape lists its field constants (RecordShape{"EmbedOptions", {embed_options::output, ...}}),
// so the reader, the front end's generated types and the bodies all take the key from there.
#include <cstdint>
#include <memory>
#include <optional>
#include <string>
#include <type_traits>
#include <utility>
#include <vector>

#include "core/json.h"
#include "core/record_reader.h"

namespace quillora {

// A wire type together with the C++ type its value has in a body.
template <class T>
struct WireType {
  FieldType type;
};

namespace wire {
inline WireType<std::string> text() { return {text_type()}; }
inline WireType<std::string> path() { return {path_type()}; }
inline WireType<bool> boolean() { return {bool_type()}; }
inline WireType<std::uint32_t> u32() { return {u32_type()}; }
inline WireType<std::uint64_t> u64() { return {u64_type()}; }
inline WireType<std::int32_t> i32() { return {i32_type()}; }
inline WireType<double> f64() { return {f64_type()}; }
// A text that is one of the variants.
inline WireType<std::string> one_of(std::vector<std::string> variants) { return {enum_type(std::move(variants))}; }
template <class T>
WireType<std::vector<T>> list(WireType<T> element) {
  return {list_type(std::move(element.type))};
}
// A nested record, and a list or map of them, stay the JSON their reader left.
inline WireType<Json> record(std::shared_ptr<const RecordShape> shape) { return {record_type(std::move(shape))}; }
inline WireType<Json> list(WireType<Json> element) { return {list_type(std::move(element.type))}; }
inline WireType<Json> map(WireType<Json> value) { return {map_type(std::move(value.type))}; }
}  // namespace wire

// One field of a shape. T is what field_value answers: the value for a required or
// defaulted field, std::optional of it for one that may be null or left out, and the JSON
// itself for a nested record or a list of them.
template <class T>
struct RecordField : Field {};

// Always present, never null.
template <class T>
RecordField<T> field(std::string key, WireType<T> type) {
  return {Field{std::move(key), std::move(type.type), Presence::Required}};
}
// Present, and null when there is no value. A record may leave it out (it reads as null).
template <class T>
RecordField<std::optional<T>> optional_field(std::string key, WireType<T> type) {
  return {Field{std::move(key), std::move(type.type), Presence::Optional}};
}
// A record may leave it out and gets `value` (a nested record: its own defaults).
template <class T>
RecordField<T> defaulted_field(std::string key, WireType<T> type, Json value = nullptr) {
  return {Field{std::move(key), std::move(type.type), Presence::Defaulted, std::move(value)}};
}
// May be left out or null; an answer leaves it out when there is no value.
template <class T>
RecordField<std::optional<T>> omittable_field(std::string key, WireType<T> type) {
  return {Field{std::move(key), std::move(type.type), Presence::OptionalDefaulted}};
}

namespace record_fields_detail {
template <class T>
struct Optional : std::false_type {};
template <class T>
struct Optional<std::optional<T>> : std::true_type {
  using value_type = T;
};
}  // namespace record_fields_detail

// The field of a record as its reader left it (every field present, null where absent).
template <class T>
decltype(auto) field_value(const Json& record, const RecordField<T>& field) {
  const Json& value = record.at(field.key);
  if constexpr (std::is_same_v<T, Json>) {
    return value;
  } else if constexpr (record_fields_detail::Optional<T>::value) {
    if (value.is_null()) return T();
    return T(value.template get<typename record_fields_detail::Optional<T>::value_type>());
  } else {
    return value.template get<T>();
  }
}

// Writes the field into an answer: an absent optional value as null, or not at all for an
// omittable field.
template <class T, class V>
void put_field(Json& object, const RecordField<T>& field, V&& value) {
  if constexpr (record_fields_detail::Optional<T>::value) {
    const T& held = value;
    if (held) object[field.key] = *held;
    else if (field.presence != Presence::OptionalDefaulted) object[field.key] = nullptr;
  } else {
    object[field.key] = std::forward<V>(value);
  }
}

// A shape as the shared constant that readers, writers and the generator hold.
inline std::shared_ptr<const RecordShape> make_shape(std::string name, std::vector<Field> fields,
                                                    bool refuse_unknown_fields = false) {
  return std::make_shared<const RecordShape>(RecordShape{std::move(name), std::move(fields), refuse_unknown_fields});
}

}  // namespace quillora
