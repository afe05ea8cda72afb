// The keys and labels under which the program's work registers in the task registry, and
// the cancel actions of the jobs that one back-end command stops. A file name in a label is
// the last component of its path.
import { retryUntilTrue } from "./retry";
import { baseName } from "./bridge/pageServices";
import { commands } from "./commands";
import type { CancelAction } from "./taskRegistry";

export interface TaskName {
  key: string;
  label: string;
}

export const taskNames = {
  /** `title` is the tool's title from the catalogue; without one the dependency id stands in. */
  install: (dependency: string, title?: string): TaskName => ({
    key: `install:${dependency}`,
    label: `Installing ${title ?? dependency}`,
  }),
  transcribe: (videoPath: string): TaskName => ({
    key: `transcribe:${videoPath}`,
    label: `Transcribing ${baseName(videoPath)}`,
  }),
  extract: (videoPath: string, trackIndex: number): TaskName => ({
    key: `extract:${videoPath}:${trackIndex}`,
    label: `Extracting subtitles from ${baseName(videoPath)}`,
  }),
  embed: (videoPath: string): TaskName => ({
    key: `embed:${videoPath}`,
    label: `Embedding subtitles into ${baseName(videoPath)}`,
  }),
  liveTranscription: (): TaskName => ({ key: "live-transcription", label: "Live transcription from the microphone" }),
  unsaved: (subtitlePath: string): TaskName => ({
    key: `unsaved:${subtitlePath}`,
    label: `Unsaved changes in ${baseName(subtitlePath)}`,
  }),
  translateAi: (fileName: string): TaskName => ({ key: "translate-ai", label: `Translating ${fileName}` }),
  translateBulk: (files: number): TaskName => ({
    key: "translate-bulk",
    label: `Bulk translating ${files} ${files === 1 ? "file" : "files"}`,
  }),
  convert: (inputPath: string): TaskName => ({ key: `convert:${inputPath}`, label: `Converting ${baseName(inputPath)}` }),
  youtubeProbe: (link: string): TaskName => ({ key: `youtube:probe:${link}`, label: "Looking up YouTube video" }),
  youtubeTranscript: (link: string): TaskName => ({ key: `youtube:transcript:${link}`, label: "Fetching YouTube transcript" }),
  youtubeAudio: (videoId: string): TaskName => ({ key: `youtube:audio:${videoId}`, label: "Downloading YouTube audio" }),
  sync: (syncLabel: string): TaskName => ({ key: `sync:${syncLabel}`, label: `Syncing ${syncLabel}` }),
  aiCleanup: (fileName?: string): TaskName => ({ key: "ai-cleanup", label: `AI cleaning ${fileName || "subtitles"}` }),
  workflowRun: (name: string): TaskName => ({ key: "workflow-run", label: `Running the workflow “${name}”` }),
  workflowUnsaved: (name: string): TaskName => ({ key: "workflow-unsaved", label: `Unsaved changes to the workflow “${name}”` }),
  sermonJob: (sermonId: string, jobKind: string, label: string): TaskName => ({ key: `sermon-${sermonId}:${jobKind}`, label }),
  sermonUnsaved: (sermonId: string): TaskName => ({ key: `sermon-unsaved:${sermonId}`, label: "Unsaved sermon changes" }),
  dubbing: (projectId: string): TaskName => ({ key: `dubbing:${projectId}`, label: "Dubbing" }),
};

/** Registry keys of a file's running extractions begin with this. */
export const extractKeyPrefix = (videoPath: string): string => `extract:${videoPath}:`;

/**
 * Cancel actions of the jobs that a back-end command stops. A job may not have registered
 * its key yet when the user cancels, so the cancels of transcription, extraction and
 * embedding are asked up to four times, 250 ms apart, until the back end finds the job.
 */
export const taskCancels = {
  install: (dependency: string): CancelAction => async () => {
    await commands.cancel_download({ dependency });
    return true;
  },
  transcribe: (videoPath: string): CancelAction => () =>
    retryUntilTrue(() => commands.cancel_transcribe({ video_path: videoPath })),
  extract: (videoPath: string, trackIndex: number): CancelAction => () =>
    retryUntilTrue(() => commands.cancel_extract({ video_path: videoPath, track_index: trackIndex })),
  embed: (videoPath: string): CancelAction => () => retryUntilTrue(() => commands.cancel_embed({ video_path: videoPath })),
};
