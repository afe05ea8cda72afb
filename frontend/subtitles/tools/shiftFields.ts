// The typed fields of the two shift tools: seconds, and the cue ranges of Shift a Section.
import type { Cue } from "../cueDocument";
import { formatVttTime } from "../subtitleTimes";
import { normaliseRange, type CueRange, type Shift } from "./cueOperations";

/** Seconds as typed: empty, or anything that is not a number, reads as 0. */
export function readSeconds(text: string): number {
  const value = Number(text.trim());
  return Number.isFinite(value) ? value : 0;
}

/** The typed seconds plus `delta`, written with at most three decimals and no trailing zeros. */
export function addSeconds(text: string, delta: number): string {
  return String(Number((readSeconds(text) + delta).toFixed(3)));
}

/** A cue number as typed: blank or not a number means the start or the end of the file. */
export function readCueNumber(text: string): number | null {
  if (text.trim() === "") return null;
  const value = Number(text.trim());
  return Number.isFinite(value) ? value : null;
}

/** One row of Shift a Section, as typed. */
export interface SectionRange {
  id: number;
  first: string;
  last: string;
  seconds: string;
}

export const sectionRange = (range: SectionRange): CueRange => ({ first: readCueNumber(range.first), last: readCueNumber(range.last) });

/** The shifts of the rows, in list order. */
export function sectionShifts(ranges: readonly SectionRange[]): Shift[] {
  return ranges.map((range) => ({ range: sectionRange(range), seconds: readSeconds(range.seconds) }));
}

/** From the range's first cue's start to its last cue's end, or "No subtitles in this range". */
export function rangeSpan(cues: readonly Cue[], range: CueRange): string {
  const { first, last } = normaliseRange(range, cues.length);
  if (first > last) return "No subtitles in this range";
  return `${formatVttTime(cues[first - 1].startTime)} – ${formatVttTime(cues[last - 1].endTime)}`;
}
