// Reviewing the Bible references of a sermon: accepting, ignoring and restoring them, the
// user's corrections (which remember the reference they replaced, so that finding references
// again does not bring it back), finding references again with the rules, and the choices of
// the "Edit Bible reference" dialog.
import { bookDisplayName } from "../bible/bibleBooks";
import type { BibleBookSummary } from "../bible/bibleCommands";
import { mergeReferences, referenceKey, validateReference, type BibleReference, type ReferenceStatus } from "../bible/bibleReference";
import { detectReferences } from "../bible/referenceParser";
import type { SubtitleBlock } from "../subtitleBlock";
import { formatCount } from "../../shell/kit/format";

export const DETECT_TITLE = "Find references again. References you accepted, ignored or edited are kept.";
export const NO_KEY_NOTE = "AI-assisted detection needs a DeepSeek API key (AI Providers settings). Standard reference detection works offline.";
export const NO_REFERENCES = "No Bible references detected yet.";
export const NOTHING_IGNORED = "Nothing ignored.";

type References = readonly BibleReference[];

function withStatus(references: References, id: string, status: ReferenceStatus): BibleReference[] {
  return references.map((reference) => (reference.id === id ? { ...reference, status, userReviewed: true } : reference));
}

export const acceptReference = (references: References, id: string) => withStatus(references, id, "confirmed");
export const ignoreReference = (references: References, id: string) => withStatus(references, id, "ignored");
export const restoreReference = (references: References, id: string) => withStatus(references, id, "review");

/** What the edit dialog chooses: a book, a chapter and verses (no end verse: the whole chapter). */
export interface ReferenceChoice {
  bookId: string;
  chapter: number;
  startVerse: number;
  endVerse: number | null;
}

/**
 * The reference corrected by the user: confirmed, the user's, and remembering what it replaced
 * (what the old one replaced, or the old one itself when the rules or the AI made it).
 */
export function editReference(references: References, id: string, choice: ReferenceChoice): BibleReference[] {
  return references.map((reference) => {
    if (reference.id !== id) return reference;
    const supersedes = reference.source === "user" ? reference.supersedes : referenceKey(reference);
    const edited: BibleReference = { ...reference, ...choice, source: "user", status: "confirmed", userReviewed: true };
    if (supersedes === undefined) delete edited.supersedes;
    else edited.supersedes = supersedes;
    return edited;
  });
}

const unreviewedAi = (references: References) => references.filter((reference) => reference.source === "ai" && !reference.userReviewed);

/** "Detect references": the rules run again; what the user reviewed or made stays, unreviewed AI finds too. */
export function detectAgain(segments: readonly SubtitleBlock[], references: References, language: string, books: readonly BibleBookSummary[]): BibleReference[] {
  return mergeReferences(references, detectReferences(segments, language, books), unreviewedAi(references));
}

/** The panel's count line: the references shown, and how many wait for review. */
export function referenceCounts(references: References): { shown: string; ignored: number } {
  const shown = references.filter((reference) => reference.status !== "ignored");
  const review = shown.filter((reference) => reference.status === "review").length;
  return {
    shown: formatCount(shown.length, "reference") + (review > 0 ? ` · ${review} to review` : ""),
    ignored: references.length - shown.length,
  };
}

// ---- the edit dialog ----------------------------------------------------------------------------

const bookOf = (books: readonly BibleBookSummary[], id: string) => books.find((book) => book.id === id);

/** The verse count of the chapter in the translation, 0 when it is not there. */
export const versesIn = (books: readonly BibleBookSummary[], bookId: string, chapter: number): number => bookOf(books, bookId)?.versesPerChapter[chapter - 1] ?? 0;

/** The choice after one field changed: a new book resets chapter and verses, a new chapter the verses, a start past the end moves the end. */
export function changeChoice(choice: ReferenceChoice, change: Partial<ReferenceChoice>): ReferenceChoice {
  if (change.bookId !== undefined && change.bookId !== choice.bookId) return { bookId: change.bookId, chapter: 1, startVerse: 1, endVerse: 1 };
  if (change.chapter !== undefined && change.chapter !== choice.chapter) return { ...choice, chapter: change.chapter, startVerse: 1, endVerse: 1 };
  const next = { ...choice, ...change };
  if (change.startVerse !== undefined && next.endVerse !== null && next.startVerse > next.endVerse) next.endVerse = next.startVerse;
  return next;
}

/** Whether the choice names a passage of the translation as it is (Save is offered only then). */
export function choiceFits(choice: ReferenceChoice, books: readonly BibleBookSummary[]): boolean {
  const valid = validateReference(choice, books);
  return valid !== null && valid.endVerse === choice.endVerse && bookOf(books, choice.bookId) !== undefined;
}

/** Said when a reference does not fit the translation. */
export const doesNotFitText = (choice: ReferenceChoice): string =>
  `${bookDisplayName(choice.bookId)} ${choice.chapter}:${choice.startVerse} doesn't exist in this translation. Pick the chapter and verses the speaker meant.`;
