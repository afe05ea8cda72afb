// The built front end, compiled into the program: every file of frontend/dist with its
// MIME type. The table is generated at build time (tools/embed_assets); it is empty when
// the front end was not built.
#pragma once

#include <span>
#include <string_view>

namespace quillora {

struct EmbeddedAsset {
  std::string_view path;       // relative to the front end's root, "/"-separated: "index.html", "assets/index-1a2b.js"
  std::string_view mime_type;  // "text/html", "text/javascript", ...
  std::string_view bytes;
};

// The asset at `path`; a leading "/" is ignored. Null when there is none.
const EmbeddedAsset* find_embedded_asset(std::string_view path);

// Every asset, sorted by path.
std::span<const EmbeddedAsset> embedded_assets();

}  // namespace quillora
