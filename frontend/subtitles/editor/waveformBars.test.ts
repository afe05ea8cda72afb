// @vitest-environment node
import { describe, expect, test } from "vitest";
import { barHeight, columnPeaks, NO_PEAK, waveformFrom } from "./waveformBars";

// 100 peaks a second: 0.1 s of silence, 0.1 s rising to 255, 0.05 s at 51.
const PEAKS = [...Array<number>(10).fill(0), 10, 20, 30, 40, 50, 60, 70, 80, 90, 255, 51, 51, 51, 51, 51];
const WAVEFORM = waveformFrom({ peaksPerSecond: 100, peaks: PEAKS });

describe("the peak of each column", () => {
  test.each<[string, number, number, number, number[]]>([
    ["columns of 0.1 s: silence, the loudest, the tail", 0, 0.1, 3, [0, 1, 51 / 255]],
    ["columns of 0.05 s", 0.1, 0.05, 2, [50 / 255, 1]],
    ["a column narrower than one peak takes the peak it falls in", 0.195, 0.002, 3, [1, 1, 1]],
    ["a column between two peaks reaches into both", 0.185, 0.01, 1, [1]],
    ["columns past the end of the audio draw nothing", 0.2, 0.05, 3, [51 / 255, NO_PEAK, NO_PEAK]],
  ])("%s", (_, first, width, columns, expected) => {
    const peaks = [...columnPeaks(WAVEFORM, first, width, columns)];
    expect(peaks).toHaveLength(expected.length);
    peaks.forEach((peak, i) => expect(peak).toBeCloseTo(expected[i], 6));
  });

  test("an empty waveform draws no column", () => {
    expect([...columnPeaks(waveformFrom({ peaksPerSecond: 100, peaks: [] }), 0, 0.1, 2)]).toEqual([NO_PEAK, NO_PEAK]);
  });
});

describe("bar heights", () => {
  test.each<[string, number, number, number]>([
    ["silence draws the least bar", 0, 36, 0.5],
    ["a faint peak below the least bar draws the least bar", 0.01, 36, 0.5],
    ["the loudest reaches 90 % of half the height", 1, 36, 32.4],
    ["half the loudest", 0.5, 36, 16.2],
    ["51/255 in a 72-pixel-high canvas", 51 / 255, 36, 6.48],
  ])("%s", (_, peak, half, height) => {
    expect(barHeight(peak, half)).toBeCloseTo(height, 9);
  });
});
