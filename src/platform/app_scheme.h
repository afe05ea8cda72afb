#pragma once
// The app's own URI scheme: how a request path maps to one of the front-end files held
// in the program, and the headers every answer carries. No GTK here, so it is testable
// without a display; desktop_host.cpp turns the answer into a WebKit response.
#include <functional>
#include <optional>
#include <string>
#include <string_view>
#include <utility>
#include <vector>

namespace quillora {

// The page lives at quillora://app/ ; only that origin may call the back end.
inline constexpr std::string_view kAppScheme = "quillora";
inline constexpr std::string_view kAppOrigin = "quillora://app";
inline constexpr std::string_view kAppEntryUri = "quillora://app/";

// One front-end file: its path from the site root ("/index.html"), MIME type and bytes.
struct AppAsset {
  std::string_view path;
  std::string_view mime;
  std::string_view bytes;
};

// Finds a file by its exact path from the site root; nullopt when there is none.
using AssetLookup = std::function<std::optional<AppAsset>(std::string_view path)>;

struct SchemeAnswer {
  int status = 200;
  std::string mime;
  std::string_view body;  // points into the asset table, or at a static text
  std::vector<std::pair<std::string, std::string>> headers;
};

// The fixed content-security policy of every page answer: scripts, styles, fonts and
// frames only from the app itself; media also from the loopback media server.
std::string_view content_security_policy();

// MIME type by file extension (case-insensitive), "application/octet-stream" when unknown.
std::string_view mime_type_for(std::string_view path);

// Percent-decodes the path, drops "." and ".." segments and empty segments; always
// answers a path starting with "/".
std::string normalize_request_path(std::string_view raw_path);

// The answer to a request for a URI of the scheme: the file itself; "/index.html" for
// "/" and for any unknown path outside "/assets/" (history routes, reloads of deep
// links); 404 for a missing file under "/assets/" or another host.
SchemeAnswer answer_scheme_request(std::string_view uri, const AssetLookup& lookup);

// True for URIs on the app's own origin (quillora://app/...).
bool is_app_origin_uri(std::string_view uri);

}  // namespace quillora
