/*
 * Carries files from the command line to the page, settles whether the window may close, and runs
 * the start-up steps. Words from the first start and from later launches take the same path:
 * parsed into requests, queued under a mutex, announced by an event, and held until the queue is
 * taken. Quitting turns on two atomic flags in the state: one records that the page answered, the
 * other lets the next close through.
 */
#include "lifecycle.h"

#include <thread>

#include "core/log.h"
#include "core/process.h"
#include "paths.h"

namespace quillora {

// --- Open requests -------------------------------------------------------------------

namespace {

const char* logged_action_name(OpenAction action) {
  switch (action) {
    case OpenAction::Transcribe: return "Transcribe";
    case OpenAction::Extract: return "Extract";
    case OpenAction::Open: break;
  }
  return "Open";
}

}  // namespace

// A switch holds for all paths after it until the next switch: "app a.mkv b.mkv --extract c.mkv"
// gives Open with two paths, then Extract with one. A switch with no path after it yields no
// request.
std::vector<OpenRequest> parse_open_requests(const std::vector<std::string>& words) {
  std::vector<OpenRequest> requests;
  OpenAction action = OpenAction::Open;
  for (std::size_t i = 1; i < words.size(); ++i) {
    const std::string& word = words[i];
    if (word == "--transcribe") {
      action = OpenAction::Transcribe;
    } else if (word == "--extract") {
      action = OpenAction::Extract;
    } else if (word.empty() || word.front() == '-') {
      continue;  // other switches are not ours
    } else if (!requests.empty() && requests.back().action == action) {
      requests.back().paths.push_back(word);
    } else {
      requests.push_back(OpenRequest{action, {word}});
    }
  }
  return requests;
}

void queue_open_requests(Host& host, AppState& state, const std::vector<OpenRequest>& requests) {
  for (const auto& request : requests) {
    if (request.paths.empty()) continue;
    logf("open", "{}: {} file(s)", logged_action_name(request.action), request.paths.size());
    {
      // The lock ends before the event is sent, so a receiver that takes the queue at once isn't
      // blocked by it, and the request is already there to be found.
      std::lock_guard lock(state.open_requests_mutex);
      state.open_requests.push_back(request);
    }
    host.emit("open-requests-pending", nullptr);
    host.show_and_focus_main_window();
  }
}

void on_second_instance(Host& host, AppState& state, const std::vector<std::string>& words,
                        const std::string& /*working_dir*/) {
  queue_open_requests(host, state, parse_open_requests(words));
}

std::vector<OpenRequest> take_open_requests(AppState& state) {
  std::lock_guard lock(state.open_requests_mutex);
  std::vector<OpenRequest> taken;
  // Swapping under the lock puts a request arriving at the same moment either in this batch or in
  // the next, never in both.
  taken.swap(state.open_requests);
  return taken;
}

Json open_request_json(const OpenRequest& request) {
  Json json = Json::object();
  json["action"] = open_action_name(request.action);
  json["paths"] = request.paths;
  return json;
}

// --- Quit handshake ------------------------------------------------------------------

bool on_close_requested(Host& host, AppState& state, const QuitOptions& options) {
  if (state.quit_allowed.load()) return true;
  // Cleared before the event goes out: an answer to an earlier close must not count for this one,
  // and a quick answer to this one must not be wiped.
  state.quit_acknowledged.exchange(false);
  host.emit("quit-requested", nullptr);
  auto sleep = options.sleep ? options.sleep
                             : std::function<void(std::chrono::milliseconds)>(
                                   [](std::chrono::milliseconds d) { std::this_thread::sleep_for(d); });
  // The sleeper and the delay are copied because the options may be a temporary that is gone once
  // this function returns. The host and the state are held by reference and must outlive the wait.
  std::thread([&host, &state, sleep, delay = options.watchdog_delay] {
    sleep(delay);
    if (state.quit_acknowledged.load()) return;  // the page has taken charge of the quit
    log_line("lifecycle", "No response to quit-requested; closing anyway.");
    // Set before the close is posted, so that a close request arriving from it is let through
    // instead of starting another round.
    state.quit_allowed.exchange(true);
    host.post_to_main([&host] { (void)host.close_main_window(); });
  }).detach();
  return false;
}

void acknowledge_quit(AppState& state) { state.quit_acknowledged.exchange(true); }

Status confirm_quit(Host& host, AppState& state) {
  state.quit_allowed.exchange(true);
  Status closed = host.close_main_window();
  // A window that could not close keeps asking the page on the next close, instead of
  // closing later over work the user never agreed to stop.
  if (!closed) state.quit_allowed.exchange(false);
  return closed;
}

void on_window_destroyed(AppState& state, const ShutdownHooks& hooks) {
  // The hook may be empty; the child processes are killed either way.
  if (hooks.stop_dubbing_engine) hooks.stop_dubbing_engine(state.dubbing);
  kill_all_child_processes();
}

// --- Menu ----------------------------------------------------------------------------

const std::vector<MenuItem>& help_menu_items() {
  static const std::vector<MenuItem> items = {
      {"check_updates", "Check for Updates\u2026"},
      {"about", "About Quillora"},
      {"", ""},
      {"website", "Visit Website"},
      {"docs", "Documentation"},
  };
  return items;
}

void on_menu_event(Host& host, const std::string& item_id) { host.emit("menu-action", item_id); }

// --- Start-up ------------------------------------------------------------------------

namespace {

// Calling an empty std::function would throw, so a hook that was not set is logged and passed
// over.
void run_step(const std::function<void()>& step, const char* name) {
  if (step) {
    step();
  } else {
    logf("lifecycle", "Skipping {}: not available in this build yet.", name);
  }
}

}  // namespace

void setup_app(Host& host, AppState& state, const std::vector<std::string>& process_words,
               const StartupHooks& hooks) {
  if (hooks.scratch_dir) clear_scratch_dir(*hooks.scratch_dir);
  run_step(hooks.repair_interrupted_installs, "repair of interrupted installs");
  run_step(hooks.recover_embed_journal, "clean-up of interrupted embedding runs");
  run_step(hooks.fix_ffsubsync_executable_name, "ffsubsync program name check");
  run_step(hooks.sweep_stale_temp_files, "removal of temporary files left by interrupted writes");
  // Queued after the clean-up steps have returned. A start without file paths yields no request,
  // hence no event.
  queue_open_requests(host, state, parse_open_requests(process_words));
  host.hide_menu_bar();
}

}  // namespace quillora
