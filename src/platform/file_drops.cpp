/*
 * Follows file drags over a widget through GTK's drag signals and reports them as enter, over,
 * drop and leave events. Motion and drop signals carry no paths, so the handlers request the URI
 * list and on_data continues when it arrives: first to send "enter", later to complete the drop. A
 * DropWatch shared by the handlers records which request is pending and what was already sent.
 */
#include "platform/file_drops.h"

#include <gtk/gtk.h>

namespace quillora {

std::vector<std::string> dropped_paths(const std::vector<std::string>& uris) {
  std::vector<std::string> paths;
  for (const std::string& uri : uris) {
    gchar* host = nullptr;
    gchar* path = g_filename_from_uri(uri.c_str(), &host, nullptr);  // null for other schemes
    bool local = !host || g_strcmp0(host, "localhost") == 0;         // file://otherhost/... is not ours
    if (path && local && g_path_is_absolute(path)) paths.emplace_back(path);
    g_free(path);
    g_free(host);
  }
  return paths;
}

Json file_drop_payload(std::string_view type, const std::vector<std::string>& paths,
                       std::optional<DropPoint> position) {
  // A "leave" carries neither paths nor position, even though DropWatch::send passes both.
  Json payload{{"type", std::string(type)}, {"paths", type == "leave" ? Json::array() : Json(paths)}};
  if (position && type != "leave") payload["position"] = Json{{"x", position->x}, {"y", position->y}};
  return payload;
}

namespace {

constexpr guint kLeaveDelayMs = 50;  // GTK sends "leave" just before "drop"

// State of the drag over one widget. emit must be set, as send calls it unchecked; dropped may be
// empty.
struct DropWatch {
  FileDropHandlers handlers;
  bool fetching = false;     // the paths were asked for and have not arrived yet
  bool inside = false;       // an "enter" was sent
  bool dropping = false;     // the data asked for is the drop's
  std::vector<std::string> paths;
  DropPoint point;
  guint leave_timer = 0;

  void send(std::string_view type) { handlers.emit(file_drop_payload(type, paths, point)); }

  void cancel_leave() {
    if (leave_timer) g_source_remove(leave_timer);
    leave_timer = 0;
  }

  void reset() {
    inside = false;
    fetching = false;
    dropping = false;
    paths.clear();
  }
};

GdkAtom uri_list_target() { return gdk_atom_intern_static_string("text/uri-list"); }

bool carries_files(GdkDragContext* context) {
  for (GList* it = gdk_drag_context_list_targets(context); it; it = it->next) {
    if (GDK_POINTER_TO_ATOM(it->data) == uri_list_target()) return true;
  }
  return false;
}

gboolean on_motion(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  if (!carries_files(context)) return FALSE;  // a drag inside the page: WebKit's own
  watch->cancel_leave();
  watch->point = {static_cast<double>(x), static_cast<double>(y)};
  // The first motion requests the paths. Motions before they arrive neither ask again nor send
  // anything; once "enter" is out, each one sends "over".
  if (!watch->inside && !watch->fetching) {
    watch->fetching = true;
    gtk_drag_get_data(widget, context, uri_list_target(), time);
  } else if (watch->inside) {
    watch->send("over");
  }
  gdk_drag_status(context, GDK_ACTION_COPY, time);
  return TRUE;
}

gboolean send_leave(gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  // Returning G_SOURCE_REMOVE ends this timer, so its id is cleared first and cancel_leave cannot
  // remove it a second time.
  watch->leave_timer = 0;
  if (watch->inside) watch->send("leave");
  // Also forgets a pending request, so on_data ignores paths that arrive after the drag has left.
  watch->reset();
  return G_SOURCE_REMOVE;
}

void on_leave(GtkWidget*, GdkDragContext* context, guint, gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  if (!carries_files(context)) return;
  watch->cancel_leave();
  // The delay gives on_drop time to cancel the leave, which would otherwise reach the page and
  // clear the state before the drop. A drag that returns within it goes on without a second
  // "enter".
  watch->leave_timer = g_timeout_add(kLeaveDelayMs, send_leave, watch);
}

gboolean on_drop(GtkWidget* widget, GdkDragContext* context, gint x, gint y, guint time, gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  if (!carries_files(context)) return FALSE;
  watch->cancel_leave();
  watch->point = {static_cast<double>(x), static_cast<double>(y)};
  watch->dropping = true;
  gtk_drag_get_data(widget, context, uri_list_target(), time);
  return TRUE;
}

void on_data(GtkWidget* widget, GdkDragContext* context, gint, gint, GtkSelectionData* selection, guint, guint time,
             gpointer data) {
  auto* watch = static_cast<DropWatch*>(data);
  // Data that was not requested here is left to the widget's other handlers.
  if (gtk_selection_data_get_target(selection) != uri_list_target() || (!watch->fetching && !watch->dropping)) return;
  g_signal_stop_emission_by_name(widget, "drag-data-received");  // not WebKit's to handle
  std::vector<std::string> uris;
  if (gchar** list = gtk_selection_data_get_uris(selection)) {
    for (gchar** it = list; *it; ++it) uris.emplace_back(*it);
    g_strfreev(list);
  }
  watch->paths = dropped_paths(uris);
  if (watch->dropping) {
    // The dropped handler gets the paths before the page hears of them. The drop is reported to
    // the source as failed when no local path was among the URIs, and reset comes last because it
    // clears the paths.
    if (watch->handlers.dropped) watch->handlers.dropped(watch->paths);
    watch->send("drop");
    gtk_drag_finish(context, !watch->paths.empty(), FALSE, time);
    watch->reset();
    return;
  }
  watch->fetching = false;
  watch->inside = true;
  watch->send("enter");
}

}  // namespace

void watch_file_drops(GtkWidget* view, FileDropHandlers handlers) {
  auto* watch = new DropWatch{std::move(handlers)};
  // The widget owns the watch and frees it at its end; a running leave timer must be cancelled
  // first, since it holds the same pointer. Call this once per view: storing a second watch under
  // this key would free the first while its signal handlers still use it.
  g_object_set_data_full(G_OBJECT(view), "quillora-file-drops", watch, +[](gpointer data) {
    auto* w = static_cast<DropWatch*>(data);
    w->cancel_leave();
    delete w;
  });
  g_signal_connect(view, "drag-motion", G_CALLBACK(on_motion), watch);
  g_signal_connect(view, "drag-leave", G_CALLBACK(on_leave), watch);
  g_signal_connect(view, "drag-drop", G_CALLBACK(on_drop), watch);
  g_signal_connect(view, "drag-data-received", G_CALLBACK(on_data), watch);
}

}  // namespace quillora
