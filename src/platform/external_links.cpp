/*
 * Tests by pattern whether an address may go to the desktop's default program, and launches that
 * program through GIO.
 */
#include "platform/external_links.h"

#include <fmt/format.h>
#include <gio/gio.h>

#include "core/regex.h"

namespace quillora {

bool may_open_with_system(std::string_view url) {
  // The prefix must be followed by a word character and at least one more character: "tel:12"
  // matches, "tel:1" does not.
  static const Regex rule = Regex::fixed(R"(^((mailto:\w+)|(tel:\w+)|(https?://\w+)).+)");
  return rule.search(url);
}

Status open_with_system(const std::string& uri) {
  GError* error = nullptr;
  if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
    std::string why = error && error->message ? error->message : "unknown error";
    g_clear_error(&error);
    return fail(fmt::format("Could not open {}: {}", uri, why));
  }
  return ok();
}

}  // namespace quillora
