// The queue of embeddings, one video at a time. A job puts subtitle files into one video; when
// the result replaced the video itself and the Embed list holds it, the video is probed again
// so its row shows the tracks it has now.
import { JobQueue, type Job } from "../shell/jobQueue";
import { samePath } from "../shell/kit/format";
import { cancelEmbed, embedSubtitles } from "../media/mediaCommands";
import type { EmbedOptions, SubtitleFileEntry } from "../media/embedHelpers";
import { scanIntoList } from "../media/mediaFileList";
import { embedMediaList } from "../media/mediaLists";
import { embedProgress } from "./progressStores";

export interface EmbedJob extends Job {
  /** The video path. */
  key: string;
  subtitles: readonly SubtitleFileEntry[];
  options: EmbedOptions;
}

export async function runQueuedEmbed(job: EmbedJob): Promise<string> {
  embedProgress.markStarting(job.key);
  const output = await embedSubtitles(job.key, job.subtitles, job.options);
  if (samePath(output, job.key) && embedMediaList.has(job.key)) await scanIntoList(embedMediaList, job.key);
  return output;
}

export const embedQueue = new JobQueue<EmbedJob, string>({
  run: (job) => runQueuedEmbed(job),
  cancel: (job) => cancelEmbed(job.key),
  forgetProgress: (job) => embedProgress.clear(job.key),
});
