// quillora-cli [--command-table | --command-table-ts | --turn-markers-ts | --wire-types-ts | --startup]
// Without options: JSON lines over the real dispatcher (see cli.h); with --startup the
// program's start-up steps run first, as the desktop program runs them.
#include <cstdio>
#include <string_view>

#include "cli.h"
#include "commands.h"
#include "lifecycle.h"
#include "core/command_table.h"
#include "core/json.h"
#include "typescript.h"

// Picks one mode from the first argument and ignores further ones: a generator option prints its
// text and ends, while --startup or no argument serves requests through run_cli, whose result
// becomes the exit code. Otherwise 1 means the wire types could not be written and 2 an unknown
// option.
int main(int argc, char** argv) {
  using namespace quillora;
  if (argc > 1) {
    std::string_view option = argv[1];
    if (option == "--command-table") {
      std::puts(json_pretty(command_table_json(), 2).c_str());
      return 0;
    }
    if (option == "--command-table-ts") {
      std::fputs(cli::command_table_typescript().c_str(), stdout);
      return 0;
    }
    if (option == "--turn-markers-ts") {
      std::fputs(cli::turn_markers_typescript().c_str(), stdout);
      return 0;
    }
    if (option == "--wire-types-ts") {
      auto types = cli::wire_types_typescript();
      if (!types) {
        // Goes to stderr so that output redirected into the generated module holds no error text.
        std::fprintf(stderr, "%s\n", types.error().c_str());
        return 1;
      }
      std::fputs(types->c_str(), stdout);
      return 0;
    }
    if (option == "--startup") {
      cli::LifecycleHooks hooks = cli::default_lifecycle_hooks();
      // Replaces only the startup hook; the other default hooks stay as they are.
      hooks.startup = [](Host& host, AppState& state) {
        setup_app(host, state, {}, default_startup_hooks(state.folders));
      };
      return cli::run_cli(stdin, stdout, hooks);
    }
    std::fprintf(stderr, "usage: quillora-cli [--command-table | --command-table-ts | --turn-markers-ts | --wire-types-ts | --startup]\n");
    return 2;
  }
  return cli::run_cli(stdin, stdout, cli::default_lifecycle_hooks());
}
