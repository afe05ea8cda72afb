// Commands of subtitle documents and clean-up.
#include "commands/bindings.h"

namespace quillora {

void bind_subtitle_commands(CommandBindings& bindings) {}

}  // namespace quillora
