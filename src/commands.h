#pragma once
// The command bodies of this build bound to the command table by name, the readers of the
// records that commands receive, and the start-up and shutdown steps every host runs.
#include "core/arguments.h"
#include "core/dispatcher.h"
#include "lifecycle.h"

namespace quillora {

// Every command body of this build.
CommandBindings make_command_bindings();
// Every record reader of this build.
RecordReaders make_record_readers();

// The scratch folder to empty and the repair steps of this build, in `folders`.
StartupHooks default_startup_hooks(const AppFolders& folders);

// What the program stops when its window is gone. This build has no dubbing engine, so
// only the child process groups are ended (by the shutdown step itself).
ShutdownHooks default_shutdown_hooks();

}  // namespace quillora
