#pragma once
// Files dragged onto the window, for the page: the event "host:file-drop" with
// {type: "enter" | "over" | "drop" | "leave", paths: [absolute paths], position?: {x, y}}
// (CSS pixels; paths empty for "leave"). Drags that carry no files are left to the page.
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/json.h"

typedef struct _GtkWidget GtkWidget;

namespace quillora {

inline constexpr const char* kFileDropEvent = "host:file-drop";

// The local paths among a drag's URIs ("file:///home/me/a%20b.mp4" -> "/home/me/a b.mp4");
// other URIs are left out.
std::vector<std::string> dropped_paths(const std::vector<std::string>& uris);

struct DropPoint {
  double x = 0;
  double y = 0;
};

Json file_drop_payload(std::string_view type, const std::vector<std::string>& paths,
                       std::optional<DropPoint> position);

struct FileDropHandlers {
  std::function<void(const Json& payload)> emit;                      // sends the event
  std::function<void(const std::vector<std::string>& paths)> dropped;  // the user gave these paths
};

// Watches drags over the web view; needs the GTK main loop. The handlers live as long as
// the widget.
void watch_file_drops(GtkWidget* view, FileDropHandlers handlers);

}  // namespace quillora
