#pragma once
// The host's own services for the page, behind the reserved "host:" names (the list and
// shapes: docs/page-services.md): dialogs, scoped files, folders, clipboard, opening
// with the system, HTTP, credentials, the platform name and the local media server.
// Every call is answered exactly once through its `done`, which may run on another
// thread (file work runs off the main loop).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

typedef struct _GtkWindow GtkWindow;

namespace quillora {

struct PageServiceOptions {
  std::filesystem::path app_data;   // "$APP"
  std::filesystem::path app_cache;  // "$CACHE"
  std::filesystem::path temp;       // "$TEMP"
  std::filesystem::path home;       // "$HOME"
  // Test configuration: dialogs answer from a script ("host:test.dialog-answers"),
  // credentials stay in memory, and HTTP may also reach http://127.0.0.1.
  bool test_control = false;
};

using ServiceDone = std::function<void(Result<Json>)>;

class PageServices {
 public:
  // Needs gtk_init; starts the media server on the main loop. `parent` answers the
  // window dialogs are modal to.
  PageServices(PageServiceOptions options, std::function<GtkWindow*()> parent);
  ~PageServices();
  PageServices(const PageServices&) = delete;
  PageServices& operator=(const PageServices&) = delete;

  // Runs one "host:" call. Names it does not know are refused with the sentence
  // "The page service {name} is not available in this build.".
  void call(const std::string& name, const Json& args, ServiceDone done);

  // Paths the user handed to the page outside a dialog (dropped files): the page may use
  // them like picked ones.
  void allow_user_paths(const std::vector<std::string>& paths);

  // "http://127.0.0.1:<port>/<token>", or empty when the media server could not start.
  std::string media_base_url() const;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// The script the page runs before its own: tells it the media server's base address.
std::string media_base_script(std::string_view base_url);

// The script that points the page's own outside addresses (the AI chat endpoint) at a test
// server, as QUILLORA_ENDPOINTS_BASE does for the back end's: "{base}/{role}".
std::string endpoints_base_script(std::string_view base_url);

}  // namespace quillora
