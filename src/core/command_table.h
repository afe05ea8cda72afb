#pragma once
// The table of every command the page may call: its name, its keyed arguments in
// reading order with their types, whether the dispatcher answers it inline or runs it
// as a task, which program values it receives, and what it answers. The dispatcher,
// the argument readers, the typed arguments of the command bodies (core/command_call.h)
// and the front end's generated wrappers all read this one table. The rows themselves are
// in core/command_rows.h, as data the compiler can read.
#include <array>
#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <span>
#include <string_view>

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
// Path is a string naming a file or folder: a NUL character in it is refused, since the system
// would end the name there and act on another file than the one named.
enum class ArgKind : std::uint8_t { String, Path, Bool, U32, U64, I32, F64, F32, PreviewMode, Record, List };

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

// How the dispatcher runs a command: inline on the calling thread, or as a task on a thread
// of its own. Job and Cancel are tasks that keep their order (core/job_start.h): a job whose
// cancel finds it by a key the caller knows, and that cancel.
enum class Run : std::uint8_t { Inline, Task, Job, Cancel };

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

// The keyed arguments of one command, in reading order; a fixed-size list so that the
// table is a compile-time constant.
class ArgList {
 public:
  static constexpr std::size_t kCapacity = 16;

  constexpr ArgList() = default;
  constexpr ArgList(std::initializer_list<ArgSpec> args) {
    for (const ArgSpec& arg : args) items_.at(size_++) = arg;  // more than kCapacity does not compile
  }
  constexpr const ArgSpec* begin() const { return items_.data(); }
  constexpr const ArgSpec* end() const { return items_.data() + size_; }
  constexpr std::size_t size() const { return size_; }
  constexpr bool empty() const { return size_ == 0; }
  constexpr const ArgSpec& operator[](std::size_t index) const { return items_[index]; }

 private:
  std::array<ArgSpec, kCapacity> items_{};
  std::size_t size_ = 0;
};

struct CommandSpec {
  std::string_view name;
  Subsystem subsystem;
  Run run;
  std::uint8_t injected;     // Injected flags
  std::string_view result;   // what the answer holds, as the front end reads it
  ArgList args;              // in reading order
};

}  // namespace quillora

#include "core/command_rows.h"

namespace quillora {

// All commands, grouped by subsystem.
std::span<const CommandSpec> command_table();
// Exact, case-sensitive lookup; nullptr when the name is not a command.
const CommandSpec* find_command(std::string_view name);

// The table as JSON: {name: {subsystem, inline, injects, result, args: [{key, type, optional}]}}.
Json command_table_json();

}  // namespace quillora
