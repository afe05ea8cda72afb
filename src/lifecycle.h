#pragma once
// Start-up, open requests, the quit handshake and the menu: the shell's behaviour,
// independent of the window toolkit. Hosts call these from their own event handlers.
#include <chrono>
#include <filesystem>
#include <functional>
#include <optional>
#include <string>
#include <vector>

#include "core/host.h"
#include "core/json.h"
#include "types.h"

namespace quillora {

// --- Open requests -------------------------------------------------------------------

// Groups command-line words (program path first) into open requests.
std::vector<OpenRequest> parse_open_requests(const std::vector<std::string>& words);
// Queues each request with paths, logs it, sends "open-requests-pending" and brings
// the main window forward, once per request.
void queue_open_requests(Host& host, AppState& state, const std::vector<OpenRequest>& requests);
// A second launch: its words become open requests; its working folder is not used.
void on_second_instance(Host& host, AppState& state, const std::vector<std::string>& words,
                        const std::string& working_dir);
// Takes the whole queue, leaving it empty.
std::vector<OpenRequest> take_open_requests(AppState& state);
Json open_request_json(const OpenRequest& request);

// --- Quit handshake ------------------------------------------------------------------

struct QuitOptions {
  std::chrono::milliseconds watchdog_delay{2000};
  // How the watchdog waits; tests replace it to avoid real sleeping.
  std::function<void(std::chrono::milliseconds)> sleep;
};

// A close request on the main window. Answers true when the close may go through now;
// otherwise the close is held back, "quit-requested" is sent and the watchdog started.
bool on_close_requested(Host& host, AppState& state, const QuitOptions& options = {});
void acknowledge_quit(AppState& state);
// Allows the next close and asks the window to close. When the close fails the
// permission is taken back, so the next close asks the page again.
Status confirm_quit(Host& host, AppState& state);

struct ShutdownHooks {
  std::function<void(DubbingGroup&)> stop_dubbing_engine;  // ends the engine's process tree
};
// The main window is gone: stop the dubbing engine, then every child process group.
void on_window_destroyed(AppState& state, const ShutdownHooks& hooks);

// --- Menu ----------------------------------------------------------------------------

struct MenuItem {
  std::string id;     // empty for a separator
  std::string title;
};
// The program's own "Help" menu, in order.
const std::vector<MenuItem>& help_menu_items();
// A click on a Help item: "menu-action" with the item id.
void on_menu_event(Host& host, const std::string& item_id);

// --- Start-up ------------------------------------------------------------------------

struct StartupHooks {
  std::optional<std::filesystem::path> scratch_dir;  // the application-data "temp" folder, when known
  std::function<void()> repair_interrupted_installs;
  std::function<void()> recover_embed_journal;
  std::function<void()> fix_ffsubsync_executable_name;
  std::function<void()> sweep_stale_temp_files;
};

// The start-up step, in its order; no step can stop the start-up.
void setup_app(Host& host, AppState& state, const std::vector<std::string>& process_words,
               const StartupHooks& hooks);

}  // namespace quillora
