// The editor's video stage asks the back end for a copy of a video the web view cannot show:
// a repackaged copy ("remux") or a small proxy ("transcode"), both kept in the cache folder.
import { commands } from "../shell/commands";

export type PreviewMode = "remux" | "transcode";

export const VIDEO_PREVIEW_PROGRESS = "video-preview-progress";

/** The payload of "video-preview-progress", sent while FFmpeg makes a copy. */
export interface VideoPreviewProgress {
  videoPath: string;
  percent: number;
}

/** `prepare_video_preview`: makes (or finds) the copy and answers its path. */
export const prepareVideoPreview = (path: string, mode: PreviewMode, duration: number): Promise<string> =>
  commands.prepare_video_preview({ video_path: path, mode, duration });

/** `cached_video_preview`: the path of a copy made earlier, or null. */
export const cachedVideoPreview = (path: string, mode: PreviewMode): Promise<string | null> => commands.cached_video_preview({ video_path: path, mode });

/** `cancel_video_preview`: answers whether a preparation of the video was running. */
export const cancelVideoPreview = (path: string): Promise<boolean> => commands.cancel_video_preview({ video_path: path });
