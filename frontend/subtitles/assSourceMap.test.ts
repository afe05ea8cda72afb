import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { ASS_SOURCE_CHANGED_MESSAGE, AssSourceChangedError, rewriteAssSource, saveSubtitleFile, writeTranslatedAss } from "./assSourceMap";
import type { SubtitleBlock } from "./subtitleBlock";
import { forgetSourceTexts, readSubtitleFile } from "./subtitleFile";
import type { ReadOptions } from "./subtitleParser";
import { ASS_LINES } from "./testFixtures";

const DIR = "/home/tester/subs";
const PATH = `${DIR}/episode.ass`;
const SOURCE = ASS_LINES.join("\r\n");
const OPTIONS: ReadOptions = { formatting: true, keepLines: true };

/** The fixture's lines with some replaced (by index) or left out (null). */
function expectedLines(changes: Record<number, string | null>, inserts: Record<number, string[]> = {}): string {
  const out: string[] = [];
  ASS_LINES.forEach((line, i) => {
    const change = changes[i];
    if (change !== null) out.push(change ?? line);
    out.push(...(inserts[i] ?? []));
  });
  return out.join("\r\n");
}

let host: MockBridge;
let blocks: SubtitleBlock[];
beforeEach(async () => {
  host = new MockBridge().install();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
  forgetSourceTexts();
  host.fs.seed(PATH, SOURCE);
  blocks = await readSubtitleFile(PATH, OPTIONS);
  host.fs.journal.length = 0;
});
afterEach(() => host.uninstall());

const newBlock = (startTime: number, endTime: number, text: string): SubtitleBlock => ({ id: `sub-new-${startTime}`, index: 0, startTime, endTime, text });

describe("rewriteAssSource", () => {
  test("unchanged blocks give the file back byte for byte", () => {
    expect(rewriteAssSource(SOURCE, blocks, OPTIONS)).toBe(SOURCE);
  });

  test.each([
    {
      name: "a new text rewrites only its own line",
      edit: (b: SubtitleBlock[]) => [b[0], { ...b[1], text: "Second, edited\nover two lines" }, b[2]],
      expected: expectedLines({ 15: "Dialogue: 1,0:00:05.00,0:00:06.00,Alt,Narrator,0,0,20,,Second, edited\\Nover two lines" }),
    },
    {
      name: "new times keep the line's own text and codes",
      edit: (b: SubtitleBlock[]) => [{ ...b[0], startTime: 1.5, endTime: 3 }, b[1], b[2]],
      expected: expectedLines({ 11: "Dialogue: 0,0:00:01.50,0:00:03.00,Default,,0,0,0,,{\\i1}Hello{\\i0} there" }),
    },
    {
      name: "HTML formatting from the editor is written as override codes",
      edit: (b: SubtitleBlock[]) => [{ ...b[0], text: "<b>Hello</b> there" }, b[1], b[2]],
      expected: expectedLines({ 11: "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\b1}Hello{\\b0} there" }),
    },
    {
      name: "a deleted block's line disappears; comment, drawing, karaoke and sign stay",
      edit: (b: SubtitleBlock[]) => [b[0], b[2]],
      expected: expectedLines({ 15: null }),
    },
    {
      name: "a new block after the second event follows it with that event's style and fields",
      edit: (b: SubtitleBlock[]) => [b[0], b[1], newBlock(6, 7, "New words\nhere"), b[2]],
      expected: expectedLines({}, { 15: ["Dialogue: 1,0:00:06.00,0:00:07.00,Alt,Narrator,0,0,20,,New words\\Nhere"] }),
    },
    {
      name: "a new block before any other goes after the last event, built from the most common dialogue fields",
      edit: (b: SubtitleBlock[]) => [newBlock(0.5, 0.9, "Opening"), ...b],
      expected: expectedLines({}, { 16: ["Dialogue: 0,0:00:00.50,0:00:00.90,Default,,0,0,0,,Opening"] }),
    },
  ])("$name", ({ edit, expected }) => {
    expect(rewriteAssSource(SOURCE, edit(blocks), OPTIONS)).toBe(expected);
  });

  test("a leading position override stays when the text changes; its formatting codes go", async () => {
    const text = ["[Events]", "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text", "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8\\i1}{\\b1}Top line", ""].join("\n");
    host.fs.seed(`${DIR}/sign.ass`, text);
    const [block] = await readSubtitleFile(`${DIR}/sign.ass`, OPTIONS);
    expect(block.text).toBe("{\\i1}{\\b1}Top line");
    expect(rewriteAssSource(text, [{ ...block, text: "New top" }], OPTIONS)).toBe(text.replace("{\\an8\\i1}{\\b1}Top line", "{\\an8}New top"));
  });

  test("a block whose line changed fails with the sentence", () => {
    const changed = SOURCE.replace("Party time", "Party tim");
    expect(() => rewriteAssSource(changed, blocks, OPTIONS)).toThrow(ASS_SOURCE_CHANGED_MESSAGE);
  });

  test("a text that is no ASS document gives nothing", () => {
    expect(rewriteAssSource("1\n00:00:01,000 --> 00:00:02,000\nHi\n", blocks, OPTIONS)).toBeNull();
  });

  test("a file with \\n line ends keeps them", () => {
    const unix = ASS_LINES.join("\n");
    host.fs.seed(`${DIR}/unix.ass`, unix);
    return readSubtitleFile(`${DIR}/unix.ass`, OPTIONS).then((read) => {
      expect(rewriteAssSource(unix, [read[0], read[2]], OPTIONS)).toBe(ASS_LINES.filter((_, i) => i !== 15).join("\n"));
    });
  });
});

describe("saveSubtitleFile", () => {
  test("an ASS target with a known source gets the source's lines with the edit", async () => {
    const target = `${DIR}/episode.edited.ass`;
    await expect(saveSubtitleFile(target, [blocks[0], blocks[2]], PATH, OPTIONS)).resolves.toBe("ass");
    expect(host.fs.text(target)).toBe(expectedLines({ 15: null }));
    expect(host.fs.text(PATH)).toBe(SOURCE);
  });

  test("after the cache is gone the source is read again", async () => {
    forgetSourceTexts();
    await saveSubtitleFile(PATH, [blocks[0], blocks[1]], PATH, OPTIONS);
    expect(host.fs.text(PATH)).toBe(expectedLines({ 16: null }));
  });

  test("a source changed on disk fails with AssSourceChangedError and writes nothing", async () => {
    forgetSourceTexts();
    const changed = SOURCE.replace("{\\i1}Hello", "{\\i1}Hullo");
    host.fs.seed(PATH, changed);
    host.fs.journal.length = 0;
    await expect(saveSubtitleFile(PATH, blocks, PATH, OPTIONS)).rejects.toBeInstanceOf(AssSourceChangedError);
    expect(host.fs.text(PATH)).toBe(changed);
    expect(host.fs.journal).toEqual([]);
  });

  test("another target format is an export, with the source's CRLF line ends", async () => {
    await expect(saveSubtitleFile(`${DIR}/episode.srt`, blocks, PATH, OPTIONS)).resolves.toBe("srt");
    expect(host.fs.text(`${DIR}/episode.srt`)).toMatch(/^1\r\n00:00:01,000 --> 00:00:02,500\r\n<i>Hello<\/i> there\r\n\r\n2\r\n/);
  });

  test("a write failure leaves the original file unchanged and no .tmp", async () => {
    host.fs.failOn("rename", PATH, "Permission denied (os error 13)");
    await expect(saveSubtitleFile(PATH, [blocks[0]], PATH, OPTIONS)).rejects.toThrow("Permission denied (os error 13)");
    expect(host.fs.text(PATH)).toBe(SOURCE);
    expect(host.fs.filePaths()).toEqual([PATH]);
  });
});

describe("writeTranslatedAss", () => {
  const text = [
    "[Events]",
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
    "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8\\i1}{\\pos(10,20)\\c&H0000FF&}Top, line",
    "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Plain",
    "",
  ].join("\r\n");

  test("each event gets its text after its leading override blocks, without their formatting codes", async () => {
    host.fs.mkdir(DIR, true);
    await expect(writeTranslatedAss(`${DIR}/es.ass`, text, ["Arriba, línea\ndos", "Sencillo"])).resolves.toBe(true);
    expect(host.fs.text(`${DIR}/es.ass`)).toBe(
      [
        "[Events]",
        "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
        "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\an8}{\\pos(10,20)}Arriba, línea\\Ndos",
        "Dialogue: 0,0:00:03.00,0:00:04.00,Default,,0,0,0,,Sencillo",
        "",
      ].join("\r\n"),
    );
  });

  test("a text that is no ASS document writes nothing", async () => {
    await expect(writeTranslatedAss(`${DIR}/x.ass`, "1\n00:00:01,000 --> 00:00:02,000\nHi", ["Hola"])).resolves.toBe(false);
    expect(host.fs.journal).toEqual([]);
  });
});
