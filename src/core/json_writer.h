#pragma once
// JSON text written straight into one string, for large answers (cue lists, scans) that
// would otherwise be built as a Json tree only to be printed and freed. The text is the
// same as json_text (core/json.h) of the equal value: compact, members in the order
// written, numbers and strings printed the same way (invalid UTF-8 becomes U+FFFD).
#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillora {

class JsonWriter {
 public:
  void reserve(std::size_t bytes) { out_.reserve(bytes); }

  JsonWriter& begin_object() { return open('{'); }
  JsonWriter& end_object() { return close('}'); }
  JsonWriter& begin_array() { return open('['); }
  JsonWriter& end_array() { return close(']'); }
  // The next member's key, inside an object; its value follows.
  JsonWriter& key(std::string_view name);

  JsonWriter& string(std::string_view text);
  JsonWriter& number(double value);  // not finite: null
  JsonWriter& integer(std::int64_t value);
  JsonWriter& boolean(bool value);
  JsonWriter& null();
  // A value that is small enough to be a tree.
  JsonWriter& value(const Json& value);

  std::string take() && { return std::move(out_); }

 private:
  JsonWriter& open(char bracket);
  JsonWriter& close(char bracket);
  void before_value();
  void write_string(std::string_view text);
  std::string out_;
  std::vector<unsigned char> first_;  // per open object or array: nothing written in it yet
  bool after_key_ = false;
};

}  // namespace quillora
