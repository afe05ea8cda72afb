// What a tool's result changes in the opened file, and the texts the tool frame shows about
// it: the preview's rows and sentences, the status line and the "Saved" notice.
import { formatCount } from "../../shell/kit/format";
import type { Cue } from "../cueDocument";
import type { SubtitleBlock } from "../subtitleBlock";
import { formatVttTime } from "../subtitleTimes";

/** Rows the preview shows at most. */
export const PREVIEW_ROW_LIMIT = 300;

/** One changed subtitle; the `old` fields are set only where the value changed. */
export interface ChangedRow {
  key: string;
  number: number;
  start: string;
  end: string;
  text: string;
  settings: string;
  oldStart?: string;
  oldEnd?: string;
  oldText?: string;
  oldSettings?: string;
}

export interface ToolChanges {
  /** Subtitles the result holds. */
  total: number;
  /** The changed subtitles in order, every one of them. */
  rows: ChangedRow[];
  /** Subtitles of the opened file the result no longer holds. */
  removed: number;
}

const ms = (seconds: number) => Math.round(seconds * 1000);

interface Timed {
  startTime: number;
  endTime: number;
  text: string;
  settings?: string;
}

/** The row of `now`, compared with `before` (null: a new subtitle); null when nothing differs. */
function changedRow(key: string, number: number, now: Timed, before: Timed | null): ChangedRow | null {
  const row: ChangedRow = { key, number, start: formatVttTime(now.startTime), end: formatVttTime(now.endTime), text: now.text, settings: now.settings ?? "" };
  if (before === null) return row;
  let changed = false;
  if (ms(now.startTime) !== ms(before.startTime)) {
    row.oldStart = formatVttTime(before.startTime);
    changed = true;
  }
  if (ms(now.endTime) !== ms(before.endTime)) {
    row.oldEnd = formatVttTime(before.endTime);
    changed = true;
  }
  if (now.text !== before.text) {
    row.oldText = before.text;
    changed = true;
  }
  if ((now.settings ?? "") !== (before.settings ?? "")) {
    row.oldSettings = before.settings ?? "";
    changed = true;
  }
  return changed ? row : null;
}

/** Cues compared with the opened ones at the same position; times in whole milliseconds. */
export function compareCues(opened: readonly Cue[], result: readonly Cue[] | null): ToolChanges {
  if (result === null) return { total: opened.length, rows: [], removed: 0 };
  const rows = result.flatMap((cue, i) => changedRow(String(cue.number), cue.number, cue, opened[i] ?? null) ?? []);
  return { total: result.length, rows, removed: Math.max(0, opened.length - result.length) };
}

/**
 * Blocks compared by identifier: a block is changed when its identifier is new, or its text
 * or its times in whole milliseconds differ; identifiers that disappeared count as removed.
 */
export function compareBlocks(opened: readonly SubtitleBlock[], result: readonly SubtitleBlock[] | null): ToolChanges {
  if (result === null) return { total: opened.length, rows: [], removed: 0 };
  const before = new Map(opened.map((block) => [block.id, block]));
  const kept = new Set(result.map((block) => block.id));
  const rows = result.flatMap((block, i) => changedRow(`${block.id}#${i}`, i + 1, block, before.get(block.id) ?? null) ?? []);
  return { total: result.length, rows, removed: opened.filter((block) => !kept.has(block.id)).length };
}

/** A subtitle as the opened file holds it: its own text and times. */
export interface FileCue {
  startTime: number;
  endTime: number;
  text: string;
}

/** A block as a save writes it: one subtitle or more, times in seconds, the text in the file's markup. */
export interface WrittenCue {
  start: number;
  end: number;
  text: string;
}

/**
 * Blocks as a save writes them, compared with the opened file's own subtitles, so every
 * difference that reaches the disk counts: a block is changed when its identifier is new, when
 * it is written as more than one subtitle, or when its written text or its times in whole
 * milliseconds differ from the file's subtitle it was read from (`fileCues`, by identifier).
 * `written` holds each result block's subtitles, in the result's order. Identifiers that
 * disappeared count as removed.
 */
export function compareWrittenBlocks(
  opened: readonly SubtitleBlock[],
  result: readonly SubtitleBlock[] | null,
  written: readonly (readonly WrittenCue[])[],
  fileCues: ReadonlyMap<string, FileCue>,
): ToolChanges {
  if (result === null) return { total: opened.length, rows: [], removed: 0 };
  const kept = new Set(result.map((block) => block.id));
  const rows = result.flatMap((block, i) => {
    const pieces = written[i];
    const now = { startTime: pieces[0].start, endTime: pieces[pieces.length - 1].end, text: pieces.map((piece) => piece.text).join("\n") };
    const before = fileCues.get(block.id) ?? null;
    const key = `${block.id}#${i}`;
    const row = changedRow(key, i + 1, now, before);
    if (row !== null || pieces.length === 1 || before === null) return row ?? [];
    // Split into several subtitles on save: a change even where the words and the span are the same.
    return [{ ...changedRow(key, i + 1, now, null)!, oldText: before.text }];
  });
  return { total: result.length, rows, removed: opened.filter((block) => !kept.has(block.id)).length };
}

/** Whether saving would change the file. */
export const hasChanges = (changes: ToolChanges): boolean => changes.rows.length > 0 || changes.removed > 0;

/** The preview's first sentence. */
export function previewSummary(changes: ToolChanges): string {
  if (!hasChanges(changes)) return "Nothing changes with the current settings.";
  return `${changes.rows.length.toLocaleString()} of ${changes.total.toLocaleString()} change. Highlighted rows are the ones that will be written.`;
}

/** The rows the table shows. */
export const previewRows = (changes: ToolChanges): ChangedRow[] => changes.rows.slice(0, PREVIEW_ROW_LIMIT);

/** The line under a table that stopped at the limit, or null. */
export function moreRowsLine(changes: ToolChanges): string | null {
  const left = changes.rows.length - PREVIEW_ROW_LIMIT;
  if (left <= 0) return null;
  return `…and ${formatCount(left, "more subtitle")}. All of them are written on save.`;
}

/** The count of removed subtitles under the table, or null. */
export function removedLine(changes: ToolChanges): string | null {
  return changes.removed > 0 ? `${formatCount(changes.removed, "subtitle")} removed.` : null;
}

/** The status line: the number of subtitles and how many change, or "No subtitle open". */
export function toolStatusLine(changes: ToolChanges | null): string {
  if (changes === null) return "No subtitle open";
  return `${formatCount(changes.total, "subtitle")} · ${changes.rows.length.toLocaleString()} changed`;
}

/** The text of the "Saved" notice. */
export function savedNoticeText(changes: ToolChanges, savedFileName: string): string {
  return `${formatCount(changes.rows.length, "subtitle")} changed in ${savedFileName}.`;
}
