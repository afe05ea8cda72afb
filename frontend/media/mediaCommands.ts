// The commands the media screens call, wrapped: probing, folder scans, transcription with its
// task registration and cancel, and revealing a file. The cancelled sentences are the back
// end's; queues compare failures against them.
import { failureText } from "../shell/bridge/bridge";
import { commands } from "../shell/commands";
import { taskRegistry } from "../shell/taskRegistry";
import { fileName } from "../shell/kit/format";
import { retryUntilTrue } from "../shell/retry";
import { engineForModel } from "../dependencies/catalogues";
import { recordTranscription } from "../shell/dashboard/activityRecorders";
import { loadSubtitleLayout } from "../subtitles/subtitleLayout";
import { effectiveWhisperVariant } from "../dependencies/whisperBuild";
import { isGpuWhisperVariant } from "../shell/settings/generalSettings";
import type { VideoFile } from "./mediaKinds";

declare module "../shell/commands" {
  interface CommandResults {
    scan_video_file: VideoFile;
  }
}

export const TRANSCRIPTION_CANCELLED = "Transcription cancelled";
export const EXTRACTION_CANCELLED = "Extraction cancelled";
export const EMBED_CANCELLED = "Embedding cancelled";

export const scanVideoFile = (path: string): Promise<VideoFile> => commands.scan_video_file({ file_path: path });
export const scanDirectoryForVideos = (folder: string): Promise<string[]> => commands.scan_directory_for_videos({ directory_path: folder });
export const scanDirectoryForMedia = (folder: string): Promise<string[]> => commands.scan_directory_for_media({ directory_path: folder });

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
  if (cancelled()) throw new Error(TRANSCRIPTION_CANCELLED);
  const useGpu = request.useGpu ?? (await whisperUsesGpu());
  if (cancelled()) throw new Error(TRANSCRIPTION_CANCELLED);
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
  // Counting the cues of the written file happens in the background and never fails the job.
  recordTranscription(output, request.language, request.model).catch((error: unknown) =>
    console.error("[Activity] Recording a transcription failed:", failureText(error)),
  );
  return output;
}

/** `cancel_transcribe`, asked again while it finds no job yet; answers whether any call found one. */
export function cancelTranscription(video: string): Promise<boolean> {
  return retryUntilTrue(async () => (await commands.cancel_transcribe({ video_path: video })) === true);
}

export function transcriptionTaskKey(video: string): string {
  return `transcribe:${video}`;
}

/** `transcribeMedia` listed in the task registry, so the quit dialog and removals see it. */
export function transcribeVideo(request: TranscribeRequest): Promise<string> {
  return taskRegistry.run(
    transcriptionTaskKey(request.video),
    `Transcribing ${fileName(request.video)}`,
    () => transcribeMedia(request),
    () => cancelTranscription(request.video),
  );
}
