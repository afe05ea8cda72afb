import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import type { SubtitleBlock } from "./subtitleBlock";
import { ASS_EXPORT_HEADER, exportSubtitles, exportTranscript, saveSubtitlesAs, type ExportFormat } from "./subtitleExport";
import { DEFAULT_SUBTITLE_LAYOUT, saveSubtitleLayout } from "./subtitleLayout";

const block = (index: number, startTime: number, endTime: number, text: string): SubtitleBlock => ({ id: `sub-${index}`, index, startTime, endTime, text });

const BLOCKS = [
  block(1, 1, 2.5, "<i>Hello</i> there"),
  block(2, 3, 4.25, "Second line\nwith a break"),
  block(3, 3725.042, 3727, '<font color="#ff0000">Red</font> alert'),
];

const GOLDEN: Record<ExportFormat, string> = {
  srt:
    "1\n00:00:01,000 --> 00:00:02,500\n<i>Hello</i> there\n\n" +
    "2\n00:00:03,000 --> 00:00:04,250\nSecond line\nwith a break\n\n" +
    '3\n01:02:05,042 --> 01:02:07,000\n<font color="#ff0000">Red</font> alert\n',
  vtt:
    "WEBVTT\n\n" +
    "1\n00:00:01.000 --> 00:00:02.500\n<i>Hello</i> there\n\n" +
    "2\n00:00:03.000 --> 00:00:04.250\nSecond line\nwith a break\n\n" +
    '3\n01:02:05.042 --> 01:02:07.000\n<font color="#ff0000">Red</font> alert\n',
  ass:
    "[Script Info]\nTitle: Exported from Quillora\nScriptType: v4.00+\nCollisions: Normal\nPlayDepth: 0\n\n[V4+ Styles]\n" +
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding\n" +
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1\n\n[Events]\n" +
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text\n" +
    "Dialogue: 0,0:00:01.00,0:00:02.50,Default,,0,0,0,,{\\i1}Hello{\\i0} there\n" +
    "Dialogue: 0,0:00:03.00,0:00:04.25,Default,,0,0,0,,Second line\\Nwith a break\n" +
    "Dialogue: 0,1:02:05.04,1:02:07.00,Default,,0,0,0,,{\\c&H0000FF&}Red{\\c} alert\n",
  txt: "Hello there\n\nSecond line\nwith a break\n\nRed alert",
};

const layout = (maxCharsPerLine: number, maxLinesPerSubtitle: 1 | 2, splitLongSubtitles: boolean) => ({
  ...DEFAULT_SUBTITLE_LAYOUT,
  maxCharsPerLine,
  maxLinesPerSubtitle,
  splitLongSubtitles,
});

describe("exportSubtitles", () => {
  test.each(["srt", "vtt", "ass", "txt"] as const)("%s, byte for byte", (format) => {
    expect(exportSubtitles(BLOCKS, format, DEFAULT_SUBTITLE_LAYOUT)).toBe(GOLDEN[format]);
    expect(exportSubtitles(BLOCKS, format, null)).toBe(GOLDEN[format]);
  });

  test("the ASS header ends with the events Format line and a line break", () => {
    expect(ASS_EXPORT_HEADER.endsWith("Effect, Text\n")).toBe(true);
    expect(exportSubtitles([], "ass", null)).toBe(ASS_EXPORT_HEADER);
  });

  test("a 1-7 s block that needs three subtitles gives 1-3, 3-5 and 5-7 s", () => {
    const text = exportSubtitles([block(1, 1, 7, "I came here. I saw it. Then I left.")], "srt", layout(20, 1, true));
    expect(text).toBe(
      "1\n00:00:01,000 --> 00:00:03,000\nI came here.\n\n" + "2\n00:00:03,000 --> 00:00:05,000\nI saw it.\n\n" + "3\n00:00:05,000 --> 00:00:07,000\nThen I left.\n",
    );
  });

  test("without layout settings long lines are left as they are; with them they are wrapped", () => {
    const long = [block(1, 0, 1, "a rather long line of text that goes on and on")];
    expect(exportSubtitles(long, "srt", null)).toContain("\na rather long line of text that goes on and on\n");
    expect(exportSubtitles(long, "srt", layout(20, 2, false))).toContain("\na rather long line\nof text that goes on\nand on\n");
  });

  test("the stored layout settings are used when none are given", () => {
    saveSubtitleLayout(layout(20, 1, true));
    expect(exportSubtitles([block(1, 1, 7, "I came here. I saw it. Then I left.")], "srt").match(/-->/g)).toHaveLength(3);
  });

  test("ASS text keeps its override blocks; HTML tags go", () => {
    const text = exportSubtitles([block(1, 0, 1, "{\\an8}{\\i1}Top")], "ass", null);
    expect(text.endsWith("Dialogue: 0,0:00:00.00,0:00:01.00,Default,,0,0,0,,{\\an8}{\\i1}Top\n")).toBe(true);
    expect(exportSubtitles([block(1, 0, 1, "{\\an8}<b>Top</b>")], "ass", null).endsWith(",,{\\an8}{\\b1}Top\n")).toBe(true);
  });
});

describe("saveSubtitlesAs", () => {
  let host: MockBridge;
  const DIR = "/home/tester/subs";
  beforeEach(() => {
    host = new MockBridge().install();
    host.fs.mkdir(DIR, true);
    host.fs.journal.length = 0;
  });
  afterEach(() => host.uninstall());

  test.each([
    { file: "out.srt", format: "srt" },
    { file: "out.WEBVTT", format: "vtt" },
    { file: "out.ssa", format: "ass" },
    { file: "out.txt", format: "txt" },
    { file: "out.sub", format: "srt" },
  ])("$file is written as $format", async ({ file, format }) => {
    saveSubtitleLayout(DEFAULT_SUBTITLE_LAYOUT);
    await expect(saveSubtitlesAs(`${DIR}/${file}`, BLOCKS)).resolves.toBe(format);
    expect(host.fs.text(`${DIR}/${file}`)).toBe(GOLDEN[format as ExportFormat]);
    expect(host.fs.journal).toEqual([`writeText ${DIR}/${file}.tmp`, `rename ${DIR}/${file}.tmp -> ${DIR}/${file}`]);
  });

  test("a write failure leaves the original file unchanged and no .tmp", async () => {
    const path = `${DIR}/film.srt`;
    host.fs.seed(path, "original");
    host.answer("host:fs.writeText", (args: Record<string, unknown>) => {
      host.fs.writeText(String(args.path), String(args.contents).slice(0, 10));
      throw "No space left on device (os error 28)";
    });
    await expect(saveSubtitlesAs(path, BLOCKS)).rejects.toThrow("No space left on device (os error 28)");
    expect(host.fs.text(path)).toBe("original");
    expect(host.fs.filePaths()).toEqual([path]);
  });
});

describe("exportTranscript", () => {
  const segments = [
    { id: 2, start: 5, end: 5.2, text: " later " },
    { id: 1, start: 1, end: 1.3, text: "first" },
    { id: 3, start: 5.5, end: 9, text: "   " },
    { id: 4, start: 5.05, end: 8, text: "close" },
  ];

  test("blank segments dropped, order by start, ends at least 1 s, not into the next, never under 0.1 s", () => {
    expect(exportTranscript(segments, "srt")).toBe(
      "1\n00:00:01,000 --> 00:00:02,000\nfirst\n\n" + "2\n00:00:05,000 --> 00:00:05,100\nlater\n\n" + "3\n00:00:05,050 --> 00:00:08,000\nclose\n",
    );
  });

  test("plain text is the texts, one a line", () => {
    expect(exportTranscript(segments, "txt")).toBe("first\nlater\nclose");
  });
});
