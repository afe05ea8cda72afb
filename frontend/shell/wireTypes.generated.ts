// Generated from the back end's record and answer shapes; do not edit.
// Regenerate with: build/quillora-cli --wire-types-ts > frontend/shell/wireTypes.generated.ts
// A test of the back end fails when this file and the shapes differ.

// The records commands receive, then the records they answer.

export type ProcessingOptions = {
  remove_metadata?: boolean;
  remove_sdh?: boolean;
  remove_speaker_labels?: boolean;
  remove_music_lyrics?: boolean;
  remove_credits?: boolean;
  remove_narrative?: boolean;
  remove_ads?: boolean;
  remove_repetitive?: boolean;
  max_repetitions?: number;
  remove_whisper_hallucinations?: boolean;
  collapse_repeated_phrases?: boolean;
  merge_untimed_fragments?: boolean;
  remove_speaker_markers?: boolean;
  fix_encoding?: boolean;
  remove_html_tags?: boolean;
  normalize_punctuation?: boolean;
  fix_ocr_errors?: boolean;
  trim_whitespace?: boolean;
  lowercase_all_caps?: boolean;
  min_duration_ms?: number;
  fix_overlapping?: boolean;
  min_gap_ms?: number;
  merge_similar?: boolean;
  similarity_threshold?: number;
  max_chars_per_line?: number | null;
  max_lines_per_subtitle?: number | null;
  split_long_subtitles?: boolean;
};

export type SubtitleBlock = {
  id: string;
  index: number;
  startTime: number;
  endTime: number;
  text: string;
};

export type SyncOptions = {
  no_fix_framerate?: boolean | null;
  use_gss?: boolean | null;
  use_auditok?: boolean | null;
  max_offset_seconds?: number | null;
};

export type EmbedOptions = {
  output: "new_file" | "replace";
  make_default: boolean;
  remove_existing: boolean;
};

export type EmbedSubtitle = {
  content: string;
  format: string;
  language: string;
  title?: string | null;
};

export type EmbedAudio = {
  path: string;
  language: string;
  title?: string | null;
  make_default: boolean;
};

export type MixPlan = {
  source: string;
  audio_stream: number;
  layout: "mono" | "stereo" | "surround51" | "surround51_side";
  duration: number;
  clips: readonly MixClip[];
  duck_db: number;
  keep_original: boolean;
  stems?: StemSource | null;
  levels?: MixLevels;
};

export type MixClip = {
  path: string;
  start: number;
  duration: number;
  tempo?: number;
  window_end?: number | null;
};

export type StemSource = {
  dialogue: string;
  background: string;
};

export type MixLevels = {
  dub_db?: number;
  background_db?: number;
  dialogue_db?: number;
};

export type SeparateRequest = {
  requestId?: string | null;
  projectDir: string;
  inputWav: string;
  outDialogue: string;
  outBackground: string;
  shifts?: number | null;
};

export type GenerateLineRequest = {
  requestId?: string | null;
  projectDir: string;
  engine: string;
  text: string;
  language: string;
  referenceWav: string;
  outWav: string;
  settings?: TtsSettings;
};

export type TtsSettings = {
  exaggeration?: number | null;
  cfg_weight?: number | null;
  temperature?: number | null;
  seed?: number | null;
};

export type ClipRequest = {
  id: string;
  parts: readonly ClipPart[];
  out_path: string;
};

export type ClipPart = {
  start_s: number;
  end_s: number;
};

export type WindowRequest = {
  id: string;
  start_s: number;
  end_s: number;
};

export type AddSampleRequest = {
  voiceId?: string | null;
  name?: string | null;
  origin?: "own" | "consented" | "from-video" | null;
  label?: string;
  castIds?: readonly string[];
  makeSpeaking?: boolean;
};

export type VoiceEdit = {
  voiceId: string;
  name?: string | null;
  notes?: string | null;
  origin?: "own" | "consented" | "from-video" | null;
  speakingSample?: string | null;
  castIds?: readonly string[] | null;
};

export type ExportSelection = {
  everything?: boolean;
  voiceIds?: readonly string[];
  castIds?: readonly string[];
};

export type OpenRequest = {
  action: "open" | "transcribe" | "extract";
  paths: string[];
};

export type DependencyInfo = {
  name: string;
  installed: boolean;
  supported: boolean;
  version: string | null;
  path: string | null;
  variant: string | null;
  update: string | null;
  source: "own" | "system" | null;
  not_installable: string | null;
};

export type UpdateCheck = {
  checked_at: number | null;
  failed: string[];
};

export type SpeakerTurn = {
  start: number;
  end: number;
  speaker: string;
};

export type BibleTranslationMeta = {
  schemaVersion: number;
  translationId: string;
  language: string;
  name: string;
};

export type BibleBookSummary = {
  id: string;
  name: string;
  chapterCount: number;
  versesPerChapter: number[];
};

export type BiblePassage = {
  bookId: string;
  bookName: string;
  chapter: number;
  verses: BibleVerse[];
};

export type BibleVerse = {
  verse: number;
  text: string;
};

export type ConvertResult = {
  success: boolean;
  output_path: string;
  error: string | null;
  subtitle_count: number;
};

export type FormatDetection = {
  format: "srt" | "vtt" | "ass" | "ssa" | "sub" | "unknown";
  confidence: "high" | "medium" | "low";
  nativeSupport: boolean;
};

export type ParseResult = {
  subtitles: SubtitleBlock[];
  format: "srt" | "vtt" | "ass" | "ssa" | "sub" | "unknown";
  success: boolean;
  error: string | null;
  warnings: string[];
};

export type ProcessingStats = {
  original_count: number;
  final_count: number;
  removed_empty: number;
  removed_metadata: number;
  removed_sdh: number;
  removed_speaker_labels: number;
  removed_speaker_markers: number;
  removed_music: number;
  removed_credits: number;
  removed_narrative: number;
  removed_ads: number;
  removed_repetitive: number;
  removed_hallucinations: number;
  collapsed_loops: number;
  merged_fragments: number;
  fixed_encoding: number;
  fixed_timing: number;
  merged_entries: number;
  lowercased_entries: number;
};

export type AudioWaveform = {
  peaksPerSecond: number;
  peaks: number[];
};

export type PathInfo = {
  exists: boolean;
  is_file: boolean;
  is_directory: boolean;
  size: number;
  modified: number;
};

export type PlaceOutcome = {
  status: "placed" | "exists";
  path: string;
  replaced: boolean;
};

export type VideoFile = {
  info: VideoInfo;
  video_streams: number;
  audio_streams: number;
  audio_tracks: AudioTrack[];
  subtitle_tracks: SubtitleTrack[];
  status: "ready";
};

export type VideoInfo = {
  path: string;
  filename: string;
  size: number;
  duration: number;
  format: string;
  video_codec: string;
  audio_codec: string;
  resolution: string;
  framerate: string;
  bitrate: string;
};

export type AudioTrack = {
  language: string;
  title: string | null;
  codec: string;
  channels: number;
  default: boolean;
};

export type SubtitleTrack = {
  index: number;
  codec: string;
  language: string;
  title: string | null;
  is_embedded: boolean;
};

export type YoutubeVideo = {
  id: string;
  title: string;
  uploader: string;
  duration: number;
  thumbnail: string;
  webpageUrl: string;
  language: string;
  liveStatus: string;
  isMusic: boolean;
  tracks: CaptionTrack[];
};

export type CaptionTrack = {
  lang: string;
  name: string;
  auto: boolean;
};

export type SeparateOutput = {
  out_dialogue: string;
  out_background: string;
  duration_s: number;
  sample_rate: number;
  sha256_dialogue: string;
  sha256_background: string;
};

export type GenerateLineOutput = {
  out_wav: string;
  duration_s: number;
  sample_rate: number;
  sha256: string;
};

export type WorkerInfo = {
  worker: string;
  torch: string;
  device: string;
  engines: string[];
  ops: string[];
  cuda_memory_mb?: number | null;
};

export type PreparedMedia = {
  duration_s: number;
  channels: number;
  channel_layout: string;
  separates_centre: boolean;
  separation_input: string;
};

export type CutClip = {
  id: string;
  duration_s: number;
};

export type MeasuredWindow = {
  id: string;
  speech_db: number;
  background_db?: number | null;
  active_fraction: number;
};

export type MixResult = {
  path: string;
  channels: number;
  seconds: number;
};

export type LibraryView = {
  folder: string;
  voices: LibraryVoice[];
  casts: Cast[];
  changedAt: number | null;
  lastBackupAt: number | null;
};

export type LibraryVoice = {
  id: string;
  name: string;
  notes: string;
  origin: "own" | "consented" | "from-video";
  speakingSample: string;
  samples: LibrarySample[];
  createdAt: number;
  updatedAt: number;
};

export type LibrarySample = {
  hash: string;
  durationSec: number;
  label: string;
  addedAt: number;
  path: string;
};

export type Cast = {
  id: string;
  name: string;
  voiceIds: string[];
};

export type AddedSample = {
  voice: StoredVoice;
  hash: string;
  speaking: boolean;
};

export type StoredVoice = {
  id: string;
  name: string;
  notes: string;
  origin: "own" | "consented" | "from-video";
  speakingSample: string;
  samples: StoredSample[];
  createdAt: number;
  updatedAt: number;
};

export type StoredSample = {
  hash: string;
  durationSec: number;
  label: string;
  addedAt: number;
};

export type ExportResult = {
  voices: number;
  samples: number;
};

export type PackSummary = {
  voices: PackVoice[];
  casts: string[];
};

export type PackVoice = {
  name: string;
  origin: "own" | "consented" | "from-video";
  samples: number;
  alreadyHere: boolean;
};

export type ImportResult = {
  voicesAdded: number;
  voicesUpdated: number;
  samplesAdded: number;
  castsAdded: number;
};

/** The record types of command arguments, by the command table's type names. */
export type CommandRecords = {
  ProcessingOptions: ProcessingOptions;
  SubtitleBlock: SubtitleBlock;
  SyncOptions: SyncOptions;
  EmbedOptions: EmbedOptions;
  EmbedSubtitle: EmbedSubtitle;
  EmbedAudio: EmbedAudio;
  MixPlan: MixPlan;
  SeparateRequest: SeparateRequest;
  GenerateLineRequest: GenerateLineRequest;
  ClipRequest: ClipRequest;
  WindowRequest: WindowRequest;
  AddSampleRequest: AddSampleRequest;
  VoiceEdit: VoiceEdit;
  ExportSelection: ExportSelection;
};

/** What each command answers. */
export type CommandResults = {
  acknowledge_quit: null;
  confirm_quit: null;
  get_app_data_dir: string;
  get_binaries_dir: string;
  get_models_dir: string;
  open_dependency_location: null;
  open_file_location: null;
  take_open_requests: OpenRequest[];
  cancel_download: null;
  check_all_dependencies_detailed: Record<string, DependencyInfo>;
  check_all_dependencies_fast: Record<string, DependencyInfo>;
  check_for_updates: UpdateCheck;
  delete_dependency: string;
  delete_model: string;
  download_diarization: string;
  download_dubbing_runtime: string;
  download_ffmpeg: string;
  download_ffsubsync: string;
  download_mkvextract: string;
  download_parakeet: string;
  download_qwen3asr: string;
  download_whisper: string;
  download_whisper_model: string;
  download_ytdlp: string;
  list_installed_models: string[];
  cancel_diarization: boolean;
  cancel_live_phrase: boolean;
  cancel_transcribe: boolean;
  diarize_audio: SpeakerTurn[];
  transcribe_live_phrase: string;
  transcribe_video: string;
  bible_get_passage: BiblePassage;
  bible_list_books: BibleBookSummary[];
  bible_list_translations: BibleTranslationMeta[];
  convert_subtitle_file: ConvertResult;
  detect_subtitle_format_native: FormatDetection;
  export_to_srt_native: string;
  get_ocr_ep_status: string | null;
  parse_subtitle_content_native: ParseResult;
  parse_subtitle_native: ParseResult;
  process_subtitle_detailed: [string, ProcessingStats];
  cancel_embed: boolean;
  cancel_extract: boolean;
  cancel_sync: boolean;
  embed_dubbed_audio: string;
  embed_subtitles: string;
  extract_subtitle: string;
  sync_subtitles: string;
  sync_subtitles_with_reference: string;
  audio_waveform: AudioWaveform;
  cached_video_preview: string | null;
  cancel_video_preview: boolean;
  cancel_workflow_task: boolean;
  create_workflow_scratch: string;
  extract_audio_for_playback: string;
  extract_audio_track: string;
  path_info: PathInfo;
  place_output_file: PlaceOutcome;
  prepare_video_preview: string;
  remove_workflow_scratch: null;
  scan_directory_for_convertible: string[];
  scan_directory_for_media: string[];
  scan_directory_for_subtitles: string[];
  scan_directory_for_videos: string[];
  scan_video_file: VideoFile;
  youtube_download_audio: string;
  youtube_fetch_transcript: string;
  youtube_probe: YoutubeVideo;
  cancel_dubbing_media: boolean;
  cancel_dubbing_mix: boolean;
  dubbing_cut_clips: CutClip[];
  dubbing_generate_line: GenerateLineOutput;
  dubbing_measure_windows: MeasuredWindow[];
  dubbing_prepare_media: PreparedMedia;
  dubbing_separate: SeparateOutput;
  dubbing_worker_cancel: boolean;
  dubbing_worker_health: WorkerInfo;
  dubbing_worker_unload: null;
  mix_dubbed_audio: MixResult;
  voice_library_add_sample: AddedSample;
  voice_library_copy_sample: null;
  voice_library_delete_cast: null;
  voice_library_delete_voice: null;
  voice_library_edit_voice: null;
  voice_library_export: ExportResult;
  voice_library_import: ImportResult;
  voice_library_inspect_pack: PackSummary;
  voice_library_list: LibraryView;
  voice_library_remove_sample: null;
  voice_library_save_cast: Cast;
};
