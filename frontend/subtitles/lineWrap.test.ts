import { describe, expect, test } from "vitest";
import { splitLongSubtitle, splitSentences, visibleLength, wrapSubtitleText } from "./lineWrap";
import { parseSubtitleText } from "./subtitleParser";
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

// Two speakers in one cue stay on lines of their own through reading (lines joined and
// re-wrapped), wrapping and splitting, with every turn marker the clean-up engine knows.
describe("speakers' turns keep their lines", () => {
  const srtCue = (text: string) => `1\n00:00:01,000 --> 00:00:04,000\n${text}\n`;
  const read = (text: string, width: number) => {
    window.localStorage.setItem(SUBTITLE_LAYOUT_KEY, JSON.stringify({ maxCharsPerLine: width, maxLinesPerSubtitle: 2 }));
    return parseSubtitleText(srtCue(text), "two.srt", { formatting: true })[0].text;
  };

  test.each([
    { name: "hyphen and space", text: "- Harbour letter,\n- Déjà leaves?", at32: "- Harbour letter,\n- Déjà leaves?", at42: "- Harbour letter,\n- Déjà leaves?" },
    { name: "hyphen without space", text: "-Harbour letter,\n-Déjà leaves?", at32: "-Harbour letter,\n-Déjà leaves?", at42: "-Harbour letter,\n-Déjà leaves?" },
    { name: "en dash", text: "\u2013 Are you coming?\n\u2013 Yes!", at32: "\u2013 Are you coming?\n\u2013 Yes!", at42: "\u2013 Are you coming?\n\u2013 Yes!" },
    { name: "em dash", text: "\u2014 Are you coming?\n\u2014 Yes!", at32: "\u2014 Are you coming?\n\u2014 Yes!", at42: "\u2014 Are you coming?\n\u2014 Yes!" },
    { name: "in italics", text: "<i>- Who is there?</i>\n<i>- Only me.</i>", at32: "<i>- Who is there?</i>\n<i>- Only me.</i>", at42: "<i>- Who is there?</i>\n<i>- Only me.</i>" },
    {
      name: "a turn over two lines of the file is one line of the turn",
      text: "- I wrote the letter\nlast night.\n- And?",
      at32: "- I wrote the letter last night.\n- And?",
      at42: "- I wrote the letter last night.\n- And?",
    },
    {
      name: "a long turn wraps inside its own lines; the answer keeps its line",
      text: "- The harbour master wrote to us about the letter,\n- Déjà?",
      at32: "- The harbour master wrote to us\nabout the letter,\n- Déjà?",
      at42: "- The harbour master wrote to us about\nthe letter,\n- Déjà?",
    },
    {
      name: "a lone dash never ends a line",
      text: "- Supercalifragilisticexpialidocious\n- No.",
      at32: "- Supercalifragilisticexpialidocious\n- No.",
      at42: "- Supercalifragilisticexpialidocious\n- No.",
    },
    { name: "a run of hyphens is no turn", text: "I was going to--\n--say it.", at32: "I was going to-- --say it.", at42: "I was going to-- --say it." },
    { name: "one speaker's lines are joined and re-wrapped", text: "Harbour letter,\nDéjà leaves?", at32: "Harbour letter, Déjà leaves?", at42: "Harbour letter, Déjà leaves?" },
  ])("$name", ({ text, at32, at42 }) => {
    expect(read(text, 32)).toBe(at32);
    expect(read(text, 42)).toBe(at42);
  });

  test.each([
    { name: "three turns are three lines even over a two-line limit", text: "- One.\n- Two.\n- Three.", settings: layout(42, 2), expected: "- One.\n- Two.\n- Three." },
    { name: "the orphan move stays inside a turn", text: "- aaaa bbbb cccc dddd\n- eeee", settings: layout(14, 1), expected: "- aaaa bbbb\ncccc dddd\n- eeee" },
  ])("wrapping: $name", ({ text, settings, expected }) => {
    expect(wrapSubtitleText(text, settings)).toBe(expected);
  });

  test.each([
    {
      name: "each turn its own subtitle at one line",
      text: "- Are you coming?\n- Yes!",
      settings: layout(32, 1, true),
      expected: ["- Are you coming?", "- Yes!"],
    },
    {
      name: "turns that fit stay one subtitle on two lines",
      text: "- Are you coming?\n- Yes!",
      settings: layout(42, 2, true),
      expected: ["- Are you coming?\n- Yes!"],
    },
    {
      name: "sentence groups keep the break before a turn",
      text: "- We leave at dawn. Pack tonight.\n- Fine. I will.",
      settings: layout(20, 2, true),
      expected: ["- We leave at dawn.\nPack tonight.", "- Fine. I will."],
    },
  ])("splitting: $name", ({ text, settings, expected }) => {
    expect(splitLongSubtitle(text, settings)).toEqual(expected);
  });
});
