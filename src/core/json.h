#pragma once
// JSON with member order kept as inserted; text output never throws on bad UTF-8.
#include <nlohmann/json.hpp>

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
// Strict parse; the error is the parser's description.
Result<Json> parse_json(std::string_view text);

// Small readers for records: absent or wrong-typed members give nullopt.
std::optional<std::string> json_string(const Json& object, std::string_view key);
std::optional<double> json_number(const Json& object, std::string_view key);
std::optional<bool> json_bool(const Json& object, std::string_view key);

}  // namespace quillora
