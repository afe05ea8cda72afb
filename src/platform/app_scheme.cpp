/*
 * Turns a request URI into a complete response for the app's web page. The URI is checked against
 * the app origin and cut down to its path, then decoded and normalised, and only then passed to
 * the asset lookup. A hit becomes a 200 answer; a miss falls back to the index page or becomes a
 * 404. Bodies are views, so the storage behind the lookup must outlive the answer.
 */
#include "platform/app_scheme.h"

#include <array>
#include <optional>

#include "core/text.h"

namespace quillora {
namespace {

// The pieces join into one header value, so each directive but the last ends with a semicolon and
// a space. Inline styles are allowed, inline scripts are not.
constexpr std::string_view kPolicy =
    "default-src 'self'; "
    "script-src 'self'; "
    "style-src 'self' 'unsafe-inline'; "
    "img-src 'self' data: blob: https://i.ytimg.com; "  // YouTube video thumbnails
    "font-src 'self' data:; "
    "media-src 'self' blob: http://127.0.0.1:*; "
    "connect-src 'self'; "
    "worker-src 'self' blob:; "
    "frame-src 'self'; "
    "object-src 'none'; "
    "base-uri 'self'; "
    "form-action 'self'";

struct MimeRow {
  std::string_view extension;
  std::string_view mime;
};

// Rows are compared as suffixes and the first match wins. No extension here is a suffix of
// another, so the order of rows does not matter while that holds.
constexpr std::array kMimeTypes{
    MimeRow{".html", "text/html; charset=utf-8"},
    MimeRow{".htm", "text/html; charset=utf-8"},
    MimeRow{".js", "text/javascript; charset=utf-8"},
    MimeRow{".mjs", "text/javascript; charset=utf-8"},
    MimeRow{".css", "text/css; charset=utf-8"},
    MimeRow{".json", "application/json"},
    MimeRow{".map", "application/json"},
    MimeRow{".webmanifest", "application/manifest+json"},
    MimeRow{".txt", "text/plain; charset=utf-8"},
    MimeRow{".svg", "image/svg+xml"},
    MimeRow{".png", "image/png"},
    MimeRow{".jpg", "image/jpeg"},
    MimeRow{".jpeg", "image/jpeg"},
    MimeRow{".gif", "image/gif"},
    MimeRow{".webp", "image/webp"},
    MimeRow{".ico", "image/x-icon"},
    MimeRow{".woff", "font/woff"},
    MimeRow{".woff2", "font/woff2"},
    MimeRow{".ttf", "font/ttf"},
    MimeRow{".otf", "font/otf"},
    MimeRow{".wasm", "application/wasm"},
};

constexpr std::string_view kNotFound = "Not found";

int hex_value(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

std::string percent_decode(std::string_view text) {
  std::string out;
  out.reserve(text.size());
  for (std::size_t i = 0; i < text.size(); ++i) {
    // An escape needs two hex digits, otherwise the % is kept as it stands. %2F gives 2 * 16 + 15
    // = 47, a slash; output is not decoded again, so %252F ends as %2F.
    if (text[i] == '%' && i + 2 < text.size()) {
      int hi = hex_value(text[i + 1]);
      int lo = hex_value(text[i + 2]);
      if (hi >= 0 && lo >= 0) {
        out.push_back(static_cast<char>(hi * 16 + lo));
        i += 2;
        continue;
      }
    }
    out.push_back(text[i]);
  }
  return out;
}

// The part of a URI after "quillora://app", without query and fragment; nullopt for
// another scheme or host.
std::optional<std::string_view> app_path_of(std::string_view uri) {
  std::string prefix = std::string(kAppOrigin);
  if (!starts_with_ci(uri, prefix)) return std::nullopt;
  std::string_view rest = uri.substr(prefix.size());
  if (!rest.empty() && rest.front() != '/' && rest.front() != '?' && rest.front() != '#') {
    return std::nullopt;  // "quillora://application..." or "quillora://app:1/"
  }
  // Without a query or fragment, end is npos and substr keeps the whole rest.
  std::size_t end = rest.find_first_of("?#");
  return rest.substr(0, end);
}

SchemeAnswer page_answer(const AppAsset& asset) {
  SchemeAnswer answer;
  answer.status = 200;
  // The asset's own type wins, and the extension table is used only when it is empty. The value
  // has to be right, because nosniff stops the browser from guessing another.
  answer.mime = asset.mime.empty() ? std::string(mime_type_for(asset.path)) : std::string(asset.mime);
  answer.body = asset.bytes;
  answer.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy()));
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  answer.headers.emplace_back("Cache-Control", "no-cache");
  return answer;
}

SchemeAnswer not_found() {
  SchemeAnswer answer;
  answer.status = 404;
  answer.mime = "text/plain; charset=utf-8";
  answer.body = kNotFound;
  answer.headers.emplace_back("Content-Security-Policy", std::string(content_security_policy()));
  answer.headers.emplace_back("X-Content-Type-Options", "nosniff");
  return answer;
}

}  // namespace

std::string_view content_security_policy() { return kPolicy; }

std::string_view mime_type_for(std::string_view path) {
  std::size_t slash = path.rfind('/');
  std::string_view name = slash == std::string_view::npos ? path : path.substr(slash + 1);
  for (const MimeRow& row : kMimeTypes) {
    if (ends_with_ci(name, row.extension)) return row.mime;
  }
  return "application/octet-stream";
}

std::string normalize_request_path(std::string_view raw_path) {
  // Decoding comes before splitting, so encoded dots and slashes act like plain ones:
  // /a/%2e%2e/b.js becomes /b.js. The segments are views into decoded, which must stay unchanged
  // until path is built.
  std::string decoded = percent_decode(raw_path);
  std::vector<std::string_view> segments;
  std::string_view rest = decoded;
  while (!rest.empty()) {
    std::size_t slash = rest.find('/');
    std::string_view segment = rest.substr(0, slash);
    rest = slash == std::string_view::npos ? std::string_view{} : rest.substr(slash + 1);
    if (segment.empty() || segment == ".") continue;
    if (segment == "..") {
      // A .. at the root has nothing to pop and is dropped, so the result cannot climb above it.
      if (!segments.empty()) segments.pop_back();
      continue;
    }
    segments.push_back(segment);
  }
  std::string path;
  for (std::string_view segment : segments) path.append("/").append(segment);
  return path.empty() ? "/" : path;
}

SchemeAnswer answer_scheme_request(std::string_view uri, const AssetLookup& lookup) {
  std::optional<std::string_view> raw_path = app_path_of(uri);
  if (!raw_path) return not_found();
  std::string path = normalize_request_path(*raw_path);
  if (path == "/") path = "/index.html";
  if (std::optional<AppAsset> asset = lookup(path)) return page_answer(*asset);
  // A missing asset has to fail here, or the index page would arrive as HTML where a script or
  // style was requested.
  if (path.starts_with("/assets/")) return not_found();
  if (std::optional<AppAsset> index = lookup("/index.html")) return page_answer(*index);
  return not_found();
}

bool is_app_origin_uri(std::string_view uri) { return app_path_of(uri).has_value(); }

}  // namespace quillora
