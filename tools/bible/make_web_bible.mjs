// Writes the World English Bible translation file ("web.json") from Debian's SWORD module
// sword-text-web, dumped by mod2imp (libsword-utils). Nothing is fetched: the text is the
// package's. Only the 66 books of the Protestant canon are taken, under the program's book
// ids and display names; the module's deuterocanonical books, introductions, headings,
// psalm titles and footnotes are left out (the footnote of a verse the translation omits
// stands in for its text).
//
//   node make_web_bible.mjs <output file> [mod2imp program] [SWORD module name]
import { execFileSync } from "node:child_process";
import { mkdirSync, renameSync, writeFileSync } from "node:fs";
import { dirname } from "node:path";

const [output, mod2imp = "mod2imp", moduleName = "engWEB2015eb"] = process.argv.slice(2);
if (!output) {
  console.error("usage: make_web_bible.mjs <output file> [mod2imp program] [SWORD module name]");
  process.exit(2);
}

// SWORD's book name, the program's book id and display name, in canonical order.
const BOOKS = [
  ["Genesis", "genesis", "Genesis"], ["Exodus", "exodus", "Exodus"], ["Leviticus", "leviticus", "Leviticus"],
  ["Numbers", "numbers", "Numbers"], ["Deuteronomy", "deuteronomy", "Deuteronomy"], ["Joshua", "joshua", "Joshua"],
  ["Judges", "judges", "Judges"], ["Ruth", "ruth", "Ruth"], ["I Samuel", "1samuel", "1 Samuel"],
  ["II Samuel", "2samuel", "2 Samuel"], ["I Kings", "1kings", "1 Kings"], ["II Kings", "2kings", "2 Kings"],
  ["I Chronicles", "1chronicles", "1 Chronicles"], ["II Chronicles", "2chronicles", "2 Chronicles"],
  ["Ezra", "ezra", "Ezra"], ["Nehemiah", "nehemiah", "Nehemiah"], ["Esther", "esther", "Esther"], ["Job", "job", "Job"],
  ["Psalms", "psalms", "Psalms"], ["Proverbs", "proverbs", "Proverbs"], ["Ecclesiastes", "ecclesiastes", "Ecclesiastes"],
  ["Song of Solomon", "songofsolomon", "Song of Solomon"], ["Isaiah", "isaiah", "Isaiah"],
  ["Jeremiah", "jeremiah", "Jeremiah"], ["Lamentations", "lamentations", "Lamentations"],
  ["Ezekiel", "ezekiel", "Ezekiel"], ["Daniel", "daniel", "Daniel"], ["Hosea", "hosea", "Hosea"], ["Joel", "joel", "Joel"],
  ["Amos", "amos", "Amos"], ["Obadiah", "obadiah", "Obadiah"], ["Jonah", "jonah", "Jonah"], ["Micah", "micah", "Micah"],
  ["Nahum", "nahum", "Nahum"], ["Habakkuk", "habakkuk", "Habakkuk"], ["Zephaniah", "zephaniah", "Zephaniah"],
  ["Haggai", "haggai", "Haggai"], ["Zechariah", "zechariah", "Zechariah"], ["Malachi", "malachi", "Malachi"],
  ["Matthew", "matthew", "Matthew"], ["Mark", "mark", "Mark"], ["Luke", "luke", "Luke"], ["John", "john", "John"],
  ["Acts", "acts", "Acts"], ["Romans", "romans", "Romans"], ["I Corinthians", "1corinthians", "1 Corinthians"],
  ["II Corinthians", "2corinthians", "2 Corinthians"], ["Galatians", "galatians", "Galatians"],
  ["Ephesians", "ephesians", "Ephesians"], ["Philippians", "philippians", "Philippians"],
  ["Colossians", "colossians", "Colossians"], ["I Thessalonians", "1thessalonians", "1 Thessalonians"],
  ["II Thessalonians", "2thessalonians", "2 Thessalonians"], ["I Timothy", "1timothy", "1 Timothy"],
  ["II Timothy", "2timothy", "2 Timothy"], ["Titus", "titus", "Titus"], ["Philemon", "philemon", "Philemon"],
  ["Hebrews", "hebrews", "Hebrews"], ["James", "james", "James"], ["I Peter", "1peter", "1 Peter"],
  ["II Peter", "2peter", "2 Peter"], ["I John", "1john", "1 John"], ["II John", "2john", "2 John"],
  ["III John", "3john", "3 John"], ["Jude", "jude", "Jude"], ["Revelation of John", "revelation", "Revelation"],
];
const bookBySwordName = new Map(BOOKS.map(([sword, id, name]) => [sword, { id, name, chapters: new Map() }]));

// The module's entries: "$$$Book C:V" followed by the verse's OSIS text.
const dump = execFileSync(mod2imp, [moduleName], { encoding: "utf8", maxBuffer: 256 * 1024 * 1024 });
const entries = [];
for (const line of dump.split("\n")) {
  if (line.startsWith("$$$")) entries.push({ key: line.slice(3), lines: [] });
  else if (entries.length > 0) entries[entries.length - 1].lines.push(line);
}

const ENTITIES = { amp: "&", lt: "<", gt: ">", quot: '"', apos: "'" };
const NOTE_MARK = "\u0000";

// The words of a verse: footnotes, headings and speaker labels go with their content, every
// other element keeps its text. A footnote that sat between two words leaves a space (the
// module lost the one that followed the note).
function verseText(osis) {
  let text = osis
    .replace(/<note\b[^>]*\/>/g, "")
    .replace(/<note\b[^>]*>[\s\S]*?<\/note>/g, NOTE_MARK)
    .replace(/<(title|speaker)\b[^>]*>[\s\S]*?<\/\1>/g, " ")
    .replace(/<lb\b[^>]*\/>/g, " ")
    .replace(/<[^>]*>/g, "");
  text = text.replace(/(\p{L}|\p{N})\u0000+(?=\p{L}|\p{N})/gu, "$1 ").replaceAll(NOTE_MARK, "");
  text = text.replace(/&(#x[0-9a-fA-F]+|#[0-9]+|[a-z]+);/g, (whole, name) => {
    if (name.startsWith("#x")) return String.fromCodePoint(parseInt(name.slice(2), 16));
    if (name.startsWith("#")) return String.fromCodePoint(parseInt(name.slice(1), 10));
    return ENTITIES[name] ?? whole;
  });
  return text.replace(/\s+/g, " ").trim();
}

// A verse the translation leaves out of its text (Acts 8:37) keeps its number with its
// footnote in square brackets, so that each chapter still counts up to its last verse.
function omittedVerse(osis) {
  const note = /<note\b[^>]*>([\s\S]*?)<\/note>/.exec(osis);
  if (!note) return "";
  const text = verseText(note[1].replace(/<reference\b[^>]*>[\s\S]*?<\/reference>/g, ""));
  return text ? `[${text}]` : "";
}

for (const { key, lines } of entries) {
  const match = /^(.+) (\d+):(\d+)$/.exec(key);
  if (!match) continue;
  const book = bookBySwordName.get(match[1]);
  const chapter = Number(match[2]);
  const verse = Number(match[3]);
  if (!book || chapter === 0 || verse === 0) continue;
  const osis = lines.join("\n");
  const text = verseText(osis) || omittedVerse(osis);
  if (!text) continue;
  if (!book.chapters.has(chapter)) book.chapters.set(chapter, []);
  book.chapters.get(chapter).push({ verse, text });
}

// One verse per line, so that a place named by the reader is easy to find.
const out = [];
out.push('{"schemaVersion":1,"translationId":"web","language":"en","name":"World English Bible","books":[');
BOOKS.forEach(([sword], bookIndex) => {
  const book = bookBySwordName.get(sword);
  if (book.chapters.size === 0) throw new Error(`${sword}: no verses in the module`);
  const chapters = [...book.chapters.entries()].sort(([a], [b]) => a - b);
  out.push(`{"id":${JSON.stringify(book.id)},"name":${JSON.stringify(book.name)},"chapters":[`);
  chapters.forEach(([chapter, verses], chapterIndex) => {
    out.push(`{"chapter":${chapter},"verses":[`);
    verses.forEach((verse, verseIndex) => {
      out.push(`{"verse":${verse.verse},"text":${JSON.stringify(verse.text)}}${verseIndex + 1 < verses.length ? "," : ""}`);
    });
    out.push(`]}${chapterIndex + 1 < chapters.length ? "," : ""}`);
  });
  out.push(`]}${bookIndex + 1 < BOOKS.length ? "," : ""}`);
});
out.push("]}");

mkdirSync(dirname(output), { recursive: true });
const temporary = `${output}.tmp`;
writeFileSync(temporary, out.join("\n") + "\n");
renameSync(temporary, output);
