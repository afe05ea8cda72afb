// @vitest-environment node
import { describe, expect, test } from "vitest";
import { ROW_HEIGHT_ESTIMATE, ROW_OVERSCAN, rowAt, rowOffsets, scrollToReveal, visibleRange } from "./virtualRows";

const even = (count: number) => rowOffsets(count, () => ROW_HEIGHT_ESTIMATE);

describe("the rows drawn", () => {
  test.each<[string, Float64Array, number, number, { start: number; end: number }]>([
    ["the top of 10,000 rows: the rows in view and 8 below", even(10_000), 0, 450, { start: 0, end: 10 + ROW_OVERSCAN }],
    ["the middle: 8 rows of overscan on each side", even(10_000), 45 * 5000, 450, { start: 5000 - 8, end: 5010 + 8 }],
    ["a row half in view counts", even(10_000), 45 * 100 + 20, 450, { start: 92, end: 111 + 8 }],
    ["the end", even(100), 45 * 95, 450, { start: 87, end: 100 }],
    ["no rows", even(0), 0, 450, { start: 0, end: 0 }],
    ["measured heights move the rows", rowOffsets(100, (i) => (i < 10 ? 100 : 45)), 1000, 90, { start: 2, end: 12 + 8 }],
  ])("%s", (_, offsets, scrollTop, viewport, range) => {
    expect(visibleRange(offsets, scrollTop, viewport)).toEqual(range);
  });

  test("a row is found by its position", () => {
    const offsets = rowOffsets(3, (i) => [10, 20, 30][i]);
    expect([0, 9, 10, 29, 30, 59, 500].map((y) => rowAt(offsets, y))).toEqual([0, 0, 1, 1, 2, 2, 2]);
  });
});

describe("scrolling a row into view", () => {
  test.each<[string, number, number, number | null]>([
    ["a row in view stays", 3, 0, null],
    ["a row below comes up to the bottom edge", 20, 0, 21 * 45 - 450],
    ["a row above goes to the top edge", 2, 450, 90],
    ["an unknown row does nothing", 500, 0, null],
  ])("%s", (_, index, scrollTop, expected) => {
    expect(scrollToReveal(even(100), index, scrollTop, 450)).toBe(expected);
  });
});
