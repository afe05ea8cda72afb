import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { HOST } from "../../shell/bridge/pageServices";
import type { Cue, CueDocument } from "../cueDocument";
import { forgetSourceTexts } from "../subtitleFile";
import type { SubtitleBlock } from "../subtitleBlock";
import { ASS_LINES } from "../testFixtures";
import { recolourCues, repositionCues, shiftCues } from "./cueOperations";
import { createBlockToolDocument, createCueToolDocument, editedCopyPath, firstSubtitlePath } from "./toolDocument";

let bridge: MockBridge;
const DIR = "/home/tester/subs";

beforeEach(() => {
  bridge = new MockBridge().install();
  forgetSourceTexts();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

/** The file's bytes as text, a byte-order mark included. */
const fileText = (path: string) => new TextDecoder("utf-8", { ignoreBOM: true }).decode(bridge.fs.readBytes(path));

/** Opens the file as a cue document, saves `change` of its cues over it and answers the bytes written. */
async function saveOver(name: string, text: string, change: (document: CueDocument) => Cue[]): Promise<string> {
  const path = `${DIR}/${name}`;
  bridge.fs.seed(path, text);
  const tool = createCueToolDocument();
  await tool.open(path);
  const { opened, error } = tool.getSnapshot();
  expect(error).toBeNull();
  expect(await tool.save(change(opened!.document))).toBe(true);
  return fileText(path);
}

describe("cue-document saves change only what the tool changed", () => {
  test("Shift −1 s: numbers, blank lines, CRLF and the byte-order mark are kept", async () => {
    const before = "\uFEFF1\r\n00:00:00,500 --> 00:00:01,500\r\nFirst\r\n\r\n\r\n2\r\n00:00:00,200 --> 00:00:00,800\r\nSecond\r\nline\r\n\r\n7\r\n00:00:05,000 --> 00:00:06,000\r\nThird\r\n";
    const after = "\uFEFF1\r\n00:00:00,000 --> 00:00:00,500\r\nFirst\r\n\r\n\r\n2\r\n00:00:00,000 --> 00:00:00,000\r\nSecond\r\nline\r\n\r\n7\r\n00:00:04,000 --> 00:00:05,000\r\nThird\r\n";
    expect(await saveOver("a.srt", before, (d) => shiftCues(d.cues, [{ range: {}, seconds: -1 }]))).toBe(after);
  });

  test("a file without a byte-order mark gets none", async () => {
    const written = await saveOver("b.srt", "1\n00:00:02,000 --> 00:00:03,000\nHi\n", (d) => shiftCues(d.cues, [{ range: {}, seconds: 1 }]));
    expect(written).toBe("1\n00:00:03,000 --> 00:00:04,000\nHi\n");
  });

  test("a section shift rewrites only the timing lines of its cues", async () => {
    const srt = Array.from({ length: 4 }, (_, i) => `${i + 1}\n00:00:0${i * 2},000 --> 00:00:0${i * 2 + 1},000\nLine ${i + 1}\n`).join("\n");
    const written = await saveOver("c.srt", srt, (d) =>
      shiftCues(d.cues, [
        { range: { first: 2, last: 3 }, seconds: 0 },
        { range: { first: 3 }, seconds: 0.5 },
      ]),
    );
    expect(written.split("\n")).toEqual(srt.replace("00:00:04,000 --> 00:00:05,000", "00:00:04,500 --> 00:00:05,500").replace("00:00:06,000 --> 00:00:07,000", "00:00:06,500 --> 00:00:07,500").split("\n"));
  });

  test("ASS recolour red: the green \\c goes, \\an8 stays in its own block; karaoke, styles and comments are untouched", async () => {
    const lines = [...ASS_LINES];
    lines[11] = "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\an8\\c&H00FF00&}Hi";
    const written = await saveOver("d.ass", lines.join("\r\n"), (d) => recolourCues(d.cues, d.format, "#ff0000"));
    const expected = [...lines];
    expected[11] = "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\c&H0000FF&}{\\an8}Hi";
    expected[15] = "Dialogue: 1,0:00:05.00,0:00:06.00,Alt,Narrator,0,0,20,,{\\c&H0000FF&}Second, with a comma\\Nand a break";
    expected[16] = "Dialogue: 0,0:00:07.00,0:00:09.00,Default,,0,0,0,,{\\c&H0000FF&}Party time \u{1F389}";
    expect(written).toBe(expected.join("\r\n"));
    // The karaoke line (13), the drawing (12) and the sign placed with \pos (14) are as they were.
    expect(written.split("\r\n").slice(12, 15)).toEqual(lines.slice(12, 15));
  });

  test("SRT recolour over a font tag that wraps half the text wraps the whole text", async () => {
    const written = await saveOver("e.srt", '1\n00:00:01,000 --> 00:00:02,000\nHello <font color="#00ff00">world</font>\n', (d) => recolourCues(d.cues, d.format, "#FF9500"));
    expect(written).toBe('1\n00:00:01,000 --> 00:00:02,000\n<font color="#ff9500">Hello world</font>\n');
  });

  test("WebVTT position 9 on size:80% line:0", async () => {
    const vtt = "WEBVTT\n\nNOTE kept\n\nintro\n00:00:01.000 --> 00:00:02.000 size:80% line:0\nHi\n";
    const written = await saveOver("f.vtt", vtt, (d) => repositionCues(d.cues, d.format, 9));
    expect(written).toBe("WEBVTT\n\nNOTE kept\n\nintro\n00:00:01.000 --> 00:00:02.000 size:80% line:5% align:end position:90%\nHi\n");
  });

  test.each([
    [2, "{\\an2}Hello"],
    [null, "Hello"],
  ] as const)("SRT \\an8 with position %s", async (position, text) => {
    const written = await saveOver("g.srt", "1\n00:00:01,000 --> 00:00:02,000\n{\\an8}Hello\n\n2\n00:00:03,000 --> 00:00:04,000\nOther\n", (d) =>
      repositionCues(d.cues, d.format, position, { first: 1, last: 1 }),
    );
    expect(written).toBe(`1\n00:00:01,000 --> 00:00:02,000\n${text}\n\n2\n00:00:03,000 --> 00:00:04,000\nOther\n`);
  });

  test("a UTF-16 file is written back as UTF-8 without a mark", async () => {
    const path = `${DIR}/wide.srt`;
    const text = "1\n00:00:01,000 --> 00:00:02,000\nCaf\u00e9\n";
    const bytes = new Uint8Array(2 + text.length * 2);
    bytes.set([0xff, 0xfe]);
    for (let i = 0; i < text.length; i++) bytes[2 + i * 2] = text.charCodeAt(i);
    bridge.fs.mkdir(DIR, true);
    bridge.fs.writeBytes(path, bytes);
    const tool = createCueToolDocument();
    await tool.open(path);
    await tool.save(shiftCues(tool.getSnapshot().opened!.document.cues, [{ range: {}, seconds: 1 }]));
    expect(fileText(path)).toBe("1\n00:00:02,000 --> 00:00:03,000\nCaf\u00e9\n");
  });
});

describe("opening", () => {
  test("a file without cues fails with the sentence and closes the document open before", async () => {
    bridge.fs.seed(`${DIR}/a.srt`, "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    bridge.fs.seed(`${DIR}/notes.srt`, "just some words\n");
    const tool = createCueToolDocument();
    await tool.open(`${DIR}/a.srt`);
    await tool.open(`${DIR}/notes.srt`);
    expect(tool.getSnapshot()).toMatchObject({ path: null, opened: null, error: "No subtitles found in notes.srt.", loading: false });
  });

  test("a file that cannot be read gives the shell's sentence", async () => {
    const tool = createCueToolDocument();
    await tool.open(`${DIR}/missing.srt`);
    expect(tool.getSnapshot().error).toBe("No such file or directory (os error 2)");
  });

  test("the open asked for last wins when an earlier read answers later", async () => {
    bridge.fs.seed(`${DIR}/slow.srt`, "1\n00:00:01,000 --> 00:00:02,000\nSlow\n");
    bridge.fs.seed(`${DIR}/fast.srt`, "1\n00:00:01,000 --> 00:00:02,000\nFast\n");
    let releaseSlow: () => void = () => undefined;
    const gate = new Promise<void>((resolve) => (releaseSlow = resolve));
    const read = (path: string) => btoa(String.fromCharCode(...bridge.fs.readBytes(path)));
    bridge.answer(HOST.fsReadBytes, async (args: Record<string, unknown>) => {
      if (String(args.path).endsWith("slow.srt")) await gate;
      return read(String(args.path));
    });
    const tool = createCueToolDocument();
    const slow = tool.open(`${DIR}/slow.srt`);
    await tool.open(`${DIR}/fast.srt`);
    releaseSlow();
    await slow;
    expect(tool.getSnapshot().fileName).toBe("fast.srt");
    expect(tool.getSnapshot().opened!.document.cues[0].text).toBe("Fast");
  });

  test("the dialog offers the subtitle extensions; a cancel changes nothing", async () => {
    const tool = createCueToolDocument();
    bridge.scriptDialog("open", null);
    await tool.browse();
    expect(bridge.dialogsShown[0].args).toMatchObject({ filters: [{ name: "Subtitle Files", extensions: ["srt", "vtt", "webvtt", "ass", "ssa"] }] });
    expect(tool.getSnapshot().opened).toBeNull();
  });

  test("drops: dragging shows, the first subtitle file dropped opens", async () => {
    bridge.fs.seed(`${DIR}/b.SRT`, "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const tool = createCueToolDocument();
    const stop = tool.listenForDrops();
    await settle();
    bridge.dropFiles({ type: "enter", paths: [] });
    expect(tool.getSnapshot().dragging).toBe(true);
    bridge.dropFiles({ type: "drop", paths: [`${DIR}/clip.mp4`, `${DIR}/b.SRT`] });
    await settle();
    expect(tool.getSnapshot()).toMatchObject({ dragging: false, fileName: "b.SRT" });
    stop();
    bridge.dropFiles({ type: "enter", paths: [] });
    expect(tool.getSnapshot().dragging).toBe(false);
  });

  test.each([
    [["/a/movie.mkv", "/a/notes.txt"], null],
    [["/a/x.webvtt", "/a/y.srt"], "/a/x.webvtt"],
    [["/a/Show.SSA"], "/a/Show.SSA"],
  ])("the first subtitle path of %j is %j", (paths, first) => {
    expect(firstSubtitlePath(paths)).toBe(first);
  });
});

describe("saving", () => {
  const SRT = "1\n00:00:01,000 --> 00:00:02,000\nHi\n";

  async function opened(name = "movie.srt") {
    bridge.fs.seed(`${DIR}/${name}`, SRT);
    const tool = createCueToolDocument();
    await tool.open(`${DIR}/${name}`);
    const result = shiftCues(tool.getSnapshot().opened!.document.cues, [{ range: {}, seconds: 1 }]);
    return { tool, result };
  }

  test("Save as… offers \"<name> (edited).<ext>\" with one filter, writes there and makes it the opened file", async () => {
    const { tool, result } = await opened("Movie.Name.SRT");
    bridge.scriptDialog("save", `${DIR}/Movie.Name (edited).SRT`);
    expect(await tool.saveAs(result)).toBe(true);
    expect(bridge.dialogsShown.at(-1)!.args).toEqual({
      title: "Save Subtitle File",
      defaultPath: `${DIR}/Movie.Name (edited).SRT`,
      filters: [{ name: "Subtitle File (.SRT)", extensions: ["SRT"] }],
    });
    expect(fileText(`${DIR}/Movie.Name.SRT`)).toBe(SRT);
    expect(fileText(`${DIR}/Movie.Name (edited).SRT`)).toBe("1\n00:00:02,000 --> 00:00:03,000\nHi\n");
    expect(tool.getSnapshot()).toMatchObject({ path: `${DIR}/Movie.Name (edited).SRT`, fileName: "Movie.Name (edited).SRT", saved: { result, path: `${DIR}/Movie.Name (edited).SRT` } });
  });

  test("a cancelled Save as… writes nothing", async () => {
    const { tool, result } = await opened();
    bridge.scriptDialog("save", null);
    expect(await tool.saveAs(result)).toBe(false);
    expect(bridge.fs.filePaths()).toEqual([`${DIR}/movie.srt`]);
    expect(tool.getSnapshot().saved).toBeNull();
  });

  test("a failed save shows \"Failed to save subtitles\" and leaves the file as it was", async () => {
    const { tool, result } = await opened();
    bridge.fs.failOn("writeText", `${DIR}/movie.srt.tmp`, "No space left on device (os error 28)");
    expect(await tool.save(result)).toBe(false);
    expect(bridge.dialogsShown.at(-1)).toEqual({ kind: "message", args: { text: "No space left on device (os error 28)", title: "Failed to save subtitles", kind: "error" } });
    expect(fileText(`${DIR}/movie.srt`)).toBe(SRT);
    expect(tool.getSnapshot().saved).toBeNull();
  });

  test.each([
    ["/x/a.srt", "/x/a (edited).srt"],
    ["/x/b.c.vtt", "/x/b.c (edited).vtt"],
    ["C:\\subs\\Show.ass", "C:\\subs\\Show (edited).ass"],
  ])("the copy of %s is offered as %s", (path, copy) => {
    expect(editedCopyPath(path)).toBe(copy);
  });
});

describe("block mode", () => {
  test("opens the spoken lines and saves ASS into the lines it was read from, also after Save as…", async () => {
    const path = `${DIR}/show.ass`;
    bridge.fs.seed(path, ASS_LINES.join("\n"));
    const tool = createBlockToolDocument();
    await tool.open(path);
    const blocks = tool.getSnapshot().opened!;
    expect(blocks.map((block) => block.text)).toEqual(["{\\i1}Hello{\\i0} there", "Second, with a comma\nand a break", "Party time \u{1F389}"]);

    const cleaned: SubtitleBlock[] = [{ ...blocks[0], text: "Hello" }, blocks[2]];
    bridge.scriptDialog("save", `${DIR}/show (edited).ass`);
    await tool.saveAs(cleaned);
    bridge.scriptDialog("save", `${DIR}/show (edited 2).ass`);
    await tool.saveAs(cleaned);
    for (const copy of [`${DIR}/show (edited).ass`, `${DIR}/show (edited 2).ass`]) {
      const lines = fileText(copy).split("\n");
      expect(lines.slice(0, 11)).toEqual(ASS_LINES.slice(0, 11));
      expect(lines).toContain("Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,Hello");
      expect(lines.some((line) => line.includes("Second, with a comma"))).toBe(false);
      expect(lines).toContain(ASS_LINES[13]);
    }
    expect(fileText(path)).toBe(ASS_LINES.join("\n"));
  });
});
