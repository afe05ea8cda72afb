#include "commands.h"

#include "dependencies.h"
#include "embed.h"
#include "paths.h"

namespace quillora {

StartupHooks default_startup_hooks(const AppFolders& folders) {
  StartupHooks hooks;
  if (auto scratch = folders.data_subpath("temp")) hooks.scratch_dir = *scratch;
  hooks.repair_interrupted_installs = [folders] { repair_interrupted_installs(folders); };
  hooks.recover_embed_journal = [folders] { recover_embed_journal(folders); };
  hooks.fix_ffsubsync_executable_name = [folders] { fix_ffsubsync_executable_name(folders); };
  return hooks;
}

ShutdownHooks default_shutdown_hooks() { return ShutdownHooks{}; }

}  // namespace quillora
