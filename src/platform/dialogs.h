#pragma once
// The page's native dialogs ("host:dialog.*"), modal to the main window: open (files or
// a folder, named filters, start path), save, message boxes and question boxes with
// their own button labels. Each answers once, through `done`, on the main thread.
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "core/json.h"
#include "core/result.h"

typedef struct _GtkWindow GtkWindow;

namespace quillora {

using DialogDone = std::function<void(Result<Json>)>;

// kind: "open", "save", "message" or "ask" (see dialog_script.h for the answers).
void show_dialog(GtkWindow* parent, std::string_view kind, const Json& args, DialogDone done);

struct DialogFilter {
  std::string name;
  std::vector<std::string> patterns;  // "*.[mM][pP]4"
};

// The filters of the page's {name, extensions} list; extensions match in any case.
std::vector<DialogFilter> read_dialog_filters(const Json& args);

// "mp4" -> "*.[mM][pP]4"; a leading dot is dropped; "*" matches every file.
std::string extension_pattern(std::string_view extension);

}  // namespace quillora
