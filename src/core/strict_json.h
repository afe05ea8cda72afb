#pragma once
// The strict reading of JSON answers from outside services: the parser's own rules (one
// value, nothing but white space after it), and a key given twice in one object makes the
// whole text unreadable instead of the later value silently winning.
//
// Readers of files that people may edit by hand also want to say where a fault lies:
// parse_json_strict_placed answers the fault with its line and column, and json_value_place
// finds the place of a value that a reader refuses after the text parsed.
#include <cstddef>
#include <expected>
#include <optional>
#include <string>
#include <string_view>

#include "core/json.h"
#include "core/result.h"

namespace quillora {

// The value, or the parser's description of the fault ("duplicate field `{key}`" for a
// repeated key).
Result<Json> parse_json_strict(std::string_view text);
// The same with a nesting limit of the reader's own (a file format that allows less).
Result<Json> parse_json_strict_to_depth(std::string_view text, int max_depth);

// A place in a JSON text: line and column from 1, columns counted in bytes, as the parser's
// own messages count them.
struct JsonPlace {
  std::size_t line = 0;
  std::size_t column = 0;
  bool operator==(const JsonPlace&) const = default;
};

// Why parse_json_strict refused a text, and where.
struct JsonFault {
  std::string cause;                      // "duplicate field `id`", "syntax error while parsing value - ..."
  std::optional<JsonPlace> place;         // the last character read when the fault was seen
  std::optional<Json::json_pointer> object;  // a repeated key: the object that holds it
  // The cause followed by " at line {line} column {column}" when the place is known.
  std::string text() const;
};

// parse_json_strict with the fault's place: the end of the repeated key, or where the
// parser stopped.
std::expected<Json, JsonFault> parse_json_strict_placed(std::string_view text);

// Where the value at `at` ends in `text` (a text parse_json_strict accepts): the place of its
// last character. None when the text has no value there.
std::optional<JsonPlace> json_value_place(std::string_view text, const Json::json_pointer& at);

}  // namespace quillora
