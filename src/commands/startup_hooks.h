#pragma once
// The steps that the start-up runs besides the shell's own, built in one place for every
// host that starts the program.
#include "lifecycle.h"

namespace quillora {

// The scratch folder to empty and the repair steps of this build.
StartupHooks default_startup_hooks();

}  // namespace quillora
