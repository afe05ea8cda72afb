/*
 * Answers the page's own service calls. A table built in the constructor maps a name to a member
 * function of Impl; file services bypass it and run on a detached thread. Handlers report through
 * done, at once or when a dialog, the clipboard or the network has answered. One PathAccess ties
 * the parts together: dialogs and allow_user_paths add to it, while the file services, the media
 * server and open_path work under it. The test_control option swaps real dialogs for scripted
 * ones, picks the memory credential store and lets http reach the loopback address.
 */
#include "platform/page_services.h"

#include <gtk/gtk.h>

#include <map>
#include <thread>

#include <fmt/format.h>

#include "core/log.h"
#include "platform/credentials.h"
#include "platform/dialog_script.h"
#include "platform/dialogs.h"
#include "platform/external_links.h"
#include "platform/file_service.h"
#include "platform/http_service.h"
#include "platform/media_server.h"
#include "platform/path_access.h"

namespace quillora {

namespace fs = std::filesystem;

std::string media_base_script(std::string_view base_url) {
  // The address is written as a JSON string, quotes and escapes included, so a quote inside it
  // cannot end the script's literal early.
  return fmt::format("window.__quilloraMediaBase = {};", json_text(Json(std::string(base_url))));
}

std::string endpoints_base_script(std::string_view base_url) {
  return fmt::format("window.__quilloraEndpointsBase = {};", json_text(Json(std::string(base_url))));
}

struct PageServices::Impl {
  // Must stay ahead of access, credentials and http: members are initialised in the order of
  // declaration, and those three are built from it.
  PageServiceOptions options;
  std::function<GtkWindow*()> parent;
  // Shared, because file threads and open dialogs keep their own reference and may outlast Impl.
  // Declared before media, which holds a plain reference to the object and so must be destroyed
  // first.
  std::shared_ptr<PathAccess> access;
  std::unique_ptr<MediaServer> media;
  std::unique_ptr<CredentialStore> credentials;
  HttpService http;
  DialogScript script;

  using Handler = void (Impl::*)(const std::string&, const Json&, ServiceDone);
  std::map<std::string, Handler, std::less<>> table;

  Impl(PageServiceOptions opts, std::function<GtkWindow*()> window)
      : options(std::move(opts)),
        parent(std::move(window)),
        access(std::make_shared<PathAccess>(std::vector<fs::path>{options.app_data, options.app_cache,
                                                                  options.temp, options.home})),
        credentials(options.test_control ? make_memory_credential_store() : make_secret_service_store()),
        http(options.test_control) {
    // A server that does not start is logged and the other services go on; media stays null and
    // media_base_url answers an empty text.
    auto server = MediaServer::start(*access);
    if (server) {
      media = std::move(*server);
    } else {
      log_line("media", server.error());
    }
    for (std::string_view kind : {"open", "save", "message", "ask"}) {
      table[fmt::format("host:dialog.{}", kind)] = &Impl::dialog;
    }
    for (const char* name : {"host:path.appData", "host:path.appCache", "host:path.temp", "host:path.home"}) {
      table[name] = &Impl::folder;
    }
    for (const char* name : {"host:credential.get", "host:credential.set", "host:credential.delete"}) {
      table[name] = &Impl::credential;
    }
    table["host:clipboard.readText"] = &Impl::clipboard_read;
    table["host:clipboard.writeText"] = &Impl::clipboard_write;
    table["host:open.url"] = &Impl::open_url;
    table["host:open.path"] = &Impl::open_path;
    table["host:http.fetch"] = &Impl::http_fetch;
    table["host:http.abort"] = &Impl::http_abort;
    table["host:platform"] = &Impl::platform;
    if (options.test_control) table["host:test.dialog-answers"] = &Impl::dialog_answers;
  }

  void call(const std::string& name, const Json& args, ServiceDone done) {
    // The thread gets copies of name, args and access, since call returns without waiting for it.
    // done is called on that thread, so a callback must not assume the main loop.
    if (is_file_service(name)) {
      // File work may take a while; it runs off the main loop.
      std::thread([access = access, name, args, done = std::move(done)] {
        done(run_file_service(name, args, *access));
      }).detach();
      return;
    }
    auto it = table.find(name);
    if (it == table.end()) {
      done(fail(fmt::format("The page service {} is not available in this build.", name)));
      return;
    }
    (this->*(it->second))(name, args, std::move(done));
  }

  // --- dialogs ---------------------------------------------------------------------------

  void dialog(const std::string& name, const Json& args, ServiceDone done) {
    std::string kind(dialog_kind(name));
    // Picked paths are allowed before done runs, so a call the page makes on hearing the answer
    // already finds them allowed. The answer may be one path or a list; other kinds and failures
    // add nothing.
    auto remember_picks = [access = access, done = std::move(done)](Result<Json> answer) {
      if (answer && answer->is_string()) access->allow_picked(answer->get<std::string>());
      if (answer && answer->is_array()) {
        for (const Json& path : *answer) {
          if (path.is_string()) access->allow_picked(path.get<std::string>());
        }
      }
      done(std::move(answer));
    };
    // Scripted answers run through remember_picks too, so a test gets the same access as a real
    // pick would give.
    if (options.test_control) {
      Result<Json> answer = script.answer(kind);
      // A message box's text goes to the log too, so that a test can read what the user was told.
      std::string text = kind == "message" && args.contains("title") ? json_string(args, "text").value_or("") : "";
      logf("dialog", "Scripted {} dialog \"{}\"{} answered {}", kind,
           json_string(args, "title").value_or(json_string(args, "text").value_or("")),
           text.empty() ? "" : fmt::format(" saying {}", json_text(Json(text))), answer ? json_text(*answer) : answer.error());
      remember_picks(std::move(answer));
      return;
    }
    show_dialog(parent ? parent() : nullptr, kind, args, std::move(remember_picks));
  }

  void dialog_answers(const std::string&, const Json& args, ServiceDone done) {
    // A missing list is passed on as null for read_scripted_dialogs to judge. value needs args to
    // be an object, which PageServices::call ensures.
    auto answers = read_scripted_dialogs(args.value("answers", Json()));
    if (!answers) {
      done(fail(answers.error()));
      return;
    }
    script.add(std::move(*answers));
    done(Json());
  }

  // --- folders, platform -----------------------------------------------------------------

  void folder(const std::string& name, const Json&, ServiceDone done) {
    struct Folder {
      const fs::path* path;
      const char* missing;  // when the folder cannot be named
    };
    const std::map<std::string_view, Folder> folders{
        {"host:path.appData", {&options.app_data, "Failed to get app data directory"}},
        {"host:path.appCache", {&options.app_cache, "Failed to get app cache directory"}},
        {"host:path.temp", {&options.temp, "Failed to get the temporary directory"}},
        {"host:path.home", {&options.home, "Failed to get the home directory"}}};
    // at throws for an unknown name, so a folder service added to the constructor's table needs
    // its entry here too. An empty path counts as a folder that cannot be named.
    const Folder& folder = folders.at(name);
    done(folder.path->empty() ? Result<Json>(fail(folder.missing)) : Result<Json>(Json(folder.path->string())));
  }

  void platform(const std::string&, const Json&, ServiceDone done) { done(Json("linux")); }

  // --- clipboard -------------------------------------------------------------------------

  void clipboard_write(const std::string&, const Json& args, ServiceDone done) {
    auto text = json_string(args, "text");
    if (!text) {
      done(fail("The argument text must be text."));
      return;
    }
    GtkClipboard* clipboard = gtk_clipboard_get(GDK_SELECTION_CLIPBOARD);
    gtk_clipboard_set_text(clipboard, text->c_str(), static_cast<gint>(text->size()));
    // Asks the clipboard manager to keep the text once the program has ended.
    gtk_clipboard_store(clipboard);
    done(Json());
  }

  void clipboard_read(const std::string&, const Json&, ServiceDone done) {
    // The text arrives later through a C callback that carries one pointer, so done moves to the
    // heap; the unique_ptr frees it after the call. A clipboard without text gives an empty
    // string.
    gtk_clipboard_request_text(
        gtk_clipboard_get(GDK_SELECTION_CLIPBOARD),
        +[](GtkClipboard*, const gchar* text, gpointer data) {
          std::unique_ptr<ServiceDone> callback(static_cast<ServiceDone*>(data));
          (*callback)(Json(text ? std::string(text) : std::string()));
        },
        new ServiceDone(std::move(done)));
  }

  // --- opening with the system -------------------------------------------------------------

  void open_url(const std::string&, const Json& args, ServiceDone done) {
    auto url = json_string(args, "url");
    if (!url || !may_open_with_system(*url)) {
      done(fail(fmt::format("The address {} may not be opened.", url.value_or(""))));
      return;
    }
    Status opened = open_with_system(*url);
    done(opened ? Result<Json>(Json()) : fail(opened.error()));
  }

  void open_path(const std::string&, const Json& args, ServiceDone done) {
    // A missing path goes to check as an empty text. From here on only the path that check
    // returned is used.
    auto path = access->check(json_string(args, "path").value_or(""));
    if (!path) {
      done(fail(path.error()));
      return;
    }
    std::error_code error;
    if (!fs::exists(*path, error)) {
      done(fail(fmt::format("No such file or directory: {}", path->string())));
      return;
    }
    // open_with_system is given an address, so the path is encoded as a file URI; the string has
    // to be freed after the call.
    gchar* uri = g_filename_to_uri(path->c_str(), nullptr, nullptr);
    if (!uri) {
      done(fail(fmt::format("Could not open {}.", path->string())));
      return;
    }
    Status opened = open_with_system(uri);
    g_free(uri);
    done(opened ? Result<Json>(Json()) : fail(opened.error()));
  }

  // --- HTTP, credentials -----------------------------------------------------------------

  void http_fetch(const std::string&, const Json& args, ServiceDone done) { http.fetch(args, std::move(done)); }
  // Answers at once whether a request was running; the aborted fetch reports its failure through
  // its own done.
  void http_abort(const std::string&, const Json& args, ServiceDone done) { done(http.abort(args)); }

  void credential(const std::string& name, const Json& args, ServiceDone done) {
    run_credential_service(*credentials, name, args, std::move(done));
  }
};

PageServices::PageServices(PageServiceOptions options, std::function<GtkWindow*()> parent)
    : impl_(std::make_unique<Impl>(std::move(options), std::move(parent))) {}

// Defaulted here, where Impl is complete, as unique_ptr needs to delete it.
PageServices::~PageServices() = default;

void PageServices::call(const std::string& name, const Json& args, ServiceDone done) {
  // Handlers look their arguments up by name, so args of another kind, such as a list or null, are
  // replaced by an empty object.
  impl_->call(name, args.is_object() ? args : Json::object(), std::move(done));
}

void PageServices::allow_user_paths(const std::vector<std::string>& paths) {
  for (const std::string& path : paths) impl_->access->allow_picked(path);
}

std::string PageServices::media_base_url() const { return impl_->media ? impl_->media->base_url() : std::string(); }

}  // namespace quillora
