// What the editor's tests share: a session storage in memory and subtitle files in the form
// the editor writes them.
import type { SubtitleBlock } from "../subtitleBlock";
import { exportSubtitles } from "../subtitleExport";
import { DEFAULT_SUBTITLE_LAYOUT } from "../subtitleLayout";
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
