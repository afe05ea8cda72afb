#include "core/command_table.h"

#include <unordered_map>

namespace quillora {

namespace {

constexpr ArgType string() { return {ArgKind::String}; }
constexpr ArgType boolean() { return {ArgKind::Bool}; }
constexpr ArgType u32() { return {ArgKind::U32}; }
constexpr ArgType i32() { return {ArgKind::I32}; }
constexpr ArgType f64() { return {ArgKind::F64}; }
constexpr ArgType f32() { return {ArgKind::F32}; }
constexpr ArgType preview_mode() { return {ArgKind::PreviewMode}; }
constexpr ArgType record(RecordKind kind) { return {ArgKind::Record, kind}; }
constexpr ArgType list_of(ArgType element) { return {ArgKind::List, element.record, element.kind}; }
constexpr bool kOptional = true;

std::vector<CommandSpec> make_table() {
  return {
    // Shell
    {"acknowledge_quit", Subsystem::Shell, Run::Inline, kState, "nothing",
     {}},
    {"confirm_quit", Subsystem::Shell, Run::Inline, kWindow | kState, "nothing",
     {}},
    {"get_app_data_dir", Subsystem::Shell, Run::Inline, kApp, "string",
     {}},
    {"get_binaries_dir", Subsystem::Shell, Run::Inline, kApp, "string",
     {}},
    {"get_models_dir", Subsystem::Shell, Run::Inline, kApp, "string",
     {}},
    {"open_dependency_location", Subsystem::Shell, Run::Task, kApp, "nothing",
     {{"dependency", string()}}},
    {"open_file_location", Subsystem::Shell, Run::Task, kNoInjection, "nothing",
     {{"file_path", string()}}},
    {"take_open_requests", Subsystem::Shell, Run::Inline, kState, "list of OpenRequest",
     {}},

    // Tools
    {"cancel_download", Subsystem::Tools, Run::Task, kState, "nothing",
     {{"dependency", string()}}},
    {"check_all_dependencies_detailed", Subsystem::Tools, Run::Task, kApp, "map of string to DependencyInfo",
     {}},
    {"check_all_dependencies_fast", Subsystem::Tools, Run::Task, kApp, "map of string to DependencyInfo",
     {}},
    {"check_for_updates", Subsystem::Tools, Run::Task, kApp, "UpdateCheck",
     {{"force", boolean()}}},
    {"delete_dependency", Subsystem::Tools, Run::Task, kApp | kState, "string",
     {{"dependency", string()}}},
    {"delete_model", Subsystem::Tools, Run::Task, kApp, "string",
     {{"modelName", string()}}},
    {"download_diarization", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"download_dubbing_runtime", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"download_ffmpeg", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"download_ffsubsync", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"download_mkvextract", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"download_parakeet", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"download_qwen3asr", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"download_whisper", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {{"variant", string()}}},
    {"download_whisper_model", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {{"model_name", string()}}},
    {"download_ytdlp", Subsystem::Tools, Run::Task, kApp | kWindow | kState, "string",
     {}},
    {"list_installed_models", Subsystem::Tools, Run::Task, kApp, "list of string",
     {}},

    // Transcription
    {"cancel_diarization", Subsystem::Transcription, Run::Task, kState, "bool",
     {{"audio_path", string()}}},
    {"cancel_live_phrase", Subsystem::Transcription, Run::Task, kState, "bool",
     {}},
    {"cancel_transcribe", Subsystem::Transcription, Run::Task, kState, "bool",
     {{"video_path", string()}}},
    {"diarize_audio", Subsystem::Transcription, Run::Task, kApp | kWindow | kState, "list of SpeakerTurn",
     {{"audio_path", string()}, {"num_speakers", u32(), kOptional}, {"threshold", f32(), kOptional}}},
    {"transcribe_live_phrase", Subsystem::Transcription, Run::Task, kApp | kState, "string",
     {{"audio_hex", string()}, {"language", string()}, {"model", string()}, {"use_gpu", boolean(), kOptional}, {"initial_prompt", string(), kOptional}}},
    {"transcribe_video", Subsystem::Transcription, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", string()}, {"language", string()}, {"model", string()}, {"use_gpu", boolean(), kOptional}, {"initial_prompt", string(), kOptional}, {"max_chars_per_line", u32(), kOptional}, {"max_lines_per_subtitle", u32(), kOptional}, {"split_long_subtitles", boolean(), kOptional}, {"optimize_whisper_timestamps", boolean(), kOptional}, {"use_vad", boolean(), kOptional}, {"post_process_subtitles", boolean(), kOptional}, {"reduce_hallucinations", boolean(), kOptional}, {"parallel_jobs", u32(), kOptional}, {"audio_track", u32(), kOptional}, {"output_path", string(), kOptional}, {"engine", string(), kOptional}}},

    // Subtitles
    {"bible_get_passage", Subsystem::Subtitles, Run::Task, kApp | kState, "BiblePassage",
     {{"translation_id", string()}, {"book_id", string()}, {"chapter", u32()}, {"start_verse", u32()}, {"end_verse", u32(), kOptional}}},
    {"bible_list_books", Subsystem::Subtitles, Run::Task, kApp | kState, "list of BibleBookSummary",
     {{"translation_id", string()}}},
    {"bible_list_translations", Subsystem::Subtitles, Run::Inline, kApp, "list of BibleTranslationMeta",
     {}},
    {"convert_subtitle_file", Subsystem::Subtitles, Run::Task, kApp, "ConvertResult",
     {{"inputPath", string()}, {"outputPath", string()}}},
    {"detect_subtitle_format_native", Subsystem::Subtitles, Run::Task, kNoInjection, "FormatDetection",
     {{"path", string()}}},
    {"export_to_srt_native", Subsystem::Subtitles, Run::Task, kNoInjection, "string",
     {{"subtitles", list_of(record(RecordKind::SubtitleBlock))}}},
    {"get_ocr_ep_status", Subsystem::Subtitles, Run::Inline, kNoInjection, "string?",
     {}},
    {"parse_subtitle_content_native", Subsystem::Subtitles, Run::Task, kNoInjection, "ParseResult",
     {{"content", string()}, {"filename", string(), kOptional}}},
    {"parse_subtitle_native", Subsystem::Subtitles, Run::Task, kNoInjection, "ParseResult",
     {{"path", string()}}},
    {"process_subtitle_detailed", Subsystem::Subtitles, Run::Inline, kNoInjection, "[string, ProcessingStats]",
     {{"subtitleContent", string()}, {"options", record(RecordKind::ProcessingOptions), kOptional}}},

    // ExtractSyncEmbed
    {"cancel_embed", Subsystem::ExtractSyncEmbed, Run::Task, kState, "bool",
     {{"video_path", string()}}},
    {"cancel_extract", Subsystem::ExtractSyncEmbed, Run::Task, kState, "bool",
     {{"video_path", string()}, {"track_index", i32()}}},
    {"cancel_sync", Subsystem::ExtractSyncEmbed, Run::Task, kState, "bool",
     {{"sync_id", string()}}},
    {"embed_dubbed_audio", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", string()}, {"audio", list_of(record(RecordKind::EmbedAudio))}, {"keep_original_audio", boolean()}, {"subtitles", list_of(record(RecordKind::EmbedSubtitle))}, {"options", record(RecordKind::EmbedOptions)}}},
    {"embed_subtitles", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", string()}, {"subtitles", list_of(record(RecordKind::EmbedSubtitle))}, {"options", record(RecordKind::EmbedOptions)}}},
    {"extract_subtitle", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", string()}, {"track_index", i32()}, {"output_path", string()}}},
    {"sync_subtitles", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", string()}, {"audio_stream", u32(), kOptional}, {"subtitle_content", string()}, {"options", record(RecordKind::SyncOptions), kOptional}}},
    {"sync_subtitles_with_reference", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"reference_content", string()}, {"subtitle_content", string()}, {"options", record(RecordKind::SyncOptions), kOptional}}},

    // Media
    {"audio_waveform", Subsystem::Media, Run::Task, kApp | kState, "AudioWaveform",
     {{"video_path", string()}}},
    {"cached_video_preview", Subsystem::Media, Run::Task, kApp, "string?",
     {{"video_path", string()}, {"mode", preview_mode()}}},
    {"cancel_video_preview", Subsystem::Media, Run::Task, kState, "bool",
     {{"video_path", string()}}},
    {"cancel_workflow_task", Subsystem::Media, Run::Task, kState, "bool",
     {{"task_id", string()}}},
    {"create_workflow_scratch", Subsystem::Media, Run::Task, kApp, "string",
     {{"run_id", string()}}},
    {"extract_audio_for_playback", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", string()}, {"audio_codec", string()}, {"duration", f64()}, {"reencode", boolean()}}},
    {"extract_audio_track", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"task_id", string()}, {"video_path", string()}, {"audio_track", u32()}, {"format", string()}, {"sample_rate", u32(), kOptional}, {"channels", u32(), kOptional}, {"bitrate_kbps", u32(), kOptional}, {"output_path", string()}}},
    {"path_info", Subsystem::Media, Run::Task, kNoInjection, "PathInfo",
     {{"path", string()}}},
    {"place_output_file", Subsystem::Media, Run::Task, kNoInjection, "PlaceOutcome",
     {{"source", string(), kOptional}, {"content", string(), kOptional}, {"destination", string()}, {"replace", boolean()}}},
    {"prepare_video_preview", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", string()}, {"mode", preview_mode()}, {"duration", f64()}}},
    {"remove_workflow_scratch", Subsystem::Media, Run::Task, kApp, "nothing",
     {{"path", string()}}},
    {"scan_directory_for_convertible", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", string()}}},
    {"scan_directory_for_media", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", string()}}},
    {"scan_directory_for_subtitles", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", string()}}},
    {"scan_directory_for_videos", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", string()}}},
    {"scan_video_file", Subsystem::Media, Run::Task, kApp | kWindow | kState, "VideoFile",
     {{"file_path", string()}}},
    {"youtube_download_audio", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"url", string()}}},
    {"youtube_fetch_transcript", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"url", string()}, {"lang", string()}, {"auto", boolean()}}},
    {"youtube_probe", Subsystem::Media, Run::Task, kApp | kWindow | kState, "YoutubeVideo",
     {{"url", string()}}},

    // Dubbing
    {"cancel_dubbing_media", Subsystem::Dubbing, Run::Task, kState, "bool",
     {{"project_dir", string()}}},
    {"cancel_dubbing_mix", Subsystem::Dubbing, Run::Task, kState, "bool",
     {{"source", string()}}},
    {"dubbing_cut_clips", Subsystem::Dubbing, Run::Task, kApp | kWindow | kState, "list of CutClip",
     {{"project_dir", string()}, {"source_wav", string()}, {"clips", list_of(record(RecordKind::ClipRequest))}}},
    {"dubbing_generate_line", Subsystem::Dubbing, Run::Task, kApp | kState, "GenerateLineOutput",
     {{"request", record(RecordKind::GenerateLineRequest)}}},
    {"dubbing_measure_windows", Subsystem::Dubbing, Run::Task, kApp, "list of MeasuredWindow",
     {{"project_dir", string()}, {"dialogue_wav", string()}, {"background_wav", string(), kOptional}, {"windows", list_of(record(RecordKind::WindowRequest))}}},
    {"dubbing_prepare_media", Subsystem::Dubbing, Run::Task, kApp | kWindow | kState, "PreparedMedia",
     {{"video_path", string()}, {"audio_track", u32()}, {"project_dir", string()}}},
    {"dubbing_separate", Subsystem::Dubbing, Run::Task, kApp | kState, "SeparateOutput",
     {{"request", record(RecordKind::SeparateRequest)}}},
    {"dubbing_worker_cancel", Subsystem::Dubbing, Run::Inline, kState, "bool",
     {{"request_id", string(), kOptional}}},
    {"dubbing_worker_health", Subsystem::Dubbing, Run::Task, kApp | kState, "WorkerInfo",
     {}},
    {"dubbing_worker_unload", Subsystem::Dubbing, Run::Task, kApp | kState, "nothing",
     {}},
    {"mix_dubbed_audio", Subsystem::Dubbing, Run::Task, kApp | kWindow | kState, "MixResult",
     {{"plan", record(RecordKind::MixPlan)}}},

    // VoiceLibrary
    {"voice_library_add_sample", Subsystem::VoiceLibrary, Run::Task, kApp, "AddedSample",
     {{"source_path", string()}, {"request", record(RecordKind::AddSampleRequest)}}},
    {"voice_library_copy_sample", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"voice_id", string()}, {"hash", string()}, {"destination", string()}}},
    {"voice_library_delete_cast", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"cast_id", string()}}},
    {"voice_library_delete_voice", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"voice_id", string()}}},
    {"voice_library_edit_voice", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"edit", record(RecordKind::VoiceEdit)}}},
    {"voice_library_export", Subsystem::VoiceLibrary, Run::Task, kApp, "ExportResult",
     {{"selection", record(RecordKind::ExportSelection)}, {"destination", string()}}},
    {"voice_library_import", Subsystem::VoiceLibrary, Run::Task, kApp, "ImportResult",
     {{"path", string()}}},
    {"voice_library_inspect_pack", Subsystem::VoiceLibrary, Run::Task, kApp, "PackSummary",
     {{"path", string()}}},
    {"voice_library_list", Subsystem::VoiceLibrary, Run::Task, kApp, "LibraryView",
     {}},
    {"voice_library_remove_sample", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"voice_id", string()}, {"hash", string()}}},
    {"voice_library_save_cast", Subsystem::VoiceLibrary, Run::Task, kApp, "Cast",
     {{"cast_id", string(), kOptional}, {"name", string()}, {"voice_ids", list_of(string())}}},
  };
}

}  // namespace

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
  return "record";
}

namespace {
std::string scalar_name(ArgKind kind, RecordKind record) {
  switch (kind) {
    case ArgKind::String: return "string";
    case ArgKind::Bool: return "bool";
    case ArgKind::U32: return "u32";
    case ArgKind::U64: return "u64";
    case ArgKind::I32: return "i32";
    case ArgKind::F64: return "f64";
    case ArgKind::F32: return "f32";
    case ArgKind::PreviewMode: return "PreviewMode";
    case ArgKind::Record: return record_kind_name(record);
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

const std::vector<CommandSpec>& command_table() {
  static const std::vector<CommandSpec> table = make_table();
  return table;
}

const CommandSpec* find_command(std::string_view name) {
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
