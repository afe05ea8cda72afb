#pragma once
// The steps that start-up and shutdown run besides the shell's own, built in one place for
// every host that starts the program.
#include "lifecycle.h"

namespace quillora {

// The scratch folder to empty and the repair steps of this build.
StartupHooks default_startup_hooks();

// What the program stops when its window is gone. This build has no dubbing engine, so
// only the child process groups are ended (by the shutdown step itself).
ShutdownHooks default_shutdown_hooks();

}  // namespace quillora
