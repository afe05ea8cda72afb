import { describe, expect, it, test } from "vitest";
import { briefSystemText, briefUserText, guessTitleFromFileName, limitBrief, readBriefReply, sampleDialogue } from "./translatorBrief";

describe("guessTitleFromFileName", () => {
  it.each([
    ["Movie.2019.1080p.WEB-DL.x264.en.srt", "Movie 2019"],
    ["[Group] Show Name - 01 [720p].ass", "Show Name - 01"],
    ["{Fansub} Film_Title.BluRay.x265.HEVC.AAC.srt", "Film Title"],
    ["Saban.Oglu.Saban.1977.tr.forced.srt", "Saban Oglu Saban 1977"],
    ["Some Film (2001).pt-br.srt", "Some Film (2001)"],
    ["The.Show.S01E02.HDTV.sdh.vtt", "The Show S01E02"],
    ["Title | Part 2 — .srt", "Title Part 2"],
    ["Dr. Strange.srt", "Dr. Strange"],
  ])("%s gives %s", (name, title) => {
    expect(guessTitleFromFileName(name)).toBe(title);
  });
});

describe("sampleDialogue", () => {
  const blocks = (n: number) => Array.from({ length: n }, (_, i) => ({ text: `Line ${i}` }));

  test("200 lines give 80 at floor(i × 200 / 80)", () => {
    const sample = sampleDialogue(blocks(200));
    expect(sample).toHaveLength(80);
    expect(sample).toEqual(Array.from({ length: 80 }, (_, i) => `Line ${Math.floor((i * 200) / 80)}`));
    expect(sample.slice(0, 4)).toEqual(["Line 0", "Line 2", "Line 5", "Line 7"]);
  });

  test("80 lines or fewer are all taken; breaks become one space; empty ones are dropped", () => {
    expect(sampleDialogue([{ text: " Hello \n  there " }, { text: " \n " }, { text: "Bye" }])).toEqual(["Hello there", "Bye"]);
    expect(sampleDialogue(blocks(80))).toHaveLength(80);
  });

  it.each([
    [100, 100],
    [101, 100],
    [250, 100],
  ])("a line of %i characters is sent as %i", (length, sent) => {
    const [line] = sampleDialogue([{ text: "x".repeat(length) }]);
    expect(line).toHaveLength(sent);
    expect(line.endsWith("…")).toBe(length > 100);
    if (length > 100) expect(line).toBe(`${"x".repeat(99)}…`);
  });
});

describe("limitBrief", () => {
  const lines = (lengths: number[]) => lengths.map((n, i) => String(i).padEnd(n, "a")).join("\n");

  it.each([
    { name: "short text stays whole, trimmed", text: "  brief \n", expected: "brief" },
    { name: "exactly 1,500 stays whole", text: "b".repeat(1500), expected: "b".repeat(1500) },
    { name: "no line feed: cut at 1,500", text: "c".repeat(2000), expected: "c".repeat(1500) },
    { name: "last line feed beyond 750: cut there", text: lines([1000, 300, 600]), expected: lines([1000, 300]) },
    { name: "last line feed at or before 750: cut at 1,500", text: lines([700, 1500]), expected: lines([700, 799]) },
  ])("$name", ({ text, expected }) => {
    expect(limitBrief(text)).toBe(expected);
  });
});

describe("the brief request and reply", () => {
  test("names the languages, or says they are unknown", () => {
    expect(briefSystemText("de")).toContain("how to render it in German.");
    expect(briefSystemText("")).toContain("how to render it in the target language.");
    expect(briefUserText("  ", "und", "", ["Hi", "Bye"])).toBe(
      "Title: (unknown)\nSource language: unknown (detect it from the sample)\nTarget language: not chosen yet\n\nSample dialogue, spread across the file:\n- Hi\n- Bye",
    );
    expect(briefUserText("Film (1977)", "tr", "en", [])).toContain("Source language: Turkish\nTarget language: English");
  });

  it.each([
    { reply: '```json\n{"recognised": true, "brief": " A film. "}\n```', brief: "A film.", recognised: true },
    { reply: '{"recognised": "yes", "brief": "B",}', brief: "B", recognised: false },
    { reply: "Just some text", brief: "Just some text", recognised: false },
    { reply: '{"summary": "x"}', brief: '{"summary": "x"}', recognised: false },
  ])("$reply", ({ reply, brief, recognised }) => {
    expect(readBriefReply(reply)).toEqual({ brief, recognised });
  });
});
