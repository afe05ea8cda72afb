/*
 * Builds the sets of steps that the program runs when it starts and when it ends. Building mostly
 * just stores closures: only the scratch folder lookup and the reading of the clock happen at
 * once, and the repairs and the sweep wait until their hook is called.
 */
#include "commands.h"

#include "dependencies.h"
#include "dubbing_worker.h"
#include "core/log.h"
#include "embed.h"
#include "paths.h"
#include "utils.h"

namespace quillora {

StartupHooks default_startup_hooks(const AppFolders& folders) {
  StartupHooks hooks;
  // When the folder cannot be resolved, scratch_dir keeps its default value and start-up goes on.
  if (auto scratch = folders.data_subpath("temp")) hooks.scratch_dir = *scratch;
  // The folders are captured by copy, as in the other hooks, because the closure can outlive the
  // referenced argument.
  hooks.repair_interrupted_installs = [folders] { repair_interrupted_installs(folders); };
  hooks.recover_embed_journal = [folders] { recover_embed_journal(folders); };
  hooks.fix_ffsubsync_executable_name = [folders] { fix_ffsubsync_executable_name(folders); };
  // The application-data folder is ours: the update cache is written there through a temporary
  // sibling, which a killed write leaves behind.
  hooks.sweep_stale_temp_files = [folders, started = std::filesystem::file_time_type::clock::now()] {
    auto data = folders.data_subpath("");
    if (!data) return;
    // The cutoff is the moment the hooks were built, not the moment of the sweep. A count of zero
    // logs nothing.
    if (std::size_t removed = sweep_stale_atomic_temps(*data, started))
      logf("startup", "removed {} temporary file{} left by interrupted writes in {}", removed, removed == 1 ? "" : "s",
           data->string());
  };
  return hooks;
}

ShutdownHooks default_shutdown_hooks() {
  ShutdownHooks hooks;
  hooks.stop_dubbing_engine = [](DubbingGroup& dubbing) { shutdown_worker_on_exit(dubbing); };
  return hooks;
}

}  // namespace quillora
