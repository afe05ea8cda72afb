// The queue of subtitle extractions, one at a time: each job saves one track of a video as a
// file beside the video ("{stem}.track{n}.{language}.srt"; the back end changes the extension
// where the track needs another). When the video's folder refuses the write, the file goes to
// the folder the user chose for that video folder before, else to where the save dialog says.
import { failureText } from "../shell/bridge/bridge";
import { dialogs, joinPath, paths } from "../shell/bridge/pageServices";
import { JobQueue, type Job } from "../shell/jobQueue";
import { fileName, parentDir, siblingPath, stripExtension } from "../shell/kit/format";
import { cancelExtraction, extractSubtitle } from "../media/mediaCommands";
import { extractionKey, extractProgress } from "./progressStores";

export interface ExtractionJob extends Job {
  /** `extractionKey` of the video and track. */
  key: string;
  videoPath: string;
  trackIndex: number;
  /** The track's language tag as the probe gave it. */
  language: string;
}

export function extractionJob(videoPath: string, trackIndex: number, language: string): ExtractionJob {
  return { key: extractionKey(videoPath, trackIndex), videoPath, trackIndex, language };
}

/** For a video folder, the folder the user last chose in the save dialog; for the page's lifetime. */
export const rememberedSaveFolders = new Map<string, string>();

/** "Movie.track3.eng.srt" for track 3 "eng" of Movie.mkv. */
export function extractionFileName(job: ExtractionJob): string {
  return `${stripExtension(fileName(job.videoPath))}.track${job.trackIndex}.${job.language}.srt`;
}

/** A write refused by the file system, which the save dialog can get round. */
export function isAccessFailure(error: unknown): boolean {
  const lower = failureText(error).toLowerCase();
  return lower.includes("permission") || lower.includes("access denied");
}

function extractTo(job: ExtractionJob, outputPath: string): Promise<string> {
  extractProgress.markExtracting(job.videoPath, job.trackIndex);
  return extractSubtitle(job.videoPath, job.trackIndex, outputPath);
}

/**
 * Where the save dialog starts: the file in the video's folder, or in the home folder for a
 * video without one (the bare name when that cannot be found either).
 */
async function dialogDefaultPath(job: ExtractionJob, name: string): Promise<string> {
  const folder = parentDir(job.videoPath);
  if (folder !== "") return siblingPath(job.videoPath, name);
  try {
    return joinPath(await paths.homeDir(), name);
  } catch {
    return name;
  }
}

/**
 * Runs one queued extraction; answers the path written, or null when the user closed the
 * save dialog.
 */
export async function runQueuedExtraction(job: ExtractionJob): Promise<string | null> {
  const name = extractionFileName(job);
  const videoFolder = parentDir(job.videoPath);
  if (videoFolder !== "") {
    try {
      return await extractTo(job, siblingPath(job.videoPath, name));
    } catch (error) {
      if (!isAccessFailure(error)) throw error;
      extractProgress.clear(job.videoPath, job.trackIndex);
    }
  }
  const remembered = rememberedSaveFolders.get(videoFolder);
  if (remembered !== undefined) return extractTo(job, joinPath(remembered, name));
  const chosen = await dialogs.save({
    title: "Save Subtitle File",
    defaultPath: await dialogDefaultPath(job, name),
    filters: [{ name: "Subtitle", extensions: ["srt"] }],
  });
  if (!chosen) return null;
  rememberedSaveFolders.set(videoFolder, parentDir(chosen));
  return extractTo(job, chosen);
}

export const extractionQueue = new JobQueue<ExtractionJob, string>({
  run: (job) => runQueuedExtraction(job),
  cancel: (job) => cancelExtraction(job.videoPath, job.trackIndex),
  forgetProgress: (job) => extractProgress.clear(job.videoPath, job.trackIndex),
});

/** Takes every queued, running or finished extraction of the video out of the queue. */
export function unqueueVideo(videoPath: string): void {
  const prefix = `${videoPath}:`;
  extractionQueue.removeWhere((key) => key.startsWith(prefix));
}
