// The YouTube commands as the transcript screen calls them: each registered in the task
// registry under its key, so the quit dialog lists a probe, a caption fetch or an audio
// download that is still running. None of them can be cancelled.
import { commands } from "../../shell/commands";
import { taskRegistry } from "../../shell/taskRegistry";
import { taskNames } from "../../shell/taskNames";
import type { CaptionTrack, YoutubeVideo } from "../../shell/wireTypes.generated";

/** The probe's answer, with the caption tracks the video offers. */
export type { CaptionTrack, YoutubeVideo };

/** The payload of "youtube-progress": one event when a command starts, one when it ends. */
export interface YoutubeProgressPayload {
  status: string;
  message: string;
  percentage: number;
}

export const YOUTUBE_PROGRESS_EVENT = "youtube-progress";


/** `youtube_probe`: the video behind the link, with its caption tracks. */
export function probeYoutubeVideo(link: string): Promise<YoutubeVideo> {
  const { key, label } = taskNames.youtubeProbe(link);
  return taskRegistry.run(key, label, () => commands.youtube_probe({ url: link }));
}

/** `youtube_fetch_transcript`: the track's captions as SRT (or WebVTT) text. */
export function fetchYoutubeTranscript(link: string, track: CaptionTrack): Promise<string> {
  const { key, label } = taskNames.youtubeTranscript(link);
  return taskRegistry.run(key, label, () => commands.youtube_fetch_transcript({ url: link, lang: track.lang, auto: track.auto }));
}

/** `youtube_download_audio`: the path of the downloaded audio file. */
export function downloadYoutubeAudio(link: string, videoId: string): Promise<string> {
  const { key, label } = taskNames.youtubeAudio(videoId);
  return taskRegistry.run(key, label, () => commands.youtube_download_audio({ url: link }));
}
