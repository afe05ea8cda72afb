#pragma once
// The bodies of the commands, bound by name, and the record readers of the modules
// that own the records. One file per subsystem adds its bindings.
#include "commands.h"

namespace quillora {

// Per subsystem (one file each).
void bind_shell_commands(CommandBindings& bindings);
void bind_tool_commands(CommandBindings& bindings);
void bind_transcription_commands(CommandBindings& bindings);
void bind_subtitle_commands(CommandBindings& bindings);
void bind_extract_sync_embed_commands(CommandBindings& bindings);
void bind_media_commands(CommandBindings& bindings);
void bind_dubbing_commands(CommandBindings& bindings);
// The engine's task commands (separation, a spoken line, health, unload).
void bind_dubbing_engine_commands(CommandBindings& bindings);
void bind_dubbing_media_commands(CommandBindings& bindings);
void bind_dubbing_mix_commands(CommandBindings& bindings);
void bind_voice_library_commands(CommandBindings& bindings);

// Record readers, per subsystem that owns records.
void add_subtitle_record_readers(RecordReaders& readers);

}  // namespace quillora
