/*
 * Answers questions about the command table: which row a name has, and how rows, types and
 * subsystems are written as text. find_command searches an index built once over the constant
 * rows, and command_table_json walks the same rows, using type_name and subsystem_id for the
 * words. Those words are what readers of the JSON see, so changing one changes their contract.
 */
#include "core/command_table.h"

#include <unordered_map>

namespace quillora {

const char* record_kind_name(RecordKind kind) {
  switch (kind) {
    case RecordKind::ProcessingOptions: return "ProcessingOptions";
    case RecordKind::SubtitleBlock: return "SubtitleBlock";
    case RecordKind::SyncOptions: return "SyncOptions";
    case RecordKind::EmbedOptions: return "EmbedOptions";
    case RecordKind::EmbedSubtitle: return "EmbedSubtitle";
    case RecordKind::EmbedAudio: return "EmbedAudio";
    case RecordKind::MixPlan: return "MixPlan";
    case RecordKind::SeparateRequest: return "SeparateRequest";
    case RecordKind::GenerateLineRequest: return "GenerateLineRequest";
    case RecordKind::ClipRequest: return "ClipRequest";
    case RecordKind::WindowRequest: return "WindowRequest";
    case RecordKind::AddSampleRequest: return "AddSampleRequest";
    case RecordKind::VoiceEdit: return "VoiceEdit";
    case RecordKind::ExportSelection: return "ExportSelection";
  }
  // Reached only by a value that has no case above. The switch has no default, so compilers can
  // warn when a new kind is missing.
  return "record";
}

namespace {
std::string scalar_name(ArgKind kind, RecordKind record) {
  switch (kind) {
    case ArgKind::String:
    // The front end sends both as plain text, so they share one name.
    case ArgKind::Path: return "string";
    case ArgKind::Bool: return "bool";
    case ArgKind::U32: return "u32";
    case ArgKind::U64: return "u64";
    case ArgKind::I32: return "i32";
    case ArgKind::F64: return "f64";
    case ArgKind::F32: return "f32";
    case ArgKind::PreviewMode: return "PreviewMode";
    case ArgKind::Record: return record_kind_name(record);
    // A list is named by type_name; it gets here only as the element of another list.
    case ArgKind::List: break;
  }
  return "list";
}
}  // namespace

std::string type_name(const ArgType& type) {
  if (type.kind == ArgKind::List) return "list<" + scalar_name(type.element, type.record) + ">";
  return scalar_name(type.kind, type.record);
}

const char* subsystem_id(Subsystem subsystem) {
  switch (subsystem) {
    case Subsystem::Shell: return "shell";
    case Subsystem::Tools: return "tools";
    case Subsystem::Transcription: return "transcription";
    case Subsystem::Subtitles: return "subtitles";
    case Subsystem::ExtractSyncEmbed: return "extract-sync-embed";
    case Subsystem::Media: return "media";
    case Subsystem::Dubbing: return "dubbing";
    case Subsystem::VoiceLibrary: return "voice-library";
  }
  return "shell";
}

std::span<const CommandSpec> command_table() { return kCommandTable; }

const CommandSpec* find_command(std::string_view name) {
  // Built on the first call; C++ makes that initialization thread-safe, and later calls only read.
  // The keys are views of the names in the constant rows, so they stay valid without copies.
  static const auto index = [] {
    std::unordered_map<std::string_view, const CommandSpec*> map;
    for (const CommandSpec& spec : command_table()) map.emplace(spec.name, &spec);
    return map;
  }();
  auto it = index.find(name);
  return it == index.end() ? nullptr : it->second;
}

Json command_table_json() {
  Json table = Json::object();
  for (const CommandSpec& spec : command_table()) {
    Json injects = Json::array();
    // The flags are tested one by one, so 5 (kApp | kState) gives ["app", "state"].
    if (spec.injected & kApp) injects.push_back("app");
    if (spec.injected & kWindow) injects.push_back("window");
    if (spec.injected & kState) injects.push_back("state");
    Json args = Json::array();
    for (const ArgSpec& arg : spec.args) {
      args.push_back({{"key", arg.key}, {"type", type_name(arg.type)}, {"optional", arg.optional}});
    }
    table[std::string(spec.name)] = {{"subsystem", subsystem_id(spec.subsystem)},
                                     {"inline", spec.run == Run::Inline},
                                     {"injects", std::move(injects)},
                                     {"result", spec.result},
                                     {"args", std::move(args)}};
  }
  return table;
}

}  // namespace quillora
