// @vitest-environment node
import { describe, expect, test } from "vitest";
import { cancelledError } from "../ai/cancellation";
import type { ChatRequest } from "../ai/chatClient";
import type { SubtitleBlock } from "../subtitleBlock";
import type { BibleBookSummary } from "./bibleCommands";
import { AI_DETECTION_SYSTEM_TEXT, detectReferencesWithAi, referenceFromItem, UNPARSEABLE_REASON } from "./aiReferenceDetector";

const segments = (count: number): SubtitleBlock[] =>
  Array.from({ length: count }, (_, i) => ({ id: `seg-${i + 1}`, index: i + 1, startTime: i * 4, endTime: i * 4 + 3, text: `Words of segment ${i + 1}` }));
const BOOKS: BibleBookSummary[] = [{ id: "john", name: "John", chapterCount: 21, versesPerChapter: [51, 25, 36] }];

/** A chat that answers from a script, one reply per request, and keeps the requests. */
function scriptedChat(...replies: (string | Error | ((request: ChatRequest) => string))[]) {
  const requests: ChatRequest[] = [];
  const chat = async (request: ChatRequest) => {
    requests.push(request);
    const reply = replies.shift() ?? '{"references":[]}';
    if (reply instanceof Error) throw reply;
    return typeof reply === "function" ? reply(request) : reply;
  };
  return { chat, requests };
}

const answer = (...items: object[]) => JSON.stringify({ references: items });

describe("detectReferencesWithAi", () => {
  test("the system text, in eight lines, and the request options", async () => {
    const { chat, requests } = scriptedChat();
    await detectReferencesWithAi({ segments: segments(1), allSegments: segments(1), language: "en", access: "sk-test", books: BOOKS, chat });
    expect(AI_DETECTION_SYSTEM_TEXT.split("\n")).toEqual([
      "You detect Bible reference citations in a sermon transcript segment by segment.",
      'Output ONLY JSON of the shape {"references":[{"segmentId":"...","bookId":"...","chapter":N,"startVerse":N,"endVerse":N|null,"confidence":"high"|"medium"|"low","quote":"..."}]}.',
      "Use ONLY these canonical book ids: genesis, exodus, leviticus, numbers, deuteronomy, joshua, judges, ruth, 1samuel, 2samuel, 1kings, 2kings, 1chronicles, 2chronicles, ezra, nehemiah, esther, job, psalms, proverbs, ecclesiastes, songofsolomon, isaiah, jeremiah, lamentations, ezekiel, daniel, hosea, joel, amos, obadiah, jonah, micah, nahum, habakkuk, zephaniah, haggai, zechariah, malachi, matthew, mark, luke, john, acts, romans, 1corinthians, 2corinthians, galatians, ephesians, philippians, colossians, 1thessalonians, 2thessalonians, 1timothy, 2timothy, titus, philemon, hebrews, james, 1peter, 2peter, 1john, 2john, 3john, jude, revelation.",
      'Never output Bible verse text — "quote" is only the words the speaker used to cite the reference, never the passage itself.',
      "Only include a reference when the speaker is clearly citing a specific Bible passage, not merely using a biblical-sounding phrase.",
      'Prefer confidence "medium" unless the citation is unmistakably explicit (e.g. spoken chapter and verse numbers).',
      "Set endVerse to null only for a whole-chapter citation with no verse mentioned; otherwise endVerse must be a real verse number (equal to startVerse for a single verse).",
      "If a segment has no citation, omit it — do not include an entry for every segment.",
    ]);
    expect(requests).toEqual([
      { access: "sk-test", system: AI_DETECTION_SYSTEM_TEXT, user: "[seg-1] Words of segment 1", temperature: 0.1, maxTokens: 2000, json: true, signal: undefined },
    ]);
  });

  test("31 segments go in batches of 15, 15 and 1, batches 2 and 3 led by a line of context", async () => {
    const all = segments(31);
    const { chat, requests } = scriptedChat();
    const progress: [number, number][] = [];
    const result = await detectReferencesWithAi({ segments: all, allSegments: all, language: "en", access: "k", books: BOOKS, chat, onProgress: (done, total) => progress.push([done, total]) });
    const lines = requests.map((request) => request.user.split("\n"));
    expect(lines.map((batch) => batch.length)).toEqual([15, 16, 2]);
    expect(lines[0][0]).toBe("[seg-1] Words of segment 1");
    expect(lines[1][0]).toBe("[context, do not report: seg-15] Words of segment 15");
    expect(lines[1][1]).toBe("[seg-16] Words of segment 16");
    expect(lines[2]).toEqual(["[context, do not report: seg-30] Words of segment 30", "[seg-31] Words of segment 31"]);
    expect(progress).toEqual([[15, 31], [30, 31], [31, 31]]);
    expect(result).toEqual({ references: [], unavailable: [], cancelled: false });
  });

  test("an answer that cannot be read, and a failed request, leave their batches as unavailable ranges", async () => {
    const all = segments(20);
    const { chat } = scriptedChat("I found John 3:16 in there", new Error("Request timed out"));
    const result = await detectReferencesWithAi({ segments: all, allSegments: all, language: "en", access: "k", books: BOOKS, chat });
    expect(result.unavailable).toEqual([
      { startSegmentId: "seg-1", endSegmentId: "seg-15", reason: UNPARSEABLE_REASON },
      { startSegmentId: "seg-16", endSegmentId: "seg-20", reason: "Request timed out" },
    ]);
    expect(result.cancelled).toBe(false);
  });

  test("a stop after the first batch keeps what it found and reports the run cancelled", async () => {
    const all = segments(31);
    const stop = new AbortController();
    const { chat, requests } = scriptedChat(answer({ segmentId: "seg-2", bookId: "john", chapter: 3, startVerse: 16, endVerse: 16, confidence: "high", quote: "John three sixteen" }), () => {
      stop.abort();
      throw cancelledError();
    });
    const result = await detectReferencesWithAi({ segments: all, allSegments: all, language: "en", access: "k", books: BOOKS, chat, signal: stop.signal });
    expect(result.cancelled).toBe(true);
    expect(result.references.map((reference) => [reference.startSegmentId, reference.bookId, reference.chapter, reference.startVerse, reference.endVerse])).toEqual([["seg-2", "john", 3, 16, 16]]);
    expect(requests).toHaveLength(2);
  });
});

describe("an answer's items", () => {
  const batch = segments(3);
  const item = (change: object) => ({ segmentId: "seg-2", bookId: "john", chapter: 3, startVerse: 16, endVerse: 17, confidence: "medium", quote: "as John says", ...change });

  test.each<[string, object, [string, number, number, number | null] | null]>([
    ["a good item", {}, ["john", 3, 16, 17]],
    ["a segment of another batch", { segmentId: "seg-9" }, null],
    ["an alias for the book", { bookId: "Jn" }, ["john", 3, 16, 17]],
    ["a book outside the table", { bookId: "Hezekiah" }, null],
    ["a chapter as numeric text", { chapter: "3" }, ["john", 3, 16, 17]],
    ["a chapter as words", { chapter: "three" }, null],
    ["a fractional verse", { startVerse: 16.5 }, null],
    ["endVerse absent: the whole chapter", { endVerse: undefined }, ["john", 3, 16, null]],
    ["endVerse null", { endVerse: null }, ["john", 3, 16, null]],
    ["a verse past the chapter's end", { startVerse: 40, endVerse: 40 }, null],
    ["an end past the chapter's end is cut", { endVerse: 99 }, ["john", 3, 16, 36]],
    ["a chapter past the book's end", { chapter: 22 }, null],
  ])("%s", (_, change, expected) => {
    const reference = referenceFromItem(item(change), batch, BOOKS);
    expect(reference && [reference.bookId, reference.chapter, reference.startVerse, reference.endVerse]).toEqual(expected);
  });

  test("the reference belongs to its segment, for review, with the quote or else the segment's text", () => {
    const quoted = referenceFromItem(item({ confidence: "high" }), batch, BOOKS)!;
    expect(quoted).toMatchObject({
      startSegmentId: "seg-2",
      endSegmentId: "seg-2",
      startTimestamp: 4,
      endTimestamp: 7,
      originalText: "as John says",
      source: "ai",
      confidence: "high",
      status: "review",
      userReviewed: false,
    });
    expect(quoted.id).toMatch(/^ref-/);
    const bare = referenceFromItem(item({ quote: " ", confidence: "sure" }), batch, BOOKS)!;
    expect([bare.originalText, bare.confidence]).toEqual(["Words of segment 2", "medium"]);
  });
});
