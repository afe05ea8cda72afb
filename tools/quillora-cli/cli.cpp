#include "cli.h"

#include <atomic>
#include <cstdlib>
#include <stdio.h>
#include <thread>

#include "cli_host.h"
#include "commands.h"
#include "core/dispatcher.h"
#include "lifecycle.h"
#include "platform/dialog_script.h"

namespace quillora::cli {

LifecycleHooks default_lifecycle_hooks() {
  LifecycleHooks hooks;
  hooks.close_requested = [](Host& host, AppState& state) { return on_close_requested(host, state); };
  hooks.second_launch = [](Host& host, AppState& state, const std::vector<std::string>& words,
                           const std::string& cwd) { on_second_instance(host, state, words, cwd); };
  hooks.menu = [](Host& host, const std::string& item) { on_menu_event(host, item); };
  hooks.destroyed = [](AppState& state) { on_window_destroyed(state, default_shutdown_hooks()); };
  return hooks;
}

namespace {

struct Cli {
  CliHost& host;
  CommandContext& context;
  const LifecycleHooks& hooks;
  DialogScript dialogs;  // answers for the page's dialogs, set by "dialog-answers" lines

  void reject(const Json& id, std::string sentence) {
    host.answer(host.begin_call(id), fail(std::move(sentence)));
  }

  void control(const Json& line) {
    const std::string what = json_string(line, "control").value_or("");
    if (what == "close-requested") {
      if (hooks.close_requested && hooks.close_requested(host, context.state)) (void)host.close_main_window();
    } else if (what == "second-launch") {
      std::vector<std::string> words;
      if (auto it = line.find("args"); it != line.end() && it->is_array()) {
        for (const Json& word : *it) {
          if (word.is_string()) words.push_back(word.get<std::string>());
        }
      }
      if (hooks.second_launch) hooks.second_launch(host, context.state, words, json_string(line, "cwd").value_or(""));
    } else if (what == "menu") {
      if (hooks.menu) hooks.menu(host, json_string(line, "id").value_or(""));
    } else if (what == "destroyed") {
      if (hooks.destroyed) hooks.destroyed(context.state);
    } else if (what == "dialog-answers") {
      auto answers = read_scripted_dialogs(line.value("answers", Json()));
      if (answers) {
        dialogs.add(std::move(*answers));
      } else {
        host.write_line({{"error", answers.error()}});
      }
    } else {
      host.write_line({{"error", "unknown control line: " + what}});
    }
  }

  void line(const std::string& text) {
    if (text.find_first_not_of(" \t\r") == std::string::npos) return;
    auto parsed = parse_json(text);
    if (!parsed || !parsed->is_object()) {
      host.write_line({{"error", "not a JSON object: " + (parsed ? text : parsed.error())}});
      return;
    }
    Json& request = *parsed;
    if (request.contains("control")) {
      control(request);
      return;
    }
    Json id = request.contains("id") ? request["id"] : Json(nullptr);
    auto name = json_string(request, "cmd");
    if (!name) {
      reject(id, "the line names no command (\"cmd\")");
      return;
    }
    if (std::string_view kind = dialog_kind(*name); !kind.empty()) {
      host.answer(host.begin_call(std::move(id)), dialogs.answer(kind));
      return;
    }
    CommandCall call;
    call.name = *name;
    // Moved, not copied: a call may carry thousands of records.
    call.args = request.contains("args") ? std::move(request["args"]) : Json::object();
    call.call = host.begin_call(std::move(id));
    dispatch_command(context, std::move(call));
  }
};

// What run_cli makes for the whole process, never freed: detached tasks and watchdogs may
// still use it while the program exits. Held from a static so that it stays reachable, which
// is what a leak checker looks for; the locals of run_cli end when it returns. volatile: the
// pointer is never read, and the compiler would otherwise drop the store.
struct ProcessParts {
  MainQueue* main_queue;
  CliHost* host;
  AppState* state;
  CommandContext* context;
};
ProcessParts* volatile process_parts = nullptr;

}  // namespace

int run_cli(std::FILE* in, std::FILE* out, const LifecycleHooks& hooks) {
  // The state, host and context live to the end of the process (ProcessParts).
  auto* main_queue = new MainQueue();
  auto* host = new CliHost(out, *main_queue);
  auto* state = new AppState();
  state->folders = AppFolders::from_environment();
  auto* context = new CommandContext{*state, *host, make_command_bindings(), make_record_readers(), {}};
  process_parts = new ProcessParts{main_queue, host, state, context};
  context->tasks.on_finished([main_queue] { main_queue->post([] {}); });
  if (hooks.startup) hooks.startup(*host, *state);

  Cli cli{*host, *context, hooks};
  std::atomic<bool> input_ended{false};
  std::thread reader([&] {
    char* buffer = nullptr;
    std::size_t capacity = 0;
    for (ssize_t n; (n = ::getline(&buffer, &capacity, in)) > 0;) {
      std::string text(buffer, static_cast<std::size_t>(n));
      if (text.back() == '\n') text.pop_back();
      main_queue->post([&cli, text = std::move(text)] { cli.line(text); });
    }
    std::free(buffer);
    main_queue->post([&input_ended] { input_ended = true; });
  });

  for (;;) {
    main_queue->take()();
    if (input_ended && context->tasks.running() == 0 && main_queue->empty()) break;
  }
  reader.join();
  std::fflush(out);
  return 0;
}

}  // namespace quillora::cli
