// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { SubtitleBlock } from "../subtitleBlock";
import { activeBlockAt, blockIndexOf, blocksInStretch, buildBlockIndex, spliceBlocks } from "./blockIndex";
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

describe("a list made by replacing a stretch of an indexed list", () => {
  // The index made from the earlier one must hold exactly what building it anew would.
  const sameAsBuilt = (blocks: readonly SubtitleBlock[]) => {
    const { ids, starts, ends, reach } = blockIndexOf(blocks);
    const built = buildBlockIndex(blocks);
    expect({ ids, starts: [...starts], ends: [...ends], reach: [...reach] }).toEqual({
      ids: built.ids,
      starts: [...built.starts],
      ends: [...built.ends],
      reach: [...built.reach],
    });
  };

  test.each<[string, number, number, SubtitleBlock[], string[]]>([
    ["a block inserted at the start", 0, 0, [block("new", 0, 0.5)], ["new", "a", "b", "c", "long", "d", "e", "f"]],
    ["a block split in the middle, inside the long block's reach", 4, 1, [block("d", 8, 8.5), block("d2", 8.5, 9)], ["a", "b", "c", "long", "d", "d2", "e", "f"]],
    ["the last block split", 6, 1, [block("f", 30, 30.5), block("f2", 30.5, 31)], ["a", "b", "c", "long", "d", "e", "f", "f2"]],
    ["the long block removed: the latest end drops back after it", 3, 1, [], ["a", "b", "c", "d", "e", "f"]],
    ["a block made long: the latest end rises after it", 2, 1, [block("c", 5, 25)], ["a", "b", "c", "long", "d", "e", "f"]],
    ["a long block shortened that other blocks end after", 3, 1, [block("long", 5.5, 8.5)], ["a", "b", "c", "long", "d", "e", "f"]],
    ["two blocks merged into one", 0, 2, [block("a", 1, 4)], ["a", "c", "long", "d", "e", "f"]],
    ["every block removed", 0, 7, [], []],
  ])("%s", (_, at, removed, inserted, ids) => {
    const before = BLOCKS.slice();
    blockIndexOf(before);
    const after = spliceBlocks(before, at, removed, inserted);
    expect(after.map((b) => b.id)).toEqual(ids);
    sameAsBuilt(after);
    // The earlier list and its index are left as they were.
    expect(before).toEqual(BLOCKS);
    sameAsBuilt(before);
  });

  test("a list without an index yet gets its own when first asked", () => {
    const after = spliceBlocks(BLOCKS.slice(), 3, 1, []);
    sameAsBuilt(after);
    expect(activeBlockAt(blockIndexOf(after), 15)).toBe(-1);
  });

  test("a chain of changes over 2,000 blocks keeps matching", () => {
    let blocks: readonly SubtitleBlock[] = Array.from({ length: 2000 }, (_, i) => block(`b${i}`, i * 3, i * 3 + (i % 97 === 0 ? 400 : 2)));
    blockIndexOf(blocks);
    for (const [at, removed, inserted] of [
      [0, 1, [block("first", 0, 1000)]],
      [1000, 2, [block("m", 3000, 3001)]],
      [1999, 0, [block("last", 9000, 9001)]],
      [500, 40, []],
    ] as const) {
      blocks = spliceBlocks(blocks, at, removed, inserted);
      sameAsBuilt(blocks);
    }
  });
});
