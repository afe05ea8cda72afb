#pragma once
// quillora-cli: drives the real dispatcher and AppState with JSON lines.
//   in:  {"id": any, "cmd": "name", "args": {...}}
//        {"control": "close-requested"}
//        {"control": "second-launch", "args": ["program", "--transcribe", "a.mp4"], "cwd": "/x"}
//        {"control": "menu", "id": "about"}
//        {"control": "destroyed"}
//        {"control": "dialog-answers", "answers": [{"kind": "ask", "answer": false}, ...]}
//          queues answers for the page's dialogs; a line {"id", "cmd": "host:dialog.open" |
//          "host:dialog.save" | "host:dialog.message" | "host:dialog.ask", "args"} takes the
//          first queued answer of its kind (a message box needs none)
//   out: {"id": any, "ok": value} | {"id": any, "err": "sentence", "ending": how} | {"event": name, "payload": value}
//        and {"window": "closed" | "shown" | "menu-bar-hidden"} for window operations.
// The CLI ends when standard input closes and every running task has answered.
#include <cstdio>
#include <functional>
#include <string>
#include <vector>

#include "core/host.h"
#include "types.h"

namespace quillora::cli {

// What the control lines do; the defaults are the shell's own handlers.
struct LifecycleHooks {
  // A close request on the main window; true when the window may close now.
  std::function<bool(Host&, AppState&)> close_requested;
  std::function<void(Host&, AppState&, const std::vector<std::string>& words, const std::string& cwd)>
      second_launch;
  std::function<void(Host&, const std::string& item_id)> menu;
  std::function<void(AppState&)> destroyed;
  // Run once before the first input line when set (`--startup`: the program's start-up steps).
  std::function<void(Host&, AppState&)> startup;
};

LifecycleHooks default_lifecycle_hooks();

// Runs until `in` ends and all tasks have answered; answers the exit status.
int run_cli(std::FILE* in, std::FILE* out, const LifecycleHooks& hooks);

}  // namespace quillora::cli
