// The back end's Bible passages: the books of a translation with their chapter and verse
// counts, and the verses of one passage.
import { failureText } from "../../shell/bridge/bridge";
import { commands } from "../../shell/commands";
import type { BibleBookSummary, BiblePassage, BibleTranslationMeta, BibleVerse } from "../../shell/wireTypes.generated";

/** The translation Sermon Mode uses unless the user picks another. */
export const DEFAULT_BIBLE_TRANSLATION = "web";

/** A book's `versesPerChapter` holds the verse count of each chapter, in order. */
export type { BibleBookSummary, BiblePassage, BibleTranslationMeta, BibleVerse };


export function listBibleTranslations(): Promise<BibleTranslationMeta[]> {
  return commands.bible_list_translations();
}

/** The books of the translation; rejects with the back end's sentence. */
export function listBibleBooks(translationId: string): Promise<BibleBookSummary[]> {
  return commands.bible_list_books({ translation_id: translationId });
}

/**
 * The books to check references against. A failure is logged and answers an empty list,
 * which switches the range checks off rather than dropping every reference.
 */
export async function loadBooksForValidation(translationId: string = DEFAULT_BIBLE_TRANSLATION): Promise<BibleBookSummary[]> {
  try {
    return await listBibleBooks(translationId);
  } catch (error) {
    console.error("[sermonPipeline] Could not load Bible books for validation:", failureText(error));
    return [];
  }
}

export interface PassageRequest {
  translationId: string;
  bookId: string;
  chapter: number;
  startVerse: number;
  /** Null for the whole chapter. */
  endVerse: number | null;
}

/** The verses of the passage; rejects with the back end's sentence ("John has no chapter 30."). */
export function getBiblePassage(request: PassageRequest): Promise<BiblePassage> {
  return commands.bible_get_passage({
    translation_id: request.translationId,
    book_id: request.bookId,
    chapter: request.chapter,
    start_verse: request.startVerse,
    end_verse: request.endVerse,
  });
}
