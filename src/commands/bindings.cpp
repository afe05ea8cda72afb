/*
 * Fills one table of command bodies and one of record readers by passing each through a function
 * per subsystem.
 */
#include "commands/bindings.h"
#include "commands/records.h"

namespace quillora {

CommandBindings make_command_bindings() {
  CommandBindings bindings;
  bind_shell_commands(bindings);
  bind_tool_commands(bindings);
  bind_transcription_commands(bindings);
  bind_subtitle_commands(bindings);
  bind_extract_sync_embed_commands(bindings);
  bind_media_commands(bindings);
  // This also binds the engine's task commands, because bind_dubbing_commands calls
  // bind_dubbing_engine_commands itself; a call here would bind them twice.
  bind_dubbing_commands(bindings);
  bind_dubbing_media_commands(bindings);
  bind_dubbing_mix_commands(bindings);
  bind_voice_library_commands(bindings);
  return bindings;
}

RecordReaders make_record_readers() {
  RecordReaders readers;
  add_subtitle_record_readers(readers);
  add_extract_sync_embed_record_readers(readers);
  add_dubbing_record_readers(readers);
  add_voice_library_record_readers(readers);
  return readers;
}

}  // namespace quillora
