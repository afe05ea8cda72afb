#pragma once
// JSON with member order kept as inserted; text output never throws on bad UTF-8.
#include <nlohmann/json.hpp>

#include <functional>
#include <optional>
#include <string>
#include <string_view>

#include "core/result.h"

namespace quillora {

using Json = nlohmann::ordered_json;

// Compact text; invalid UTF-8 in strings is replaced with U+FFFD.
std::string json_text(const Json& value);
// Indented text (indent spaces), with the same replacement rule.
std::string json_pretty(const Json& value, int indent = 2);
// Arrays and objects may nest this deep in any text we read; deeper text is refused while it is
// parsed, before a value exists that copying or printing would recurse through. Readers of
// files with a tighter limit of their own pass it as `max_depth`.
inline constexpr int kMaxJsonDepth = 512;

// Strict parse; the error is the parser's description, or the nesting sentence past
// kMaxJsonDepth.
Result<Json> parse_json(std::string_view text);

// The nesting check parse_json makes, in one linear pass before any parse: the number of bytes
// up to and including the bracket that opens level kMaxJsonDepth + 1 (brackets inside strings
// do not count), or none when the text stays within the limit; and the sentence it refuses with.
std::optional<std::size_t> json_nesting_past_limit(std::string_view text, int max_depth = kMaxJsonDepth);
std::string json_nesting_sentence(int max_depth = kMaxJsonDepth);

// The parse callback type of the JSON library, for readers that watch events as they parse.
using JsonParseWatch = std::function<bool(int depth, Json::parse_event_t event, Json& parsed)>;
// parse_json with a watch called for every event; the depth limit holds as in parse_json.
Result<Json> parse_json_watched(std::string_view text, const JsonParseWatch& watch, int max_depth = kMaxJsonDepth);

// Small readers for records: absent or wrong-typed members give nullopt.
std::optional<std::string> json_string(const Json& object, std::string_view key);
std::optional<double> json_number(const Json& object, std::string_view key);
std::optional<bool> json_bool(const Json& object, std::string_view key);

}  // namespace quillora
