// The desktop program: one instance per user, one window "main" showing the front end,
// the page's command calls handed to the dispatcher.
//
//   quillora [--transcribe|--extract] [paths...]   open files (also from a later launch)
//   quillora --automation                           let WebKitWebDriver drive the window
// With QUILLORA_TEST_CONTROL set, the page may also send the test controls
// "host:test.close-requested" and "host:test.menu" {id}.
#include <gtk/gtk.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <optional>
#include <string>
#include <vector>

#include "commands.h"
#include "core/dispatcher.h"
#include "core/log.h"
#include "download.h"
#include "lifecycle.h"
#include "paths.h"
#include "platform/app_scheme.h"
#include "platform/desktop_host.h"
#include "platform/dev_page.h"
#include "platform/embedded_assets.h"
#include "platform/render_devices.h"
#include "platform/single_instance.h"
#include "platform/startup_phases.h"
#include "types.h"

namespace quillora {
namespace {

constexpr auto kForwardTimeout = std::chrono::milliseconds(800);

struct LaunchFlags {
  bool automation = false;
  bool test_control = false;
};

LaunchFlags read_flags(const std::vector<std::string>& words) {
  LaunchFlags flags;
  flags.automation = std::find(words.begin(), words.end(), "--automation") != words.end();
  const char* control = std::getenv("QUILLORA_TEST_CONTROL");
  flags.test_control = control && *control;
  return flags;
}

std::string current_dir() {
  std::error_code error;
  std::filesystem::path cwd = std::filesystem::current_path(error);
  return error ? std::string() : cwd.string();
}

enum class InstanceRole { First, Later };

// Takes the single-instance lock, or hands the launch to the running instance. When the
// guard cannot be set up the program runs without it.
InstanceRole claim_instance(const std::vector<std::string>& words,
                            std::optional<InstanceGuard>& guard, int& exit_code) {
  auto dir = prepare_instance_dir(kAppIdentifier);
  if (!dir) {
    log_line("single-instance", dir.error());
    return InstanceRole::First;
  }
  auto acquired = InstanceGuard::acquire(*dir);
  if (!acquired) {
    log_line("single-instance", acquired.error());
    return InstanceRole::First;
  }
  if (*acquired) {
    guard.emplace(std::move(**acquired));
    return InstanceRole::First;
  }
  Status sent = forward_launch(*dir, ForwardedLaunch{words, current_dir()}, kForwardTimeout);
  if (!sent) log_line("single-instance", sent.error());
  exit_code = sent ? 0 : 1;
  return InstanceRole::Later;
}

std::vector<MenuEntry> help_menu() {
  std::vector<MenuEntry> entries;
  for (const MenuItem& item : help_menu_items()) entries.push_back({item.id, item.title});
  return entries;
}

std::filesystem::path folder_or_fallback(const Result<std::filesystem::path>& folder,
                                         std::string_view what) {
  if (folder) return *folder;
  logf("desktop", "{}; the page's storage is kept in the temporary folder this time.", folder.error());
  return std::filesystem::temp_directory_path() / std::string(kAppIdentifier) / std::string(what);
}

// The built front end held in the program; the host's own small page when the program
// was built without it.
AssetLookup front_end_files() {
  if (embedded_assets().empty()) {
    log_line("desktop", "Built without the front end; showing the host's own page.");
    return find_dev_page_asset;
  }
  return [](std::string_view path) -> std::optional<AppAsset> {
    const EmbeddedAsset* asset = find_embedded_asset(path);
    if (!asset) return std::nullopt;
    return AppAsset{asset->path, asset->mime_type, asset->bytes};
  };
}

// The folders of the page's file scopes (the application's own are made when missing).
PageServiceOptions page_service_options(const AppFolders& folders, bool test_control) {
  PageServiceOptions services;
  if (auto data = folders.data_dir()) services.app_data = *data;
  if (auto cache = folders.cache_dir()) services.app_cache = *cache;
  services.temp = g_get_tmp_dir();
  services.home = g_get_home_dir();
  services.test_control = test_control;
  return services;
}

}  // namespace

int app_main(int argc, char** argv) {
  note_startup_phase("main entered");
  std::vector<std::string> words(argv, argv + argc);
  LaunchFlags flags = read_flags(words);

  std::optional<InstanceGuard> guard;
  int exit_code = 0;
  if (claim_instance(words, guard, exit_code) == InstanceRole::Later) return exit_code;
  note_startup_phase("single instance claimed");
  DesktopHost* running = nullptr;
  watch_termination_signals([&running] {
    if (running) running->end();
  });

  // Read before GTK and the state start threads: the environment is set here.
  const bool gpu_drawing = has_gpu_render_node();
  if (!gpu_drawing) prepare_drawing_without_gpu();

  // Lives until the process ends: command tasks may still refer to it.
  AppState& state = *new AppState();
  state.folders = AppFolders::from_environment();

  if (!gtk_init_check(&argc, &argv)) {
    log_line("desktop", "Could not open the display.");
    return 1;
  }
  note_startup_phase("display opened");

  DesktopOptions options;
  options.help_menu = help_menu();
  options.assets = front_end_files();
  options.data_dir = folder_or_fallback(state.folders.data_dir(), "data") / "webview";
  options.cache_dir = folder_or_fallback(state.folders.cache_dir(), "cache") / "webview";
  options.automation = flags.automation;
  options.gpu_drawing = gpu_drawing;
  options.test_control = flags.test_control;
  options.services = page_service_options(state.folders, flags.test_control);
  if (flags.test_control) options.page_endpoints_base = endpoints_override_base().value_or("");

  CommandContext* commands = nullptr;
  Host* host_ref = nullptr;
  DesktopHandlers handlers;
  handlers.on_call = [&commands](CommandCall call) { dispatch_command(*commands, std::move(call)); };
  handlers.on_close_requested = [&host_ref, &state] { return on_close_requested(*host_ref, state); };
  handlers.on_destroyed = [&state] { on_window_destroyed(state, default_shutdown_hooks()); };
  handlers.on_menu = [&host_ref](const std::string& id) { on_menu_event(*host_ref, id); };

  // Lives until the process ends, like the state.
  auto& host = *new DesktopHost(std::move(options), std::move(handlers));
  host_ref = &host;
  running = &host;
  note_startup_phase("window shown, page requested");
  commands = new CommandContext{state, host, make_command_bindings(), make_record_readers(), {}};

  setup_app(host, state, words, default_startup_hooks(state.folders));
  note_startup_phase("start-up steps done");
  if (guard) {
    host.watch_later_launches(*guard, [&host, &state](ForwardedLaunch launch) {
      on_second_instance(host, state, launch.args, launch.cwd);
    });
  }
  host.run();

  // The window is gone and its shutdown steps have run. Command tasks may still be
  // unwinding on their own threads, so the process ends here without running static
  // destructors under them; the lock and socket are given back first.
  guard.reset();
  std::fflush(stderr);
  std::_Exit(0);
}

}  // namespace quillora

int main(int argc, char** argv) { return quillora::app_main(argc, argv); }
