// Commands of the voice library.
#include "commands/bindings.h"

namespace quillora {

void bind_voice_library_commands(CommandBindings& bindings) {}

}  // namespace quillora
