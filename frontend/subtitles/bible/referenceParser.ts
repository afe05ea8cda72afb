// Finding Bible references in a transcript without any service: written references
// ("Romans 8:28, 31-39"), spoken chapters ("Psalm chapter twenty three"), and the verse that a
// speaker gives a little later in the same sentence or in one of the next segments.
import type { SubtitleBlock } from "../subtitleBlock";
import { newId } from "../subtitleBlock";
import { BIBLE_BOOKS, BOOK_ABBREVIATIONS, findBookByAlias } from "./bibleBooks";
import type { BibleBookSummary } from "./bibleCommands";
import { isAmbiguousBook, validateReference, type BibleReference, type ReferenceConfidence, type ReferenceStatus } from "./bibleReference";
import { NUMBER_PATTERN, parseNumberWords } from "./numberWords";

/** How far after a reference without a verse the verse may still be given. */
const VERSE_PHRASE_REACH = 80;
/** How many following segments a chapter-only mention looks at for its verse. */
const FOLLOWING_SEGMENTS = 3;

const escapeRegExp = (text: string) => text.replace(/[.*+?^${}()|[\]\\]/g, "\\$&");
const longestFirst = (texts: Iterable<string>) => [...new Set(texts)].sort((a, b) => b.length - a.length);

const ALIASES = longestFirst(BIBLE_BOOKS.flatMap((book) => book.aliases));
// Spaces inside a name match any white space.
const ALIAS = `(?:${ALIASES.map((alias) => alias.split(" ").map(escapeRegExp).join("\\s+")).join("|")})`;
const LAST_WORD = `(?:${longestFirst(ALIASES.map((alias) => alias.split(" ").at(-1) ?? alias)).map(escapeRegExp).join("|")})`;

const DASH = "[-\u2013\u2014]";
const VERSE_PART = `\\d{1,3}(?:\\s*${DASH}\\s*\\d{1,3})?`;
// A further verse is not taken when a book's name follows it: "John 3:16 and 1 John 4:8".
const NOT_A_BOOK_NEXT = `(?!\\s+${LAST_WORD}(?![\\p{L}]))`;
const FURTHER_VERSES = `(?:\\s*,\\s*${VERSE_PART}${NOT_A_BOOK_NEXT})*(?:(?:\\s*,)?\\s+and\\s+${VERSE_PART}${NOT_A_BOOK_NEXT})?`;

const WRITTEN = new RegExp(
  `(?<![\\p{L}\\p{N}])(?<alias>${ALIAS})\\.?\\s+(?<chapter>\\d{1,3})(?:[:.](?<verses>${VERSE_PART}${FURTHER_VERSES}))?(?![\\d:])`,
  "giu",
);
const SPOKEN = new RegExp(`(?<![\\p{L}\\p{N}])(?<alias>${ALIAS})\\s+chapter\\s+(?<chapter>${NUMBER_PATTERN})`, "giu");
const VERSE_PHRASE = new RegExp(
  `(?<![\\p{L}])verses?\\s+(?<first>${NUMBER_PATTERN})` +
    `(?:\\s*(?:(?:through|thru|to)(?![\\p{L}])|${DASH})\\s*(?<last>${NUMBER_PATTERN})|\\s+and\\s+(?<second>${NUMBER_PATTERN}))?`,
  "iu",
);
const VERSE_PARTS = new RegExp(`(?<start>\\d{1,3})(?:\\s*${DASH}\\s*(?<end>\\d{1,3}))?`, "g");

interface VerseRange {
  start: number;
  end: number;
}

/** One citation in one segment: its book and chapter, its verses (null: the chapter only) and where it stands. */
interface Mention {
  bookId: string;
  chapter: number;
  verses: VerseRange[] | null;
  text: string;
  index: number;
  end: number;
}

interface VersePhrase {
  verses: VerseRange[];
  text: string;
}

/** A range's end below its start, or missing, is the start. */
const range = (start: number, end: number | null): VerseRange => ({ start, end: end !== null && end >= start ? end : start });

/**
 * The verses a phrase such as "verses 3 and 4" or "verse four through six" gives: "and" makes
 * a range when the second number is the next verse, else two single verses.
 */
function versePhrase(text: string): VersePhrase | null {
  const match = VERSE_PHRASE.exec(text);
  const groups = match?.groups;
  const first = groups ? parseNumberWords(groups.first) : null;
  if (!match || !groups || first === null) return null;
  let verses: VerseRange[];
  if (groups.second !== undefined) {
    const second = parseNumberWords(groups.second);
    verses = second === first + 1 ? [range(first, second)] : second === null ? [range(first, null)] : [range(first, null), range(second, null)];
  } else {
    verses = [range(first, groups.last !== undefined ? parseNumberWords(groups.last) : null)];
  }
  return { verses, text: match[0] };
}

/** The alias as written may stand for its book here: see the capitalisation and abbreviation rules. */
function aliasAccepted(written: string, lowerCaseText: boolean, hasVerse: boolean): boolean {
  const exact = written.replace(/\s+/g, " ");
  const book = findBookByAlias(exact);
  if (!book) return false;
  const alias = book.aliases.find((candidate) => candidate.toLowerCase() === exact.toLowerCase()) ?? exact;
  if (BOOK_ABBREVIATIONS.has(alias) && (!hasVerse || exact !== alias)) return false;
  const lastWord = exact.split(" ").at(-1) ?? "";
  return lowerCaseText || /^[A-Z]/.test(lastWord);
}

/** Every match of a global pattern, the scan going on one character after each match. */
function* overlappingMatches(pattern: RegExp, text: string): Generator<RegExpExecArray> {
  pattern.lastIndex = 0;
  for (let match = pattern.exec(text); match; match = pattern.exec(text)) {
    yield match;
    pattern.lastIndex = match.index + 1;
  }
}

function writtenMentions(text: string, lowerCaseText: boolean): Mention[] {
  const mentions: Mention[] = [];
  let after = 0;
  for (const match of overlappingMatches(WRITTEN, text)) {
    if (match.index < after) continue;
    const groups = match.groups ?? {};
    if (!aliasAccepted(groups.alias, lowerCaseText, groups.verses !== undefined)) continue;
    const verses =
      groups.verses === undefined
        ? null
        : [...groups.verses.matchAll(VERSE_PARTS)].map((part) =>
            range(Number(part.groups?.start), part.groups?.end !== undefined ? Number(part.groups.end) : null),
          );
    const book = findBookByAlias(groups.alias);
    if (!book) continue;
    mentions.push({ bookId: book.id, chapter: Number(groups.chapter), verses, text: match[0], index: match.index, end: match.index + match[0].length });
    after = match.index + match[0].length;
  }
  return mentions;
}

function spokenMentions(text: string, lowerCaseText: boolean, written: readonly Mention[]): Mention[] {
  const mentions: Mention[] = [];
  for (const match of overlappingMatches(SPOKEN, text)) {
    const end = match.index + match[0].length;
    const overlaps = [...written, ...mentions].some((other) => match.index < other.end && other.index < end);
    const groups = match.groups ?? {};
    const chapter = parseNumberWords(groups.chapter);
    if (overlaps || chapter === null || !aliasAccepted(groups.alias, lowerCaseText, false)) continue;
    const book = findBookByAlias(groups.alias);
    if (!book) continue;
    mentions.push({ bookId: book.id, chapter, verses: null, text: match[0], index: match.index, end });
  }
  return mentions;
}

/**
 * The citations of one segment in text order. A mention without a verse takes the verse
 * phrase that follows it within reach (and before the next mention).
 */
function segmentMentions(text: string): Mention[] {
  const lowerCaseText = !/[A-Z]/.test(text);
  const written = writtenMentions(text, lowerCaseText);
  const mentions = [...written, ...spokenMentions(text, lowerCaseText, written)].sort((a, b) => a.index - b.index);
  return mentions.map((mention, position) => {
    if (mention.verses !== null) return mention;
    const next = mentions[position + 1]?.index ?? text.length;
    const reach = text.slice(mention.end, Math.min(mention.end + VERSE_PHRASE_REACH, next));
    const phrase = versePhrase(reach);
    if (!phrase) return mention;
    const phraseEnd = reach.indexOf(phrase.text) + phrase.text.length;
    return { ...mention, verses: phrase.verses, text: text.slice(mention.index, mention.end + phraseEnd) };
  });
}

interface Draft {
  bookId: string;
  chapter: number;
  startVerse: number;
  endVerse: number | null;
  from: SubtitleBlock;
  to: SubtitleBlock;
  originalText: string;
  confidence: ReferenceConfidence;
  status: ReferenceStatus;
}

/**
 * The Bible references of a transcript (English names; the written and spoken forms above),
 * checked against the translation's books (an empty list checks only the numbers), each
 * with a new identifier and the source "deterministic", sorted by start time.
 *
 * Confidence: a reference with verses is "high" and confirmed unless its book name is also an
 * everyday word ("medium", review); a chapter whose verse comes in exactly one of the next
 * three segments is "medium"; a chapter alone is a whole-chapter reference, "low".
 */
export function detectReferences(segments: readonly SubtitleBlock[], _language: string, books: readonly BibleBookSummary[]): BibleReference[] {
  const mentions = segments.map((segment) => segmentMentions(segment.text));
  const usedForVerses = new Set<number>();
  const drafts: Draft[] = [];

  segments.forEach((segment, index) => {
    for (const mention of mentions[index]) {
      const base = { bookId: mention.bookId, chapter: mention.chapter, from: segment };
      if (mention.verses !== null) {
        const ambiguous = isAmbiguousBook(mention.bookId);
        for (const verses of mention.verses) {
          drafts.push({
            ...base,
            startVerse: verses.start,
            endVerse: verses.end,
            to: segment,
            originalText: mention.text,
            confidence: ambiguous ? "medium" : "high",
            status: ambiguous ? "review" : "confirmed",
          });
        }
        continue;
      }
      const found: { at: number; phrase: VersePhrase }[] = [];
      for (let next = index + 1; next <= index + FOLLOWING_SEGMENTS && next < segments.length; next++) {
        if (mentions[next].length > 0) break;
        if (usedForVerses.has(next)) continue;
        const phrase = versePhrase(segments[next].text);
        if (phrase) found.push({ at: next, phrase });
      }
      if (found.length === 1) {
        const [{ at, phrase }] = found;
        usedForVerses.add(at);
        for (const verses of phrase.verses) {
          drafts.push({
            ...base,
            startVerse: verses.start,
            endVerse: verses.end,
            to: segments[at],
            originalText: `${mention.text} … ${phrase.text}`,
            confidence: "medium",
            status: "review",
          });
        }
      } else {
        drafts.push({ ...base, startVerse: 1, endVerse: null, to: segment, originalText: mention.text, confidence: "low", status: "review" });
      }
    }
  });

  const references: BibleReference[] = [];
  for (const draft of drafts) {
    const checked = validateReference(draft, books);
    if (!checked) continue;
    references.push({
      id: newId("ref"),
      bookId: checked.bookId,
      chapter: checked.chapter,
      startVerse: checked.startVerse,
      endVerse: checked.endVerse,
      startTimestamp: draft.from.startTime,
      endTimestamp: draft.to.endTime,
      startSegmentId: draft.from.id,
      endSegmentId: draft.to.id,
      originalText: draft.originalText,
      source: "deterministic",
      confidence: draft.confidence,
      status: draft.status,
      userReviewed: false,
    });
  }
  return references.sort((a, b) => a.startTimestamp - b.startTimestamp);
}
