import { describe, expect, it } from "vitest";
import type { SubtitleBlock } from "../subtitleBlock";
import type { BibleBookSummary } from "./bibleCommands";
import type { BibleReference } from "./bibleReference";
import { detectReferences } from "./referenceParser";

/** Segments "s1", "s2" ... ten seconds apart, each five seconds long. */
const segments = (...texts: string[]): SubtitleBlock[] =>
  texts.map((text, index) => ({ id: `s${index + 1}`, index: index + 1, startTime: index * 10, endTime: index * 10 + 5, text }));

/** "john 3:16-16 high confirmed s1-s1" */
const brief = (reference: BibleReference) =>
  `${reference.bookId} ${reference.chapter}:${reference.startVerse}-${reference.endVerse ?? "chapter"} ` +
  `${reference.confidence} ${reference.status} ${reference.startSegmentId}-${reference.endSegmentId}`;

const found = (texts: string[], books: BibleBookSummary[] = []) => detectReferences(segments(...texts), "en", books).map(brief);

describe("detectReferences", () => {
  it.each([
    { name: "a written verse", texts: ["Open your Bibles to John 3:16 this morning."], expected: ["john 3:16-16 high confirmed s1-s1"] },
    { name: "an ambiguous book name", texts: ["Mark 4:35 tells of the storm."], expected: ["mark 4:35-35 medium review s1-s1"] },
    {
      name: "commas and one 'and', the 'and' part refused because a colon follows",
      texts: ["Romans 8:28, 31-39 and 12:1 belong together."],
      expected: ["romans 8:28-28 high confirmed s1-s1", "romans 8:31-39 high confirmed s1-s1"],
    },
    {
      name: "an 'and' part followed by a numbered book stays a reference of its own",
      texts: ["Compare John 3:16 and 1 John 4:8."],
      expected: ["john 3:16-16 high confirmed s1-s1", "1john 4:8-8 high confirmed s1-s1"],
    },
    { name: "commas with an 'and' part", texts: ["Psalms 23:1, 4 and 6"], expected: ["psalms 23:1-1 high confirmed s1-s1", "psalms 23:4-4 high confirmed s1-s1", "psalms 23:6-6 high confirmed s1-s1"] },
    { name: "a lower-case name in a segment with capitals", texts: ["Then read john 3:16 with me."], expected: [] },
    { name: "a lower-case name in an all-lower-case segment", texts: ["then read john 3:16 with me"], expected: ["john 3:16-16 high confirmed s1-s1"] },
    { name: "an abbreviation with chapter and verse", texts: ["See Gen 1:1 and Exod. 3:14."], expected: ["genesis 1:1-1 high confirmed s1-s1", "exodus 3:14-14 high confirmed s1-s1"] },
    { name: "an abbreviation in lower case", texts: ["see gen 1:1"], expected: [] },
    { name: "an abbreviation without a verse", texts: ["We start in Gen 1 today."], expected: [] },
    { name: "a numbered abbreviation written exactly", texts: ["Love is patient, 1 Cor 13:4."], expected: ["1corinthians 13:4-4 high confirmed s1-s1"] },
    { name: "a numbered abbreviation in another case", texts: ["Love is patient, 1 COR 13:4."], expected: [] },
    { name: "chapter words without 'chapter'", texts: ["Psalm twenty three is a comfort."], expected: [] },
    {
      name: "a spoken chapter with its verse in the next segment",
      texts: ["Turn with me to Psalm chapter twenty three.", "Look at verse four."],
      expected: ["psalms 23:4-4 medium review s1-s2"],
    },
    { name: "a spoken chapter and verse in one segment", texts: ["John chapter three, verse sixteen says it."], expected: ["john 3:16-16 high confirmed s1-s1"] },
    { name: "a written chapter with verses 3 and 4", texts: ["Romans 8, verses 3 and 4."], expected: ["romans 8:3-4 high confirmed s1-s1"] },
    { name: "a written chapter with verses 3 and 7", texts: ["Romans 8, verses 3 and 7."], expected: ["romans 8:3-3 high confirmed s1-s1", "romans 8:7-7 high confirmed s1-s1"] },
    { name: "a verse range in words", texts: ["Isaiah chapter forty, verses twenty-eight through thirty-one."], expected: ["isaiah 40:28-31 high confirmed s1-s1"] },
    { name: "a phrase range whose end is below its start", texts: ["Isaiah 40 verses 31 to 28"], expected: ["isaiah 40:31-31 high confirmed s1-s1"] },
    { name: "a written range with an en dash", texts: ["John 3:16\u201318"], expected: ["john 3:16-18 high confirmed s1-s1"] },
    { name: "a written range whose end is below its start", texts: ["John 3:18-16"], expected: ["john 3:18-18 high confirmed s1-s1"] },
    {
      name: "a verse phrase after the next mention belongs to that mention",
      texts: ["Romans 8 and John 3 verse 16"],
      expected: ["romans 8:1-chapter low review s1-s1", "john 3:16-16 high confirmed s1-s1"],
    },
    { name: "a chapter alone", texts: ["Romans 8 is about life in the Spirit."], expected: ["romans 8:1-chapter low review s1-s1"] },
    { name: "a name inside another word", texts: ["Remark 3:1 of the minutes."], expected: [] },
    { name: "a number that goes on", texts: ["John 3:1600 and Acts 2:"], expected: [] },
    { name: "a book name of several words", texts: ["Song of Solomon 2:1 and First Kings 8:27"], expected: ["songofsolomon 2:1-1 high confirmed s1-s1", "1kings 8:27-27 high confirmed s1-s1"] },
  ])("$name", ({ texts, expected }) => {
    expect(found(texts)).toEqual(expected);
  });

  it.each([
    {
      name: "stops at a segment with references of its own",
      texts: ["Romans chapter 8.", "John 3:16 first.", "verse 28"],
      expected: ["romans 8:1-chapter low review s1-s1", "john 3:16-16 high confirmed s2-s2"],
    },
    {
      name: "two later segments with a verse are not one verse",
      texts: ["Romans chapter 8.", "verse 28", "and verse 31"],
      expected: ["romans 8:1-chapter low review s1-s1"],
    },
    {
      name: "looks three segments ahead and no further",
      texts: ["Romans chapter 8.", "Let us pray.", "Amen.", "Now.", "verse 28"],
      expected: ["romans 8:1-chapter low review s1-s1"],
    },
    {
      name: "the third segment ahead still counts",
      texts: ["Romans chapter 8.", "Let us pray.", "Amen.", "verses 28 and 29"],
      expected: ["romans 8:28-29 medium review s1-s4"],
    },
    {
      name: "a segment used for one chapter is skipped by the next",
      texts: ["Romans chapter 8 and Psalm chapter 23.", "verse 4", "Then John 3:16."],
      expected: ["romans 8:4-4 medium review s1-s2", "psalms 23:1-chapter low review s1-s1", "john 3:16-16 high confirmed s3-s3"],
    },
    {
      name: "two single verses from a later segment",
      texts: ["Psalm chapter 23.", "verses 1 and 4"],
      expected: ["psalms 23:1-1 medium review s1-s2", "psalms 23:4-4 medium review s1-s2"],
    },
  ])("a chapter without a verse $name", ({ texts, expected }) => {
    expect(found(texts)).toEqual(expected);
  });

  it("gives each reference its segments, times, words, identifier and source", () => {
    const [reference, later] = detectReferences(segments("Turn to Psalm chapter twenty three.", "Verse four, the valley.", "Then John 3:16."), "en", []);
    expect(reference).toMatchObject({
      startTimestamp: 0,
      endTimestamp: 15,
      startSegmentId: "s1",
      endSegmentId: "s2",
      originalText: "Psalm chapter twenty three … Verse four",
      source: "deterministic",
      userReviewed: false,
    });
    expect(reference.id).toMatch(/^ref-[0-9a-f-]{36}$/);
    expect(later).toMatchObject({ startTimestamp: 20, endTimestamp: 25, originalText: "John 3:16" });
    expect(later.id).not.toBe(reference.id);
  });

  it("sorts by start time across segments given out of time order", () => {
    const blocks = segments("Romans 8:28", "John 3:16");
    blocks[0].startTime = 50;
    expect(detectReferences(blocks, "en", []).map((r) => r.bookId)).toEqual(["john", "romans"]);
  });

  const BOOKS: BibleBookSummary[] = [{ id: "john", name: "John", chapterCount: 3, versesPerChapter: [51, 25, 36] }];

  it.each([
    { name: "a verse past the chapter's end is dropped", text: "John 3:37", expected: [] },
    { name: "an end verse past the chapter's end is cut", text: "John 3:30-40", expected: ["john 3:30-36 high confirmed s1-s1"] },
    { name: "a chapter past the book's end is dropped", text: "John 4:1", expected: [] },
    { name: "a book not in the translation is dropped", text: "Jude 1:3", expected: [] },
    { name: "a whole chapter that exists is kept", text: "John 2 is the wedding.", expected: ["john 2:1-chapter low review s1-s1"] },
  ])("validation: $name", ({ text, expected }) => {
    expect(found([text], BOOKS)).toEqual(expected);
  });
});
