// The dubbing run's one door to the back end: plain operations that become command calls, with
// the run's stop wired to each job's cancel command, the job's progress events forwarded as
// plain reports, and every failure turned into a `DubbingHostError` (or the cancellation error).
import { files, paths } from "../shell/bridge/pageServices";
import type { Unlisten } from "../shell/bridge/bridge";
import { getClock } from "../shell/clock";
import { commands } from "../shell/commands";
import { fileName } from "../shell/kit/format";
import { toIso6392 } from "../shell/languages";
import { retryUntilTrue } from "../shell/retry";
import { getTranscriptionModel } from "../shell/settings/generalSettings";
import { cancelledError } from "../subtitles/ai/cancellation";
import { transcribeMedia } from "../media/mediaCommands";
import type { PathInfo } from "../workflows/host/hostTypes";
import {
  cancelDiarization,
  cancelDubbingMedia,
  cancelDubbingMix,
  cutDubbingClips,
  diarizeAudio,
  embedDubbedAudio,
  measureDubbingWindows,
  mixDubbedAudio,
  onDiarizeProgress,
  onDubbingMixProgress,
  onEmbedProgress,
  prepareDubbingMedia,
} from "./dubbingMedia";
import { toHostError } from "./hostErrors";
import {
  isEventOfRequest,
  mixLayoutFor,
  newRequestId,
  percentFraction,
  toEmbedRequest,
  toMixPlan,
  type EmbedRequest,
  type MixRequest,
  type ProgressCallback,
} from "./hostRequests";
import { projectFiles, type DubbingProject, type DubbingSegment, type PreparedMediaInfo, type ReferencePart } from "./project";
import { dubbingProjectDir, loadDubbingProject, readSubtitleCues, saveDubbingProject, type DubbingCue } from "./projectStore";
import type { DetectedTurn } from "./speakers";
import { loadDubbingTranslation } from "./translation/loadDubbingTranslation";
import { loadDubbingWorker, type DubbingWorker } from "./worker/loadDubbingWorker";
import type { GenerateLineOutput, GenerateLineRequest, SeparateOutput, SeparateRequest } from "./worker/dubbingWorker";

export type DialogueSource = { kind: "subtitle"; path: string } | { kind: "transcribe"; language: string; model: string };

export interface FileFacts {
  sizeBytes: number;
  modifiedMs: number;
}

export interface MeasuredLineWindow {
  id: string;
  speechDb: number;
  backgroundDb: number | null;
  activeFraction: number;
}

export interface TranslationAnswer {
  segments: DubbingSegment[];
  failure: string | null;
}

export interface DubbingHost {
  now(): number;
  newRequestId(): string;
  loadProject(projectId: string): Promise<DubbingProject | null>;
  saveProject(project: DubbingProject): Promise<void>;
  projectDir(projectId: string): Promise<string>;
  fileInfo(path: string): Promise<FileFacts | null>;
  prepareMedia(request: { videoPath: string; audioTrack: number; projectDir: string }, signal: AbortSignal): Promise<PreparedMediaInfo>;
  provideDialogue(project: DubbingProject, signal: AbortSignal, progress: ProgressCallback): Promise<DubbingCue[]>;
  separate(request: SeparateRequest, signal: AbortSignal, progress: ProgressCallback): Promise<SeparateOutput>;
  diarize(dialogueWav: string, signal: AbortSignal, progress: ProgressCallback): Promise<DetectedTurn[]>;
  measureWindows(
    request: { projectDir: string; dialogueWav: string; backgroundWav: string | null; windows: { id: string; startSec: number; endSec: number }[] },
    signal: AbortSignal,
  ): Promise<MeasuredLineWindow[]>;
  cutClips(
    request: { projectDir: string; sourceWav: string; clips: { id: string; parts: ReferencePart[]; outPath: string }[] },
    signal: AbortSignal,
  ): Promise<{ id: string; durationSec: number }[]>;
  translate(project: DubbingProject, lineIds: readonly string[], signal: AbortSignal, progress: ProgressCallback): Promise<TranslationAnswer>;
  generateLine(request: GenerateLineRequest, signal: AbortSignal, progress: ProgressCallback): Promise<GenerateLineOutput>;
  unloadWorker(): Promise<void>;
  mix(request: MixRequest, signal: AbortSignal, progress: ProgressCallback): Promise<void>;
  embed(request: EmbedRequest, signal: AbortSignal, progress: ProgressCallback): Promise<string>;
}

type CancelCommand = () => Promise<unknown>;

/**
 * Runs the work under the run's signal: a stop sends the cancel command, asked again while it
 * answers anything but true (its failures ignored); every failure leaves as `toHostError`.
 */
export async function withCancel<T>(signal: AbortSignal, cancel: CancelCommand | null, work: () => Promise<T>): Promise<T> {
  if (signal.aborted) throw cancelledError();
  const onAbort = () => {
    if (cancel) void retryUntilTrue(() => cancel().then((found) => found === true, () => false));
  };
  signal.addEventListener("abort", onAbort, { once: true });
  try {
    return await work();
  } catch (error) {
    throw toHostError(error, signal);
  } finally {
    signal.removeEventListener("abort", onAbort);
  }
}

/** Runs the work with the handler subscribed; a subscription that fails only loses the reports. */
export async function withListener<P, T>(subscribe: (handler: (payload: P) => void) => Promise<Unlisten>, handler: (payload: P) => void, work: () => Promise<T>): Promise<T> {
  let unlisten: Unlisten | null = null;
  try {
    unlisten = await subscribe(handler);
  } catch {
    unlisten = null;
  }
  try {
    return await work();
  } finally {
    unlisten?.();
  }
}

async function fileInfo(path: string): Promise<FileFacts | null> {
  const info = (await commands.path_info({ path })) as PathInfo;
  return info.exists && info.is_file ? { sizeBytes: info.size, modifiedMs: info.modified } : null;
}

/** A worker job (separation, a line) under its request id, with the engine's progress of that request. */
async function workerJob<T>(requestId: string | null | undefined, signal: AbortSignal, progress: ProgressCallback, call: (worker: DubbingWorker, id: string) => Promise<T>): Promise<T> {
  const worker = await loadDubbingWorker();
  const id = requestId ?? newRequestId();
  return withCancel(signal, () => worker.cancelDubbingWorker(id), () =>
    withListener(worker.onDubbingWorkerProgress, (event) => {
      if (isEventOfRequest(event?.requestId, id)) progress({ fraction: event.fraction ?? null, label: event.stage ?? null });
    }, () => call(worker, id)),
  );
}

async function transcribedDialogue(project: DubbingProject, source: { language: string; model: string }, signal: AbortSignal, progress: ProgressCallback): Promise<DubbingCue[]> {
  const transcript = projectFiles(await dubbingProjectDir(project.id)).transcript;
  const video = project.mediaPath;
  return withCancel(signal, () => commands.cancel_transcribe({ video_path: video }), async () => {
    progress({ fraction: null, label: `Transcribing ${fileName(video)}` });
    const written = await transcribeMedia(
      { video, language: source.language, model: source.model, initialPrompt: "", parallelJobs: 1, signal },
      { audioTrack: project.audioTrackIndex, outputPath: transcript },
    );
    return readSubtitleCues(written);
  });
}

export function createDubbingHost(source: DialogueSource): DubbingHost {
  return {
    now: () => getClock().now(),
    newRequestId,
    loadProject: loadDubbingProject,
    saveProject: saveDubbingProject,
    projectDir: dubbingProjectDir,
    fileInfo,

    prepareMedia: ({ videoPath, audioTrack, projectDir }, signal) =>
      withCancel(signal, () => cancelDubbingMedia(projectDir), async () => {
        const media = await prepareDubbingMedia(videoPath, audioTrack, projectDir);
        return { durationSec: media.duration_s, channelLayout: mixLayoutFor(media.channel_layout, media.channels) };
      }),

    provideDialogue: (project, signal, progress) =>
      source.kind === "subtitle" ? withCancel(signal, null, () => readSubtitleCues(source.path)) : transcribedDialogue(project, source, signal, progress),

    separate: (request, signal, progress) => workerJob(request.requestId, signal, progress, (worker, requestId) => worker.separateDialogue({ ...request, requestId })),

    diarize: (dialogueWav, signal, progress) =>
      withCancel(signal, () => cancelDiarization(dialogueWav), () =>
        withListener(onDiarizeProgress, (event) => {
          if (event?.audio === dialogueWav) progress({ fraction: null, label: event.message });
        }, async () => (await diarizeAudio(dialogueWav)).map((turn) => ({ startSec: turn.start, endSec: turn.end, speaker: turn.speaker }))),
      ),

    measureWindows: ({ projectDir, dialogueWav, backgroundWav, windows }, signal) =>
      withCancel(signal, null, async () => {
        const rows = windows.map((window) => ({ id: window.id, start_s: window.startSec, end_s: window.endSec }));
        const measured = await measureDubbingWindows(projectDir, dialogueWav, backgroundWav, rows);
        return measured.map((row) => ({ id: row.id, speechDb: row.speech_db, backgroundDb: row.background_db ?? null, activeFraction: row.active_fraction }));
      }),

    cutClips: ({ projectDir, sourceWav, clips }, signal) =>
      withCancel(signal, () => cancelDubbingMedia(projectDir), async () => {
        const requests = clips.map((clip) => ({ id: clip.id, parts: clip.parts.map((part) => ({ start_s: part.startSec, end_s: part.endSec })), out_path: clip.outPath }));
        return (await cutDubbingClips(projectDir, sourceWav, requests)).map((clip) => ({ id: clip.id, durationSec: clip.duration_s }));
      }),

    translate: (project, lineIds, signal, progress) =>
      withCancel(signal, null, async () => {
        const translation = await loadDubbingTranslation();
        try {
          const segments = await translation.translateForDubbing(project, lineIds, null, signal, ({ current, total, phase }) =>
            progress({ fraction: total > 0 ? current / total : null, label: phase ?? null }),
          );
          return { segments, failure: null };
        } catch (error) {
          if (!(error instanceof translation.PartialDubbingTranslation)) throw error;
          return { segments: error.segments as DubbingSegment[], failure: error.message };
        }
      }),

    generateLine: (request, signal, progress) => workerJob(request.requestId, signal, progress, (worker, requestId) => worker.generateDubbingLine({ ...request, requestId })),

    unloadWorker: async () => {
      const worker = await loadDubbingWorker();
      await worker.unloadDubbingWorker();
    },

    mix: (request, signal, progress) =>
      withCancel(signal, () => cancelDubbingMix(request.videoPath), () =>
        withListener(onDubbingMixProgress, (event) => {
          if (event?.source === request.videoPath) progress({ fraction: percentFraction(event.percentage), label: event.message });
        }, async () => {
          const result = await mixDubbedAudio(toMixPlan(request));
          await files.mkdir(paths.dirname(request.outPath), { recursive: true });
          await files.rename(result.path, request.outPath);
        }),
      ),

    embed: (request, signal, progress) =>
      withCancel(signal, () => commands.cancel_embed({ video_path: request.videoPath }), () =>
        withListener(onEmbedProgress, (event) => {
          if (event?.video === request.videoPath) progress({ fraction: percentFraction(event.percentage), label: event.message ?? null });
        }, () => {
          const args = toEmbedRequest(request, toIso6392(request.language));
          return embedDubbedAudio(args.video_path, args.audio, args.keep_original_audio, args.options, args.subtitles);
        }),
      ),
  };
}

/** A host for file facts and fingerprints only; its dialogue is never asked for. */
export const defaultDubbingHost: DubbingHost = createDubbingHost({ kind: "subtitle", path: "" });

/** The host a project's runs use: its dialogue transcribed with the chosen model. */
export function runHostFor(project: DubbingProject): DubbingHost {
  return createDubbingHost({ kind: "transcribe", language: project.sourceLanguage, model: getTranscriptionModel() });
}
