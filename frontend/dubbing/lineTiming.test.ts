import { describe, expect, it } from "vitest";
import { durationRatio, lineTiming, MAX_TEMPO, needsTimingReview, nextLineMap, overlapSec, stretchForWindow, type TakenLine } from "./lineTiming";

/** A line at `start` with a window of `window` s and a take of `take` s made with the tempo the run would choose. */
function takenLine(start: number, window: number, take: number | null, id = "l"): TakenLine {
  return {
    id,
    startSec: start,
    endSec: start + window,
    generation: take === null ? null : { durationSec: take, stretch: stretchForWindow(take, window) },
  };
}

describe("timing fit", () => {
  it.each([
    { take: 3.45, window: 3, stretch: MAX_TEMPO, played: 3.0, fits: true },
    { take: 3.5, window: 3, stretch: MAX_TEMPO, played: 3.0435, fits: true },
    { take: 3.6, window: 3, stretch: MAX_TEMPO, played: 3.1304, fits: false },
    { take: 2.2, window: 3, stretch: 1, played: 2.2, fits: true },
    { take: 2, window: 0, stretch: MAX_TEMPO, played: 1.7391, fits: false },
  ])("a $take s take in a $window s window", ({ take, window, stretch, played, fits }) => {
    const timing = lineTiming(takenLine(10, window, take), null);
    expect(timing).toMatchObject({ windowSec: window, generatedSec: take, stretch, fits, overlapNextSec: 0 });
    expect(timing?.playedSec).toBeCloseTo(played, 3);
    expect(needsTimingReview(takenLine(10, window, take), null)).toBe(!fits);
  });

  it("fails a take that fits its window but runs more than the tolerance into the next line", () => {
    const line = takenLine(0, 3, 2.9);
    const within = lineTiming(line, { startSec: 2.86, endSec: 5 });
    const past = lineTiming(line, { startSec: 2.84, endSec: 5 });
    expect(within?.fits).toBe(true);
    expect(past?.overlapNextSec).toBeCloseTo(0.06, 6);
    expect(past?.fits).toBe(false);
  });

  it("treats a take's missing tempo as 1, and a line without a take as having no timing", () => {
    const line: TakenLine = { id: "l", startSec: 0, endSec: 3, generation: { durationSec: 3.2 } };
    expect(lineTiming(line, null)).toMatchObject({ stretch: 1, playedSec: 3.2, fits: false });
    expect(lineTiming(takenLine(0, 3, null), null)).toBeNull();
    expect(needsTimingReview(takenLine(0, 3, null), null)).toBe(false);
  });

  it("refuses a tempo outside the natural range even when the played take would fit", () => {
    const line: TakenLine = { id: "l", startSec: 0, endSec: 3, generation: { durationSec: 3.6, stretch: 1.3 } };
    expect(lineTiming(line, null)?.fits).toBe(false);
  });

  it.each([
    [2, 0, Infinity],
    [0, 0, 1],
    [3, 2, 1.5],
  ])("ratio of a %s s take in a %s s window is %s", (take, window, ratio) => {
    expect(durationRatio(take, window)).toBe(ratio);
  });

  it("measures overlaps never below 0", () => {
    expect(overlapSec({ startSec: 0, endSec: 2 }, { startSec: 1, endSec: 5 })).toBe(1);
    expect(overlapSec({ startSec: 0, endSec: 1 }, { startSec: 3, endSec: 5 })).toBe(0);
  });
});

describe("nextLineMap", () => {
  it("orders by start, equal starts in list order, excluded lines included", () => {
    const lines = [
      { id: "c", startSec: 5, endSec: 6 },
      { id: "a", startSec: 1, endSec: 2 },
      { id: "b1", startSec: 3, endSec: 4, excluded: true },
      { id: "b2", startSec: 3, endSec: 4 },
    ];
    const next = nextLineMap(lines);
    expect([...next.entries()].map(([id, line]) => [id, line?.id ?? null])).toEqual([
      ["a", "b1"],
      ["b1", "b2"],
      ["b2", "c"],
      ["c", null],
    ]);
  });
});
