import { describe, expect, test } from "vitest";
import type { Cue } from "../cueDocument";
import { assColour, normaliseRange, recolourCues, repositionCues, shiftCues, vttPositionSettings, type ScreenPosition } from "./cueOperations";

const cue = (number: number, startTime: number, endTime: number, text = `Cue ${number}`, settings = "", restylable = true): Cue => ({
  number,
  startTime,
  endTime,
  text,
  settings,
  restylable,
});

const twenty = Array.from({ length: 20 }, (_, i) => cue(i + 1, 10 + i * 2, 11 + i * 2));
const times = (cues: readonly Cue[]) => cues.map((c) => [c.startTime, c.endTime]);

describe("ranges", () => {
  test.each([
    ["both missing: the whole file", {}, { first: 1, last: 20 }],
    ["null ends", { first: null, last: null }, { first: 1, last: 20 }],
    ["a blank end runs to the last cue", { first: 5 }, { first: 5, last: 20 }],
    ["rounded", { first: 2.4, last: 6.6 }, { first: 2, last: 7 }],
    ["first below 1 is 1", { first: -3, last: 4 }, { first: 1, last: 4 }],
    ["last past the file is the last cue", { first: 3, last: 99 }, { first: 3, last: 20 }],
    ["past the file: empty", { first: 30, last: 40 }, { first: 30, last: 20 }],
    ["not a number reads as missing", { first: Number.NaN, last: Number.POSITIVE_INFINITY }, { first: 1, last: 20 }],
  ])("%s", (_name, range, normalised) => {
    expect(normaliseRange(range, 20)).toEqual(normalised);
  });
});

describe("shiftCues", () => {
  test("times move by the seconds and stop at 0", () => {
    const cues = [cue(1, 0.5, 1.5), cue(2, 0.2, 0.8), cue(3, 10, 12)];
    expect(times(shiftCues(cues, [{ range: {}, seconds: -1 }]))).toEqual([
      [0, 0.5],
      [0, 0],
      [9, 11],
    ]);
  });

  test("times are kept in whole milliseconds", () => {
    expect(times(shiftCues([cue(1, 1.3, 2.7)], [{ range: {}, seconds: 0.1 }]))).toEqual([[1.4, 2.8]]);
  });

  test("the first range with a shift wins; a zero range never takes a cue", () => {
    const shifted = shiftCues(twenty, [
      { range: { first: 3, last: 6 }, seconds: 0 },
      { range: { first: 5, last: 8 }, seconds: 10 },
      { range: { first: 1, last: 6 }, seconds: -1 },
    ]);
    expect(shifted.map((c) => c.startTime - twenty[c.number - 1].startTime)).toEqual([-1, -1, -1, -1, 10, 10, 10, 10, ...Array(12).fill(0)]);
  });

  test("a range past the file moves nothing; uncovered cues are the same objects", () => {
    const shifted = shiftCues(twenty, [{ range: { first: 30, last: 40 }, seconds: 5 }]);
    shifted.forEach((c, i) => expect(c).toBe(twenty[i]));
  });

  test("cues that are not restylable are shifted too", () => {
    expect(shiftCues([cue(1, 2, 3, "{\\k20}Ka", "", false)], [{ range: {}, seconds: 1 }])[0].startTime).toBe(3);
  });
});

describe("recolourCues", () => {
  test.each([
    ["red over a block with a green \\c and \\an8", "{\\an8\\c&H00FF00&}Hi", "#ff0000", "{\\c&H0000FF&}{\\an8}Hi"],
    ["\\1c counts as the primary colour; the emptied block goes", "{\\1c&HFFFFFF&}{\\i1}Hi", "#00ff00", "{\\c&H00FF00&}{\\i1}Hi"],
    ["None only removes", "{\\c&H00FF00&\\b1}Hi", null, "{\\b1}Hi"],
    ["outline colours and clips stay", "{\\3c&H000000&\\clip(0,0,10,10)}Hi", "#ff9500", "{\\c&H0095FF&}{\\3c&H000000&\\clip(0,0,10,10)}Hi"],
    ["codes after the text stay", "Hi {\\c&H00FF00&}there", "#ffffff", "{\\c&HFFFFFF&}Hi {\\c&H00FF00&}there"],
    ["an upper-case custom colour", "Hi", "#ABCDEF", "{\\c&HEFCDAB&}Hi"],
  ])("ASS: %s", (_name, text, colour, expected) => {
    expect(recolourCues([cue(1, 0, 1, text)], "ass", colour)[0].text).toBe(expected);
  });

  test("ASS: a line that is not restylable (karaoke) keeps its colour", () => {
    const karaoke = cue(1, 0, 1, "{\\k20\\c&H00FF00&}Ka", "", false);
    expect(recolourCues([karaoke], "ass", "#ff0000")[0]).toBe(karaoke);
  });

  test.each([
    ["srt", "a font tag over half the text: the whole text is wrapped", 'Hello <font color="#00ff00">world</font>', "#FF0000", '<font color="#ff0000">Hello world</font>'],
    ["srt", "bold and italic survive", "<i>Hi</i> <b>there</b>", "#ffff00", '<font color="#ffff00"><i>Hi</i> <b>there</b></font>'],
    ["srt", "None only removes", '<FONT COLOR="red" face="Arial">Hi</Font>', null, "Hi"],
    ["vtt", "a text left empty is not wrapped", '<font color="#fff"></font>', "#ff0000", ""],
    ["vtt", "two lines are wrapped as one", "One\nTwo", "#00ffff", '<font color="#00ffff">One\nTwo</font>'],
  ] as const)("%s: %s", (format, _name, text, colour, expected) => {
    expect(recolourCues([cue(1, 0, 1, text)], format, colour)[0].text).toBe(expected);
  });

  test("only cues inside the range change", () => {
    const cues = [cue(1, 0, 1, "A"), cue(2, 1, 2, "B"), cue(3, 2, 3, "C")];
    expect(recolourCues(cues, "srt", "#ff0000", { first: 2, last: 2 }).map((c) => c.text)).toEqual(["A", '<font color="#ff0000">B</font>', "C"]);
  });

  test("the ASS colour value is blue, green, red", () => {
    expect(assColour("#123456")).toBe("&H563412&");
  });
});

describe("repositionCues", () => {
  test.each<[ScreenPosition | null, string, string]>([
    [9, "size:80% line:0", "size:80% line:5% align:end position:90%"],
    [1, "", "line:90% align:start position:10%"],
    [5, "region:r1 align:start position:20% size:50%", "region:r1 size:50% line:50% align:center"],
    [2, "line:0", "line:90% align:center"],
    [null, "line:5% align:end position:90% size:80%", "size:80%"],
  ])("WebVTT position %s on %j gives %j", (position, settings, expected) => {
    expect(vttPositionSettings(settings, position)).toBe(expected);
    expect(repositionCues([cue(1, 0, 1, "Hi", settings)], "vtt", position)[0]).toMatchObject({ text: "Hi", settings: expected });
  });

  test.each([
    ["srt", "\\an8 becomes \\an2", "{\\an8}Hello", 2, "{\\an2}Hello"],
    ["srt", "clearing removes the block", "{\\an8}Hello", null, "Hello"],
    ["srt", "a text without a block gets one", "Hello", 7, "{\\an7}Hello"],
    ["ass", "the older \\a code goes, other codes stay", "{\\a6\\i1}Hi", 3, "{\\an3}{\\i1}Hi"],
    ["ass", "\\a with two digits", "{\\a10}Hi", null, "Hi"],
    ["ass", "\\alpha is no alignment", "{\\alpha&H80&}Hi", 8, "{\\an8}{\\alpha&H80&}Hi"],
    ["ass", "only leading blocks are read", "Hi {\\an8}there", 2, "{\\an2}Hi {\\an8}there"],
  ] as const)("%s: %s", (format, _name, text, position, expected) => {
    expect(repositionCues([cue(1, 0, 1, text)], format, position)[0].text).toBe(expected);
  });

  test("ASS lines placed with \\pos are not restylable and stay", () => {
    const sign = cue(1, 0, 1, "{\\an8\\pos(320,50)}Sign", "", false);
    expect(repositionCues([sign], "ass", 2)[0]).toBe(sign);
  });
});
