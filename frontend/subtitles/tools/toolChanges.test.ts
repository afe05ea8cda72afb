import { describe, expect, test } from "vitest";
import type { Cue } from "../cueDocument";
import type { SubtitleBlock } from "../subtitleBlock";
import { compareBlocks, compareCues, compareWrittenBlocks, moreRowsLine, previewRows, previewSummary, removedLine, savedNoticeText, toolStatusLine, type ToolChanges } from "./toolChanges";

const cue = (number: number, startTime: number, endTime: number, text: string, settings = ""): Cue => ({ number, startTime, endTime, text, settings, restylable: true });
const block = (id: string, startTime: number, endTime: number, text: string): SubtitleBlock => ({ id, index: 0, startTime, endTime, text });

describe("changed cues", () => {
  const opened = [cue(1, 1, 2, "One"), cue(2, 3, 4, "Two", "line:0"), cue(3, 5, 6, "Three")];

  test("a cue changes when its times in whole milliseconds, its text or its settings differ", () => {
    const result = [cue(1, 1.0004, 2, "One"), cue(2, 3, 4, "Two", "line:5%"), cue(3, 4.5, 6, "<i>Three</i>")];
    const changes = compareCues(opened, result);
    expect(changes.total).toBe(3);
    expect(changes.removed).toBe(0);
    expect(changes.rows).toEqual([
      { key: "2", number: 2, start: "00:00:03.000", end: "00:00:04.000", text: "Two", settings: "line:5%", oldSettings: "line:0" },
      { key: "3", number: 3, start: "00:00:04.500", end: "00:00:06.000", text: "<i>Three</i>", settings: "", oldStart: "00:00:05.000", oldText: "Three" },
    ]);
  });

  test("without a result nothing changes", () => {
    expect(compareCues(opened, null)).toEqual({ total: 3, rows: [], removed: 0 });
  });
});

describe("changed blocks", () => {
  const opened = [block("a", 1, 2, "One"), block("b", 3, 4, "Two"), block("c", 5, 6, "Three")];

  test("by identifier: new ones are changed, missing ones removed, equal ones not", () => {
    const result = [block("a", 1, 2.0001, "One"), block("c", 5, 5.5, "Three"), block("new", 7, 8, "Four")];
    const changes = compareBlocks(opened, result);
    expect(changes.removed).toBe(1);
    expect(changes.rows.map((row) => [row.number, row.oldEnd, row.text])).toEqual([
      [2, "00:00:06.000", "Three"],
      [3, undefined, "Four"],
    ]);
  });
});

const manyRows = (count: number, total = count): ToolChanges => ({
  total,
  removed: 0,
  rows: Array.from({ length: count }, (_, i) => ({ key: String(i), number: i + 1, start: "", end: "", text: "", settings: "" })),
});

describe("blocks as a save writes them, against the file's own subtitles", () => {
  // What the file held: a font tag, doubled spaces and a plain line the read had already cleaned.
  const fileCues = new Map([
    ["a", { startTime: 1, endTime: 2, text: '<font color="#ff0">One</font>' }],
    ["b", { startTime: 3, endTime: 4, text: "Two  words" }],
    ["c", { startTime: 5, endTime: 6, text: "Three" }],
  ]);
  const opened = [block("a", 1, 2, "One"), block("b", 3, 4, "Two words"), block("c", 5, 6, "Three")];
  const asWritten = (blocks: SubtitleBlock[]) => blocks.map((b) => [{ start: b.startTime, end: b.endTime, text: b.text }]);

  test.each([
    { name: "unchanged blocks whose read dropped markup still change on disk", result: opened, written: asWritten(opened), numbers: [1, 2], old: ['<font color="#ff0">One</font>', "Two  words"], removed: 0 },
    {
      name: "a block written as two subtitles is a change, even with the same words and span",
      result: [block("c", 5, 6, "Three")],
      written: [[{ start: 5, end: 5.5, text: "Thr" }, { start: 5.5, end: 6, text: "ee" }]],
      numbers: [1],
      old: ["Three"],
      removed: 2,
    },
    { name: "a new block is a change without a was", result: [block("z", 7, 8, "New")], written: [[{ start: 7, end: 8, text: "New" }]], numbers: [1], old: [undefined], removed: 3 },
    { name: "a block written as the file has it is no change", result: [block("c", 5.0004, 6, "Three")], written: [[{ start: 5.0004, end: 6, text: "Three" }]], numbers: [], old: [], removed: 2 },
  ])("$name", ({ result, written, numbers, old, removed }) => {
    const changes = compareWrittenBlocks(opened, result, written, fileCues);
    expect(changes.rows.map((row) => row.number)).toEqual(numbers);
    expect(changes.rows.map((row) => row.oldText)).toEqual(old);
    expect(changes.removed).toBe(removed);
  });
});

describe("the frame's texts", () => {
  test.each([
    ["nothing", manyRows(0, 12), "Nothing changes with the current settings.", null, "12 subtitles · 0 changed"],
    ["a few", manyRows(3, 12), "3 of 12 change. Highlighted rows are the ones that will be written.", null, "12 subtitles · 3 changed"],
    ["300: no line", manyRows(300), "300 of 300 change. Highlighted rows are the ones that will be written.", null, "300 subtitles · 300 changed"],
    ["301", manyRows(301), "301 of 301 change. Highlighted rows are the ones that will be written.", "…and 1 more subtitle. All of them are written on save.", "301 subtitles · 301 changed"],
    ["2,000", manyRows(2000), "2,000 of 2,000 change. Highlighted rows are the ones that will be written.", "…and 1,700 more subtitles. All of them are written on save.", "2,000 subtitles · 2,000 changed"],
  ])("%s", (_name, changes, summary, more, status) => {
    expect(previewSummary(changes)).toBe(summary);
    expect(moreRowsLine(changes)).toBe(more);
    expect(previewRows(changes)).toHaveLength(Math.min(300, changes.rows.length));
    expect(toolStatusLine(changes)).toBe(status);
  });

  test("removals count as a change and are listed under the table", () => {
    const changes = { ...manyRows(0, 4), removed: 1 };
    expect(previewSummary(changes)).toBe("0 of 4 change. Highlighted rows are the ones that will be written.");
    expect(removedLine(changes)).toBe("1 subtitle removed.");
    expect(removedLine({ ...changes, removed: 3 })).toBe("3 subtitles removed.");
    expect(removedLine(manyRows(2))).toBeNull();
  });

  test("no document, and the Saved notice", () => {
    expect(toolStatusLine(null)).toBe("No subtitle open");
    expect(savedNoticeText(manyRows(1, 5), "a.srt")).toBe("1 subtitle changed in a.srt.");
    expect(savedNoticeText(manyRows(4, 5), "a.srt")).toBe("4 subtitles changed in a.srt.");
  });
});
