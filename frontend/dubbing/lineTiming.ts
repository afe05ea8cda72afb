// The timing of a dubbing line that more than one part of dubbing reads.

export interface TimedLine {
  startSec: number;
  endSec: number;
}

/** The line's window in seconds: end minus start, never below 0. */
export function lineWindowSec(line: TimedLine): number {
  return Math.max(0, line.endSec - line.startSec);
}

/** Lowest tempo under which a take still counts as fitting. */
export const MIN_NATURAL_TEMPO = 0.92;
/** Highest speed-up the mix applies, and the highest tempo that still fits. */
export const MAX_TEMPO = 1.15;
/** How far a take may run past its window, and into the next line, and still fit. */
export const FIT_TOLERANCE_SEC = 0.05;

/** The fit of one spoken line. */
export interface LineTiming {
  windowSec: number;
  generatedSec: number;
  ratio: number;
  stretch: number;
  playedSec: number;
  overlapNextSec: number;
  fits: boolean;
}

/** A line with its optional take, as the timing reads it. */
export interface TakenLine extends TimedLine {
  id: string;
  generation: { durationSec: number; stretch?: number } | null;
}

/** Length of the overlap of two time spans, never below 0. */
export function overlapSec(a: TimedLine, b: TimedLine): number {
  return Math.max(0, Math.min(a.endSec, b.endSec) - Math.max(a.startSec, b.startSec));
}

/** Take over window; for an empty window, infinity for any take and 1 for none. */
export function durationRatio(takeSec: number, windowSec: number): number {
  if (windowSec <= 0) return takeSec > 0 ? Infinity : 1;
  return takeSec / windowSec;
}

export function isNaturalTempo(tempo: number): boolean {
  return tempo >= MIN_NATURAL_TEMPO && tempo <= MAX_TEMPO;
}

/** The tempo for a new take: never slowed down, sped up at most to `MAX_TEMPO`. */
export function stretchForWindow(takeSec: number, windowSec: number): number {
  const ratio = durationRatio(takeSec, windowSec);
  return ratio <= 1 ? 1 : Math.min(ratio, MAX_TEMPO);
}

export function fitsWindow(takeSec: number, windowSec: number, tempo = 1): boolean {
  if (!isNaturalTempo(tempo)) return false;
  return takeSec / tempo <= windowSec + FIT_TOLERANCE_SEC;
}

/** How far the played take runs past the next line's start, never below 0. */
export function overlapIntoNextSec(line: TimedLine, playedSec: number, next: TimedLine | null | undefined): number {
  if (!next) return 0;
  return Math.max(0, line.startSec + playedSec - next.startSec);
}

/** For each line id, the line that follows it by start time (equal starts in list order). */
export function nextLineMap<L extends TimedLine & { id: string }>(lines: readonly L[]): Map<string, L | null> {
  const ordered = lines.map((line, index) => ({ line, index })).sort((a, b) => a.line.startSec - b.line.startSec || a.index - b.index);
  const next = new Map<string, L | null>();
  ordered.forEach(({ line }, i) => next.set(line.id, i + 1 < ordered.length ? ordered[i + 1].line : null));
  return next;
}

/** The fit of the line's take, or null without one. */
export function lineTiming(line: TakenLine, next: TimedLine | null | undefined): LineTiming | null {
  if (!line.generation) return null;
  const windowSec = lineWindowSec(line);
  const generatedSec = line.generation.durationSec;
  const stretch = line.generation.stretch ?? 1;
  const playedSec = generatedSec / stretch;
  const overlapNextSec = overlapIntoNextSec(line, playedSec, next);
  return {
    windowSec,
    generatedSec,
    ratio: durationRatio(generatedSec, windowSec),
    stretch,
    playedSec,
    overlapNextSec,
    fits: fitsWindow(generatedSec, windowSec, stretch) && overlapNextSec <= FIT_TOLERANCE_SEC,
  };
}

/** The line has a take that does not fit. */
export function needsTimingReview(line: TakenLine, next: TimedLine | null | undefined): boolean {
  const timing = lineTiming(line, next);
  return timing !== null && !timing.fits;
}
