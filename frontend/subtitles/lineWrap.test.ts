import { describe, expect, test } from "vitest";
import { splitLongSubtitle, splitSentences, visibleLength, wrapSubtitleText } from "./lineWrap";
import { DEFAULT_SUBTITLE_LAYOUT, SUBTITLE_LAYOUT_KEY } from "./subtitleLayout";
import { codePointLength } from "./textLength";

const layout = (maxCharsPerLine: number, maxLinesPerSubtitle: 1 | 2, splitLongSubtitles = false) => ({
  ...DEFAULT_SUBTITLE_LAYOUT,
  maxCharsPerLine,
  maxLinesPerSubtitle,
  splitLongSubtitles,
});

const lines = (text: string) => text.split("\n");

describe("wrapSubtitleText", () => {
  test("60 characters at 42 and 2 become two lines of at most 42", () => {
    const text = "The quick brown fox jumps over the lazy dog at the river bed";
    expect(text).toHaveLength(60);
    const wrapped = lines(wrapSubtitleText(text, layout(42, 2)));
    expect(wrapped).toHaveLength(2);
    for (const line of wrapped) expect(line.length).toBeLessThanOrEqual(42);
    expect(wrapped.join(" ")).toBe(text);
  });

  test.each([
    { name: "an italic 40-letter word counts 40", text: `<i>${"a".repeat(40)}</i>`, length: 40 },
    { name: "an override block takes no room", text: `{\\an8\\i1}${"b".repeat(40)}`, length: 40 },
    { name: "Cyrillic counts one per letter", text: "Привет, как дела?", length: 17 },
    { name: "an emoji counts one", text: "Party \u{1F389}\u{1F389}", length: 8 },
  ])("$name", ({ text, length }) => {
    expect(visibleLength(text)).toBe(length);
  });

  test.each([
    {
      name: "an italic 40-letter word after a word still fits on its own line",
      text: `Look <i>${"a".repeat(40)}</i>`,
      settings: layout(42, 2),
      expected: `Look\n<i>${"a".repeat(40)}</i>`,
    },
    {
      name: "the text's own breaks are kept when they fit",
      text: "One\nTwo",
      settings: layout(42, 2),
      expected: "One\nTwo",
    },
    {
      name: "too many lines: refilled without the own breaks",
      text: "One\nTwo\nThree",
      settings: layout(42, 2),
      expected: "One Two Three",
    },
    {
      name: "the orphan move: a lone last word takes the last word of the line before",
      text: "aaaa bbbb cccc dddd eeee ffff gggg",
      settings: layout(14, 2),
      expected: "aaaa bbbb cccc\ndddd eeee\nffff gggg",
    },
    {
      name: "the orphan move: two lines",
      text: "aaaa bbbb\ncccc dddd\neeee",
      settings: layout(20, 2),
      expected: "aaaa bbbb cccc\ndddd eeee",
    },
    {
      name: "no orphan move in the first pass",
      text: "aaaa bbbb cccc dddd",
      settings: layout(14, 2),
      expected: "aaaa bbbb cccc\ndddd",
    },
    {
      name: "a word longer than the width stands alone; no move from a one-word line",
      text: "a verylongwordthatdoesnotfit b",
      settings: layout(11, 2),
      expected: "a\nverylongwordthatdoesnotfit\nb",
    },
    { name: "an empty text stays empty", text: "", settings: layout(42, 2), expected: "" },
    { name: "a width of 0 leaves the text alone", text: "a b c", settings: { ...layout(42, 2), maxCharsPerLine: 0 }, expected: "a b c" },
    {
      name: "Cyrillic lines are measured in letters",
      text: "Это очень длинная строка для проверки переноса",
      settings: layout(20, 2),
      expected: "Это очень длинная\nстрока для\nпроверки переноса",
    },
    {
      name: "emoji lines are measured in code points",
      text: `${"\u{1F600}".repeat(10)} ${"\u{1F389}".repeat(10)}`,
      settings: layout(21, 2),
      expected: `${"\u{1F600}".repeat(10)} ${"\u{1F389}".repeat(10)}`,
    },
  ])("$name", ({ text, settings, expected }) => {
    expect(wrapSubtitleText(text, settings)).toBe(expected);
  });

  test("a missing text is empty; without settings the stored ones are used", () => {
    expect(wrapSubtitleText(undefined)).toBe("");
    window.localStorage.setItem(SUBTITLE_LAYOUT_KEY, JSON.stringify({ maxCharsPerLine: 12, maxLinesPerSubtitle: 2 }));
    expect(wrapSubtitleText("twelve chars and more")).toBe("twelve chars\nand more");
  });
});

describe("splitSentences", () => {
  test.each([
    { name: "Dr. does not end a sentence", text: "Dr. Smith is here. He waits.", expected: ["Dr. Smith is here.", "He waits."] },
    { name: "e.g. in the middle stays", text: "Bring fruit, e.g. apples and pears.", expected: ["Bring fruit, e.g. apples and pears."] },
    { name: "! and ? end sentences; spaces and breaks between are dropped", text: "Stop!  Why?\nNow.", expected: ["Stop!", "Why?", "Now."] },
    { name: "a point inside a word does not", text: "Version 2.5 is out", expected: ["Version 2.5 is out"] },
    { name: "Mrs. and St. are abbreviations", text: "Mrs. Lee lives on Main St. near us. Fine.", expected: ["Mrs. Lee lives on Main St. near us.", "Fine."] },
  ])("$name", ({ text, expected }) => {
    expect(splitSentences(text)).toEqual(expected);
  });
});

describe("splitLongSubtitle", () => {
  test.each([
    {
      name: "a one-line limit with three short sentences gives three subtitles",
      text: "I came here. I saw it. Then I left.",
      settings: layout(20, 1, true),
      expected: ["I came here.", "I saw it.", "Then I left."],
    },
    {
      name: "sentences are grouped while they fit",
      text: "One. Two. Three now.",
      settings: layout(12, 1, true),
      expected: ["One. Two.", "Three now."],
    },
    {
      name: "a sentence too long for the limit: groups of wrapped lines instead",
      text: "One. Two. Three is long enough here.",
      settings: layout(12, 1, true),
      expected: ["One. Two.", "Three is", "long enough", "here."],
    },
    {
      name: "splitting off: one text, wrapped",
      text: "I came here. I saw it. Then I left.",
      settings: layout(20, 1, false),
      expected: ["I came here. I saw\nit. Then I left."],
    },
    {
      name: "a text that fits stays one",
      text: "Short.",
      settings: layout(20, 2, true),
      expected: ["Short."],
    },
    {
      name: "one long sentence is cut into groups of lines",
      text: "aaaa bbbb cccc dddd eeee ffff gggg hhhh iiii",
      settings: layout(9, 2, true),
      expected: ["aaaa bbbb\ncccc dddd", "eeee ffff\ngggg hhhh", "iiii"],
    },
  ])("$name", ({ text, settings, expected }) => {
    expect(splitLongSubtitle(text, settings)).toEqual(expected);
  });

  test("every piece keeps to the line limit and no word is lost", () => {
    const text = "This is the first sentence of a speech. Here comes another one that is quite long indeed. And a last one.";
    const pieces = splitLongSubtitle(text, layout(20, 2, true));
    for (const piece of pieces) {
      expect(lines(piece).length).toBeLessThanOrEqual(2);
      for (const line of lines(piece)) expect(codePointLength(line)).toBeLessThanOrEqual(20);
    }
    expect(pieces.join(" ").split(/\s+/)).toEqual(text.split(" "));
  });
});
