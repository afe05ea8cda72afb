#include "core/strict_json.h"

#include <fmt/format.h>

#include <optional>
#include <set>
#include <string>
#include <vector>

namespace quillora {

Result<Json> parse_json_strict(std::string_view text) {
  std::vector<std::set<std::string, std::less<>>> open_objects;
  std::optional<std::string> repeated;
  auto watch = [&](int, Json::parse_event_t event, Json& parsed) {
    switch (event) {
      case Json::parse_event_t::object_start: open_objects.emplace_back(); break;
      case Json::parse_event_t::object_end:
        if (!open_objects.empty()) open_objects.pop_back();
        break;
      case Json::parse_event_t::key:
        if (!open_objects.empty() && !open_objects.back().insert(parsed.get<std::string>()).second && !repeated) {
          repeated = parsed.get<std::string>();
        }
        break;
      default: break;
    }
    return true;
  };
  auto value = parse_json_watched(text, watch);
  if (value && repeated) return fail(fmt::format("duplicate field `{}`", *repeated));
  return value;
}

}  // namespace quillora
