/*
 * Builds a GTK window that holds a menu bar above a WebKit view and steers it until it is
 * destroyed. The constructor makes the web context, then menu, view and window; run() turns the
 * main loop until on_destroy quits it. Closes that may be refused ask on_close_requested first,
 * while end() and the driver's close go straight to destroy_window. Operations such as emit and
 * answer post their work to the main queue, where window_alive or the pending map turns work that
 * comes after the window's end into nothing.
 */
#include "platform/desktop_host.h"

#include <glib-unix.h>
#include <unistd.h>

#include <csignal>

#include "core/log.h"
#include "platform/app_background.h"
#include "platform/desktop_host_impl.h"
#include "platform/external_links.h"
#include "platform/file_drops.h"
#include "platform/startup_phases.h"
#include "platform/window_icon.h"

// The main window with its menu and view, closing, navigation, later launches, and the
// host's public operations.
namespace quillora {

namespace {

// Must equal the detail after "::" in create_view's signal name and the name the page uses under
// window.webkit.messageHandlers; if one differs, page calls never reach on_script_message.
constexpr const char* kBridgeName = "quillora";
// The menu bar shares this area with the view, so the page gets less than 900 in height while the
// bar shows.
constexpr int kInnerWidth = 1280;
constexpr int kInnerHeight = 900;
constexpr int kMinWidth = 1024;
constexpr int kMinHeight = 768;

}  // namespace

// Returns the inner menu, which takes the items, not the title entry on the bar. The new widgets
// start with floating references that their parents take over, so nothing is released here.
GtkWidget* DesktopHost::Impl::add_menu(GtkWidget* bar, const char* title) {
  GtkWidget* top = gtk_menu_item_new_with_label(title);
  GtkWidget* menu = gtk_menu_new();
  gtk_menu_item_set_submenu(GTK_MENU_ITEM(top), menu);
  gtk_menu_shell_append(GTK_MENU_SHELL(bar), top);
  return menu;
}

// on_activate must be a plain function pointer taking (GtkMenuItem*, gpointer), hence the unary
// plus before the lambdas in build_menu. G_CALLBACK casts the type away, so the compiler does not
// notice a wrong signature. The Impl arrives as the gpointer.
template <class Fn>
void DesktopHost::Impl::add_item(GtkWidget* menu, const char* title, Fn on_activate) {
  GtkWidget* item = gtk_menu_item_new_with_label(title);
  g_signal_connect(item, "activate", G_CALLBACK(on_activate), this);
  gtk_menu_shell_append(GTK_MENU_SHELL(menu), item);
}

// Runs before create_view, so view is still null here; the items look it up when they are
// activated.
void DesktopHost::Impl::build_menu() {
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
    // The item owns this copy of the id and frees it when it is finalized, so on_help_item does
    // not depend on the entry in options.
    g_object_set_data_full(G_OBJECT(item), "quillora-id", g_strdup(entry.id.c_str()), g_free);
    g_signal_connect(item, "activate", G_CALLBACK(&Impl::on_help_item), this);
    gtk_menu_shell_append(GTK_MENU_SHELL(help), item);
    // Lets on_host_call find an item by its id. If two entries share an id, both appear in the
    // menu but the map keeps the later one.
    help_items[entry.id] = item;
  }
}

// The id becomes a temporary string for the call, so an on_menu handler that needs it later must
// copy it.
void DesktopHost::Impl::on_help_item(GtkMenuItem* item, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  const char* id = static_cast<const char*>(g_object_get_data(G_OBJECT(item), "quillora-id"));
  if (id && self->handlers.on_menu) self->handlers.on_menu(id);
}

void DesktopHost::Impl::edit(const char* command) {
  if (view) webkit_web_view_execute_editing_command(view, command);
}

// Message handler and start scripts go onto the content manager before the view exists, so they
// are in place for the first page that create_window loads.
void DesktopHost::Impl::create_view() {
  WebKitUserContentManager* content = webkit_user_content_manager_new();
  // Connected before the handler is registered, so no message can arrive without a receiver.
  g_signal_connect(content, "script-message-with-reply-received::quillora",
                   G_CALLBACK(&Impl::on_script_message), this);
  webkit_user_content_manager_register_script_message_handler_with_reply(content, kBridgeName, nullptr);
  add_media_base_script(content);
  if (!options.page_endpoints_base.empty()) add_start_script(content, endpoints_base_script(options.page_endpoints_base));
  // These three properties can only be set at construction, which is why the view comes from
  // g_object_new and not from a setter afterwards.
  view = WEBKIT_WEB_VIEW(g_object_new(WEBKIT_TYPE_WEB_VIEW, "web-context", context,
                                      "user-content-manager", content,
                                      "is-controlled-by-automation",
                                      options.automation ? TRUE : FALSE, nullptr));
  // The view holds its own reference to the manager.
  g_object_unref(content);
  WebKitSettings* settings = webkit_web_view_get_settings(view);
  // Live captions capture the microphone in the page (the permission is decided below).
  webkit_settings_set_enable_media_stream(settings, TRUE);
  // A machine driven by WebKitWebDriver has no sound card: WebKit's stand-in devices take
  // its place there, and only there.
  if (options.automation) webkit_settings_set_enable_mock_capture_devices(settings, TRUE);
  // Without a graphics processor, WebKit's GL compositing would run in software: the page
  // is drawn without it (a hundred megabytes less, and a quicker first picture).
  if (!options.gpu_drawing) {
    webkit_settings_set_hardware_acceleration_policy(settings, WEBKIT_HARDWARE_ACCELERATION_POLICY_NEVER);
  }
  // Only the variable's presence counts: an empty value or "0" turns the console output on too.
  if (std::getenv("QUILLORA_PAGE_CONSOLE")) {
    webkit_settings_set_enable_write_console_messages_to_stdout(webkit_web_view_get_settings(view), TRUE);
  }
  g_signal_connect(view, "decide-policy", G_CALLBACK(&Impl::on_decide_policy), this);
  // Returning null means window.open never gets a second view; on_decide_policy deals with the
  // targets of new windows.
  g_signal_connect(view, "create", G_CALLBACK(+[](WebKitWebView*, WebKitNavigationAction*, gpointer) -> GtkWidget* { return nullptr; }), nullptr);
  g_signal_connect(view, "close", G_CALLBACK(&Impl::on_view_close), this);
  g_signal_connect(view, "load-changed", G_CALLBACK(+[](WebKitWebView*, WebKitLoadEvent event, gpointer) {
    if (event == WEBKIT_LOAD_COMMITTED) note_startup_phase("page committed");
    if (event == WEBKIT_LOAD_FINISHED) note_startup_phase("page loaded");
  }), nullptr);
  g_signal_connect(view, "permission-request", G_CALLBACK(&Impl::on_permission_request), this);
  watch_file_drops(GTK_WIDGET(view), FileDropHandlers{
      [this](const Json& payload) { host.emit(kFileDropEvent, payload); },
      [this](const std::vector<std::string>& paths) { services->allow_user_paths(paths); }});
  // Only logs. Any reason other than a crash, such as exceeding the memory limit, is written as
  // ended by the system.
  g_signal_connect(view, "web-process-terminated", G_CALLBACK(+[](WebKitWebView*, WebKitWebProcessTerminationReason reason, gpointer) {
    logf("desktop", "The page's process ended ({}).", reason == WEBKIT_WEB_PROCESS_CRASHED ? "crashed" : "ended by the system");
  }), nullptr);
}

// Needs the services that create_context makes. With no services or an empty address no script is
// added.
void DesktopHost::Impl::add_media_base_script(WebKitUserContentManager* content) {
  std::string base = services ? services->media_base_url() : std::string();
  if (base.empty()) return;
  add_start_script(content, media_base_script(base));
}

// The two null lists set no limit by address, so the script runs in whatever page the top frame
// loads. The manager keeps its own reference, so ours is dropped at the end.
void DesktopHost::Impl::add_start_script(WebKitUserContentManager* content, const std::string& source) {
  WebKitUserScript* script = webkit_user_script_new(
      source.c_str(), WEBKIT_USER_CONTENT_INJECT_TOP_FRAME, WEBKIT_USER_SCRIPT_INJECT_AT_DOCUMENT_START,
      nullptr, nullptr);
  webkit_user_content_manager_add_script(content, script);
  webkit_user_script_unref(script);
}

// Every request is settled here, and TRUE tells WebKit so. A page asking for microphone and camera
// together is for audio and also for video, so microphone is false and the whole request is
// denied; audio alone from an app page is allowed.
gboolean DesktopHost::Impl::on_permission_request(WebKitWebView* view, WebKitPermissionRequest* request, gpointer) {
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

void DesktopHost::Impl::on_view_close(WebKitWebView*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  if (self->options.automation) {
    self->destroy_window();
  } else {
    self->request_close();
  }
}

// The order matters: menu bar and view must exist before they are packed, and the close and
// destroy handlers are connected before the window is marked alive and shown.
void DesktopHost::Impl::create_window() {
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
  // The pixbuf wraps the pixels without copying them and has no release function, so the storage
  // behind window_icon_rgba must outlast the icon. Rows are packed without padding at four bytes
  // (RGBA) per pixel.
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
  paint_app_background(window, view);

  g_signal_connect(window, "delete-event", G_CALLBACK(&Impl::on_delete_event), this);
  g_signal_connect(window, "destroy", G_CALLBACK(&Impl::on_destroy), this);
  // Until this is set, deliver_event, request_close and destroy_window do nothing, so it comes
  // before the load that can set off page calls.
  window_alive = true;
  // The page's process starts with the load: asked first, it starts while the window maps.
  webkit_web_view_load_uri(view, std::string(kAppEntryUri).c_str());
  gtk_widget_show_all(window);
  gtk_window_present(GTK_WINDOW(window));
}

// Without a handler the close goes ahead. On FALSE, GTK's default handling destroys the window,
// which leads to on_destroy.
gboolean DesktopHost::Impl::on_delete_event(GtkWidget*, GdkEvent*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  bool let_close = !self->handlers.on_close_requested || self->handlers.on_close_requested();
  return let_close ? FALSE : TRUE;  // TRUE holds the close back
}

// gtk_widget_destroy raises no delete-event, so on_close_requested is asked here and not a second
// time by on_delete_event.
void DesktopHost::Impl::request_close() {
  if (!window_alive) return;
  bool let_close = !handlers.on_close_requested || handlers.on_close_requested();
  if (let_close) destroy_window();
}

void DesktopHost::Impl::destroy_window() {
  if (window_alive) gtk_widget_destroy(window);
}

// The flag falls first, so anything on_destroyed calls already sees the window as gone. Waiting
// page calls are settled next, and the loop is told to quit last, so on_destroyed has finished
// before run() returns.
void DesktopHost::Impl::on_destroy(GtkWidget*, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  self->window_alive = false;
  self->drop_pending_replies();
  if (self->handlers.on_destroyed) self->handlers.on_destroyed();
  gtk_main_quit();
}

// Gives back the reply and context references taken in on_script_message. After the clear, a late
// answer finds no entry in deliver_answer and is dropped, so no reply is settled or released
// twice.
void DesktopHost::Impl::drop_pending_replies() {
  for (auto& [id, pending_reply] : pending) {
    webkit_script_message_reply_return_error_message(pending_reply.reply, "The window was closed.");
    webkit_script_message_reply_unref(pending_reply.reply);
    g_object_unref(pending_reply.context);
  }
  pending.clear();
}

// Only app pages may load in the view. A plain link to an outside address is ignored and logged;
// the same address asked for as a new window goes to the system if may_open_with_system agrees. An
// app page asked for as a new window is not loaded here either. TRUE marks the decision as made.
gboolean DesktopHost::Impl::on_decide_policy(WebKitWebView*, WebKitPolicyDecision* decision,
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
    if (Status opened = open_with_system(std::string(target)); !opened) logf("desktop", "{}", opened.error());
  } else {
    logf("desktop", "Refused to leave the app for {}", target);
  }
  return TRUE;
}

gboolean DesktopHost::Impl::on_launch_ready(gint, GIOCondition, gpointer self_ptr) {
  auto* self = static_cast<Impl*>(self_ptr);
  self->guard->accept_pending(::getuid(), self->deliver_launch);
  // Keeps the watch on the socket for the next launch.
  return G_SOURCE_CONTINUE;
}

DesktopHost::DesktopHost(DesktopOptions options, DesktopHandlers handlers)
    : impl_(std::make_unique<Impl>(*this, std::move(options), std::move(handlers))) {
  // Must come before create_window: the view is built with this context, and add_media_base_script
  // reads the services made along with it.
  impl_->create_context();
  impl_->create_window();
}

DesktopHost::~DesktopHost() {
  // Destroying the window runs on_destroy, which uses Impl, so it happens here while impl_ still
  // exists; the context is released after that.
  if (impl_->window_alive) gtk_widget_destroy(impl_->window);
  if (impl_->context) g_object_unref(impl_->context);
}

void DesktopHost::watch_later_launches(const InstanceGuard& guard,
                                       std::function<void(ForwardedLaunch)> deliver) {
  // Only the address is kept, so the guard must outlive the watch. Both fields are set before the
  // descriptor is watched, because on_launch_ready uses them unchecked.
  impl_->guard = &guard;
  impl_->deliver_launch = std::move(deliver);
  g_unix_fd_add(guard.listen_fd(), G_IO_IN, &Impl::on_launch_ready, impl_.get());
}

void DesktopHost::run() {
  // The quit comes from on_destroy, so a loop entered after the window was destroyed would have
  // nothing to end it.
  if (impl_->window_alive) gtk_main();
}

void DesktopHost::end() {
  log_line("desktop", "Asked to end; closing the window.");
  // Touches GTK directly instead of posting, so end() must be called on the main thread.
  impl_->destroy_window();
}

void watch_termination_signals(std::function<void()> on_signal) {
  auto* callback = new std::function<void()>(std::move(on_signal));  // lives as long as the process
  for (int signal_number : {SIGTERM, SIGINT, SIGHUP}) {
    // GLib calls this from the main loop, not inside the signal handler, so on_signal may
    // allocate, log or use GTK. The three sources share one callback and stay installed, so a
    // repeated signal calls it again.
    g_unix_signal_add(signal_number, +[](gpointer fn) -> gboolean {
      (*static_cast<std::function<void()>*>(fn))();
      return G_SOURCE_CONTINUE;
    }, callback);
  }
}

// The script is made before posting, so payload need not outlive the call.
void DesktopHost::emit(std::string_view event, const Json& payload) {
  impl_->post([impl = impl_.get(), script = event_script(event, payload)] { impl->deliver_event(script); });
}

// The first answer for a call takes its entry out of pending, so a second answer with the same id
// has no effect.
void DesktopHost::answer(CallId call, Outcome<Answer> result) {
  // The text is made on the answering thread: a large answer does not hold up the window.
  Outcome<std::string> answer =
      result ? Outcome<std::string>(std::move(*result).take_text()) : fail(std::move(result.error()));
  result = Json();  // the value is released before the window takes the text
  impl_->post([impl = impl_.get(), id = call.value, answer = std::move(answer)] {
    impl->deliver_answer(id, answer);
  });
}

// Success means the close was posted, not that the window closed: gtk_window_close raises
// delete-event, where on_close_requested may still refuse. The flag is checked again in the posted
// step because the window can go in between.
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

// Unlike the operations above, this adds no window check; fn must make its own if it touches the
// window.
void DesktopHost::post_to_main(std::function<void()> fn) { impl_->post(std::move(fn)); }

}  // namespace quillora
