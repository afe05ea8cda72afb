// The 66 books of the Bible in canonical order, with the English aliases by which a speaker
// or a writer names them, and the lookup of a book by one of its names.

export interface BibleBookEntry {
  /** The canonical id, as the translation files and the references use it ("1samuel"). */
  id: string;
  /** 1 to 66. */
  order: number;
  /** English names; the first is the display name. */
  aliases: readonly string[];
  /** Also an everyday word or name ("Mark", "Acts", "Job"): references to it need review. */
  ambiguous: boolean;
}

type Row = readonly [id: string, aliases: readonly string[], ambiguous?: "ambiguous"];

// The numbered books: "1 Samuel", "First Samuel", "I Samuel" and, for some, "1 Sam".
function numbered(base: string, name: string, count: 2 | 3, abbreviation?: string): Row[] {
  const ordinals = [
    ["1", "First", "I"],
    ["2", "Second", "II"],
    ["3", "Third", "III"],
  ] as const;
  return ordinals.slice(0, count).map(([digit, word, roman]) => [
    `${digit}${base}`,
    [`${digit} ${name}`, `${word} ${name}`, `${roman} ${name}`, ...(abbreviation ? [`${digit} ${abbreviation}`] : [])],
  ]);
}

const ROWS: readonly Row[] = [
  ["genesis", ["Genesis", "Gen"]],
  ["exodus", ["Exodus", "Exod", "Ex"]],
  ["leviticus", ["Leviticus", "Lev"]],
  ["numbers", ["Numbers", "Num"], "ambiguous"],
  ["deuteronomy", ["Deuteronomy", "Deut"]],
  ["joshua", ["Joshua", "Josh"]],
  ["judges", ["Judges", "Judg"], "ambiguous"],
  ["ruth", ["Ruth"]],
  ...numbered("samuel", "Samuel", 2, "Sam"),
  ...numbered("kings", "Kings", 2),
  ...numbered("chronicles", "Chronicles", 2, "Chron"),
  ["ezra", ["Ezra"]],
  ["nehemiah", ["Nehemiah", "Neh"]],
  ["esther", ["Esther", "Esth"]],
  ["job", ["Job"], "ambiguous"],
  ["psalms", ["Psalms", "Psalm", "Ps", "Pss"]],
  ["proverbs", ["Proverbs", "Prov"]],
  ["ecclesiastes", ["Ecclesiastes", "Eccl"]],
  ["songofsolomon", ["Song of Solomon", "Song of Songs", "Canticles"]],
  ["isaiah", ["Isaiah", "Isa"]],
  ["jeremiah", ["Jeremiah", "Jer"]],
  ["lamentations", ["Lamentations", "Lam"]],
  ["ezekiel", ["Ezekiel", "Ezek"]],
  ["daniel", ["Daniel", "Dan"]],
  ["hosea", ["Hosea", "Hos"]],
  ["joel", ["Joel"]],
  ["amos", ["Amos"]],
  ["obadiah", ["Obadiah", "Obad"]],
  ["jonah", ["Jonah"]],
  ["micah", ["Micah", "Mic"]],
  ["nahum", ["Nahum", "Nah"]],
  ["habakkuk", ["Habakkuk", "Hab"]],
  ["zephaniah", ["Zephaniah", "Zeph"]],
  ["haggai", ["Haggai", "Hag"]],
  ["zechariah", ["Zechariah", "Zech"]],
  ["malachi", ["Malachi", "Mal"]],
  ["matthew", ["Matthew", "Matt", "Mt"]],
  ["mark", ["Mark", "Mk"], "ambiguous"],
  ["luke", ["Luke", "Lk"]],
  ["john", ["John", "Jn"]],
  ["acts", ["Acts", "Acts of the Apostles"], "ambiguous"],
  ["romans", ["Romans", "Rom"]],
  ...numbered("corinthians", "Corinthians", 2, "Cor"),
  ["galatians", ["Galatians", "Gal"]],
  ["ephesians", ["Ephesians", "Eph"]],
  ["philippians", ["Philippians", "Phil"]],
  ["colossians", ["Colossians", "Col"]],
  ...numbered("thessalonians", "Thessalonians", 2, "Thess"),
  ...numbered("timothy", "Timothy", 2, "Tim"),
  ["titus", ["Titus"]],
  ["philemon", ["Philemon", "Philem"]],
  ["hebrews", ["Hebrews", "Heb"]],
  ["james", ["James", "Jas"], "ambiguous"],
  ...numbered("peter", "Peter", 2, "Pet"),
  ...numbered("john", "John", 3),
  ["jude", ["Jude"]],
  ["revelation", ["Revelation", "Revelations", "Rev"]],
];

export const BIBLE_BOOKS: readonly BibleBookEntry[] = ROWS.map(([id, aliases, ambiguous], index) => ({
  id,
  order: index + 1,
  aliases,
  ambiguous: ambiguous === "ambiguous",
}));

export const CANONICAL_BOOK_IDS: readonly string[] = BIBLE_BOOKS.map((book) => book.id);

/**
 * The aliases that are abbreviations: they must be written exactly like this and need a
 * verse to count as a reference.
 */
export const BOOK_ABBREVIATIONS: ReadonlySet<string> = new Set([
  "Gen", "Exod", "Ex", "Lev", "Num", "Deut", "Josh", "Judg", "1 Sam", "2 Sam", "1 Chron", "2 Chron", "Neh", "Esth",
  "Ps", "Pss", "Prov", "Eccl", "Isa", "Jer", "Lam", "Ezek", "Dan", "Hos", "Obad", "Mic", "Nah", "Hab", "Zeph", "Hag",
  "Zech", "Mal", "Matt", "Mt", "Mk", "Lk", "Jn", "Rom", "1 Cor", "2 Cor", "Gal", "Eph", "Phil", "Col", "1 Thess",
  "2 Thess", "1 Tim", "2 Tim", "Philem", "Heb", "Jas", "1 Pet", "2 Pet", "Rev",
]);

/** Trimmed, lower-cased, inner white space as one space: the form in which names are compared. */
export function normaliseBookName(name: string): string {
  return name.trim().toLowerCase().replace(/\s+/g, " ");
}

const BY_ID = new Map(BIBLE_BOOKS.map((book) => [book.id, book]));
const BY_ALIAS = new Map(BIBLE_BOOKS.flatMap((book) => book.aliases.map((alias) => [normaliseBookName(alias), book] as const)));

export function bookById(id: string): BibleBookEntry | undefined {
  return BY_ID.get(id);
}

/** The book one of whose aliases the name is, compared in the normalised form; "1 jn" names nothing. */
export function findBookByAlias(name: string): BibleBookEntry | undefined {
  return BY_ALIAS.get(normaliseBookName(name));
}

/** The canonical id a name stands for: an id itself, or an alias of the book. */
export function resolveBookId(name: string): string | undefined {
  return bookById(name.trim())?.id ?? findBookByAlias(name)?.id;
}

/** The display name (the first alias), or the id itself for an id outside the table. */
export function bookDisplayName(id: string): string {
  return bookById(id)?.aliases[0] ?? id;
}
