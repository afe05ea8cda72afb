// The one host of workflow runs: every need of a step becomes the command call or front-end
// service the rest of the application uses for it. Cancellation through the run's signal
// becomes the service's cancel command (asked again until the back end finds the job), the
// back end's cancel sentences become an abort, and progress events become a step's fraction
// and message. The AI engines, the clean-up and sync services and the stores it reads are
// handed in, so tests run it with fakes.
import { failureText, listenEvent, type Unlisten } from "../../shell/bridge/bridge";
import { commands } from "../../shell/commands";
import { retryUntilTrue } from "../../shell/retry";
import { fileName } from "../../shell/kit/format";
import { recordConversion } from "../../shell/dashboard/activityRecorders";
import { getParallelTranscriptions, getTranscriptionModel } from "../../shell/settings/generalSettings";
import { dependencyStore, type DependencyStore } from "../../dependencies/store";
import { findToolEntry, hasModel, isDependencyId, WhisperModelCatalogue } from "../../dependencies/catalogues";
import { transcribeProgress, progressFraction, type TranscribeProgressEntry, type TranscribeProgressStore } from "../../transcribe/transcribeProgress";
import { transcriptionLimit } from "../../transcribe/transcriptionQueue";
import { loadSubtitleLayout } from "../../subtitles/subtitleLayout";
import { readSubtitleText } from "../../subtitles/textEncoding";
import { subtitleTextFormat } from "../../subtitles/subtitleParser";
import { subtitleBlocksOfText } from "../../subtitles/subtitleFile";
import { runCleanup } from "../../subtitles/cleanupService";
import { getDeepSeekKey } from "../../subtitles/ai/provider";
import { aiTranslate, PartialTranslationError, type AiTranslateRequest } from "../../subtitles/ai/aiTranslate";
import { aiCleanupSubtitles, applyAiResults, DEFAULT_TRANSLATION_OPTIONS, isUsableResult } from "../../subtitles/ai/aiBatchRunner";
import { FatalProviderError } from "../../subtitles/ai/chatClient";
import { cancelledError } from "../../subtitles/ai/cancellation";
import {
  embedSubtitlesUnregistered,
  extractSubtitleUnregistered,
  scanDirectoryForConvertible,
  scanDirectoryForMedia,
  scanDirectoryForSubtitles,
  scanVideoFile,
  transcribeMedia,
} from "../../media/mediaCommands";
import type { Requirements, ResourceLimits, StepLog, WorkflowHost } from "../model/actionTypes";
import type {
  ExtractAudioRequest,
  HostAiCleanUpRequest,
  HostAiCleanUpResult,
  HostProgress,
  HostTranscribeRequest,
  HostTranslateRequest,
  HostTranslateResult,
  PathInfo,
  PlaceOutcome,
  MediaSyncReference,
  PlaceRequest,
  SubtitlesRead,
  SyncOptions,
  SyncService,
} from "./hostTypes";
import type { EmbedOptions, SubtitleFileEntry } from "../../media/embedHelpers";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import type { CleanupOptions } from "../../subtitles/cleanupService";
import { findSiblingSubtitles, findSiblingVideo } from "./siblings";
import { syncSubtitles } from "../../extract-sync-embed/syncService";

declare module "../../shell/commands" {
  interface CommandResults {
    path_info: PathInfo;
    place_output_file: PlaceOutcome;
    convert_subtitle_file: ConvertResult;
  }
}

export interface ConvertResult {
  success: boolean;
  error?: string | null;
  subtitle_count?: number | null;
}

/** Error texts of the services that mean the work was cancelled, not that it failed. */
export const CANCEL_SENTENCES: readonly string[] = [
  "Audio extraction cancelled",
  "Transcription cancelled",
  "Extraction cancelled",
  "Embedding cancelled",
  "Sync cancelled",
];

export const TRANSCRIPTION_MESSAGES: Readonly<Record<string, string>> = {
  starting: "Starting…",
  extracting_audio: "Extracting audio…",
  waiting: "Waiting for the processor to be free…",
  transcribing: "Transcribing…",
};

export const GPU_FALLBACK_WARNING = "Whisper ran on the CPU because GPU acceleration failed to start:";
export const OCR_STOPPING = "Stopping after this file — recognition cannot be interrupted…";
export const NOT_CONVERTED = "The file could not be converted.";
export const TRANSLATION_NEEDS_KEY = "Translation needs a DeepSeek key. Add yours in Settings → AI Providers.";
export const STEP_NEEDS_KEY = "This step needs your own DeepSeek key. Add it in Settings → AI Providers.";
export const AI_CLEANUP_NEEDS_KEY = "AI Clean Up needs your own DeepSeek key. Add it in Settings → AI Providers.";

/** What the host reads of the dependency store. */
export type DependencyReader = Pick<DependencyStore, "getDependency" | "isModelsChecked" | "getModels" | "refreshModels">;

/** What the host uses of the transcription progress store. */
export type TranscriptionProgress = Pick<TranscribeProgressStore, "get" | "subscribe" | "markStarting" | "clear">;

export interface HostServices {
  dependencies: DependencyReader;
  transcriptions: TranscriptionProgress;
  /** The user's stored DeepSeek key, or null. */
  storedKey: () => Promise<string | null>;
  translateEngine: (request: AiTranslateRequest) => Promise<string[]>;
  aiCleanupEngine: typeof aiCleanupSubtitles;
  cleanUp: typeof runCleanup;
  sync: SyncService;
}

function defaultServices(): HostServices {
  return {
    dependencies: dependencyStore,
    transcriptions: transcribeProgress,
    storedKey: getDeepSeekKey,
    translateEngine: aiTranslate,
    aiCleanupEngine: aiCleanupSubtitles,
    cleanUp: runCleanup,
    sync: syncSubtitles,
  };
}

function isAbortError(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}

/** A service's cancel sentence as the abort error; any other failure unchanged. */
export function asAbort(error: unknown): unknown {
  if (isAbortError(error)) return error;
  const text = failureText(error);
  return CANCEL_SENTENCES.some((sentence) => text.includes(sentence)) ? cancelledError() : error;
}

/** Sends a cancel command until one call answers true (four tries); a failed call counts as false. */
function sendCancel(call: () => Promise<boolean>): void {
  void retryUntilTrue(() => call().then((found) => found === true, () => false));
}

type Subscribe = () => Promise<Unlisten> | Unlisten;

/**
 * Runs work that belongs to a step: refuses at once when the signal has fired, subscribes the
 * listeners, runs `onAbort` when the signal fires meanwhile, turns cancel sentences into the
 * abort error and removes every listener however the work ends.
 */
async function guarded<T>(signal: AbortSignal, subscriptions: readonly Subscribe[], onAbort: (() => void) | null, work: () => Promise<T>): Promise<T> {
  if (signal.aborted) throw cancelledError();
  const listeners: Unlisten[] = [];
  const abort = () => onAbort?.();
  try {
    for (const subscribe of subscriptions) listeners.push(await subscribe());
    if (signal.aborted) throw cancelledError();
    signal.addEventListener("abort", abort, { once: true });
    return await work();
  } catch (error) {
    throw asAbort(error);
  } finally {
    signal.removeEventListener("abort", abort);
    for (const stop of listeners) stop();
  }
}

/** A transcription's share of the way: none before it extracts audio and after an error. */
function transcriptionFraction(entry: TranscribeProgressEntry): number | undefined {
  return ["extracting_audio", "waiting", "transcribing", "completed"].includes(entry.status) ? progressFraction(entry) : undefined;
}

interface WorkflowTaskProgress {
  task_id?: string;
  percentage?: number;
}

interface OcrProgress {
  inputPath?: string;
  message?: string;
}

export class AppWorkflowHost implements WorkflowHost {
  private readonly services: HostServices;
  private key: string | null = null;

  constructor(services: Partial<HostServices> = {}) {
    this.services = { ...defaultServices(), ...services };
  }

  async refresh(): Promise<void> {
    await this.currentKey();
    if (!this.services.dependencies.isModelsChecked()) await this.services.dependencies.refreshModels();
  }

  /** The stored key, read afresh; the checks that answer at once learn it too. */
  private async currentKey(): Promise<string | null> {
    try {
      this.key = await this.services.storedKey();
    } catch (error) {
      console.error("[workflow] Could not read the stored AI key:", failureText(error));
    }
    return this.key;
  }

  limits(): ResourceLimits {
    const whisperBuild = this.services.dependencies.getDependency("whisper")?.variant;
    return {
      light: 8,
      media: 2,
      whisper: transcriptionLimit(getTranscriptionModel(), whisperBuild, getParallelTranscriptions()),
      network: 2,
      compute: 1,
    };
  }

  secrets(): string[] {
    return this.key === null ? [] : [this.key];
  }

  installedWhisperModels(): readonly string[] {
    return this.services.dependencies.getModels();
  }

  environmentProblems(requirements: Requirements): string[] {
    const problems: string[] = [];
    const { dependencies } = this.services;
    for (const key of requirements.dependencies ?? []) {
      const info = isDependencyId(key) ? dependencies.getDependency(key) : null;
      if (info && !info.installed) problems.push(`${findToolEntry(key)?.title ?? key} is not installed. Install it in Settings → Dependencies.`);
    }
    if (requirements.translation && this.key === null) problems.push(TRANSLATION_NEEDS_KEY);
    if (requirements.deepseekKey && this.key === null) problems.push(STEP_NEEDS_KEY);
    const model = requirements.whisperModel;
    if (model && dependencies.isModelsChecked() && !hasModel(dependencies.getModels(), model)) {
      const installed = WhisperModelCatalogue.filter((entry) => hasModel(dependencies.getModels(), entry.id)).map((entry) => entry.id);
      const suffix = installed.length > 0 ? `, or choose one that is (${installed.join(", ")}) in the step's Model setting` : "";
      problems.push(`The Whisper model '${model}' is not installed. Install it in Settings → Speech Engines${suffix}.`);
    }
    return problems;
  }

  subtitleLayout() {
    return loadSubtitleLayout();
  }

  // ---- files and folders ----

  async pathInfo(path: string) {
    const info = await commands.path_info({ path });
    return { exists: info.exists, isFile: info.is_file, isDirectory: info.is_directory, size: info.size, modified: info.modified };
  }

  async exists(path: string): Promise<boolean> {
    return (await commands.path_info({ path })).exists;
  }

  listMedia(folder: string): Promise<string[]> {
    return scanDirectoryForMedia(folder);
  }

  listSubtitles(folder: string): Promise<string[]> {
    return scanDirectoryForSubtitles(folder);
  }

  listConvertible(folder: string): Promise<string[]> {
    return scanDirectoryForConvertible(folder);
  }

  inspectMedia(path: string) {
    return scanVideoFile(path);
  }

  placeFile(request: PlaceRequest): Promise<PlaceOutcome> {
    return commands.place_output_file({
      source: request.source ?? null,
      content: request.content ?? null,
      destination: request.destination,
      replace: request.replace,
    });
  }

  createScratch(runId: string): Promise<string> {
    return commands.create_workflow_scratch({ run_id: runId });
  }

  async removeScratch(path: string): Promise<void> {
    await commands.remove_workflow_scratch({ path });
  }

  async readSubtitles(path: string): Promise<SubtitlesRead> {
    const { text } = await readSubtitleText(path);
    const blocks = subtitleBlocksOfText(text, path, { formatting: true, keepLines: true });
    if (blocks.length === 0) throw new Error(`No subtitles found in ${fileName(path)}.`);
    const format = subtitleTextFormat(text, path);
    return format === "ass" ? { blocks, format, assText: text } : { blocks, format };
  }

  findSiblingVideo(path: string): Promise<string | null> {
    return findSiblingVideo(path);
  }

  findSiblingSubtitles(videoPath: string): Promise<string[]> {
    return findSiblingSubtitles(videoPath);
  }

  // ---- media work ----

  extractAudio(request: ExtractAudioRequest, signal: AbortSignal, progress: HostProgress): Promise<string> {
    const { taskId } = request;
    const follow = () =>
      listenEvent<WorkflowTaskProgress>("workflow-task-progress", (payload) => {
        if (payload?.task_id === taskId && typeof payload.percentage === "number") progress(payload.percentage / 100);
      });
    return guarded(signal, [follow], () => sendCancel(() => commands.cancel_workflow_task({ task_id: taskId })), () =>
      commands.extract_audio_track({
        task_id: taskId,
        video_path: request.mediaPath,
        audio_track: request.trackIndex,
        format: request.format,
        sample_rate: request.sampleRate ?? null,
        channels: request.channels ?? null,
        bitrate_kbps: request.bitrateKbps ?? null,
        output_path: request.outputPath,
      }),
    );
  }

  async transcribe(request: HostTranscribeRequest, signal: AbortSignal, progress: HostProgress, log: StepLog): Promise<string> {
    const store = this.services.transcriptions;
    const path = request.mediaPath;
    let seen: TranscribeProgressEntry | undefined;
    let warned = false;
    let started = false;
    const follow = () => {
      const entry = store.get(path);
      if (!entry || entry === seen) return;
      seen = entry;
      progress(transcriptionFraction(entry), TRANSCRIPTION_MESSAGES[entry.status]);
      if (entry.gpuFallback && !warned) {
        warned = true;
        log(`${GPU_FALLBACK_WARNING} ${entry.gpuFallback}`, "warn");
      }
    };
    try {
      return await guarded(signal, [() => store.subscribe(follow)], () => sendCancel(() => commands.cancel_transcribe({ video_path: path })), () => {
        started = true;
        store.markStarting(path);
        return transcribeMedia(
          { video: path, language: request.language, model: request.model, initialPrompt: request.vocabulary ?? "", parallelJobs: request.parallelJobs, signal },
          { audioTrack: request.audioTrack, outputPath: request.outputPath },
        );
      });
    } finally {
      if (started) store.clear(path);
    }
  }

  convertSubtitles(input: string, output: string, signal: AbortSignal, progress: HostProgress): Promise<void> {
    const follow = () =>
      listenEvent<OcrProgress>("ocr-progress", (payload) => {
        if (!signal.aborted && payload?.inputPath === input && typeof payload.message === "string") progress(undefined, payload.message);
      });
    return guarded(signal, [follow], () => progress(undefined, OCR_STOPPING), async () => {
      const result = await commands.convert_subtitle_file({ inputPath: input, outputPath: output });
      if (result?.success !== true) throw new Error(result?.error || NOT_CONVERTED);
      recordConversion(result.subtitle_count ?? 0);
    });
  }

  extractSubtitleTrack(videoPath: string, trackIndex: number, outputPath: string, signal: AbortSignal): Promise<string> {
    const cancel = () => sendCancel(() => commands.cancel_extract({ video_path: videoPath, track_index: trackIndex }));
    return guarded(signal, [], cancel, () => extractSubtitleUnregistered(videoPath, trackIndex, outputPath));
  }

  embedSubtitles(videoPath: string, subtitles: readonly SubtitleFileEntry[], options: EmbedOptions, signal: AbortSignal): Promise<string> {
    const cancel = () => sendCancel(() => commands.cancel_embed({ video_path: videoPath }));
    return guarded(signal, [], cancel, () => embedSubtitlesUnregistered(videoPath, subtitles, options));
  }

  // ---- subtitle services ----

  cleanUp(blocks: readonly SubtitleBlock[], options: Readonly<CleanupOptions>) {
    return this.services.cleanUp(blocks, options);
  }

  sync(
    blocks: readonly SubtitleBlock[],
    reference: MediaSyncReference,
    options: SyncOptions,
    label: string,
    signal: AbortSignal,
    progress: HostProgress,
  ): Promise<SubtitleBlock[]> {
    return guarded(signal, [], null, () =>
      this.services.sync(blocks, reference, options, {
        label,
        signal,
        onProgress: (report) => progress(report.percentage / 100, report.message),
      }),
    );
  }

  translate(request: HostTranslateRequest, signal: AbortSignal, progress: HostProgress): Promise<HostTranslateResult> {
    return guarded(signal, [], null, async () => {
      const apiKey = await this.currentKey();
      if (apiKey === null) throw new Error(TRANSLATION_NEEDS_KEY);
      const { blocks } = request;
      const finished = new Map<number, string>();
      let stopped: string | null = null;
      try {
        const results = await this.services.translateEngine({
          sources: blocks,
          rows: blocks.map((_, row) => row),
          provider: { kind: "key", apiKey },
          signal,
          whisperGenerated: request.correctAsr,
          sourceLanguage: request.sourceLanguage,
          targetLanguage: request.targetLanguage,
          options: {
            ...DEFAULT_TRANSLATION_OPTIONS,
            style: request.style,
            contextHint: request.contextHint ?? null,
            useMetricConversion: request.useMetricConversion,
          },
          onProgress: ({ current, total, phase }) =>
            progress(total > 0 ? current / total : undefined, phase === "translating" ? "Translating…" : "Preparing…"),
          onBatchComplete: (rows, texts) => rows.forEach((row, i) => finished.set(row, texts[i])),
        });
        results.forEach((text, row) => finished.set(row, text));
      } catch (error) {
        if (!(error instanceof FatalProviderError)) throw error;
        if (error instanceof PartialTranslationError) for (const [row, text] of error.finished) finished.set(row, text);
        stopped = error.message;
      }
      const texts = blocks.map((_, row) => {
        const text = finished.get(row);
        return isUsableResult(text) ? text : "";
      });
      const gaps = texts.flatMap((text, row) => (text === "" && blocks[row].text.trim() !== "" ? [row] : []));
      return { texts, gaps, stopped };
    });
  }

  aiCleanUp(request: HostAiCleanUpRequest, signal: AbortSignal, progress: HostProgress): Promise<HostAiCleanUpResult> {
    return guarded(signal, [], null, async () => {
      const apiKey = await this.currentKey();
      if (apiKey === null) throw new Error(AI_CLEANUP_NEEDS_KEY);
      let working = [...request.blocks];
      let applied = 0;
      try {
        const result = await this.services.aiCleanupEngine(
          request.blocks,
          request.language,
          apiKey,
          { goals: request.goals, contextHint: request.contextHint ?? null },
          ({ current, total }) => progress(total > 0 ? current / total : undefined, "Cleaning…"),
          (start, texts) => {
            working = applyAiResults(working, start, texts);
            applied += texts.filter(isUsableResult).length;
          },
          signal,
        );
        return { blocks: result.blocks, failed: result.failed, cleaned: request.blocks.length - result.failed };
      } catch (error) {
        if (!(error instanceof FatalProviderError)) throw error;
        return { blocks: working, failed: 0, cleaned: applied, stopped: error.message };
      }
    });
  }
}

let pageHost: AppWorkflowHost | null = null;

/** The page's one workflow host, made on first use. */
export function getWorkflowHost(): AppWorkflowHost {
  pageHost ??= new AppWorkflowHost();
  return pageHost;
}
