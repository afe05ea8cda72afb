import { describe, expect, test } from "vitest";
import {
  applyFormatting,
  convertFormatting,
  cuePlainText,
  cueStyledRuns,
  formattingKind,
  isFormattingSet,
  plainSubtitleText,
  readFormattingRuns,
  splitFormattedText,
  toggleFormatting,
} from "./formatting";

const all = (text: string) => ({ start: 0, end: text.length });

describe("dialects", () => {
  test.each([
    { text: "<i>Hi</i>", kind: "html" },
    { text: "<FONT color=red>Hi</FONT>", kind: "html" },
    { text: "{\\an8}{\\i1}Hi", kind: "ass" },
    { text: "Line\\Nbreak", kind: "ass" },
    { text: "a < b > c", kind: null },
    { text: "Plain", kind: null },
  ])("$text is $kind", ({ text, kind }) => {
    expect(formattingKind(text)).toBe(kind);
  });
});

describe("converting and rendering", () => {
  test.each([
    {
      name: "a red font tag gives a colour override before the red part",
      text: 'Hi <font color="#FF0000">red</font> end',
      target: "ass" as const,
      expected: "Hi {\\c&H0000FF&}red{\\c} end",
    },
    {
      name: "a three-digit colour has each digit doubled",
      text: "<font color=#0a8>teal</font>",
      target: "ass" as const,
      expected: "{\\c&H88AA00&}teal",
    },
    {
      name: "\\r inside italics closes the italic tag in HTML",
      text: "{\\i1}Hello {\\r}world",
      target: "html" as const,
      expected: "<i>Hello </i>world",
    },
    {
      name: "ASS output keeps override blocks and drops HTML tags",
      text: "{\\an8}<i>Top</i> <v Bob>sign",
      target: "ass" as const,
      expected: "{\\an8}{\\i1}Top{\\i0} sign",
    },
    {
      name: "ASS colours are blue-green-red, padded on the left",
      text: "{\\1c&HFF&}red{\\c&H00FF00&}green",
      target: "html" as const,
      expected: '<font color="#ff0000">red</font><font color="#00ff00">green</font>',
    },
    {
      name: "nested tags render in the order colour, bold, italic, underline",
      text: "<u><i><b>x</b></i></u>",
      target: "html" as const,
      expected: "<u><i><b>x</b></i></u>",
    },
    {
      name: "ASS line breaks and hard spaces become characters",
      text: "{\\b1}One\\Ntwo\\hthree",
      target: "html" as const,
      expected: "<b>One\ntwo three</b>",
    },
    {
      name: "a named colour has no ASS value and is written white",
      text: "<font color=red>x</font>",
      target: "ass" as const,
      expected: "{\\c&HFFFFFF&}x",
    },
    { name: "plain text stays as it is", text: "No tags", target: "ass" as const, expected: "No tags" },
    { name: "a text in the target dialect stays as it is", text: "<b>Bold</b>", target: "html" as const, expected: "<b>Bold</b>" },
    { name: "txt drops all formatting", text: "<i>It</i> <font color=#f00>is</font>", target: "txt" as const, expected: "It is" },
  ])("$name", ({ text, target, expected }) => {
    expect(convertFormatting(text, target)).toBe(expected);
  });

  test("a font tag without a colour keeps the colour around it; closing tags never go below zero", () => {
    const runs = readFormattingRuns("</i><font color=#ff0000>a<font size=2>b</font>c</font>d", "html");
    expect(runs).toEqual([
      { text: "abc", style: { italic: false, bold: false, underline: false, colour: "#ff0000" } },
      { text: "d", style: { italic: false, bold: false, underline: false, colour: null } },
    ]);
  });
});

describe("changing formatting over a range", () => {
  test.each([
    {
      name: "bold over a whole italic text opens the bold tag before the italic one",
      text: "<i>Hello</i>",
      dialect: "html" as const,
      range: all("<i>Hello</i>"),
      expected: "<b><i>Hello</i></b>",
    },
    {
      name: "bold over one word of a plain text",
      text: "Hello world",
      dialect: "html" as const,
      range: { start: 6, end: 11 },
      expected: "Hello <b>world</b>",
    },
    {
      name: "bold over one word in the ASS dialect",
      text: "Hello world",
      dialect: "ass" as const,
      range: { start: 0, end: 5 },
      expected: "{\\b1}Hello{\\b0} world",
    },
    {
      name: "bold again over bold text takes it off",
      text: "<b>Hello</b> world",
      dialect: "html" as const,
      range: { start: 3, end: 8 },
      expected: "Hello world",
    },
    {
      name: "override blocks are left where they are",
      text: "{\\an8}Top",
      dialect: "ass" as const,
      range: all("{\\an8}Top"),
      expected: "{\\an8}{\\b1}Top",
    },
    { name: "a range without characters changes nothing", text: "<i>Hi</i>", dialect: "html" as const, range: { start: 0, end: 3 }, expected: "<i>Hi</i>" },
  ])("$name", ({ text, dialect, range, expected }) => {
    expect(toggleFormatting(text, dialect, "bold", range)).toBe(expected);
  });

  test("set only when every non-blank character has it", () => {
    expect(isFormattingSet("<i>Hi</i> there", "html", "italic", all("<i>Hi</i> there"))).toBe(false);
    expect(isFormattingSet("<i>Hi</i> there", "html", "italic", { start: 0, end: 10 })).toBe(true);
    expect(isFormattingSet("<i> </i>", "html", "italic", all("<i> </i>"))).toBe(false);
  });

  test("a colour is applied and replaced", () => {
    const red = applyFormatting("Hello", "html", { colour: "#ff0000" }, all("Hello"));
    expect(red).toBe('<font color="#ff0000">Hello</font>');
    expect(applyFormatting(red, "html", { colour: null }, all(red))).toBe("Hello");
  });
});

describe("splitting formatted text", () => {
  test.each([
    { name: "each half closes and opens its own tags", text: "<i>Hello <b>big</b> world</i>", at: 7, expected: ["<i>Hello </i><b><i>b</i></b>", "<b><i>ig</i></b><i> world</i>"] },
    { name: "ASS halves carry their own codes", text: "{\\i1}Hello world", at: 6, expected: ["{\\i1}Hello ", "{\\i1}world"] },
    { name: "an override block at the cut goes with the second half", text: "One{\\an8}Two\\NThree", at: 3, expected: ["One", "{\\an8}Two\nThree"] },
    { name: "plain text is cut by position", text: "Plain text", at: 5, expected: ["Plain", " text"] },
    { name: "an emoji is not cut in half", text: "\u{1F389}<i>x</i>", at: 1, expected: ["\u{1F389}", "<i>x</i>"] },
  ])("$name", ({ text, at, expected }) => {
    expect(splitFormattedText(text, at)).toEqual(expected);
  });
});

describe("cue views", () => {
  test.each([
    { text: "<i>Hi</i> <font color=#f00>you</font>", plain: "Hi you" },
    { text: "{\\an8}{\\i1}Top\\Nline", plain: "Top\nline" },
    { text: "No markup <3", plain: "No markup <3" },
  ])("plain text of $text", ({ text, plain }) => {
    expect(cuePlainText(text)).toBe(plain);
    expect(plainSubtitleText(text)).toBe(plain);
  });

  test("styled runs: merged by style, override blocks as raw runs with empty text", () => {
    expect(cueStyledRuns("{\\an8}{\\i1}Ab{\\c&H0000FF&}c")).toEqual([
      { text: "", i: false, b: false, u: false, color: null, raw: "{\\an8}" },
      { text: "Ab", i: true, b: false, u: false, color: null },
      { text: "c", i: true, b: false, u: false, color: "#ff0000" },
    ]);
    expect(cueStyledRuns("plain")).toEqual([{ text: "plain", i: false, b: false, u: false, color: null }]);
  });
});
