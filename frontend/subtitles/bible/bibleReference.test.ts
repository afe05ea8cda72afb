import { describe, expect, it } from "vitest";
import type { BibleBookSummary } from "./bibleCommands";
import { mergeReferences, referenceKey, referenceLabel, validateReference, type BibleReference } from "./bibleReference";

const reference = (overrides: Partial<BibleReference>): BibleReference => ({
  id: "ref-x",
  bookId: "john",
  chapter: 3,
  startVerse: 16,
  endVerse: 16,
  startTimestamp: 0,
  endTimestamp: 5,
  startSegmentId: "s1",
  endSegmentId: "s1",
  originalText: "John 3:16",
  source: "deterministic",
  confidence: "high",
  status: "confirmed",
  userReviewed: false,
  ...overrides,
});

describe("references", () => {
  it.each([
    { ref: { bookId: "john", startVerse: 16, endVerse: 16 }, key: "s1:john:3:16-16", label: "John 3:16" },
    { ref: { bookId: "romans", chapter: 8, startVerse: 31, endVerse: 39 }, key: "s1:romans:8:31-39", label: "Romans 8:31-39" },
    { ref: { bookId: "psalms", chapter: 23, startVerse: 1, endVerse: null }, key: "s1:psalms:23:1-chapter", label: "Psalms 23" },
    { ref: { bookId: "1john", chapter: 4, startVerse: 8, endVerse: 8, startSegmentId: "sub-9" }, key: "sub-9:1john:4:8-8", label: "1 John 4:8" },
    { ref: { bookId: "songofsolomon", chapter: 2, startVerse: 1, endVerse: 3 }, key: "s1:songofsolomon:2:1-3", label: "Song of Solomon 2:1-3" },
  ])("key $key and label $label", ({ ref, key, label }) => {
    expect(referenceKey(reference(ref))).toBe(key);
    expect(referenceLabel(reference(ref))).toBe(label);
  });
});

describe("validateReference", () => {
  const BOOKS: BibleBookSummary[] = [{ id: "jude", name: "Jude", chapterCount: 1, versesPerChapter: [25] }];
  const at = (chapter: unknown, startVerse: unknown, endVerse: unknown, bookId = "jude") =>
    reference({ bookId, chapter: chapter as number, startVerse: startVerse as number, endVerse: endVerse as number | null });

  it.each([
    { name: "a single verse", ref: at(1, 3, 3), books: BOOKS, expected: [1, 3, 3] },
    { name: "a whole chapter", ref: at(1, 1, null), books: BOOKS, expected: [1, 1, null] },
    { name: "an end below the start becomes the start", ref: at(1, 5, 2), books: BOOKS, expected: [1, 5, 5] },
    { name: "an end past the chapter is cut", ref: at(1, 20, 30), books: BOOKS, expected: [1, 20, 25] },
    { name: "the last verse itself", ref: at(1, 25, 25), books: BOOKS, expected: [1, 25, 25] },
    { name: "a start past the chapter", ref: at(1, 26, 26), books: BOOKS, expected: null },
    { name: "a chapter past the book", ref: at(2, 1, 1), books: BOOKS, expected: null },
    { name: "a book not in the list", ref: at(1, 1, 1, "john"), books: BOOKS, expected: null },
    { name: "no book list: no range checks", ref: at(99, 300, 400, "john"), books: [], expected: [99, 300, 400] },
    { name: "chapter 0", ref: at(0, 1, 1), books: [], expected: null },
    { name: "a fractional chapter", ref: at(1.5, 1, 1), books: [], expected: null },
    { name: "start verse 0", ref: at(1, 0, 1), books: [], expected: null },
    { name: "a chapter given as text", ref: at("1", 1, 1), books: [], expected: null },
    { name: "an end verse that is not a whole number", ref: at(1, 1, 2.5), books: [], expected: null },
  ])("$name", ({ ref, books, expected }) => {
    const checked = validateReference(ref, books);
    expect(checked && [checked.chapter, checked.startVerse, checked.endVerse]).toEqual(expected);
  });

  it("leaves the given reference unchanged", () => {
    const given = at(1, 20, 30);
    validateReference(given, BOOKS);
    expect(given.endVerse).toBe(30);
  });
});

describe("mergeReferences", () => {
  it("keeps the user's references and adds new ones whose key is free, sorted by start", () => {
    const accepted = reference({ id: "accepted", startVerse: 16, endVerse: 16, startTimestamp: 30, userReviewed: true, status: "confirmed" });
    const ignored = reference({ id: "ignored", bookId: "mark", chapter: 4, startVerse: 35, endVerse: 35, startTimestamp: 10, userReviewed: true, status: "ignored" });
    const edited = reference({ id: "edited", bookId: "romans", chapter: 8, startVerse: 28, endVerse: 30, startTimestamp: 20, source: "user", supersedes: "s1:romans:8:28-28" });
    const stale = reference({ id: "stale", bookId: "acts", chapter: 2, startVerse: 1, endVerse: 1, startTimestamp: 5 });

    const merged = mergeReferences(
      [accepted, ignored, edited, stale],
      [
        reference({ id: "again-accepted", startTimestamp: 30 }),
        reference({ id: "again-ignored", bookId: "mark", chapter: 4, startVerse: 35, endVerse: 35 }),
        reference({ id: "again-superseded", bookId: "romans", chapter: 8, startVerse: 28, endVerse: 28 }),
        reference({ id: "new", bookId: "luke", chapter: 2, startVerse: 1, endVerse: 7, startTimestamp: 15 }),
      ],
      [
        reference({ id: "ai-same-as-new", bookId: "luke", chapter: 2, startVerse: 1, endVerse: 7, source: "ai", startTimestamp: 15 }),
        reference({ id: "ai-new", bookId: "jude", chapter: 1, startVerse: 3, endVerse: 3, source: "ai", startTimestamp: 1 }),
      ],
    );
    expect(merged.map((r) => r.id)).toEqual(["ai-new", "ignored", "new", "edited", "accepted"]);
  });

  it("the same citation in another segment has another key and is added", () => {
    const kept = reference({ id: "kept", userReviewed: true });
    const elsewhere = reference({ id: "elsewhere", startSegmentId: "s2", startTimestamp: 10 });
    expect(mergeReferences([kept], [elsewhere], []).map((r) => r.id)).toEqual(["kept", "elsewhere"]);
  });
});
