// What the steps of a workflow ask of the host, beside what the runner asks: the requests and
// answers of its operations. `WorkflowHost` (actionTypes.ts) carries both halves.
import type { EmbedOptions, SubtitleFileEntry } from "../../media/embedHelpers";
import type { VideoFile } from "../../media/mediaKinds";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import type { SubtitleTextFormat } from "../../subtitles/subtitleParser";
import type { CleanupOptions, CleanupStats } from "../../subtitles/cleanupService";
import type { CleanupGoal, TranslationStyle } from "../../subtitles/ai/prompts";
import type { AiSubtitle } from "../../subtitles/ai/aiBatchRunner";
import type { StepLog } from "../model/actionTypes";
import type { SyncOptions } from "../screen/settings/syncOptions";
import type { SyncProgressReport } from "../../extract-sync-embed/syncService";

/** A step's progress: a fraction from 0 to 1 (or none while it cannot tell) and a message. */
export type HostProgress = (fraction?: number, message?: string) => void;

export type AudioFormat = "wav" | "flac" | "mp3" | "m4a";

export interface ExtractAudioRequest {
  /** "audio-" and a random id; the back end's job and its progress events carry it. */
  taskId: string;
  mediaPath: string;
  /** 0-based position among the file's audio tracks. */
  trackIndex: number;
  format: AudioFormat;
  sampleRate?: number | null;
  channels?: number | null;
  bitrateKbps?: number | null;
  outputPath: string;
}

export interface HostTranscribeRequest {
  mediaPath: string;
  language: string;
  model: string;
  /** The vocabulary hint, sent as the initial prompt. */
  vocabulary?: string;
  audioTrack?: number;
  outputPath: string;
  parallelJobs: number;
}

/** A file to put in place: a copy of `source` or the text `content`, never both. */
export interface PlaceRequest {
  source?: string | null;
  content?: string | null;
  destination: string;
  /** Replace a file already at the destination; otherwise leave it and answer "exists". */
  replace: boolean;
}

export interface PlaceOutcome {
  status: "placed" | "exists";
  path: string;
  replaced: boolean;
}

/** The back end's answer of `path_info`. */
export interface PathInfo {
  exists: boolean;
  is_file: boolean;
  is_directory: boolean;
  size: number;
  modified: number;
}

export interface SubtitlesRead {
  blocks: SubtitleBlock[];
  format: SubtitleTextFormat;
  /** The whole text, for ASS files only. */
  assText?: string;
}

export interface HostTranslateRequest {
  blocks: readonly AiSubtitle[];
  sourceLanguage: string;
  targetLanguage: string;
  style: TranslationStyle;
  contextHint?: string | null;
  useMetricConversion: boolean;
  /** Made by speech recognition: corrected and translated in one pass. */
  correctAsr: boolean;
  label: string;
}

export interface HostTranslateResult {
  /** One text per block; "" for a row that was not translated. */
  texts: string[];
  /** Rows left empty although their source text is not blank. */
  gaps: number[];
  /** Why the service refused to go on, when it did. */
  stopped: string | null;
}

export interface HostAiCleanUpRequest {
  blocks: readonly SubtitleBlock[];
  language: string;
  goals: readonly CleanupGoal[];
  contextHint?: string | null;
}

export interface HostAiCleanUpResult {
  blocks: SubtitleBlock[];
  /** Lines left unchanged because they failed. */
  failed: number;
  cleaned: number;
  stopped?: string;
}

export type { SyncOptions };

export interface MediaSyncReference {
  kind: "media";
  path: string;
  /** The audio track's position among the video's audio tracks. */
  audioStream: number;
}

export type { SyncProgressReport };

/** The front end's sync service: the blocks re-timed against the reference. */
export type SyncService = (
  blocks: readonly SubtitleBlock[],
  reference: MediaSyncReference,
  options: SyncOptions,
  run: { label: string; onProgress: (report: SyncProgressReport) => void; signal: AbortSignal },
) => Promise<SubtitleBlock[]>;

/** The operations the steps of a workflow reach the back end and the other screens through. */
export interface StepServices {
  listMedia(folder: string): Promise<string[]>;
  listSubtitles(folder: string): Promise<string[]>;
  listConvertible(folder: string): Promise<string[]>;
  inspectMedia(path: string): Promise<VideoFile>;
  placeFile(request: PlaceRequest): Promise<PlaceOutcome>;
  readSubtitles(path: string): Promise<SubtitlesRead>;
  /** The video beside a subtitle file, or null. */
  findSiblingVideo(path: string): Promise<string | null>;
  /** The subtitle files beside a video. */
  findSiblingSubtitles(videoPath: string): Promise<string[]>;
  /** Answers the path written. */
  extractAudio(request: ExtractAudioRequest, signal: AbortSignal, progress: HostProgress): Promise<string>;
  /** Answers the subtitle file's path. */
  transcribe(request: HostTranscribeRequest, signal: AbortSignal, progress: HostProgress, log: StepLog): Promise<string>;
  convertSubtitles(input: string, output: string, signal: AbortSignal, progress: HostProgress): Promise<void>;
  cleanUp(blocks: readonly SubtitleBlock[], options: Readonly<CleanupOptions>): Promise<{ blocks: SubtitleBlock[]; stats: CleanupStats }>;
  translate(request: HostTranslateRequest, signal: AbortSignal, progress: HostProgress): Promise<HostTranslateResult>;
  aiCleanUp(request: HostAiCleanUpRequest, signal: AbortSignal, progress: HostProgress): Promise<HostAiCleanUpResult>;
  /** Answers the path written. */
  extractSubtitleTrack(videoPath: string, trackIndex: number, outputPath: string, signal: AbortSignal): Promise<string>;
  /** Answers the new video's path. */
  embedSubtitles(videoPath: string, subtitles: readonly SubtitleFileEntry[], options: EmbedOptions, signal: AbortSignal): Promise<string>;
  sync(
    blocks: readonly SubtitleBlock[],
    reference: MediaSyncReference,
    options: SyncOptions,
    label: string,
    signal: AbortSignal,
    progress: HostProgress,
  ): Promise<SubtitleBlock[]>;
  /** The installed model ids the dependency store lists. */
  installedWhisperModels(): readonly string[];
}
