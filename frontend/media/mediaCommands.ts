// The commands the media screens call, wrapped: probing, folder scans, transcription,
// extraction and embedding with their task registrations and cancels, and revealing a file.
// A cancelled command rejects with a CommandError whose ending says so (`isCancellation`).
import { failureText } from "../shell/bridge/bridge";
import { cancelledError } from "../subtitles/ai/cancellation";
import { commands } from "../shell/commands";
import { taskRegistry, type CancelAction } from "../shell/taskRegistry";
import { fileName } from "../shell/kit/format";
import { toIso6392 } from "../shell/languages";
import { taskCancels, taskNames } from "../shell/taskNames";
import { engineForModel } from "../dependencies/catalogues";
import { recordEmbedding, recordExtraction, recordTranscription } from "../shell/dashboard/activityRecorders";
import { loadSubtitleLayout } from "../subtitles/subtitleLayout";
import { readSubtitleText } from "../subtitles/textEncoding";
import { effectiveWhisperVariant } from "../dependencies/whisperBuild";
import { isGpuWhisperVariant } from "../shell/settings/generalSettings";
import { embedFormatOf, type EmbedOptions, type SubtitleFileEntry } from "./embedHelpers";
import type { VideoFile } from "./mediaKinds";


export const scanVideoFile = (path: string): Promise<VideoFile> => commands.scan_video_file({ file_path: path });
export const scanDirectoryForVideos = (folder: string): Promise<string[]> => commands.scan_directory_for_videos({ directory_path: folder });
export const scanDirectoryForMedia = (folder: string): Promise<string[]> => commands.scan_directory_for_media({ directory_path: folder });
export const scanDirectoryForSubtitles = (folder: string): Promise<string[]> => commands.scan_directory_for_subtitles({ directory_path: folder });
export const scanDirectoryForConvertible = (folder: string): Promise<string[]> =>
  commands.scan_directory_for_convertible({ directory_path: folder });

export async function revealInFileManager(path: string): Promise<void> {
  await commands.open_file_location({ file_path: path });
}

/** "1:02:05" from an hour on, else "0:59"; whole seconds, floored. */
export function formatDuration(seconds: number): string {
  const whole = Math.max(0, Math.floor(Number.isFinite(seconds) ? seconds : 0));
  const hours = Math.floor(whole / 3600);
  const minutes = Math.floor((whole % 3600) / 60);
  const secs = whole % 60;
  const two = (n: number) => String(n).padStart(2, "0");
  return hours > 0 ? `${hours}:${two(minutes)}:${two(secs)}` : `${minutes}:${two(secs)}`;
}

/** Whether Whisper should use the GPU: the build to assume (installed, else preferred) is a GPU build. */
export async function whisperUsesGpu(): Promise<boolean> {
  return isGpuWhisperVariant(await effectiveWhisperVariant());
}

export interface TranscribeExtra {
  audioTrack?: number;
  outputPath?: string;
}

export interface TranscribeRequest {
  video: string;
  language: string;
  model: string;
  /** When absent, the GPU is used when the whisper.cpp build to assume is a GPU build. */
  useGpu?: boolean;
  initialPrompt: string;
  parallelJobs: number;
  signal?: AbortSignal;
}

/** `transcribe_video` with the layout settings; answers the written subtitle file's path. */
export async function transcribeMedia(request: TranscribeRequest, extra: TranscribeExtra = {}): Promise<string> {
  const cancelled = () => request.signal?.aborted === true;
  if (cancelled()) throw cancelledError();
  const useGpu = request.useGpu ?? (await whisperUsesGpu());
  if (cancelled()) throw cancelledError();
  const layout = loadSubtitleLayout();
  const output = await commands.transcribe_video({
    video_path: request.video,
    language: request.language,
    model: request.model,
    engine: engineForModel(request.model).id,
    use_gpu: useGpu,
    initial_prompt: request.initialPrompt,
    max_chars_per_line: layout.maxCharsPerLine,
    max_lines_per_subtitle: layout.maxLinesPerSubtitle,
    split_long_subtitles: layout.splitLongSubtitles,
    optimize_whisper_timestamps: layout.optimizeWhisperTimestamps,
    use_vad: layout.useVad,
    post_process_subtitles: layout.postProcessSubtitles,
    reduce_hallucinations: layout.reduceHallucinations,
    parallel_jobs: request.parallelJobs,
    ...(extra.audioTrack !== undefined ? { audio_track: extra.audioTrack } : {}),
    ...(extra.outputPath !== undefined ? { output_path: extra.outputPath } : {}),
  });
  recordFinishedJob(output, { kind: "transcribe", language: request.language, model: request.model });
  return output;
}

/** A cancel action of the task table, answering whether the back end found the job. */
async function foundJob(cancel: CancelAction): Promise<boolean> {
  return (await cancel()) === true;
}

/** `cancel_transcribe`, asked again while it finds no job yet; answers whether any call found one. */
export function cancelTranscription(video: string): Promise<boolean> {
  return foundJob(taskCancels.transcribe(video));
}

/** `transcribeMedia` listed in the task registry, so the quit dialog and removals see it. */
export function transcribeVideo(request: TranscribeRequest): Promise<string> {
  const { key, label } = taskNames.transcribe(request.video);
  return taskRegistry.run(key, label, () => transcribeMedia(request), () => cancelTranscription(request.video));
}

/** `extract_subtitle`: one subtitle track written to a file; answers the path written. */
export async function extractSubtitleUnregistered(video: string, trackIndex: number, outputPath: string): Promise<string> {
  const written = await commands.extract_subtitle({ video_path: video, track_index: trackIndex, output_path: outputPath });
  recordFinishedJob(written, { kind: "extract" });
  return written;
}

/** `cancel_extract`, asked again while it finds no job yet; answers whether any call found one. */
export function cancelExtraction(video: string, trackIndex: number): Promise<boolean> {
  return foundJob(taskCancels.extract(video, trackIndex));
}

/** `extractSubtitleUnregistered` listed in the task registry. */
export function extractSubtitle(video: string, trackIndex: number, outputPath: string): Promise<string> {
  const { key, label } = taskNames.extract(video, trackIndex);
  return taskRegistry.run(
    key,
    label,
    () => extractSubtitleUnregistered(video, trackIndex, outputPath),
    () => cancelExtraction(video, trackIndex),
  );
}

/** One subtitle file as `embed_subtitles` takes it: its text, format and ISO 639-2 language tag. */
async function embedSubtitleRecord(subtitle: SubtitleFileEntry) {
  const format = embedFormatOf(subtitle.path);
  if (format === null) throw new Error(`${fileName(subtitle.path)} cannot be embedded; use SRT, ASS or WebVTT.`);
  const { text: content } = await readSubtitleText(subtitle.path);
  return { content, format, language: toIso6392(subtitle.language), title: null };
}

/** `embed_subtitles`: the files added to the video as subtitle tracks; answers the output path. */
export async function embedSubtitlesUnregistered(video: string, subtitles: readonly SubtitleFileEntry[], options: EmbedOptions): Promise<string> {
  const records = await Promise.all(subtitles.map(embedSubtitleRecord));
  const output = await commands.embed_subtitles({
    video_path: video,
    subtitles: records,
    options: { output: options.output, make_default: options.makeDefault, remove_existing: options.removeExisting },
  });
  recordFinishedJob(output, { kind: "embed" });
  return output;
}

/** `cancel_embed`, asked again while it finds no job yet; answers whether any call found one. */
export function cancelEmbed(video: string): Promise<boolean> {
  return foundJob(taskCancels.embed(video));
}

/** `embedSubtitlesUnregistered` listed in the task registry. */
export function embedSubtitles(video: string, subtitles: readonly SubtitleFileEntry[], options: EmbedOptions): Promise<string> {
  const { key, label } = taskNames.embed(video);
  return taskRegistry.run(key, label, () => embedSubtitlesUnregistered(video, subtitles, options), () => cancelEmbed(video));
}

export type FinishedJob = { kind: "transcribe"; language: string; model: string } | { kind: "extract" } | { kind: "embed" };

function recordJob(outputPath: string, job: FinishedJob): Promise<void> | void {
  switch (job.kind) {
    case "transcribe":
      return recordTranscription(outputPath, job.language, job.model);
    case "extract":
      return recordExtraction(outputPath);
    case "embed":
      return recordEmbedding();
  }
}

/**
 * Records a finished job in the activity log in the background (counting the cues of the file
 * it wrote takes a read); a failure there is logged and never reaches the job.
 */
export function recordFinishedJob(outputPath: string, job: FinishedJob): void {
  Promise.resolve()
    .then(() => recordJob(outputPath, job))
    .catch((error: unknown) => console.error("[Activity] Recording a finished job failed:", failureText(error)));
}
