#pragma once
// The table of every command the page may call: its name, its keyed arguments in
// reading order with their types, whether the dispatcher answers it inline or runs it
// as a task, which program values it receives, and what it answers. The dispatcher,
// the argument readers and the front end's generated wrappers all read this one table.
#include <cstdint>
#include <string_view>
#include <vector>

#include "core/json.h"

namespace quillora {

// Records that arrive as JSON objects and are checked by their owner's reader.
enum class RecordKind : std::uint8_t {
  ProcessingOptions,
  SubtitleBlock,
  SyncOptions,
  EmbedOptions,
  EmbedSubtitle,
  EmbedAudio,
  MixPlan,
  SeparateRequest,
  GenerateLineRequest,
  ClipRequest,
  WindowRequest,
  AddSampleRequest,
  VoiceEdit,
  ExportSelection,
};

const char* record_kind_name(RecordKind kind);

// U64 appears only inside records (record_reader.h); no command argument has it.
enum class ArgKind : std::uint8_t { String, Bool, U32, U64, I32, F64, F32, PreviewMode, Record, List };

// One argument type. A list names its element's kind (and record); lists do not nest.
struct ArgType {
  ArgKind kind = ArgKind::String;
  RecordKind record = RecordKind::ProcessingOptions;  // for Record, and List of Record
  ArgKind element = ArgKind::String;                  // for List
};

// "string", "u32", "PreviewMode", "SyncOptions", "list<EmbedSubtitle>" ...
std::string type_name(const ArgType& type);

struct ArgSpec {
  std::string_view key;
  ArgType type;
  bool optional = false;
};

enum class Run : std::uint8_t { Inline, Task };

// The part of the program that serves a command.
enum class Subsystem : std::uint8_t {
  Shell, Tools, Transcription, Subtitles, ExtractSyncEmbed, Media, Dubbing, VoiceLibrary
};

const char* subsystem_id(Subsystem subsystem);  // "shell", "tools", ...

// Values the program hands to a command body; never read from the arguments.
enum Injected : std::uint8_t {
  kNoInjection = 0,
  kApp = 1,     // the application (folders, events)
  kWindow = 2,  // the calling window
  kState = 4,   // the shared AppState
};

struct CommandSpec {
  std::string_view name;
  Subsystem subsystem;
  Run run;
  std::uint8_t injected;     // Injected flags
  std::string_view result;   // what the answer holds, as the front end reads it
  std::vector<ArgSpec> args; // in reading order
};

// All commands, grouped by subsystem.
const std::vector<CommandSpec>& command_table();
// Exact, case-sensitive lookup; nullptr when the name is not a command.
const CommandSpec* find_command(std::string_view name);

// The table as JSON: {name: {subsystem, inline, injects, result, args: [{key, type, optional}]}}.
Json command_table_json();

}  // namespace quillora
