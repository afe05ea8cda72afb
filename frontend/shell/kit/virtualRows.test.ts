// @vitest-environment node
import { describe, expect, test } from "vitest";
import { positionsOfKeys, ROW_HEIGHT_ESTIMATE, ROW_OVERSCAN, rowAt, rowOffsets, scrollToReveal, spliceRowOffsets, visibleRange, withRowHeights } from "./virtualRows";

const even = (count: number) => rowOffsets(count, () => ROW_HEIGHT_ESTIMATE);

describe("the rows drawn", () => {
  test.each<[string, readonly number[], number, number, { start: number; end: number }]>([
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

describe("offsets changed where the rows changed", () => {
  // Heights by key: measured rows have their own, the others none (the estimate).
  const measured = new Map(Array.from({ length: 12 }, (_, i) => [`k${i}`, 30 + i * 1.5]));
  measured.set("new", 80.25);
  const heightOf = (keys: readonly string[]) => (i: number) => measured.get(keys[i]) ?? ROW_HEIGHT_ESTIMATE;
  // Sums made in another order may differ in the last bits.
  const rounded = (offsets: readonly number[]) => [...offsets].map((offset) => Math.round(offset * 1e6) / 1e6);
  const keys = (...numbers: number[]) => numbers.map((n) => `k${n}`);
  const ten = keys(0, 1, 2, 3, 4, 5, 6, 7, 8, 9);

  test.each<[string, readonly string[], readonly string[]]>([
    ["a row inserted at the top", ten, ["new", ...ten]],
    ["a row split in the middle", ten, [...keys(0, 1, 2, 3), "new", ...keys(4, 5, 6, 7, 8, 9)]],
    ["a row added at the end", ten, [...ten, "new"]],
    ["two rows merged into one", ten, keys(0, 1, 2, 3, 5, 6, 7, 8, 9)],
    ["the last row removed", ten, keys(0, 1, 2, 3, 4, 5, 6, 7, 8)],
    ["a row never measured replaces one that was", ten, [...keys(0, 1, 2), "unmeasured", ...keys(4, 5, 6, 7, 8, 9)]],
    ["rows moved apart", ten, keys(0, 1, 5, 3, 4, 2, 6, 7, 8, 9)],
    ["nothing changed", ten, ten],
    ["from no rows", [], ten],
    ["to no rows", ten, []],
  ])("%s", (_, before, after) => {
    const offsets = spliceRowOffsets(rowOffsets(before.length, heightOf(before)), before, after, heightOf(after));
    expect(rounded(offsets)).toEqual(rounded(rowOffsets(after.length, heightOf(after))));
  });

  test.each<[string, number[]]>([
    ["the first row grows", [0]],
    ["a row in the middle and the last one", [4, 9]],
    ["no row", []],
  ])("measured heights: %s", (_, positions) => {
    const estimated = rowOffsets(ten.length, () => ROW_HEIGHT_ESTIMATE);
    // Rows not at the positions stay at the estimate; those at them take their measured height.
    const heightNow = (i: number) => (positions.includes(i) ? measured.get(ten[i])! : ROW_HEIGHT_ESTIMATE);
    const offsets = withRowHeights(estimated, positions, heightNow);
    expect(rounded(offsets)).toEqual(rounded(rowOffsets(ten.length, heightNow)));
    expect([...estimated]).toEqual([...rowOffsets(ten.length, () => ROW_HEIGHT_ESTIMATE)]);
  });

  test.each<[string, string[], { start: number; end: number }, number[]]>([
    ["keys among the drawn rows", ["k3", "k5"], { start: 2, end: 6 }, [3, 5]],
    ["a key outside the drawn rows is found in the whole list", ["k9", "k4"], { start: 2, end: 6 }, [4, 9]],
    ["a key no longer listed is left out", ["gone", "k0"], { start: 0, end: 10 }, [0]],
    ["drawn rows past the list's end", ["k8"], { start: 5, end: 40 }, [8]],
  ])("the positions of remeasured rows: %s", (_, wanted, near, positions) => {
    expect(positionsOfKeys(ten, new Set(wanted), near)).toEqual(positions);
  });
});
