#pragma once
// The desktop host on Linux: the main window "main" with its menu, the web view showing
// the front end from the app scheme, the bridge between page and back end, events to
// the page, and the watch for later launches. GTK 3 + WebKitGTK 4.1; the GTK details
// stay in desktop_host.cpp.
//
// Page -> host: window.webkit.messageHandlers.quillora.postMessage({cmd, args}) answers
// a Promise with the command's result as JSON text (the page reads it with JSON.parse), or
// rejects it with the failure sentence.
// Host -> page: window.__quilloraEvent(name, payload).
#include <filesystem>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "core/dispatcher.h"
#include "core/host.h"
#include "platform/app_scheme.h"
#include "platform/page_services.h"
#include "platform/single_instance.h"

namespace quillora {

struct MenuEntry {
  std::string id;  // empty for a separator
  std::string title;
};

struct DesktopOptions {
  std::vector<MenuEntry> help_menu;
  AssetLookup assets;                // the front-end files
  std::filesystem::path data_dir;    // the web view's persistent storage
  std::filesystem::path cache_dir;   // the web view's caches
  bool automation = false;           // let WebKitWebDriver drive the window
  bool test_control = false;         // accept the "host:test.*" calls from the page
  bool gpu_drawing = true;           // a render node is there to draw with (has_gpu_render_node)
  PageServiceOptions services;       // the page's "host:" services (folders, test mode)
  // The endpoint override handed to the page (its AI chat endpoint); empty: the page's own
  // built-in addresses. Set only in the test configuration.
  std::string page_endpoints_base;
};

// What the host reports; each runs on the main thread.
struct DesktopHandlers {
  std::function<void(CommandCall)> on_call;      // a page call; answered through Host::answer
  std::function<bool()> on_close_requested;      // true lets the window close now
  std::function<void()> on_destroyed;            // the window is gone; runs before run() returns
  std::function<void(const std::string& id)> on_menu;  // a click on a Help item
};

class DesktopHost final : public Host {
 public:
  // Needs gtk_init. Builds the menu, the window and the web view and starts loading
  // the front end; the window is shown at once.
  DesktopHost(DesktopOptions options, DesktopHandlers handlers);
  ~DesktopHost() override;
  DesktopHost(const DesktopHost&) = delete;
  DesktopHost& operator=(const DesktopHost&) = delete;

  // Delivers every later launch that reaches guard to deliver, on the main thread.
  void watch_later_launches(const InstanceGuard& guard,
                            std::function<void(ForwardedLaunch)> deliver);

  // Runs the event loop until the main window has been destroyed.
  void run();
  // Destroys the main window without asking the page (the system asked the program to
  // end); the shutdown steps of on_destroyed run as for any destruction.
  void end();

  void emit(std::string_view event, const Json& payload) override;
  void answer(CallId call, Outcome<Answer> result) override;
  Status close_main_window() override;
  void show_and_focus_main_window() override;
  void hide_menu_bar() override;
  void post_to_main(std::function<void()> fn) override;

  struct Impl;

 private:
  std::unique_ptr<Impl> impl_;
};

// From now on SIGTERM, SIGINT and SIGHUP call on_signal on the main loop instead of
// ending the process at once.
void watch_termination_signals(std::function<void()> on_signal);

// The page's script that delivers an event: calls window.__quilloraEvent when present.
std::string event_script(std::string_view event, const Json& payload);

}  // namespace quillora
