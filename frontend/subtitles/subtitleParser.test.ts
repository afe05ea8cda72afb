import { beforeEach, describe, expect, test, vi } from "vitest";
import { parseSubtitleText, readSrtTime, readVttTime, subtitleTextFormat, type ReadOptions } from "./subtitleParser";
import { saveSubtitleLayout, DEFAULT_SUBTITLE_LAYOUT } from "./subtitleLayout";

let debug: ReturnType<typeof vi.spyOn>;
let warn: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  debug = vi.spyOn(console, "debug").mockImplementation(() => undefined);
  warn = vi.spyOn(console, "warn").mockImplementation(() => undefined);
});

const KEEP: ReadOptions = { keepLines: true };
const cues = (text: string, name = "x.srt", options: ReadOptions = KEEP) =>
  parseSubtitleText(text, name, options).map(({ index, startTime, endTime, text }) => ({ index, startTime, endTime, text }));

describe("SRT and WebVTT cues", () => {
  test.each([
    {
      name: "numbered SRT cues",
      file: "x.srt",
      text: "1\n00:00:01,000 --> 00:00:02,500\nHello\n\n2\n00:00:03,000 --> 00:00:04,000\nWorld\n",
      expected: [
        { index: 1, startTime: 1, endTime: 2.5, text: "Hello" },
        { index: 2, startTime: 3, endTime: 4, text: "World" },
      ],
    },
    {
      name: "a cue without its number line",
      file: "x.srt",
      text: "00:00:01,000 --> 00:00:02,000\nNo number\n\n2\n00:00:03,000 --> 00:00:04,000\nNumbered",
      expected: [
        { index: 1, startTime: 1, endTime: 2, text: "No number" },
        { index: 2, startTime: 3, endTime: 4, text: "Numbered" },
      ],
    },
    {
      name: "points before the milliseconds",
      file: "x.srt",
      text: "1\n00:00:01.250 --> 00:00:02.750\nPoints",
      expected: [{ index: 1, startTime: 1.25, endTime: 2.75, text: "Points" }],
    },
    {
      name: "a timing line without text is skipped, the next cue numbered 1",
      file: "x.srt",
      text: "1\n00:00:01,000 --> 00:00:02,000\n\n2\n00:00:03,000 --> 00:00:04,000\nKept",
      expected: [{ index: 1, startTime: 3, endTime: 4, text: "Kept" }],
    },
    {
      name: "a malformed timing line is skipped",
      file: "x.srt",
      text: "1\n00:00:01 --> 00:00:02\nBroken\n\n2\n00:00:03,000 --> 00:00:04,000\nKept",
      expected: [{ index: 1, startTime: 3, endTime: 4, text: "Kept" }],
    },
    {
      name: "hours past 99 read as written",
      file: "x.srt",
      text: "1\n100:00:01,000 --> 100:00:02,000\nLate",
      expected: [{ index: 1, startTime: 360001, endTime: 360002, text: "Late" }],
    },
    {
      name: "Windows line ends and blank lines with spaces",
      file: "x.srt",
      text: "1\r\n00:00:01,000 --> 00:00:02,000\r\nOne\r\n  \r\n2\r\n00:00:03,000 --> 00:00:04,000\r\nTwo\r\n",
      expected: [
        { index: 1, startTime: 1, endTime: 2, text: "One" },
        { index: 2, startTime: 3, endTime: 4, text: "Two" },
      ],
    },
    {
      name: "WebVTT minutes and seconds only",
      file: "x.vtt",
      text: "WEBVTT\n\n00:05.000 --> 00:06.500\nShort form",
      expected: [{ index: 1, startTime: 5, endTime: 6.5, text: "Short form" }],
    },
    {
      name: "WebVTT bare seconds",
      file: "x.vtt",
      text: "WEBVTT\n\n5.000 --> 6.500\nBare",
      expected: [{ index: 1, startTime: 5, endTime: 6.5, text: "Bare" }],
    },
    {
      name: "WebVTT with a header line, a NOTE, cue ids and settings",
      file: "captions.txt",
      text: "WEBVTT - Some title\n\nNOTE a comment\n\nintro\n00:00:01.000 --> 00:00:02.000 align:start line:10%\nHi\n\n100:00:00.000 --> 100:00:01.500\nLate",
      expected: [
        { index: 1, startTime: 1, endTime: 2, text: "Hi" },
        { index: 2, startTime: 360000, endTime: 360001.5, text: "Late" },
      ],
    },
  ])("$name", ({ text, file, expected }) => {
    expect(cues(text, file)).toEqual(expected);
  });

  test.each([
    { name: "without keepLines the lines are joined with a space and wrapped again", options: {}, text: "A short line split\nin three parts,\neach one." },
    { name: "with keepLines the lines stay, trimmed", options: KEEP, text: "A short line\nsplit\nin three parts, each one." },
  ])("$name", ({ options, text }) => {
    saveSubtitleLayout({ ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 20 });
    const source = "1\n00:00:01,000 --> 00:00:02,000\nA short line\n  split  \nin three parts, each one.";
    expect(parseSubtitleText(source, "x.srt", options)[0].text).toBe(text);
  });

  test.each([
    { name: "formatting kept: only i, b, u and font tags stay", options: { formatting: true, keepLines: true }, text: "<i>Hi</i> <font color=\"#ff0000\">you</font> there" },
    { name: "formatting off: every tag goes", options: { formatting: false, keepLines: true }, text: "Hi you there" },
  ])("$name", ({ options, text }) => {
    const source = "1\n00:00:01,000 --> 00:00:02,000\n<v Bob><i>Hi</i> <font color=\"#ff0000\">you</font> <c.yellow>there</c>";
    expect(parseSubtitleText(source, "x.srt", options)[0].text).toBe(text);
  });
});

describe("time readers", () => {
  test.each([
    { text: "00:00:01,5", seconds: 1.5 },
    { text: "01:02:03,004", seconds: 3723.004 },
    { text: "00:00:02.25", seconds: 2.25 },
    { text: "00:00:02,12345", seconds: 2.123 },
    { text: "xx:01:00,000", seconds: 60 },
    { text: "01:00,000", seconds: 0 },
  ])("readSrtTime($text) = $seconds", ({ text, seconds }) => {
    expect(readSrtTime(text)).toBe(seconds);
  });

  test.each([
    { text: "01:00:00.500", seconds: 3600.5 },
    { text: "00:05.000", seconds: 5 },
    { text: "6.500", seconds: 6.5 },
  ])("readVttTime($text) = $seconds", ({ text, seconds }) => {
    expect(readVttTime(text)).toBe(seconds);
  });
});

describe("format choice", () => {
  test.each([
    { text: "1\n00:00:01,000 --> 00:00:02,000\nHi", name: "x.ass", format: "ass" },
    { text: "[Script Info]\nTitle: x", name: "x.txt", format: "ass" },
    { text: "[Events]\nDialogue: 0,0:00:01.00", name: "x", format: "ass" },
    { text: "\uFEFF\r\nWEBVTT\r\n", name: "x.txt", format: "vtt" },
    { text: "00:01.000 --> 00:02.000\nHi", name: "X.WEBVTT", format: "vtt" },
    { text: "1\n00:00:01,000 --> 00:00:02,000\nHi", name: "x.txt", format: "srt" },
  ])("$name with its text is $format", ({ text, name, format }) => {
    expect(subtitleTextFormat(text, name)).toBe(format);
  });

  test("each parser choice is logged with the name", () => {
    parseSubtitleText("[Events]\nFormat: Start, End, Text\nDialogue: 0:00:01.00,0:00:02.00,Hi", "a.ass", KEEP);
    parseSubtitleText("WEBVTT\n\n00:01.000 --> 00:02.000\nHi", "b.vtt", KEEP);
    parseSubtitleText("1\n00:00:01,000 --> 00:00:02,000\nHi", "c.srt", KEEP);
    expect(debug.mock.calls).toEqual([
      ["[subtitleParser] Detected ASS/SSA subtitle format for", "a.ass"],
      ["[subtitleParser] Detected VTT subtitle format for", "b.vtt"],
      ["[subtitleParser] Falling back to SRT parser for", "c.srt"],
    ]);
  });

  test("an ASS file without an events Format line gives no blocks and a warning", () => {
    expect(parseSubtitleText("[Script Info]\nTitle: x\n\n[Events]\nDialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,Hi", "x.ass", KEEP)).toEqual([]);
    expect(warn).toHaveBeenCalledWith("[subtitleParser] ASS parser: [Events]/Format line not found");
  });
});
