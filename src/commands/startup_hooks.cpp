#include "commands.h"

#include "dependencies.h"
#include "paths.h"

namespace quillora {

StartupHooks default_startup_hooks() {
  StartupHooks hooks;
  if (auto scratch = app_data_subpath("temp")) hooks.scratch_dir = *scratch;
  hooks.repair_interrupted_installs = [] { repair_interrupted_installs(); };
  hooks.fix_ffsubsync_executable_name = [] { fix_ffsubsync_executable_name(); };
  return hooks;
}

ShutdownHooks default_shutdown_hooks() { return ShutdownHooks{}; }

}  // namespace quillora
