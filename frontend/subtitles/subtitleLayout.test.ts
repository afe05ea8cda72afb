import { describe, expect, test } from "vitest";
import { loadSubtitleLayout, saveSubtitleLayout, DEFAULT_SUBTITLE_LAYOUT, type SubtitleLayout } from "./subtitleLayout";

describe("subtitle layout", () => {
  test.each([
    { name: "missing", stored: null, expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "not JSON", stored: "{oops", expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "a list", stored: "[1,2]", expected: DEFAULT_SUBTITLE_LAYOUT },
    {
      name: "valid fields kept",
      stored: JSON.stringify({ maxCharsPerLine: 32, maxLinesPerSubtitle: 1, useVad: true, reduceHallucinations: true }),
      expected: { ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 32, maxLinesPerSubtitle: 1, useVad: true, reduceHallucinations: true },
    },
    {
      name: "invalid fields replaced one by one",
      stored: JSON.stringify({ maxCharsPerLine: 10, maxLinesPerSubtitle: 3, splitLongSubtitles: "yes", postProcessSubtitles: false }),
      expected: { ...DEFAULT_SUBTITLE_LAYOUT, postProcessSubtitles: false },
    },
    { name: "a text number is not a number", stored: JSON.stringify({ maxCharsPerLine: "52" }), expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "a width of 10 alone reads as 42", stored: JSON.stringify({ maxCharsPerLine: 10 }), expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "a width of 11 is kept", stored: JSON.stringify({ maxCharsPerLine: 11 }), expected: { ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 11 } },
    { name: "50 stored as a text reads as 42", stored: JSON.stringify({ maxCharsPerLine: "50" }), expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "3 lines alone read as 2", stored: JSON.stringify({ maxLinesPerSubtitle: 3 }), expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "0 lines read as 2", stored: JSON.stringify({ maxLinesPerSubtitle: 0, maxCharsPerLine: 30 }), expected: { ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 30 } },
    { name: "JSON null", stored: "null", expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "JSON cut off half-way", stored: '{"maxCharsPerLine": 30,', expected: DEFAULT_SUBTITLE_LAYOUT },
  ])("$name", ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem("subtitleLayoutSettings", stored);
    expect(loadSubtitleLayout()).toEqual(expected);
  });

  test("saving stores the whole object with invalid fields replaced", () => {
    const saved = saveSubtitleLayout({ ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 5, useVad: true } as SubtitleLayout);
    expect(saved).toEqual({ ...DEFAULT_SUBTITLE_LAYOUT, useVad: true });
    expect(JSON.parse(window.localStorage.getItem("subtitleLayoutSettings")!)).toEqual(saved);
  });
});
