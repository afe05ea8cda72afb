// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { SubtitleBlock } from "../subtitleBlock";
import {
  deleteBlocks,
  endAtPlayhead,
  insertAfter,
  mergeBlocks,
  newBlockAt,
  nudgeTime,
  setBlockText,
  setColour,
  setTypedTime,
  shiftBlocks,
  splitBlock,
  splitTextAt,
  startAtPlayhead,
  toggleStyle,
  toggleStyleInText,
  trimFormatted,
  type EditResult,
} from "./blockEdits";

const block = (id: string, startTime: number, endTime: number, text = id): SubtitleBlock => ({ id, index: 0, startTime, endTime, text });
const times = (blocks: readonly SubtitleBlock[]) => blocks.map((b) => [b.id, b.startTime, b.endTime]);
const DOC = [block("a", 1, 3), block("b", 4, 6), block("c", 8, 9)];

describe("typed times", () => {
  test.each<[string, "start" | "end", string, [string, number, number][] | null]>([
    ["a start typed after the end keeps the duration", "start", "0:00:05", [["b", 4, 6], ["a", 5, 7], ["c", 8, 9]]],
    ["a start typed exactly at the end keeps the duration", "start", "3", [["a", 3, 5], ["b", 4, 6], ["c", 8, 9]]],
    ["an earlier start keeps the end", "start", "0.5", [["a", 0.5, 3], ["b", 4, 6], ["c", 8, 9]]],
    ["an end before the start is refused", "end", "0:00:00,500", null],
    ["an end equal to the start is refused", "end", "1", null],
    ["a later end", "end", "00:00:03,250", [["a", 1, 3.25], ["b", 4, 6], ["c", 8, 9]]],
    ["a time that cannot be read is refused", "start", "1:75", null],
    ["the same time changes nothing", "start", "00:00:01,000", null],
  ])("%s", (_, field, typed, expected) => {
    const result = setTypedTime(DOC, "a", field, typed);
    expect(result === null ? null : times(result.blocks)).toEqual(expected);
  });

  test.each<[string, "start" | "end", number, [number, number] | null]>([
    ["Up adds 0.1 s to the start", "start", 0.1, [1.1, 3]],
    ["Shift+Down takes 1 s off the end", "end", -1, [1, 2]],
    ["Down never goes below 0", "start", -5, [0, 3]],
    ["an end pushed onto the start is refused", "end", -2, null],
  ])("%s", (_, field, delta, expected) => {
    const result = nudgeTime(DOC, "a", field, delta);
    expect(result === null ? null : [result.blocks[0].startTime, result.blocks[0].endTime]).toEqual(expected);
  });

  test("nudges stay on whole milliseconds", () => {
    let blocks: readonly SubtitleBlock[] = [block("a", 0, 5)];
    for (let i = 0; i < 3; i++) blocks = nudgeTime(blocks, "a", "start", 0.1)!.blocks;
    expect(blocks[0].startTime).toBe(0.3);
  });

  test("text that did not change adds nothing", () => {
    expect(setBlockText(DOC, "a", "a")).toBeNull();
    expect(setBlockText(DOC, "a", "new")!.blocks[0].text).toBe("new");
  });
});

describe("a new block", () => {
  test.each<[string, readonly SubtitleBlock[], number, [number, number], number]>([
    ["in a gap lasts 2 s", DOC, 10, [10, 12], 3],
    ["inside blocks starts 0.05 s after the latest end among them", [block("a", 1, 5), block("b", 2, 3)], 2.5, [5.05, 7.05], 2],
    ["ends 0.05 s before the next block", DOC, 6.5, [6.5, 7.95], 2],
    ["lasts at least 0.5 s, even into the next block", DOC, 7.8, [7.8, 8.3], 2],
    ["at a block's start counts as inside it", DOC, 4, [6.05, 7.95], 2],
    ["before everything goes first", DOC, 0, [0, 0.95], 0],
  ])("%s", (_, blocks, at, expected, position) => {
    const result = newBlockAt(blocks, at);
    const added = result.blocks[position];
    expect([added.startTime, added.endTime]).toEqual(expected);
    expect(added.text).toBe("");
    expect(result.blocks).toHaveLength(blocks.length + 1);
    expect(result.select).toEqual([added.id]);
  });

  test("inserted after a block takes its place after that block's end", () => {
    const result = insertAfter(DOC, "b")!;
    expect(times(result.blocks).map(([id]) => id)).toEqual(["a", "b", expect.stringMatching(/^sub-/), "c"]);
    expect(result.blocks[2].startTime).toBe(6);
    expect(result.blocks[2].endTime).toBe(7.95);
  });
});

describe("split", () => {
  test.each<[string, SubtitleBlock, number, number | null]>([
    ["a 0.3 s block is refused", block("x", 1, 1.3), 1.15, null],
    ["with the playhead 0.1 s inside, the cut is in the middle", block("x", 2, 6), 2.1, 4],
    ["with the playhead 0.1 s before the end, the cut is in the middle", block("x", 2, 6), 5.9, 4],
    ["with the playhead 0.2 s inside both ends, the cut is at the playhead", block("x", 2, 6), 2.2, 2.2],
    ["with the playhead outside, the cut is in the middle", block("x", 2, 6), 10, 4],
    ["a 0.4 s block can be split", block("x", 1, 1.4), 0, 1.2],
  ])("%s", (_, source, playhead, cut) => {
    const result = splitBlock([source], "x", playhead);
    if (cut === null) return expect(result).toBeNull();
    expect(times(result!.blocks)).toEqual([
      ["x", source.startTime, cut],
      [expect.stringMatching(/^sub-/), cut, source.endTime],
    ]);
    expect(result!.select).toEqual(["x"]);
  });

  test.each<[string, string, number, [string, string]]>([
    ["at the line break nearest the cut", "One two\nthree four\nfive six", 0.7, ["One two\nthree four", "five six"]],
    ["at the nearest space without line breaks", "aaaa bbbb cccc dddd", 0.5, ["aaaa bbbb", "cccc dddd"]],
    ["line breaks win over nearer spaces", "a b c d e f g\nh", 0.3, ["a b c d e f g", "h"]],
    ["both halves keep their formatting and are trimmed", "<i>Hello there</i> <b>you</b>", 0.5, ["<i>Hello</i>", "<i>there</i> <b>you</b>"]],
    ["ASS codes stay with their halves", "{\\i1}First line{\\i0}\nsecond", 0.5, ["{\\i1}First line", "second"]],
    ["a text with neither stays whole in the first half", "Supercalifragilistic", 0.5, ["Supercalifragilistic", ""]],
  ])("the text is cut %s", (_, text, share, expected) => {
    expect(splitTextAt(text, share)).toEqual(expected);
  });

  test("the cut's share of the duration chooses the break", () => {
    const result = splitBlock([block("x", 0, 10, "one\ntwo\nthree")], "x", 8);
    expect(result!.blocks.map((b) => b.text)).toEqual(["one\ntwo", "three"]);
  });

  test("trimming leaves the formatting around the visible text", () => {
    expect(trimFormatted("<i> hi </i>")).toBe("<i>hi</i>");
    expect(trimFormatted("  ")).toBe("");
  });
});

describe("merge, delete, shift and the playhead keys", () => {
  test("merge keeps the first block's id and index, spans to the latest end and joins the texts", () => {
    const blocks = [{ ...block("a", 1, 3, "One"), index: 7 }, block("b", 2, 10, "two\nlines"), block("c", 4, 5, "three"), block("d", 6, 7)];
    const result = mergeBlocks(blocks, new Set(["a", "c", "b"]))!;
    expect(result.blocks.map(({ id, index, startTime, endTime, text }) => ({ id, index, startTime, endTime, text }))).toEqual([
      { id: "a", index: 7, startTime: 1, endTime: 10, text: "One two\nlines three" },
      { id: "d", index: 0, startTime: 6, endTime: 7, text: "d" },
    ]);
    expect(result.select).toEqual(["a"]);
  });

  // Only the stretch the edit touches is rebuilt: blocks beside it that start at the same time
  // or inside the split block must still end up in start order around the new ones.
  test.each<[string, readonly SubtitleBlock[], (blocks: readonly SubtitleBlock[]) => EditResult | null, string[]]>([
    ["a split whose cut passes blocks that start inside it puts the tail after them", [block("a", 0, 10), block("b", 2, 3), block("c", 4, 5), block("d", 6, 7)], (b) => splitBlock(b, "a", 5), ["a", "b", "c", "tail", "d"]],
    ["a split keeps a block that starts at the cut before the tail", [block("a", 0, 4), block("b", 2, 3), block("c", 5, 6)], (b) => splitBlock(b, "a", 2), ["a", "b", "tail", "c"]],
    ["a merge puts the merged block after others that start with it", [block("a", 1, 3), block("b", 1, 2), block("c", 1, 4), block("d", 5, 6)], (b) => mergeBlocks(b, new Set(["a", "b"])), ["c", "a", "d"]],
    ["a merge of the last two blocks", [block("a", 1, 3), block("b", 4, 5), block("c", 6, 7)], (b) => mergeBlocks(b, new Set(["b", "c"])), ["a", "b"]],
    ["a delete of blocks far apart keeps those between", [block("a", 1, 2), block("b", 3, 4), block("c", 5, 6), block("d", 7, 8)], (b) => deleteBlocks(b, new Set(["a", "c"])), ["b", "d"]],
  ])("%s", (_, blocks, edit, order) => {
    const result = edit(blocks)!;
    expect(result.blocks.map((b) => (["a", "b", "c", "d"].includes(b.id) ? b.id : "tail"))).toEqual(order);
    expect(result.blocks.map((b) => b.startTime)).toEqual(result.blocks.map((b) => b.startTime).sort((x, y) => x - y));
  });

  test("merge needs two blocks; delete removes the chosen ones", () => {
    expect(mergeBlocks(DOC, new Set(["a"]))).toBeNull();
    expect(times(deleteBlocks(DOC, new Set(["a", "c"]))!.blocks)).toEqual([["b", 4, 6]]);
    expect(deleteBlocks(DOC, new Set(["zzz"]))).toBeNull();
  });

  test.each<[string, number, [string, number, number][] | null]>([
    ["−2 s on a selection starting at 1 s moves it −1 s", -2, [["a", 0, 2], ["b", 3, 5], ["c", 8, 9]]],
    ["+0.1 s", 0.1, [["a", 1.1, 3.1], ["b", 4.1, 6.1], ["c", 8, 9]]],
    ["0 changes nothing", 0, null],
    ["+5 s passes the next block and the list is sorted again", 5, [["a", 6, 8], ["c", 8, 9], ["b", 9, 11]]],
  ])("shift %s", (_, offset, expected) => {
    const result = shiftBlocks(DOC, new Set(["a", "b"]), offset);
    expect(result === null ? null : times(result.blocks)).toEqual(expected);
  });

  test("a selection already at 0 does not move earlier", () => {
    expect(shiftBlocks([block("a", 0, 1)], new Set(["a"]), -1)).toBeNull();
  });

  test.each<[string, "start" | "end", number, [number, number] | null]>([
    ["[ before the end sets the start", "start", 2, [2, 3]],
    ["[ at or after the end moves the block there whole", "start", 5, [5, 7]],
    ["] after the start sets the end", "end", 2.5, [1, 2.5]],
    ["] at the start is refused", "end", 1, null],
    ["] before the start is refused", "end", 0.5, null],
  ])("%s", (_, key, playhead, expected) => {
    const result = key === "start" ? startAtPlayhead(DOC, "a", playhead) : endAtPlayhead(DOC, "a", playhead);
    const moved = result?.blocks.find((b) => b.id === "a");
    expect(moved ? [moved.startTime, moved.endTime] : null).toEqual(expected);
  });
});

describe("formatting", () => {
  test("a style goes on for all selected blocks unless all have it, then off", () => {
    const blocks = [block("a", 0, 1, "<i>one</i>"), block("b", 1, 2, "two"), block("c", 2, 3, "")];
    const on = toggleStyle(blocks, new Set(["a", "b", "c"]), "italic", "html")!.blocks;
    expect(on.map((b) => b.text)).toEqual(["<i>one</i>", "<i>two</i>", ""]);
    const off = toggleStyle(on, new Set(["a", "b", "c"]), "italic", "html")!.blocks;
    expect(off.map((b) => b.text)).toEqual(["one", "two", ""]);
  });

  test("ASS documents get override codes", () => {
    const result = toggleStyle([block("a", 0, 1, "Hi")], new Set(["a"]), "bold", "ass")!;
    expect(result.blocks[0].text).toBe("{\\b1}Hi");
  });

  test("a colour and its removal", () => {
    const coloured = setColour([block("a", 0, 1, "Hi")], new Set(["a"]), "#ff0000", "html")!.blocks;
    expect(coloured[0].text).toBe('<font color="#ff0000">Hi</font>');
    expect(setColour(coloured, new Set(["a"]), null, "html")!.blocks[0].text).toBe("Hi");
  });

  test("in a text cell the selected characters change, or all of them without a selection", () => {
    expect(toggleStyleInText("Hello there", "html", "underline", { start: 6, end: 11 })).toBe("Hello <u>there</u>");
    expect(toggleStyleInText("Hello", "html", "bold", { start: 2, end: 2 })).toBe("<b>Hello</b>");
  });
});
