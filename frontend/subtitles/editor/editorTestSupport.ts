// What the editor's tests share: a session storage in memory, subtitle files in the form the
// editor writes them, media records of videos and animation frames that run when told to.
import type { VideoFile } from "../../media/mediaKinds";
import type { SubtitleBlock } from "../subtitleBlock";
import { exportSubtitles } from "../subtitleExport";
import { DEFAULT_SUBTITLE_LAYOUT } from "../subtitleLayout";
import { subtitleOnlyRecord } from "./documentRecord";
import type { FrameScheduler } from "./editorPlayer";
import type { SessionStorage } from "./editorSession";

export function memoryStorage(initial: Record<string, string> = {}): SessionStorage & { values: Map<string, string> } {
  const values = new Map(Object.entries(initial));
  return {
    values,
    getItem: (key) => values.get(key) ?? null,
    setItem: (key, value) => void values.set(key, value),
    removeItem: (key) => void values.delete(key),
  };
}

/** Blocks of `count` cues, one every 3 s, each 2 s long, with the text "Line n". */
export function numberedBlocks(count: number): SubtitleBlock[] {
  return Array.from({ length: count }, (_, i) => ({ id: `sub-${i + 1}`, index: i + 1, startTime: i * 3 + 1, endTime: i * 3 + 3, text: `Line ${i + 1}` }));
}

/** An SRT file exactly as the editor's own export writes it (default layout). */
export const srtInExportForm = (blocks: readonly SubtitleBlock[]): string => exportSubtitles(blocks, "srt", DEFAULT_SUBTITLE_LAYOUT);

/** The record `scan_video_file` gives for an MP4 video with H.264 and the audio codec. */
export function videoRecord(path: string, audioCodec = "aac", duration = 30): VideoFile {
  const record = subtitleOnlyRecord(path, []);
  return {
    ...record,
    info: { ...record.info, duration, format: "mov,mp4,m4a,3gp,3g2,mj2", video_codec: "h264", audio_codec: audioCodec },
    video_streams: 1,
    audio_streams: 1,
  };
}

/** Frames that run only when the test says so. */
export function manualFrames() {
  const waiting = new Map<number, () => void>();
  let next = 1;
  const frames: FrameScheduler = {
    request: (callback) => {
      waiting.set(next, callback);
      return next++;
    },
    cancel: (handle) => void waiting.delete(handle),
  };
  return {
    frames,
    pending: () => waiting.size,
    runFrame: () => {
      const due = [...waiting.values()];
      waiting.clear();
      due.forEach((callback) => callback());
    },
  };
}
