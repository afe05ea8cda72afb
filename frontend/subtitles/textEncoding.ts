// Text from the bytes of a subtitle file with a guessed encoding: byte-order marks, then
// UTF-8, then UTF-16 by its zero bytes, then a scored list of legacy encodings.
import { files } from "../shell/bridge/pageServices";

export interface DecodedText {
  text: string;
  /** A decoder label such as "utf-8", "utf-16le" or "windows-1252". */
  encoding: string;
  /** 0 to 1. */
  confidence: number;
}

/** Tried in this order; the first with the highest score wins. */
export const LEGACY_ENCODINGS = ["gb18030", "gbk", "big5", "shift_jis", "euc-kr", "windows-1254", "iso-8859-9", "windows-1252", "latin1"] as const;

const BYTE_ORDER_MARKS: { mark: number[]; encoding: string }[] = [
  { mark: [0xef, 0xbb, 0xbf], encoding: "utf-8" },
  { mark: [0xff, 0xfe], encoding: "utf-16le" },
  { mark: [0xfe, 0xff], encoding: "utf-16be" },
];

export function detectTextEncoding(bytes: Uint8Array): DecodedText {
  if (bytes.length === 0) return { text: "", encoding: "utf-8", confidence: 1 };

  for (const { mark, encoding } of BYTE_ORDER_MARKS) {
    if (mark.every((byte, i) => bytes[i] === byte)) {
      return { text: decode(encoding, bytes.subarray(mark.length)) ?? "", encoding, confidence: 1 };
    }
  }

  const utf8 = strictUtf8(bytes);
  if (utf8 !== null) {
    // NUL is valid UTF-8 but never part of a subtitle: text that is ASCII in UTF-16 lands here.
    const wide = utf8.includes("\0") ? utf16ByZeroBytes(bytes, true) : null;
    if (wide === null) return { text: utf8, encoding: "utf-8", confidence: 0.98 };
  }

  const utf16 = utf16ByZeroBytes(bytes, false);
  if (utf16 !== null) return { text: decode(utf16, bytes) ?? "", encoding: utf16, confidence: 0.8 };

  return bestLegacyDecoding(bytes);
}

/** Reads the file's bytes through the shell's file service and decodes them. */
export async function readSubtitleText(path: string): Promise<DecodedText> {
  return detectTextEncoding(await files.readBytes(path));
}

/** What a save keeps of the file it replaces: whether it began with a byte-order mark, and its line ending. */
export interface TextFileShape {
  byteOrderMark: boolean;
  lineEnding: "\r\n" | "\n";
}

export const PLAIN_FILE_SHAPE: TextFileShape = { byteOrderMark: false, lineEnding: "\n" };

/** The shape of a file's bytes: CRLF line ends when it holds one. */
export function textFileShape(bytes: Uint8Array): TextFileShape {
  const byteOrderMark = BYTE_ORDER_MARKS.some(({ mark }) => mark.every((byte, i) => bytes[i] === byte));
  return { byteOrderMark, lineEnding: detectTextEncoding(bytes).text.includes("\r\n") ? "\r\n" : "\n" };
}

/** The shape of the file at the path; a file that cannot be read has the plain shape. */
export async function readTextFileShape(path: string): Promise<TextFileShape> {
  try {
    return textFileShape(await files.readBytes(path));
  } catch {
    return PLAIN_FILE_SHAPE;
  }
}

/** The text with the shape's line ending and, when it has one, a UTF-8 byte-order mark (the saved text is UTF-8). */
export function inFileShape(text: string, shape: TextFileShape): string {
  const ended = shape.lineEnding === "\r\n" ? text.replace(/\r?\n/g, "\r\n") : text;
  return shape.byteOrderMark && !ended.startsWith("\uFEFF") ? `\uFEFF${ended}` : ended;
}

function decode(label: string, bytes: Uint8Array): string | null {
  try {
    return new TextDecoder(label, { ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

function strictUtf8(bytes: Uint8Array): string | null {
  try {
    return new TextDecoder("utf-8", { fatal: true, ignoreBOM: true }).decode(bytes);
  } catch {
    return null;
  }
}

/**
 * UTF-16 big-endian when zero bytes at even offsets outnumber those at odd offsets more than
 * twice, little-endian the other way round. `substantial` also asks that the zeros fill a
 * quarter of the byte pairs, for text that already decoded as UTF-8 with a stray NUL.
 */
function utf16ByZeroBytes(bytes: Uint8Array, substantial: boolean): "utf-16be" | "utf-16le" | null {
  let even = 0;
  let odd = 0;
  for (let i = 0; i < bytes.length; i++) {
    if (bytes[i] !== 0) continue;
    if (i % 2 === 0) even++;
    else odd++;
  }
  const enough = (zeros: number) => !substantial || zeros * 4 >= bytes.length / 2;
  if (even > 2 * odd && enough(even)) return "utf-16be";
  if (odd > 2 * even && enough(odd)) return "utf-16le";
  return null;
}

function bestLegacyDecoding(bytes: Uint8Array): DecodedText {
  let best: { text: string; encoding: string; score: number } | null = null;
  for (const encoding of LEGACY_ENCODINGS) {
    const text = decode(encoding, bytes);
    if (text === null) continue;
    if (isDoubleByte(encoding) && !readsAsItsScript(encoding, bytes, text)) continue;
    const score = decodingScore(text);
    if (best === null || score > best.score) best = { text, encoding, score };
  }
  if (best === null) return { text: "", encoding: "latin1", confidence: 0.1 };
  return { text: best.text, encoding: best.encoding, confidence: Math.min(0.9, Math.max(0.1, best.score)) };
}

/** (1 − replacements) × 0.7 + printable × 0.2 − control characters × 0.1, as shares of the characters. */
export function decodingScore(text: string): number {
  let total = 0;
  let replacements = 0;
  let controls = 0;
  for (const character of text) {
    total++;
    const code = character.codePointAt(0)!;
    if (code === 0xfffd) replacements++;
    else if (code < 0x20 && code !== 0x0a && code !== 0x0d && code !== 0x09) controls++;
  }
  if (total === 0) return 0.7 + 0.2;
  const r = replacements / total;
  const c = controls / total;
  return (1 - r) * 0.7 + (1 - c) * 0.2 - c * 0.1;
}

// Tie-breaking among the double-byte encodings. A Latin text with accented letters decodes
// without a replacement character in GB18030 or Shift_JIS too, and so do Big5, Shift_JIS and
// EUC-KR texts in GB18030; the score cannot tell them apart and the first in the list would
// win. A double-byte candidate therefore takes part only when its reading looks like the script
// it serves: its characters do not sit alone between Latin letters, most of its byte pairs lie
// where that encoding keeps everyday text, and (for the Chinese encodings) the pairs are not
// all Korean syllables.

type DoubleByteFamily = "gb" | "big5" | "sjis" | "euckr";

const FAMILY: Partial<Record<string, DoubleByteFamily>> = { gb18030: "gb", gbk: "gb", big5: "big5", shift_jis: "sjis", "euc-kr": "euckr" };

const isDoubleByte = (encoding: string): boolean => FAMILY[encoding] !== undefined;

/** Share of multi-byte characters that must lie in the encoding's everyday rows. */
const HOME_SHARE = 0.8;
/** Syllables a text needs before its byte pairs can count as Korean. */
const KOREAN_MIN_SYLLABLES = 6;

const within = (value: number, low: number, high: number) => value >= low && value <= high;

function readsAsItsScript(encoding: string, bytes: Uint8Array, text: string): boolean {
  const family = FAMILY[encoding]!;
  if (mostlyWedgedInLatin(text)) return false;
  const { home, total } = countHomeCharacters(family, bytes);
  if (total > 0 && home < total * HOME_SHARE) return false;
  if ((family === "gb" || family === "big5") && pairsReadAsKorean(bytes)) return false;
  return true;
}

/**
 * True when more than half of the non-ASCII characters stand alone next to a Latin letter, as
 * an accented letter of a Latin text does when a double-byte decoder swallows it with the
 * letter after it ("Stra遝").
 */
function mostlyWedgedInLatin(text: string): boolean {
  const characters = [...text];
  const isWide = (c: string | undefined) => c !== undefined && c.codePointAt(0)! >= 0x80;
  const isLatin = (c: string | undefined) => c !== undefined && /[A-Za-z]/.test(c);
  let wide = 0;
  let wedged = 0;
  characters.forEach((character, i) => {
    if (!isWide(character)) return;
    wide++;
    const before = characters[i - 1];
    const after = characters[i + 1];
    if (!isWide(before) && !isWide(after) && (isLatin(before) || isLatin(after))) wedged++;
  });
  return wedged * 2 > wide;
}

/** Whether a byte pair lies where the encoding keeps symbols, kana, Hangul or common Han characters. */
const HOME_PAIR: Record<DoubleByteFamily, (lead: number, trail: number) => boolean> = {
  // GB2312: symbols A1-A3, Han characters B0-F7.
  gb: (lead, trail) => (within(lead, 0xa1, 0xa3) || within(lead, 0xb0, 0xf7)) && within(trail, 0xa1, 0xfe),
  // Big5: symbols A1-A3, frequent characters A4-C6, less frequent C9-F9.
  big5: (lead, trail) => (within(lead, 0xa1, 0xc6) || within(lead, 0xc9, 0xf9)) && (within(trail, 0x40, 0x7e) || within(trail, 0xa1, 0xfe)),
  // Shift_JIS: symbols and kana 81-84, kanji 88-9F and E0-EA.
  sjis: (lead, trail) => (within(lead, 0x81, 0x84) || within(lead, 0x88, 0x9f) || within(lead, 0xe0, 0xea)) && (within(trail, 0x40, 0x7e) || within(trail, 0x80, 0xfc)),
  // EUC-KR: symbols and jamo A1-AC, Hangul syllables B0-C8, Hanja CA-FD.
  euckr: (lead, trail) => (within(lead, 0xa1, 0xac) || within(lead, 0xb0, 0xc8) || within(lead, 0xca, 0xfd)) && within(trail, 0xa1, 0xfe),
};

/** Counts the multi-byte characters (and stray high bytes) of the text and those in the encoding's everyday rows. */
function countHomeCharacters(family: DoubleByteFamily, bytes: Uint8Array): { home: number; total: number } {
  let home = 0;
  let total = 0;
  for (let i = 0; i < bytes.length; ) {
    const lead = bytes[i];
    if (lead < 0x80) {
      i++;
      continue;
    }
    total++;
    const trail = i + 1 < bytes.length ? bytes[i + 1] : -1;
    if (family === "sjis" && !(within(lead, 0x81, 0x9f) || within(lead, 0xe0, 0xfc))) {
      // Half-width katakana and unused bytes stand alone.
      i++;
      continue;
    }
    if (!within(lead, 0x81, 0xfe) || trail < 0) {
      i++;
      continue;
    }
    if (family === "gb" && within(trail, 0x30, 0x39)) {
      // A four-byte GB18030 sequence.
      i += 4;
      continue;
    }
    if (HOME_PAIR[family](lead, trail)) home++;
    i += 2;
  }
  return { home, total };
}

/**
 * True when every double-byte pair lies in the rows EUC-KR gives to Hangul syllables or to
 * symbols, with enough syllables: GB2312 and Big5 accept those bytes as Han characters, but a
 * Chinese text of that length almost never keeps to those rows.
 */
function pairsReadAsKorean(bytes: Uint8Array): boolean {
  let syllables = 0;
  for (let i = 0; i < bytes.length; ) {
    const lead = bytes[i];
    if (lead < 0x80) {
      i++;
      continue;
    }
    const trail = i + 1 < bytes.length ? bytes[i + 1] : -1;
    if (!within(trail, 0xa1, 0xfe)) return false;
    if (within(lead, 0xb0, 0xc8)) syllables++;
    else if (!within(lead, 0xa1, 0xac)) return false;
    i += 2;
  }
  return syllables >= KOREAN_MIN_SYLLABLES;
}
