// The timing of a dubbing line that more than one part of dubbing reads.

export interface TimedLine {
  startSec: number;
  endSec: number;
}

/** The line's window in seconds: end minus start, never below 0. */
export function lineWindowSec(line: TimedLine): number {
  return Math.max(0, line.endSec - line.startSec);
}
