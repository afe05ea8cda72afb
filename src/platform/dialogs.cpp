/*
 * Turns the page's dialog requests into native GTK dialogs and hands the user's choice to a
 * callback. show_dialog checks the kind and picks a file chooser or a message box; both are shown
 * without waiting, so the call returns while the dialog is still open. What the answer needs
 * travels in a heap-allocated Pending passed to the response handler, which takes ownership,
 * closes the dialog and then calls done. Cancelling is an answer, not a failure: null for a
 * chooser, false for a question.
 */
#include "platform/dialogs.h"

#include <gtk/gtk.h>

#include <cctype>
#include <filesystem>
#include <memory>

#include <fmt/format.h>

namespace quillora {

namespace fs = std::filesystem;

std::string extension_pattern(std::string_view extension) {
  while (extension.starts_with('.')) extension.remove_prefix(1);
  // Only an extension that is exactly "*", or one made of nothing but dots, matches every file;
  // "m*" becomes "*.[mM][*]", with the star taken literally.
  if (extension.empty() || extension == "*") return "*";
  std::string pattern = "*.";
  for (char c : extension) {
    // The character functions are undefined for negative values, which a plain char can hold for
    // bytes above 127.
    unsigned char u = static_cast<unsigned char>(c);
    if (std::isalpha(u)) {
      pattern += '[';
      pattern += static_cast<char>(std::tolower(u));
      pattern += static_cast<char>(std::toupper(u));
      pattern += ']';
    } else if (c == '[' || c == ']' || c == '*' || c == '?') {
      pattern += '[';
      pattern += c;
      pattern += ']';
    } else {
      pattern += c;
    }
  }
  return pattern;
}

std::vector<DialogFilter> read_dialog_filters(const Json& args) {
  std::vector<DialogFilter> filters;
  auto list = args.find("filters");
  if (list == args.end() || !list->is_array()) return filters;
  for (const Json& item : *list) {
    if (!item.is_object()) continue;
    DialogFilter filter;
    filter.name = json_string(item, "name").value_or("");
    if (auto extensions = item.find("extensions"); extensions != item.end() && extensions->is_array()) {
      for (const Json& ext : *extensions) {
        if (ext.is_string()) filter.patterns.push_back(extension_pattern(ext.get<std::string>()));
      }
    }
    // A GTK filter without patterns accepts no files, so an entry with no usable extension is
    // dropped.
    if (!filter.patterns.empty()) filters.push_back(std::move(filter));
  }
  return filters;
}

namespace {

// Empty text counts as missing, so a title or button label sent as "" gets the fallback.
std::string text_or(const Json& args, std::string_view key, std::string fallback) {
  auto value = json_string(args, key);
  return value && !value->empty() ? *value : fallback;
}

GtkMessageType message_type(const Json& args, GtkMessageType fallback) {
  // An absent kind compares unequal to each name below and so reaches the fallback, as an unknown
  // one does.
  auto kind = json_string(args, "kind");
  if (kind == "warning") return GTK_MESSAGE_WARNING;
  if (kind == "error") return GTK_MESSAGE_ERROR;
  if (kind == "info") return GTK_MESSAGE_INFO;
  return fallback;
}

// What one open dialog needs for its answer. The response handler frees it, so that handler must
// run only once for each dialog.
struct Pending {
  std::string kind;
  bool multiple = false;
  DialogDone done;
};

// With "/home/me/clip.mp4" and an existing /home/me, the chooser starts in /home/me and a save
// dialog also proposes "clip.mp4". A bare "clip.mp4" has no parent folder, so it sets only the
// proposed name.
void start_path(GtkFileChooser* chooser, const Json& args, bool saving) {
  auto start = json_string(args, "defaultPath");
  if (!start || start->empty()) return;
  fs::path path(*start);
  // Taking an error code keeps is_directory from throwing; a path that cannot be examined counts
  // as not being a folder.
  std::error_code error;
  if (fs::is_directory(path, error)) {
    gtk_file_chooser_set_current_folder(chooser, path.c_str());
    return;
  }
  if (path.has_parent_path() && fs::is_directory(path.parent_path(), error)) {
    gtk_file_chooser_set_current_folder(chooser, path.parent_path().c_str());
  }
  if (saving && path.has_filename()) gtk_file_chooser_set_current_name(chooser, path.filename().c_str());
}

Json chosen_paths(GtkFileChooser* chooser, bool multiple) {
  Json paths = Json::array();
  GSList* files = gtk_file_chooser_get_filenames(chooser);
  for (GSList* it = files; it; it = it->next) {
    paths.push_back(static_cast<const char*>(it->data));
    if (!multiple) break;
  }
  // Frees the whole list and its strings, also when the loop stopped after the first; the JSON
  // array holds its own copies.
  g_slist_free_full(files, g_free);
  return paths;
}

void on_chooser_response(GtkNativeDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  Json answer;
  if (response == GTK_RESPONSE_ACCEPT) {
    // The paths have to be read before the dialog is destroyed below. Any response but accept
    // leaves the answer null.
    Json paths = chosen_paths(chooser, pending->multiple);
    if (pending->kind == "save") {
      answer = paths.empty() ? Json() : paths[0];
    } else {
      answer = paths.empty() ? Json() : paths;
    }
  }
  // GTK keeps no ownership of a native dialog: destroying it closes it, and the reference from
  // gtk_file_chooser_native_new is dropped separately. The callback comes last, when the dialog is
  // gone.
  gtk_native_dialog_destroy(dialog);
  g_object_unref(dialog);
  pending->done(std::move(answer));
}

void show_chooser(GtkWindow* parent, std::string_view kind, const Json& args, DialogDone done) {
  bool saving = kind == "save";
  // Saving overrides "directory" here and "multiple" below, since a save dialog names a single
  // file.
  bool folder = !saving && json_bool(args, "directory").value_or(false);
  GtkFileChooserAction action = saving   ? GTK_FILE_CHOOSER_ACTION_SAVE
                                : folder ? GTK_FILE_CHOOSER_ACTION_SELECT_FOLDER
                                         : GTK_FILE_CHOOSER_ACTION_OPEN;
  std::string title = text_or(args, "title", saving ? "Save" : folder ? "Choose a folder" : "Open");
  GtkFileChooserNative* dialog =
      gtk_file_chooser_native_new(title.c_str(), parent, action, saving ? "_Save" : "_Open", "_Cancel");
  GtkFileChooser* chooser = GTK_FILE_CHOOSER(dialog);
  gtk_native_dialog_set_modal(GTK_NATIVE_DIALOG(dialog), TRUE);
  bool multiple = !saving && json_bool(args, "multiple").value_or(false);
  gtk_file_chooser_set_select_multiple(chooser, multiple);
  if (saving) gtk_file_chooser_set_do_overwrite_confirmation(chooser, TRUE);
  if (!folder) {
    for (const DialogFilter& filter : read_dialog_filters(args)) {
      GtkFileFilter* gtk_filter = gtk_file_filter_new();
      gtk_file_filter_set_name(gtk_filter, filter.name.c_str());
      for (const std::string& pattern : filter.patterns) gtk_file_filter_add_pattern(gtk_filter, pattern.c_str());
      gtk_file_chooser_add_filter(chooser, gtk_filter);  // takes the filter
    }
  }
  start_path(chooser, args, saving);
  // The response arrives later from the main loop, so kind, which is only a view, is copied.
  auto* pending = new Pending{std::string(kind), multiple, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_chooser_response), pending);
  gtk_native_dialog_show(GTK_NATIVE_DIALOG(dialog));
}

void on_box_response(GtkDialog* dialog, gint response, gpointer data) {
  std::unique_ptr<Pending> pending(static_cast<Pending*>(data));
  gtk_widget_destroy(GTK_WIDGET(dialog));
  if (pending->kind == "ask") {
    // Cancel and closing the box arrive as other responses, so both answer false.
    pending->done(Json(response == GTK_RESPONSE_OK));
  } else {
    pending->done(Json());
  }
}

void show_box(GtkWindow* parent, std::string_view kind, const Json& args, DialogDone done) {
  bool asking = kind == "ask";
  std::string text = json_string(args, "text").value_or("");
  // The "%s" keeps percent signs in the page's text from being read as format directives. A
  // question starts without buttons because its own labelled ones are added below.
  GtkWidget* dialog = gtk_message_dialog_new(
      parent, static_cast<GtkDialogFlags>(GTK_DIALOG_MODAL | GTK_DIALOG_DESTROY_WITH_PARENT),
      message_type(args, asking ? GTK_MESSAGE_QUESTION : GTK_MESSAGE_INFO),
      asking ? GTK_BUTTONS_NONE : GTK_BUTTONS_OK, "%s", text.c_str());
  gtk_window_set_title(GTK_WINDOW(dialog), text_or(args, "title", "Quillora").c_str());
  if (asking) {
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "cancelLabel", "Cancel").c_str(), GTK_RESPONSE_CANCEL);
    gtk_dialog_add_button(GTK_DIALOG(dialog), text_or(args, "okLabel", "OK").c_str(), GTK_RESPONSE_OK);
    gtk_dialog_set_default_response(GTK_DIALOG(dialog), GTK_RESPONSE_OK);
  }
  auto* pending = new Pending{std::string(kind), false, std::move(done)};
  g_signal_connect(dialog, "response", G_CALLBACK(on_box_response), pending);
  gtk_widget_show(dialog);
}

}  // namespace

void show_dialog(GtkWindow* parent, std::string_view kind, const Json& args, DialogDone done) {
  if (kind == "open" || kind == "save") {
    show_chooser(parent, kind, args, std::move(done));
  } else if (kind == "message" || kind == "ask") {
    // Checked before any box exists; on this path done runs inside the call, not later.
    if (!json_string(args, "text")) {
      done(fail("The argument text must be text."));
      return;
    }
    show_box(parent, kind, args, std::move(done));
  } else {
    done(fail(fmt::format("There is no {} dialog.", kind)));
  }
}

}  // namespace quillora
