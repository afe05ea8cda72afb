// quillora-cli [--command-table | --command-table-ts]
// Without options: JSON lines over the real dispatcher (see cli.h).
#include <cstdio>
#include <string_view>

#include "cli.h"
#include "core/command_table.h"
#include "core/json.h"
#include "typescript.h"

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
    std::fprintf(stderr, "usage: quillora-cli [--command-table | --command-table-ts]\n");
    return 2;
  }
  return cli::run_cli(stdin, stdout, cli::default_lifecycle_hooks());
}
