/*
 * Builds the constant array that the rest of the program looks commands up in. Small constexpr
 * helpers make the ArgType values, the array joins them with a run mode and injection flags, and
 * kCommandTable at the end is the view that command_table() returns. From there find_command picks
 * the row for the dispatcher, and command_table_json prints the same rows as JSON. The types used
 * here must already be declared, so command_table.h includes these rows after CommandSpec. Nothing
 * here changes at run time: a new command is a new row plus a body bound to the same name through
 * CommandBindings.
 */
#pragma once
// The rows of the command table (core/command_table.h), one per command: name, subsystem,
// inline or task, injected values, what it answers, and its keyed arguments in reading
// order. This is the one list of commands: the dispatcher, the argument readers, the typed
// arguments of the command bodies (core/command_call.h) and the front end's generated
// wrappers all read it. Kept in a header so that the compiler can read it too.

// Included by core/command_table.h only.
namespace quillora {
namespace command_rows {

// Sets the kind alone, so record and element keep their defaults; type_name looks at neither for a
// plain string. Names, ids and whole file contents use this kind, while file and folder names
// belong in path().
constexpr ArgType string() { return {ArgKind::String}; }
// type_name prints this as "string", exactly like string(), so the generated JSON does not tell
// the two apart. The difference is on the reading side, where the Path kind is what brings the NUL
// check; a file argument declared with string() would lose it.
constexpr ArgType path() { return {ArgKind::Path}; }
// Spelled boolean because bool is a C++ keyword and cannot name a function. type_name still prints
// "bool".
constexpr ArgType boolean() { return {ArgKind::Bool}; }
// For counts and indexes that cannot be negative, such as chapter, sample_rate or audio_track. A
// value that may be left out takes kOptional in its ArgSpec and not a special number here, as
// num_speakers does in diarize_audio.
constexpr ArgType u32() { return {ArgKind::U32}; }
// The signed kind, used for track_index in extract_subtitle and in cancel_extract. Keep those two
// rows on the same type, since both commands take the same pair of video path and track index.
constexpr ArgType i32() { return {ArgKind::I32}; }
// Carries the duration arguments of extract_audio_for_playback and prepare_video_preview, which
// may hold fractions.
constexpr ArgType f64() { return {ArgKind::F64}; }
// Separate from f64 because the kind also decides the printed type, "f32". In the rows it serves
// the threshold of diarize_audio.
constexpr ArgType f32() { return {ArgKind::F32}; }
// Has a kind of its own and is not a string, so type_name can print "PreviewMode" for the front
// end. cached_video_preview and prepare_video_preview both take it, which keeps the mode of a
// lookup and of a preparation the same type.
constexpr ArgType preview_mode() { return {ArgKind::PreviewMode}; }
// Fills the second field of ArgType, which matters only for Record and for a list of records.
// record(RecordKind::SyncOptions) prints as "SyncOptions". A new RecordKind also needs a case in
// record_kind_name, or it prints as the plain word "record".
constexpr ArgType record(RecordKind kind) { return {ArgKind::Record, kind}; }
// Flattens the element into the list's own fields: its kind goes to element and its record moves
// across unchanged. So list_of(record(RecordKind::EmbedAudio)) becomes {List, EmbedAudio, Record}
// and prints "list<EmbedAudio>", while list_of(string()) becomes {List, ProcessingOptions,
// String}, whose record is just the default and goes unread, and prints "list<string>". The
// element must not be a list itself: there is one element slot, so the inner list's own element
// kind would be dropped and the type would print as "list<list>".
constexpr ArgType list_of(ArgType element) { return {ArgKind::List, element.record, element.kind}; }
// Stands in the third place of an ArgSpec so that a row reads as words and not as a bare true.
// Leaving it out makes the argument required, as ArgSpec::optional starts as false. Since
// arguments are keyed, an optional one may come before a required one, as audio_stream does before
// subtitle_content in sync_subtitles.
constexpr bool kOptional = true;

// Names must be unique: find_command keeps the first of two equal names, while command_table_json
// keeps the last. Key spelling is part of the contract, so modelName and model_name are different
// keys. Injection flags add up: kApp | kWindow | kState is 1 + 2 + 4 = 7. Work marked Job has its
// cancel marked Cancel, so both pass through the job order; extract_subtitle and cancel_extract
// are both plain Tasks and skip it. transcribe_video has 16 arguments, exactly ArgList::kCapacity,
// so a seventeenth needs a larger capacity before it compiles.
inline constexpr CommandSpec kRows[] = {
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
     {{"file_path", path()}}},
    {"take_open_requests", Subsystem::Shell, Run::Inline, kState, "list of OpenRequest",
     {}},

    // Tools
    {"cancel_download", Subsystem::Tools, Run::Cancel, kState, "nothing",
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
    {"download_diarization", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"download_dubbing_runtime", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"download_ffmpeg", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"download_ffsubsync", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"download_mkvextract", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"download_parakeet", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"download_qwen3asr", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"download_whisper", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {{"variant", string()}}},
    {"download_whisper_model", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {{"model_name", string()}}},
    {"download_ytdlp", Subsystem::Tools, Run::Job, kApp | kWindow | kState, "string",
     {}},
    {"list_installed_models", Subsystem::Tools, Run::Task, kApp, "list of string",
     {}},

    // Transcription
    {"cancel_diarization", Subsystem::Transcription, Run::Cancel, kState, "bool",
     {{"audio_path", path()}}},
    {"cancel_live_phrase", Subsystem::Transcription, Run::Cancel, kState, "bool",
     {}},
    {"cancel_transcribe", Subsystem::Transcription, Run::Cancel, kState, "bool",
     {{"video_path", path()}}},
    {"diarize_audio", Subsystem::Transcription, Run::Job, kApp | kWindow | kState, "list of SpeakerTurn",
     {{"audio_path", path()}, {"num_speakers", u32(), kOptional}, {"threshold", f32(), kOptional}}},
    {"transcribe_live_phrase", Subsystem::Transcription, Run::Job, kApp | kState, "string",
     {{"audio_hex", string()}, {"language", string()}, {"model", string()}, {"use_gpu", boolean(), kOptional}, {"initial_prompt", string(), kOptional}}},
    {"transcribe_video", Subsystem::Transcription, Run::Job, kApp | kWindow | kState, "string",
     {{"video_path", path()}, {"language", string()}, {"model", string()}, {"use_gpu", boolean(), kOptional}, {"initial_prompt", string(), kOptional}, {"max_chars_per_line", u32(), kOptional}, {"max_lines_per_subtitle", u32(), kOptional}, {"split_long_subtitles", boolean(), kOptional}, {"optimize_whisper_timestamps", boolean(), kOptional}, {"use_vad", boolean(), kOptional}, {"post_process_subtitles", boolean(), kOptional}, {"reduce_hallucinations", boolean(), kOptional}, {"parallel_jobs", u32(), kOptional}, {"audio_track", u32(), kOptional}, {"output_path", path(), kOptional}, {"engine", string(), kOptional}}},

    // Subtitles
    {"bible_get_passage", Subsystem::Subtitles, Run::Task, kApp | kState, "BiblePassage",
     {{"translation_id", string()}, {"book_id", string()}, {"chapter", u32()}, {"start_verse", u32()}, {"end_verse", u32(), kOptional}}},
    {"bible_list_books", Subsystem::Subtitles, Run::Task, kApp | kState, "list of BibleBookSummary",
     {{"translation_id", string()}}},
    {"bible_list_translations", Subsystem::Subtitles, Run::Inline, kApp, "list of BibleTranslationMeta",
     {}},
    {"convert_subtitle_file", Subsystem::Subtitles, Run::Task, kApp, "ConvertResult",
     {{"inputPath", path()}, {"outputPath", path()}}},
    {"detect_subtitle_format_native", Subsystem::Subtitles, Run::Task, kNoInjection, "FormatDetection",
     {{"path", path()}}},
    {"export_to_srt_native", Subsystem::Subtitles, Run::Task, kNoInjection, "string",
     {{"subtitles", list_of(record(RecordKind::SubtitleBlock))}}},
    {"get_ocr_ep_status", Subsystem::Subtitles, Run::Inline, kNoInjection, "string?",
     {}},
    {"parse_subtitle_content_native", Subsystem::Subtitles, Run::Task, kNoInjection, "ParseResult",
     {{"content", string()}, {"filename", string(), kOptional}}},
    {"parse_subtitle_native", Subsystem::Subtitles, Run::Task, kNoInjection, "ParseResult",
     {{"path", path()}}},
    {"process_subtitle_detailed", Subsystem::Subtitles, Run::Inline, kNoInjection, "[string, ProcessingStats]",
     {{"subtitleContent", string()}, {"options", record(RecordKind::ProcessingOptions), kOptional}}},

    // ExtractSyncEmbed
    {"cancel_embed", Subsystem::ExtractSyncEmbed, Run::Cancel, kState, "bool",
     {{"video_path", path()}}},
    {"cancel_extract", Subsystem::ExtractSyncEmbed, Run::Task, kState, "bool",
     {{"video_path", path()}, {"track_index", i32()}}},
    {"cancel_sync", Subsystem::ExtractSyncEmbed, Run::Task, kState, "bool",
     {{"sync_id", string()}}},
    {"embed_dubbed_audio", Subsystem::ExtractSyncEmbed, Run::Job, kApp | kWindow | kState, "string",
     {{"video_path", path()}, {"audio", list_of(record(RecordKind::EmbedAudio))}, {"keep_original_audio", boolean()}, {"subtitles", list_of(record(RecordKind::EmbedSubtitle))}, {"options", record(RecordKind::EmbedOptions)}}},
    {"embed_subtitles", Subsystem::ExtractSyncEmbed, Run::Job, kApp | kWindow | kState, "string",
     {{"video_path", path()}, {"subtitles", list_of(record(RecordKind::EmbedSubtitle))}, {"options", record(RecordKind::EmbedOptions)}}},
    {"extract_subtitle", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", path()}, {"track_index", i32()}, {"output_path", path()}}},
    {"sync_subtitles", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", path()}, {"audio_stream", u32(), kOptional}, {"subtitle_content", string()}, {"options", record(RecordKind::SyncOptions), kOptional}}},
    {"sync_subtitles_with_reference", Subsystem::ExtractSyncEmbed, Run::Task, kApp | kWindow | kState, "string",
     {{"reference_content", string()}, {"subtitle_content", string()}, {"options", record(RecordKind::SyncOptions), kOptional}}},

    // Media
    {"audio_waveform", Subsystem::Media, Run::Task, kApp | kState, "AudioWaveform",
     {{"video_path", path()}}},
    {"cached_video_preview", Subsystem::Media, Run::Task, kApp, "string?",
     {{"video_path", path()}, {"mode", preview_mode()}}},
    {"cancel_video_preview", Subsystem::Media, Run::Cancel, kState, "bool",
     {{"video_path", path()}}},
    {"cancel_workflow_task", Subsystem::Media, Run::Cancel, kState, "bool",
     {{"task_id", string()}}},
    {"create_workflow_scratch", Subsystem::Media, Run::Task, kApp, "string",
     {{"run_id", string()}}},
    {"extract_audio_for_playback", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"video_path", path()}, {"audio_codec", string()}, {"duration", f64()}, {"reencode", boolean()}}},
    {"extract_audio_track", Subsystem::Media, Run::Job, kApp | kWindow | kState, "string",
     {{"task_id", string()}, {"video_path", path()}, {"audio_track", u32()}, {"format", string()}, {"sample_rate", u32(), kOptional}, {"channels", u32(), kOptional}, {"bitrate_kbps", u32(), kOptional}, {"output_path", path()}}},
    {"path_info", Subsystem::Media, Run::Task, kNoInjection, "PathInfo",
     {{"path", path()}}},
    {"place_output_file", Subsystem::Media, Run::Task, kNoInjection, "PlaceOutcome",
     {{"source", path(), kOptional}, {"content", string(), kOptional}, {"destination", path()}, {"replace", boolean()}}},
    {"prepare_video_preview", Subsystem::Media, Run::Job, kApp | kWindow | kState, "string",
     {{"video_path", path()}, {"mode", preview_mode()}, {"duration", f64()}}},
    {"remove_workflow_scratch", Subsystem::Media, Run::Task, kApp, "nothing",
     {{"path", path()}}},
    {"scan_directory_for_convertible", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", path()}}},
    {"scan_directory_for_media", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", path()}}},
    {"scan_directory_for_subtitles", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", path()}}},
    {"scan_directory_for_videos", Subsystem::Media, Run::Task, kNoInjection, "list of string",
     {{"directory_path", path()}}},
    {"scan_video_file", Subsystem::Media, Run::Task, kApp | kWindow | kState, "VideoFile",
     {{"file_path", path()}}},
    {"youtube_download_audio", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"url", string()}}},
    {"youtube_fetch_transcript", Subsystem::Media, Run::Task, kApp | kWindow | kState, "string",
     {{"url", string()}, {"lang", string()}, {"auto", boolean()}}},
    {"youtube_probe", Subsystem::Media, Run::Task, kApp | kWindow | kState, "YoutubeVideo",
     {{"url", string()}}},

    // Dubbing
    {"cancel_dubbing_media", Subsystem::Dubbing, Run::Cancel, kState, "bool",
     {{"project_dir", path()}}},
    {"cancel_dubbing_mix", Subsystem::Dubbing, Run::Cancel, kState, "bool",
     {{"source", string()}}},
    {"dubbing_cut_clips", Subsystem::Dubbing, Run::Job, kApp | kWindow | kState, "list of CutClip",
     {{"project_dir", path()}, {"source_wav", path()}, {"clips", list_of(record(RecordKind::ClipRequest))}}},
    {"dubbing_generate_line", Subsystem::Dubbing, Run::Task, kApp | kState, "GenerateLineOutput",
     {{"request", record(RecordKind::GenerateLineRequest)}}},
    {"dubbing_measure_windows", Subsystem::Dubbing, Run::Task, kApp, "list of MeasuredWindow",
     {{"project_dir", path()}, {"dialogue_wav", path()}, {"background_wav", path(), kOptional}, {"windows", list_of(record(RecordKind::WindowRequest))}}},
    {"dubbing_prepare_media", Subsystem::Dubbing, Run::Job, kApp | kWindow | kState, "PreparedMedia",
     {{"video_path", path()}, {"audio_track", u32()}, {"project_dir", path()}}},
    {"dubbing_separate", Subsystem::Dubbing, Run::Task, kApp | kState, "SeparateOutput",
     {{"request", record(RecordKind::SeparateRequest)}}},
    {"dubbing_worker_cancel", Subsystem::Dubbing, Run::Inline, kState, "bool",
     {{"request_id", string(), kOptional}}},
    {"dubbing_worker_health", Subsystem::Dubbing, Run::Task, kApp | kState, "WorkerInfo",
     {}},
    {"dubbing_worker_unload", Subsystem::Dubbing, Run::Task, kApp | kState, "nothing",
     {}},
    {"mix_dubbed_audio", Subsystem::Dubbing, Run::Job, kApp | kWindow | kState, "MixResult",
     {{"plan", record(RecordKind::MixPlan)}}},

    // VoiceLibrary
    {"voice_library_add_sample", Subsystem::VoiceLibrary, Run::Task, kApp, "AddedSample",
     {{"source_path", path()}, {"request", record(RecordKind::AddSampleRequest)}}},
    {"voice_library_copy_sample", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"voice_id", string()}, {"hash", string()}, {"destination", path()}}},
    {"voice_library_delete_cast", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"cast_id", string()}}},
    {"voice_library_delete_voice", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"voice_id", string()}}},
    {"voice_library_edit_voice", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"edit", record(RecordKind::VoiceEdit)}}},
    {"voice_library_export", Subsystem::VoiceLibrary, Run::Task, kApp, "ExportResult",
     {{"selection", record(RecordKind::ExportSelection)}, {"destination", path()}}},
    {"voice_library_import", Subsystem::VoiceLibrary, Run::Task, kApp, "ImportResult",
     {{"path", path()}}},
    {"voice_library_inspect_pack", Subsystem::VoiceLibrary, Run::Task, kApp, "PackSummary",
     {{"path", path()}}},
    {"voice_library_list", Subsystem::VoiceLibrary, Run::Task, kApp, "LibraryView",
     {}},
    {"voice_library_remove_sample", Subsystem::VoiceLibrary, Run::Task, kApp, "nothing",
     {{"voice_id", string()}, {"hash", string()}}},
    {"voice_library_save_cast", Subsystem::VoiceLibrary, Run::Task, kApp, "Cast",
     {{"cast_id", string(), kOptional}, {"name", string()}, {"voice_ids", list_of(string())}}},
};

}  // namespace command_rows

// A view, not a copy: the span takes its length from the array, so adding a row needs no count to
// be changed. kRows has static storage and is an inline variable, so the program has one array,
// and a CommandSpec pointer into it stays valid for the whole run. The dispatcher relies on that
// when it hands a row to a task that may finish much later.
inline constexpr std::span<const CommandSpec> kCommandTable = command_rows::kRows;

}  // namespace quillora
