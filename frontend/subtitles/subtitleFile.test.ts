import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { isDialogueEvent, isEffectOrDrawing, isRestylable, parseAssDocument } from "./assDocument";
import { assBlockId, fnv1a32, reconcileBlockIds, type SubtitleBlock } from "./subtitleBlock";
import { cachedSourceText, forgetSourceTexts, readSubtitleFile } from "./subtitleFile";
import { DEFAULT_SUBTITLE_LAYOUT, saveSubtitleLayout } from "./subtitleLayout";
import { ASS_LINES } from "./testFixtures";

const DIR = "/home/tester/subs";

let host: MockBridge;
beforeEach(() => {
  host = new MockBridge().install();
  host.fs.mkdir(DIR, true);
  forgetSourceTexts();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => host.uninstall());

describe("readSubtitleFile on an ASS file", () => {
  const path = `${DIR}/episode.ass`;
  const text = ASS_LINES.join("\r\n");

  test("gives exactly the three dialogue lines, with ids tied to their source lines", async () => {
    host.fs.seed(path, text);
    const blocks = await readSubtitleFile(path, { keepLines: true });
    expect(blocks.map(({ index, startTime, endTime, text }) => ({ index, startTime, endTime, text }))).toEqual([
      { index: 1, startTime: 1, endTime: 2.5, text: "{\\i1}Hello{\\i0} there" },
      { index: 2, startTime: 5, endTime: 6, text: "Second, with a comma\nand a break" },
      { index: 3, startTime: 7, endTime: 9, text: "Party time \u{1F389}" },
    ]);
    const ids = blocks.map((block) => /^ass:(\d+):([0-9a-z]+)$/.exec(block.id));
    expect(ids.map((match) => Number(match?.[1]))).toEqual([11, 15, 16]);
    expect(cachedSourceText(path)).toBe(text);
  });

  test("identifiers are FNV-1a of the line's UTF-16 units in base 36, as computed outside the code", async () => {
    // Values from an independent implementation over the UTF-16LE encoding of each line.
    expect(fnv1a32(ASS_LINES[11])).toBe(1562174985);
    expect(fnv1a32(ASS_LINES[16])).toBe(3786253926);
    expect(fnv1a32("\u{1D538}")).toBe(3000863800);
    host.fs.seed(path, text);
    const blocks = await readSubtitleFile(path, { keepLines: true });
    expect(blocks.map((block) => block.id)).toEqual(["ass:11:pu2txl", `ass:15:${fnv1a32(ASS_LINES[15]).toString(36)}`, "ass:16:1qm8k86"]);
  });

  test("the event classes of each kind of line", () => {
    const document = parseAssDocument(text)!;
    expect(document.eol).toBe("\r\n");
    expect(document.events.map((event) => [isDialogueEvent(event), isEffectOrDrawing(event), isRestylable(event)])).toEqual([
      [true, false, true],
      [false, true, false],
      [false, true, false],
      [false, false, false],
      [true, false, true],
      [true, false, true],
    ]);
  });

  test("an effect column naming fx marks an effect; Comment lines and lines with too few fields are no events", () => {
    const document = parseAssDocument(
      [
        "[Events]",
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,fx,Glow",
        "Comment: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Note",
        "Dialogue: 0,0:00:01.00,0:00:02.00",
        "dialogue: 0,1:00:01.5,1:00:02,Default,,0,0,0,,lower case, commas, kept",
      ].join("\n"),
    )!;
    expect(document.events.map((event) => ({ line: event.lineIndex, effect: event.effect, raw: event.rawText, fx: isEffectOrDrawing(event), start: event.startTime, end: event.endTime }))).toEqual([
      { line: 2, effect: "fx", raw: "Glow", fx: true, start: 1, end: 2 },
      { line: 5, effect: "", raw: "lower case, commas, kept", fx: false, start: 3601.5, end: 3602 },
    ]);
  });

  test("without keepLines the event text is wrapped to the layout settings", async () => {
    saveSubtitleLayout({ ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 12 });
    host.fs.seed(path, text);
    const blocks = await readSubtitleFile(path, {});
    expect(blocks[1].text).toBe("Second, with\na comma and\na break");
  });
});

describe("readSubtitleFile", () => {
  test.each([
    { name: "an SRT file without cues", file: "empty.srt", text: "just some words\n" },
    { name: "an ASS file with only a drawing", file: "drawing.ass", text: [...ASS_LINES.slice(0, 10), ASS_LINES[12]].join("\n") },
  ])("$name fails with the sentence naming the file", async ({ file, text }) => {
    host.fs.seed(`${DIR}/${file}`, text);
    await expect(readSubtitleFile(`${DIR}/${file}`)).rejects.toThrow(
      `No subtitles found in ${file}. The editor reads SubRip (.srt), WebVTT (.vtt) and SubStation (.ass, .ssa) files.`,
    );
    expect(cachedSourceText(`${DIR}/${file}`)).toBeUndefined();
  });

  test("an SRT file gets sub- identifiers and is not cached", async () => {
    host.fs.seed(`${DIR}/a.srt`, "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const [block] = await readSubtitleFile(`${DIR}/a.srt`);
    expect(block.id).toMatch(/^sub-[0-9a-z-]+$/);
    expect(cachedSourceText(`${DIR}/a.srt`)).toBeUndefined();
  });

  test("a read failure rejects with the shell's sentence", async () => {
    await expect(readSubtitleFile(`${DIR}/missing.srt`)).rejects.toThrow("No such file or directory (os error 2)");
  });
});

describe("reconcileBlockIds", () => {
  const block = (id: string, startTime: number): SubtitleBlock => ({ id, index: 0, startTime, endTime: startTime + 1, text: id });

  test.each([
    {
      name: "three old and two new blocks: the first and third ids by start time",
      old: [block("a", 1), block("b", 2), block("c", 3)],
      fresh: [block("n1", 1.0004), block("n2", 3)],
      ids: ["a", "c"],
    },
    {
      name: "equal counts: ids by position, whatever the times",
      old: [block("a", 1), block("b", 2)],
      fresh: [block("n1", 5), block("n2", 6)],
      ids: ["a", "b"],
    },
    {
      name: "each old id is used once; a new block without a match keeps its own",
      old: [block("a", 1), block("b", 1)],
      fresh: [block("n1", 1), block("n2", 1), block("n3", 1), block("n4", 9)],
      ids: ["a", "b", "n3", "n4"],
    },
  ])("$name", ({ old, fresh, ids }) => {
    expect(reconcileBlockIds(old, fresh).map((b) => b.id)).toEqual(ids);
  });

  test("an ASS identifier names its line and hash", () => {
    expect(assBlockId(7, "Dialogue: x")).toBe(`ass:7:${fnv1a32("Dialogue: x").toString(36)}`);
  });
});
