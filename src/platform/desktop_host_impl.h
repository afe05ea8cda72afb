#pragma once
// The desktop host's own state and steps, shared by its three source files:
// desktop_host.cpp (window, menu, view, closing, navigation, later launches),
// desktop_bridge.cpp (page calls and their answers, events to the page) and
// desktop_scheme.cpp (the web context with its app scheme and automation).
// Included by those files only.
#include <gtk/gtk.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <functional>
#include <map>
#include <memory>
#include <string>

#include "platform/desktop_host.h"
#include "platform/main_queue.h"

namespace quillora {

// One page call waiting for its answer, with the script context it came from.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
};

struct DesktopHost::Impl {
  DesktopHost& host;
  DesktopOptions options;
  DesktopHandlers handlers;

  WebKitWebContext* context = nullptr;
  GtkWidget* window = nullptr;
  GtkWidget* menu_bar = nullptr;
  WebKitWebView* view = nullptr;
  std::map<std::string, GtkWidget*> help_items;
  std::atomic<bool> window_alive{false};
  std::map<std::uint64_t, PendingReply> pending;
  std::uint64_t next_call = 1;
  std::function<void(ForwardedLaunch)> deliver_launch;
  const InstanceGuard* guard = nullptr;

  MainQueue queue;
  std::unique_ptr<PageServices> services;

  Impl(DesktopHost& owner, DesktopOptions opts, DesktopHandlers hands)
      : host(owner), options(std::move(opts)), handlers(std::move(hands)) {}

  void post(std::function<void()> fn) { queue.post(std::move(fn)); }

  // --- web context and scheme ---------------------------------------------------

  void create_context();
  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr);

  // --- automation ---------------------------------------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self_ptr);
  // The driver asks for a browsing context: it gets the main window's view.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self_ptr);

  // --- window, menu and view ----------------------------------------------------

  GtkWidget* add_menu(GtkWidget* bar, const char* title);
  template <class Fn>
  void add_item(GtkWidget* menu, const char* title, Fn on_activate);
  void build_menu();
  static void on_help_item(GtkMenuItem* item, gpointer self_ptr);
  void edit(const char* command);
  void create_view();
  // The page learns the media server's address before its own scripts run, so building
  // a media URL needs no round trip.
  void add_media_base_script(WebKitUserContentManager* content);
  // A script of ours that runs in the top frame before the page's own.
  static void add_start_script(WebKitUserContentManager* content, const std::string& source);
  // The microphone (and the list of devices) for our own pages only; everything else is
  // refused.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer);
  // The view asks to close: the driver ending its session closes at once; a page's own
  // window.close() is a close request like any other.
  static void on_view_close(WebKitWebView*, gpointer self_ptr);
  void create_window();

  // --- closing ------------------------------------------------------------------

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self_ptr);
  // A close asked from inside the program (menu, test control): same rule as the
  // window manager's close button.
  void request_close();
  void destroy_window();
  static void on_destroy(GtkWidget*, gpointer self_ptr);
  void drop_pending_replies();

  // --- navigation ---------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer);

  // --- bridge -------------------------------------------------------------------

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self_ptr);
  // The reserved "host:" names: the test controls in test-control mode, then the page
  // services.
  void on_host_call(CommandCall call);
  // answer: the JSON text of the value, or the failure (its sentence and ending).
  void deliver_answer(std::uint64_t id, const Outcome<std::string>& answer);
  void deliver_event(const std::string& script);

  // --- later launches and signals -----------------------------------------------

  static gboolean on_launch_ready(gint, GIOCondition, gpointer self_ptr);
};

}  // namespace quillora
