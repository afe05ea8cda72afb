#include "core/json.h"

#include <fmt/format.h>

namespace quillora {

std::string json_text(const Json& value) {
  return value.dump(-1, ' ', false, nlohmann::detail::error_handler_t::replace);
}

std::string json_pretty(const Json& value, int indent) {
  return value.dump(indent, ' ', false, nlohmann::detail::error_handler_t::replace);
}

namespace {
struct TooDeep {};

std::string too_deep_message() { return fmt::format("JSON nests deeper than {} levels", kMaxJsonDepth); }

// Whether arrays and objects in the text nest deeper than the limit (brackets inside
// strings do not count). One pass over the bytes, so that a plain parse needs no callback:
// the library's callback parser looks through the enclosing array for discarded values at
// the end of each object, which makes a long list of records quadratic.
bool nests_deeper_than(std::string_view text, int limit) {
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
      if (++depth > limit) return true;
    } else if (c == ']' || c == '}') {
      --depth;
    }
  }
  return false;
}
}  // namespace

Result<Json> parse_json_watched(std::string_view text, const JsonParseWatch& watch) {
  auto guarded = [&](int depth, Json::parse_event_t event, Json& parsed) {
    // The library reports an opening bracket at the depth of its parent.
    bool opens = event == Json::parse_event_t::object_start || event == Json::parse_event_t::array_start;
    if (opens && depth >= kMaxJsonDepth) throw TooDeep{};
    return watch ? watch(depth, event, parsed) : true;
  };
  try {
    return Json::parse(text.begin(), text.end(), guarded);
  } catch (const TooDeep&) {
    return fail(too_deep_message());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

Result<Json> parse_json(std::string_view text) {
  if (nests_deeper_than(text, kMaxJsonDepth)) return fail(too_deep_message());
  try {
    return Json::parse(text.begin(), text.end());
  } catch (const Json::exception& e) {
    return fail(e.what());
  }
}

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
