/*
 * Keeps a small substitute front end in the program as three text assets and finds them by path.
 * The page's script lists each event it receives and answers quit-requested by calling
 * acknowledge_quit and, once that succeeds, confirm_quit.
 */
#include "platform/dev_page.h"

#include <array>

namespace quillora {
namespace {

// The two /assets addresses must match entries in kAssets. The script comes last in the body, so
// the route and events elements exist when it looks them up.
constexpr std::string_view kIndex = R"(<!doctype html>
<html lang="en">
<head>
<meta charset="utf-8">
<title>Quillora</title>
<link rel="stylesheet" href="/assets/dev-page.css">
</head>
<body>
<div id="root">
<h1>Quillora</h1>
<p>This program was built without the front end; the host shows this page instead.</p>
<p>Route: <code id="route"></code></p>
<h2>Events</h2>
<ul id="events"></ul>
</div>
<script src="/assets/dev-page.js"></script>
</body>
</html>
)";

constexpr std::string_view kStyle = R"(body { font-family: sans-serif; margin: 2rem; background: #f5f5ff; color: #1e1b4b; }
h1 { color: #4f46e5; }
code { background: #e0e7ff; padding: 0 .3rem; }
)";

// Shows the route and the events, and answers the quit handshake at once.
constexpr std::string_view kScript = R"((function () {
  const call = (cmd, args) =>
    window.webkit.messageHandlers.quillora.postMessage({ cmd, args: args || {} });
  document.getElementById('route').textContent = location.pathname;
  window.__quilloraEvent = function (name, payload) {
    const item = document.createElement('li');
    item.textContent = name + ' ' + JSON.stringify(payload);
    document.getElementById('events').appendChild(item);
    if (name === 'quit-requested') {
      call('acknowledge_quit').then(() => call('confirm_quit')).catch((e) => console.error(e));
    }
  };
})();
)";

// The bodies are views of string literals, so they stay valid for the whole run, as
// on_scheme_request's uncopied stream requires.
constexpr std::array kAssets{
    AppAsset{"/index.html", "text/html; charset=utf-8", kIndex},
    AppAsset{"/assets/dev-page.css", "text/css; charset=utf-8", kStyle},
    AppAsset{"/assets/dev-page.js", "text/javascript; charset=utf-8", kScript},
};

}  // namespace

// Only an exact path matches: "/index.html" is found, "/" gives nullopt.
std::optional<AppAsset> find_dev_page_asset(std::string_view path) {
  for (const AppAsset& asset : kAssets) {
    if (asset.path == path) return asset;
  }
  return std::nullopt;
}

}  // namespace quillora
