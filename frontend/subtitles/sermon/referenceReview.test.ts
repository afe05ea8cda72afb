// @vitest-environment node
import { describe, expect, test } from "vitest";
import { referenceKey } from "../bible/bibleReference";
import type { BibleBookSummary } from "../bible/bibleCommands";
import {
  acceptReference,
  changeChoice,
  choiceFits,
  detectAgain,
  doesNotFitText,
  editReference,
  ignoreReference,
  referenceCounts,
  restoreReference,
} from "./referenceReview";
import { segment, testReference } from "./sermonTestKit";

const BOOKS: BibleBookSummary[] = [
  { id: "john", name: "John", chapterCount: 21, versesPerChapter: [51, 25, 36] },
  { id: "romans", name: "Romans", chapterCount: 16, versesPerChapter: [32, 29, 31, 25, 21, 23, 25, 39] },
];

describe("reviewing references", () => {
  test("Accept, Ignore and Restore set their status and mark the reference reviewed", () => {
    const start = [testReference("r1", "s1", { status: "review" })];
    expect(acceptReference(start, "r1")[0]).toMatchObject({ status: "confirmed", userReviewed: true });
    expect(ignoreReference(start, "r1")[0]).toMatchObject({ status: "ignored", userReviewed: true });
    expect(restoreReference(ignoreReference(start, "r1"), "r1")[0]).toMatchObject({ status: "review", userReviewed: true });
  });

  test("an edit supersedes the detected reference; editing the user's edit again keeps that supersedes", () => {
    const detected = testReference("r1", "s1", { chapter: 3, startVerse: 16, endVerse: 16, source: "ai", status: "review" });
    const once = editReference([detected], "r1", { bookId: "john", chapter: 3, startVerse: 17, endVerse: 18 });
    expect(once[0]).toMatchObject({ chapter: 3, startVerse: 17, endVerse: 18, source: "user", status: "confirmed", userReviewed: true, supersedes: referenceKey(detected) });
    const twice = editReference(once, "r1", { bookId: "romans", chapter: 8, startVerse: 28, endVerse: 28 });
    expect(twice[0]).toMatchObject({ bookId: "romans", chapter: 8, supersedes: referenceKey(detected) });
  });

  test("Detect references keeps accepted, ignored and edited ones, and does not bring back what an edit replaced", () => {
    const segments = [segment("s1", 0, 4, "Open to John 3:16 with me."), segment("s2", 4, 8, "And Romans 8:28 too."), segment("s3", 8, 12, "Then John 1:1.")];
    const found = detectAgain(segments, [], "en", BOOKS);
    expect(found.map((r) => `${r.startSegmentId} ${r.bookId} ${r.chapter}:${r.startVerse}`)).toEqual(["s1 john 3:16", "s2 romans 8:28", "s3 john 1:1"]);
    const [john, romans, first] = found;
    let reviewed = ignoreReference(found, romans.id);
    reviewed = editReference(reviewed, john.id, { bookId: "john", chapter: 3, startVerse: 17, endVerse: 17 });
    reviewed = acceptReference(reviewed, first.id);
    const aiLeft = testReference("ai-1", "s2", { source: "ai", status: "review", bookId: "john", chapter: 2, startVerse: 1, endVerse: 1, startTimestamp: 4 });
    const again = detectAgain(segments, [...reviewed, aiLeft], "en", BOOKS);
    expect(again.map((r) => `${r.startSegmentId} ${r.bookId} ${r.chapter}:${r.startVerse} ${r.status} ${r.source}`).sort()).toEqual([
      "s1 john 3:17 confirmed user",
      "s2 john 2:1 review ai",
      "s2 romans 8:28 ignored deterministic",
      "s3 john 1:1 confirmed deterministic",
    ]);
  });

  test("the count line", () => {
    const refs = [testReference("a", "s1"), testReference("b", "s2", { status: "review" }), testReference("c", "s3", { status: "ignored" })];
    expect(referenceCounts(refs)).toEqual({ shown: "2 references · 1 to review", ignored: 1 });
    expect(referenceCounts(refs.slice(0, 1))).toEqual({ shown: "1 reference", ignored: 0 });
  });
});

describe("the edit dialog's choices", () => {
  const choice = { bookId: "john", chapter: 3, startVerse: 16, endVerse: 18 };
  test.each<[string, object, object]>([
    ["a new book resets chapter and verses", { bookId: "romans" }, { bookId: "romans", chapter: 1, startVerse: 1, endVerse: 1 }],
    ["a new chapter resets the verses", { chapter: 2 }, { bookId: "john", chapter: 2, startVerse: 1, endVerse: 1 }],
    ["a start after the end moves the end", { startVerse: 20 }, { ...choice, startVerse: 20, endVerse: 20 }],
    ["a start before the end keeps it", { startVerse: 17 }, { ...choice, startVerse: 17 }],
    ["the whole chapter", { endVerse: null }, { ...choice, endVerse: null }],
  ])("%s", (_, change, expected) => {
    expect(changeChoice(choice, change)).toEqual(expected);
  });

  test("only a passage of the translation fits; the sentence for one that does not", () => {
    expect(choiceFits(choice, BOOKS)).toBe(true);
    expect(choiceFits({ ...choice, chapter: 4 }, BOOKS)).toBe(false);
    expect(choiceFits({ ...choice, startVerse: 37, endVerse: 37 }, BOOKS)).toBe(false);
    expect(choiceFits({ ...choice, endVerse: 40 }, BOOKS)).toBe(false);
    expect(doesNotFitText({ ...choice, chapter: 4 })).toBe("John 4:16 doesn't exist in this translation. Pick the chapter and verses the speaker meant.");
  });
});
