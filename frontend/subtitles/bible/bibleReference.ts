// A Bible reference found in a sermon transcript: the record kept in the project, its key
// and label, its check against a translation's chapter and verse counts, and the merge of a
// new detection with what the user already reviewed.
import { bookById, bookDisplayName } from "./bibleBooks";
import type { BibleBookSummary } from "./bibleCommands";

export type ReferenceSource = "deterministic" | "ai" | "user";
export type ReferenceConfidence = "high" | "medium" | "low";
export type ReferenceStatus = "confirmed" | "review" | "ignored";

export interface BibleReference {
  /** "ref-" and a UUID. */
  id: string;
  /** A canonical book id. */
  bookId: string;
  /** From 1. */
  chapter: number;
  /** From 1; 1 for a whole chapter. */
  startVerse: number;
  /** Null for the whole chapter. */
  endVerse: number | null;
  /** Seconds: the start of the first and the end of the last segment involved. */
  startTimestamp: number;
  endTimestamp: number;
  startSegmentId: string;
  endSegmentId: string;
  /** The words with which the speaker cited it. */
  originalText: string;
  source: ReferenceSource;
  confidence: ReferenceConfidence;
  status: ReferenceStatus;
  /** Set when the user accepted, ignored, restored or edited it. */
  userReviewed: boolean;
  /** On the user's edits: the key of the reference the edit replaced. */
  supersedes?: string;
}

/** startSegmentId:bookId:chapter:startVerse-(endVerse or "chapter"). */
export function referenceKey(reference: Pick<BibleReference, "startSegmentId" | "bookId" | "chapter" | "startVerse" | "endVerse">): string {
  const end = reference.endVerse === null ? "chapter" : String(reference.endVerse);
  return `${reference.startSegmentId}:${reference.bookId}:${reference.chapter}:${reference.startVerse}-${end}`;
}

/** "John 3:16", "Romans 8:31-39", "Psalms 23". */
export function referenceLabel(reference: Pick<BibleReference, "bookId" | "chapter" | "startVerse" | "endVerse">): string {
  const head = `${bookDisplayName(reference.bookId)} ${reference.chapter}`;
  if (reference.endVerse === null) return head;
  if (reference.endVerse === reference.startVerse) return `${head}:${reference.startVerse}`;
  return `${head}:${reference.startVerse}-${reference.endVerse}`;
}

const isWhole = (value: unknown): value is number => typeof value === "number" && Number.isInteger(value);

/**
 * The reference as it may be kept, or null when it cannot be: chapter and start verse whole
 * numbers from 1, the end verse null or a whole number (below the start it becomes the
 * start). With a book list (empty: no checks) the book must be in it, the chapter within its
 * chapter count and the start verse within the chapter's verse count; an end verse past
 * that count is cut to it.
 */
export function validateReference<R extends Pick<BibleReference, "bookId" | "chapter" | "startVerse" | "endVerse">>(
  reference: R,
  books: readonly BibleBookSummary[],
): R | null {
  const { chapter, startVerse, endVerse } = reference;
  if (!isWhole(chapter) || chapter < 1 || !isWhole(startVerse) || startVerse < 1) return null;
  if (endVerse !== null && !isWhole(endVerse)) return null;
  let end = endVerse !== null && endVerse < startVerse ? startVerse : endVerse;
  if (books.length > 0) {
    const book = books.find((candidate) => candidate.id === reference.bookId);
    if (!book || chapter > book.chapterCount) return null;
    const verses = book.versesPerChapter[chapter - 1] ?? 0;
    if (startVerse > verses) return null;
    if (end !== null && end > verses) end = verses;
  }
  return { ...reference, endVerse: end } as R;
}

const isTheUsers = (reference: BibleReference) => reference.source === "user" || reference.userReviewed;

/**
 * What the user made or reviewed stays; then the deterministic and then the AI references
 * are added unless their key is taken (by a kept reference, by what a kept edit superseded,
 * or by one added before). Sorted by start time.
 */
export function mergeReferences(
  existing: readonly BibleReference[],
  deterministic: readonly BibleReference[],
  ai: readonly BibleReference[],
): BibleReference[] {
  const kept = existing.filter(isTheUsers);
  const taken = new Set<string>();
  for (const reference of kept) {
    taken.add(referenceKey(reference));
    if (reference.supersedes) taken.add(reference.supersedes);
  }
  const merged = [...kept];
  for (const reference of [...deterministic, ...ai]) {
    const key = referenceKey(reference);
    if (taken.has(key)) continue;
    taken.add(key);
    merged.push(reference);
  }
  return merged.sort((a, b) => a.startTimestamp - b.startTimestamp);
}

/** Whether the book is in the table and is one of the ambiguous names. */
export function isAmbiguousBook(bookId: string): boolean {
  return bookById(bookId)?.ambiguous ?? false;
}
