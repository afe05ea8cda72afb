#include "core/json.h"

#include <fmt/format.h>

namespace quillora {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string json_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

// Brackets are counted in one pass over the bytes before the parse, so the parse needs no
// callback for it: the library's callback parser looks through the enclosing array for
// discarded values at the end of each object, which makes a long list of records quadratic.
std::optional<std::size_t> json_nesting_past_limit(std::string_view text, int max_depth) {
  int depth = 0;
  bool in_string = false;
  for (std::size_t i = 0; i < text.size(); ++i) {
    const char c = text[i];
    if (in_string) {
      if (c == '\\') {
        ++i;  // the escaped character, whatever it is
      } else if (c == '"') {
        in_string = false;
      }
      continue;
    }
    if (c == '"') {
      in_string = true;
    } else if (c == '[' || c == '{') {
      if (++depth > max_depth) return i + 1;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return std::nullopt;
}

std::string json_nesting_sentence(int max_depth) { return fmt::format("JSON nests deeper than {} levels", max_depth); }

Result<Json> parse_json_watched(std::string_view text, const JsonParseWatch& watch, int max_depth) {
  if (json_nesting_past_limit(text, max_depth)) return fail(json_nesting_sentence(max_depth));
  try {
    if (!watch) return Json::parse(text.begin(), text.end());
    return Json::parse(text.begin(), text.end(), watch);
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json(std::string_view text) { return parse_json_watched(text, nullptr); }

namespace {
const Json* member(const Json& object, std::string_view key) {
  if (!object.is_object()) return nullptr;
  auto it = object.find(key);
  return it == object.end() ? nullptr : &*it;
}
}  // namespace

std::optional<std::string> json_string(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  if (!m || !m->is_string()) return std::nullopt;
  return m->get<std::string>();
}

std::optional<double> json_number(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  if (!m || !m->is_number()) return std::nullopt;
  return m->get<double>();
}

std::optional<bool> json_bool(const Json& object, std::string_view key) {
  const Json* m = member(object, key);
  if (!m || !m->is_boolean()) return std::nullopt;
  return m->get<bool>();
}

}  // namespace quillora
