#include "platform/desktop_host.h"

#include <gtk/gtk.h>
#include <glib-unix.h>
#include <unistd.h>
#include <webkit2/webkit2.h>

#include <atomic>
#include <csignal>
#include <map>

#include "core/log.h"
#include "platform/external_links.h"
#include "platform/file_drops.h"
#include "platform/main_queue.h"
#include "platform/page_call.h"
#include "platform/window_icon.h"

namespace quillora {

namespace {

constexpr const char* kBridgeName = "quillora";
constexpr int kInnerWidth = 1280;
constexpr int kInnerHeight = 900;
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 768;

// One page call waiting for its answer, with the script context it came from.
struct PendingReply {
  WebKitScriptMessageReply* reply = nullptr;
  JSCContext* context = nullptr;
};

}  // namespace

std::string event_script(std::string_view event, const Json& payload) {
  return "if (typeof window.__quilloraEvent === 'function') window.__quilloraEvent(" +
         json_text(Json(std::string(event))) + ", " + json_text(payload) + ");";
}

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

  // --- web context and scheme --------------------------------------------------------

  void create_context() {
    WebKitWebsiteDataManager* data = webkit_website_data_manager_new(
        "base-data-directory", options.data_dir.c_str(), "base-cache-directory",
        options.cache_dir.c_str(), nullptr);
    context = webkit_web_context_new_with_website_data_manager(data);
    g_object_unref(data);
    webkit_web_context_register_uri_scheme(context, std::string(kAppScheme).c_str(),
                                           &Impl::on_scheme_request, this, nullptr);
    services = std::make_unique<PageServices>(options.services, [this] {
      return window_alive ? GTK_WINDOW(window) : nullptr;
    });
    if (options.automation) {
      webkit_web_context_set_automation_allowed(context, TRUE);
      g_signal_connect(context, "automation-started", G_CALLBACK(&Impl::on_automation_started), this);
    }
  }

  static void on_scheme_request(WebKitURISchemeRequest* request, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    SchemeAnswer answer =
        answer_scheme_request(webkit_uri_scheme_request_get_uri(request), self->options.assets);
    // The bytes live in the program for its whole run, so the stream need not copy them.
    GInputStream* stream = g_memory_input_stream_new_from_data(
        answer.body.data(), static_cast<gssize>(answer.body.size()), nullptr);
    WebKitURISchemeResponse* response =
        webkit_uri_scheme_response_new(stream, static_cast<gint64>(answer.body.size()));
    webkit_uri_scheme_response_set_status(response, static_cast<guint>(answer.status), nullptr);
    // WebKit wants the bare type here; the charset travels in the header.
    std::string bare_type = answer.mime.substr(0, answer.mime.find(';'));
    webkit_uri_scheme_response_set_content_type(response, bare_type.c_str());
    SoupMessageHeaders* headers = soup_message_headers_new(SOUP_MESSAGE_HEADERS_RESPONSE);
    for (const auto& [name, value] : answer.headers) {
      soup_message_headers_append(headers, name.c_str(), value.c_str());
    }
    soup_message_headers_replace(headers, "Content-Type", answer.mime.c_str());
    webkit_uri_scheme_response_set_http_headers(response, headers);  // takes the headers
    webkit_uri_scheme_request_finish_with_response(request, response);
    g_object_unref(response);
    g_object_unref(stream);
  }

  // --- automation ----------------------------------------------------------------------

  static void on_automation_started(WebKitWebContext*, WebKitAutomationSession* session,
                                    gpointer self_ptr) {
    WebKitApplicationInfo* info = webkit_application_info_new();
    webkit_application_info_set_name(info, "Quillora");
    webkit_application_info_set_version(info, 3, 0, 0);
    webkit_automation_session_set_application_info(session, info);
    webkit_application_info_unref(info);
    g_signal_connect(session, "create-web-view", G_CALLBACK(&Impl::on_automation_view), self_ptr);
  }

  // The driver asks for a browsing context: it gets the main window's view.
  static WebKitWebView* on_automation_view(WebKitAutomationSession*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    return self->window_alive ? self->view : nullptr;
  }

  // --- window, menu and view -----------------------------------------------------------

  GtkWidget* add_menu(GtkWidget* bar, const char* title) {
    GtkWidget* top = gtk_menu_item_new_with_label(title);
    GtkWidget* menu = gtk_menu_new();
    gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
    gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
    return menu;
  }

  template <class Fn>
  void add_item(GtkWidget* menu, const char* title, Fn on_activate) {
    GtkWidget* item = gtk_menu_item_new_with_label(title);
    g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
  }

  void build_menu() {
    menu_bar = gtk_menu_bar_new();
    GtkWidget* file = add_menu(menu_bar, "File");
    add_item(file, "Close Window", +[](GtkMenuItem*, gpointer s) { static_cast<Impl*>(s)->request_close(); });
    add_item(file, "Quit", +[](GtkMenuItem*, gpointer s) { static_cast<Impl*>(s)->request_close(); });
    GtkWidget* edit = add_menu(menu_bar, "Edit");
    add_item(edit, "Cut", +[](GtkMenuItem*, gpointer s) { static_cast<Impl*>(s)->edit(WEBKIT_EDITING_COMMAND_CUT); });
    add_item(edit, "Copy", +[](GtkMenuItem*, gpointer s) { static_cast<Impl*>(s)->edit(WEBKIT_EDITING_COMMAND_COPY); });
    add_item(edit, "Paste", +[](GtkMenuItem*, gpointer s) { static_cast<Impl*>(s)->edit(WEBKIT_EDITING_COMMAND_PASTE); });
    GtkWidget* windows = add_menu(menu_bar, "Window");
    add_item(windows, "Minimize", +[](GtkMenuItem*, gpointer s) { gtk_window_iconify(GTK_WINDOW(static_cast<Impl*>(s)->window)); });
    add_item(windows, "Close Window", +[](GtkMenuItem*, gpointer s) { static_cast<Impl*>(s)->request_close(); });
    GtkWidget* help = add_menu(menu_bar, "Help");
    for (const MenuEntry& entry : options.help_menu) {
      if (entry.id.empty()) {
        gtk_menu_shell_append(GTK_MENU_SHELL(help), gtk_separator_menu_item_new());
        continue;
      }
      GtkWidget* item = gtk_menu_item_new_with_label(entry.title.c_str());
      g_object_set_data_full(G_OBJECT(item), "quillora-id", g_strdup(entry.id.c_str()), g_free);
      g_signal_connect(item, "activate", G_CALLBACK(&Impl::on_help_item), this);
      gtk_menu_shell_append(GTK_MENU_SHELL(help), item);
      help_items[entry.id] = item;
    }
  }

  static void on_help_item(GtkMenuItem* item, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quillora-id"));
    if (id && self->handlers.on_menu) self->handlers.on_menu(id);
  }

  void edit(const char* command) {
    if (view) webkit_web_view_execute_editing_command(view, command);
  }

  void create_view() {
    WebKitUserContentManager* content = webkit_user_content_manager_new();
    g_signal_connect(content, "script-message-with-reply-received::quillora",
                     G_CALLBACK(&Impl::on_script_message), this);
    webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeName, nullptr);
    add_media_base_script(content);
    if (!options.page_endpoints_base.empty()) add_start_script(content, endpoints_base_script(options.page_endpoints_base));
    view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                        "user-content-manager", content,
                                        "is-controlled-by-automation",
                                        options.automation ? TRUE : FALSE, nullptr));
    g_object_unref(content);
    if (std::getenv("QUILLORA_PAGE_CONSOLE")) {
      webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
    }
    g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
    g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
    g_signal_connect(view, "close", G_CALLBACK(&Impl::on_view_close), this);
    g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission_request), this);
    watch_file_drops(GTK_WIDGET(view), FileDropHandlers{
        [this](const Json& payload) { host.emit(kFileDropEvent, payload); },
        [this](const std::vector<std::string>& paths) { services->allow_user_paths(paths); }});
    g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
      logf("desktop", "The page's process ended ({}).", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended by the system");
    }), nullptr);
  }

  // The page learns the media server's address before its own scripts run, so building
  // a media URL needs no round trip.
  void add_media_base_script(WebKitUserContentManager* content) {
    std::string base = services ? services->media_base_url() : std::string();
    if (base.empty()) return;
    add_start_script(content, media_base_script(base));
  }

  // A script of ours that runs in the top frame before the page's own.
  static void add_start_script(WebKitUserContentManager* content, const std::string& source) {
    WebKitUserScript* script = webkit_user_script_new(
        source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
        nullptr, nullptr);
    webkit_user_content_manager_add_script(content, script);
    webkit_user_script_unref(script);
  }

  // The microphone (and the list of devices) for our own pages only; everything else is
  // refused.
  static gboolean on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
    const char* page_uri = webkit_web_view_get_uri(view);
    bool own_page = page_uri && is_app_origin_uri(page_uri);
    bool microphone = WEBKIT_IS_USER_MEDIA_PERMISSION_REQUEST(request) &&
                      webkit_user_media_permission_is_for_audio_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request)) &&
                      !webkit_user_media_permission_is_for_video_device(WEBKIT_USER_MEDIA_PERMISSION_REQUEST(request));
    bool devices = WEBKIT_IS_DEVICE_INFO_PERMISSION_REQUEST(request);
    if (own_page && (microphone || devices)) {
      webkit_permission_request_allow(request);
    } else {
      logf("desktop", "Refused a {} for {}", G_OBJECT_TYPE_NAME(request), page_uri ? page_uri : "an unknown page");
      webkit_permission_request_deny(request);
    }
    return TRUE;
  }

  // The view asks to close: the driver ending its session closes at once; a page's own
  // window.close() is a close request like any other.
  static void on_view_close(WebKitWebView*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    if (self->options.automation) {
      self->destroy_window();
    } else {
      self->request_close();
    }
  }

  void create_window() {
    window = gtk_window_new(GTK_WINDOW_TOPLEVEL);
    gtk_widget_set_name(window, "main");
    gtk_window_set_role(GTK_WINDOW(window), "main");
    gtk_window_set_title(GTK_WINDOW(window), "Quillora");
    gtk_window_set_default_size(GTK_WINDOW(window), kInnerWidth, kInnerHeight);
    GdkGeometry hints{};
    hints.min_width = kMinWidth;
    hints.min_height = kMinHeight;
    gtk_window_set_geometry_hints(GTK_WINDOW(window), nullptr, &hints, GDK_HINT_MIN_SIZE);
    const auto& pixels = window_icon_rgba();
    GdkPixbuf* icon = gdk_pixbuf_new_from_data(pixels.data(), GDK_COLORSPACE_RGB, TRUE, 8,
                                               kWindowIconSize, kWindowIconSize,
                                               kWindowIconSize * 4, nullptr, nullptr);
    gtk_window_set_icon(GTK_WINDOW(window), icon);
    g_object_unref(icon);

    build_menu();
    create_view();
    GtkWidget* box = gtk_box_new(GTK_ORIENTATION_VERTICAL, 0);
    gtk_box_pack_start(GTK_BOX(box), menu_bar, FALSE, FALSE, 0);
    gtk_box_pack_start(GTK_BOX(box), GTK_WIDGET(view), TRUE, TRUE, 0);
    gtk_container_add(GTK_CONTAINER(window), box);

    g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete_event), this);
    g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), this);
    window_alive = true;
    gtk_widget_show_all(window);
    gtk_window_present(GTK_WINDOW(window));
    webkit_web_view_load_uri(view, std::string(kAppEntryUri).c_str());
  }

  // --- closing -------------------------------------------------------------------------

  static gboolean on_delete_event(GtkWidget*, GdkEvent*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    bool let_close = !self->handlers.on_close_requested || self->handlers.on_close_requested();
    return let_close ? FALSE : TRUE;  // TRUE holds the close back
  }

  // A close asked from inside the program (menu, test control): same rule as the
  // window manager's close button.
  void request_close() {
    if (!window_alive) return;
    bool let_close = !handlers.on_close_requested || handlers.on_close_requested();
    if (let_close) destroy_window();
  }

  void destroy_window() {
    if (window_alive) gtk_widget_destroy(window);
  }

  static void on_destroy(GtkWidget*, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    self->window_alive = false;
    self->drop_pending_replies();
    if (self->handlers.on_destroyed) self->handlers.on_destroyed();
    gtk_main_quit();
  }

  void drop_pending_replies() {
    for (auto& [id, pending_reply] : pending) {
      webkit_script_message_reply_return_error_message(pending_reply.reply, "The window was closed.");
      webkit_script_message_reply_unref(pending_reply.reply);
      g_object_unref(pending_reply.context);
    }
    pending.clear();
  }

  // --- navigation ----------------------------------------------------------------------

  static gboolean on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
                                   WebKitPolicyDecisionType type, gpointer) {
    if (type != WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION &&
        type != WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION) {
      return FALSE;  // responses: the default handling
    }
    WebKitNavigationAction* action = webkit_navigation_policy_decision_get_navigation_action(
        WEBKIT_NAVIGATION_POLICY_DECISION(decision));
    const char* uri = webkit_uri_request_get_uri(webkit_navigation_action_get_request(action));
    std::string_view target = uri ? uri : "";
    if (type == WEBKIT_POLICY_DECISION_TYPE_NAVIGATION_ACTION && is_app_origin_uri(target)) {
      webkit_policy_decision_use(decision);
      return TRUE;
    }
    webkit_policy_decision_ignore(decision);
    if (type == WEBKIT_POLICY_DECISION_TYPE_NEW_WINDOW_ACTION && may_open_with_system(target)) {
      open_with_system(std::string(target));
    } else {
      logf("desktop", "Refused to leave the app for {}", target);
    }
    return TRUE;
  }

  static void open_with_system(const std::string& uri) {
    GError* error = nullptr;
    if (!g_app_info_launch_default_for_uri(uri.c_str(), nullptr, &error)) {
      logf("desktop", "Could not open {}: {}", uri, error ? error->message : "unknown error");
      g_clear_error(&error);
    }
  }

  // --- bridge --------------------------------------------------------------------------

  static gboolean on_script_message(WebKitUserContentManager*, JSCValue* value,
                                    WebKitScriptMessageReply* reply, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    const char* page_uri = self->view ? webkit_web_view_get_uri(self->view) : nullptr;
    if (!page_uri || !is_app_origin_uri(page_uri)) {
      logf("desktop", "Refused a command call from {}", page_uri ? page_uri : "an unknown page");
      webkit_script_message_reply_return_error_message(
          reply, "Commands are only accepted from the application's own pages.");
      return TRUE;
    }
    std::uint64_t id = self->next_call++;
    self->pending[id] = PendingReply{webkit_script_message_reply_ref(reply),
                                     JSC_CONTEXT(g_object_ref(jsc_value_get_context(value)))};
    char* text = jsc_value_to_json(value, 0);
    Result<CommandCall> call = read_page_call(text ? text : "", CallId{id});
    g_free(text);
    if (!call) {
      self->deliver_answer(id, fail(call.error()));
    } else if (is_page_service(call->name)) {
      self->on_host_call(std::move(*call));
    } else if (self->handlers.on_call) {
      self->handlers.on_call(std::move(*call));
    } else {
      self->deliver_answer(id, fail(fmt::format("command {} not found", call->name)));
    }
    return TRUE;
  }

  // The reserved "host:" names: the test controls in test-control mode, then the page
  // services.
  void on_host_call(CommandCall call) {
    if (options.test_control && call.name == "host:test.close-requested") {
      host.answer(call.call, Json());
      post([this] { request_close(); });
      return;
    }
    if (options.test_control && call.name == "host:test.menu") {
      auto id = json_string(call.args, "id");
      auto item = id ? help_items.find(*id) : help_items.end();
      if (item == help_items.end()) {
        host.answer(call.call, fail(fmt::format("There is no menu item {}.", id.value_or(""))));
        return;
      }
      host.answer(call.call, Json());
      GtkWidget* widget = item->second;
      post([widget] { gtk_menu_item_activate(GTK_MENU_ITEM(widget)); });
      return;
    }
    services->call(call.name, call.args, [&host = host, id = call.call](Result<Json> result) {
      host.answer(id, std::move(result));
    });
  }

  void deliver_answer(std::uint64_t id, const Result<Json>& result) {
    auto it = pending.find(id);
    if (it == pending.end()) return;  // the window is gone
    PendingReply reply = it->second;
    pending.erase(it);
    if (result) {
      std::string text = json_text(*result);
      JSCValue* value = jsc_value_new_from_json(reply.context, text.c_str());
      webkit_script_message_reply_return_value(reply.reply, value);
      g_object_unref(value);
    } else {
      webkit_script_message_reply_return_error_message(reply.reply, result.error().c_str());
    }
    webkit_script_message_reply_unref(reply.reply);
    g_object_unref(reply.context);
  }

  void deliver_event(const std::string& script) {
    if (!window_alive) return;
    webkit_web_view_evaluate_javascript(view, script.c_str(), static_cast<gssize>(script.size()),
                                        nullptr, nullptr, nullptr, nullptr, nullptr);
  }

  // --- later launches and signals ------------------------------------------------------

  static gboolean on_launch_ready(gint, GIOCondition, gpointer self_ptr) {
    auto* self = static_cast<Impl*>(self_ptr);
    self->guard->accept_pending(::getuid(), self->deliver_launch);
    return G_SOURCE_CONTINUE;
  }
};

DesktopHost::DesktopHost(DesktopOptions options, DesktopHandlers handlers)
    : impl_(std::make_unique<Impl>(*this, std::move(options), std::move(handlers))) {
  impl_->create_context();
  impl_->create_window();
}

DesktopHost::~DesktopHost() {
  if (impl_->window_alive) gtk_widget_destroy(impl_->window);
  if (impl_->context) g_object_unref(impl_->context);
}

void DesktopHost::watch_later_launches(const InstanceGuard& guard,
                                       std::function<void(ForwardedLaunch)> deliver) {
  impl_->guard = &guard;
  impl_->deliver_launch = std::move(deliver);
  g_unix_fd_add(guard.listen_fd(), G_IO_IN, &Impl::on_launch_ready, impl_.get());
}

void DesktopHost::run() {
  if (impl_->window_alive) gtk_main();
}

void DesktopHost::end() {
  log_line("desktop", "Asked to end; closing the window.");
  impl_->destroy_window();
}

void watch_termination_signals(std::function<void()> on_signal) {
  auto* callback = new std::function<void()>(std::move(on_signal));  // lives as long as the process
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    g_unix_signal_add(signal_number, +[](gpointer fn) -> gboolean {
      (*static_cast<std::function<void()>*>(fn))();
      return G_SOURCE_CONTINUE;
    }, callback);
  }
}

void DesktopHost::emit(std::string_view event, const Json& payload) {
  impl_->post([impl = impl_.get(), script = event_script(event, payload)] { impl->deliver_event(script); });
}

void DesktopHost::answer(CallId call, Result<Json> result) {
  impl_->post([impl = impl_.get(), id = call.value, result = std::move(result)] {
    impl->deliver_answer(id, result);
  });
}

Status DesktopHost::close_main_window() {
  if (!impl_->window_alive) return fail("The main window is already closed.");
  impl_->post([impl = impl_.get()] {
    if (impl->window_alive) gtk_window_close(GTK_WINDOW(impl->window));
  });
  return ok();
}

void DesktopHost::show_and_focus_main_window() {
  impl_->post([impl = impl_.get()] {
    if (!impl->window_alive) return;
    gtk_window_deiconify(GTK_WINDOW(impl->window));
    gtk_widget_show(impl->window);
    gtk_window_present(GTK_WINDOW(impl->window));
  });
}

void DesktopHost::hide_menu_bar() {
  impl_->post([impl = impl_.get()] {
    if (impl->window_alive) gtk_widget_hide(impl->menu_bar);
  });
}

void DesktopHost::post_to_main(std::function<void()> fn) { impl_->post(std::move(fn)); }

}  // namespace quillora
