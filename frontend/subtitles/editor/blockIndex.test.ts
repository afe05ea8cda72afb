// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { SubtitleBlock } from "../subtitleBlock";
import { activeBlockAt, blocksInStretch, buildBlockIndex } from "./blockIndex";
import { elementStretch } from "./timelineGeometry";

const block = (id: string, startTime: number, endTime: number): SubtitleBlock => ({ id, index: 0, startTime, endTime, text: id });

// a 1–3, b 2–4 (overlaps a), c 5–6, long 5.5–20 (spans d and e), d 8–9, e 10–11, f 30–31
const BLOCKS = [block("a", 1, 3), block("b", 2, 4), block("c", 5, 6), block("long", 5.5, 20), block("d", 8, 9), block("e", 10, 11), block("f", 30, 31)];
const INDEX = buildBlockIndex(BLOCKS);
const idAt = (time: number) => {
  const position = activeBlockAt(INDEX, time);
  return position < 0 ? null : BLOCKS[position].id;
};

describe("the active block: the first that contains the playhead", () => {
  test.each<[string, number, string | null]>([
    ["before every block", 0.5, null],
    ["a block's start counts", 1, "a"],
    ["two overlapping blocks: the first", 2.5, "a"],
    ["a block's end does not count", 3, "b"],
    ["in a gap", 4.5, null],
    ["a long block that started earlier comes before later ones it spans", 8.5, "long"],
    ["inside the long block only", 15, "long"],
    ["the long block's end", 20, null],
    ["the last block", 30.5, "f"],
    ["after every block", 40, null],
  ])("%s", (_, time, id) => {
    expect(idAt(time)).toBe(id);
  });

  test("no blocks, no active block", () => {
    expect(activeBlockAt(buildBlockIndex([]), 3)).toBe(-1);
  });
});

describe("the blocks drawn for a stretch of time", () => {
  test.each<[string, number, number, string[]]>([
    ["the blocks overlapping it, in order", 2.5, 5.2, ["a", "b", "c"]],
    ["a block ending where the stretch starts is left out", 4, 4.9, []],
    ["a block starting where the stretch ends is left out", 26, 30, []],
    ["a long block that started before the stretch is kept", 12, 13, ["long"]],
    ["the whole document", 0, 100, ["a", "b", "c", "long", "d", "e", "f"]],
  ])("%s", (_, from, to, ids) => {
    expect(blocksInStretch(INDEX, from, to).map((position) => BLOCKS[position].id)).toEqual(ids);
  });

  test("of 2,000 blocks, only those in the view and one width on each side", () => {
    // A block every 3.6 s of a 2-hour document; 4 px a second, 1200 px wide, scrolled to 1 hour.
    const many = Array.from({ length: 2000 }, (_, i) => block(`b${i}`, i * 3.6, i * 3.6 + 2.5));
    const pps = 4;
    const stretch = elementStretch({ duration: 7200, width: 1200, zoom: (pps * 7200) / 1200, scrollLeft: 3600 * pps });
    expect(stretch).toEqual({ from: 3300, to: 4200 });
    const positions = blocksInStretch(buildBlockIndex(many), stretch.from, stretch.to);
    // Block 915 (3294–3296.5) ends before the stretch, 916 (3297.6–3300.1) reaches into it; 1167 starts at 4201.2, after it.
    expect(positions[0]).toBe(916);
    expect(positions.at(-1)).toBe(1166);
    expect(positions).toHaveLength(251);
  });
});
