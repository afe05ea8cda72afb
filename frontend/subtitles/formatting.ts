// The formatting of subtitle text in its two dialects: HTML-like tags (SRT, WebVTT) and ASS
// override codes. Texts are read into runs of characters with one style each (italic, bold,
// underline, colour) plus raw pieces that carry no style, and written back from runs, so that
// toggling, converting and splitting all go through the same model.

export type FormattingDialect = "html" | "ass";

export interface RunStyle {
  italic: boolean;
  bold: boolean;
  underline: boolean;
  /** "#" and six lower-case hexadecimal digits (red, green, blue), as written for a name, or null. */
  colour: string | null;
}

/** Characters with one style, or a tag or override block passed through as it is. */
export type FormattingRun = { text: string; style: RunStyle } | { raw: string };

export type FormattingProperty = "italic" | "bold" | "underline";

/** Positions in the text, `start` included, `end` not. */
export interface CharacterRange {
  start: number;
  end: number;
}

const PLAIN: RunStyle = { italic: false, bold: false, underline: false, colour: null };

/** "html" when the text has an i, b, u or font tag; else "ass" when it has "{\" or "\N", "\n", "\h"; else null. */
export function formattingKind(text: string): FormattingDialect | null {
  if (/<\/?(?:i|b|u|font)\b[^>]*>/i.test(text)) return "html";
  if (text.includes("{\\") || /\\[Nnh]/.test(text)) return "ass";
  return null;
}

// One character with its style and its position in the text, or a raw piece.
type Piece = { char: string; style: RunStyle; at: number } | { raw: string; at: number };

const HTML_SCAN = /<(\/?)([a-z]+)\b([^>]*)>|\{\\[^}]*\}|[\s\S]/giu;

/** A font tag's color attribute: three digits doubled, six lower-cased, anything else as written. */
function fontColour(attributes: string, current: string | null): string | null {
  const match = /\bcolor\s*=\s*(?:"([^"]*)"|'([^']*)'|([^\s"'>]+))/i.exec(attributes);
  if (!match) return current;
  const value = (match[1] ?? match[2] ?? match[3]).trim();
  const hex = /^#?([0-9a-f]{3}|[0-9a-f]{6})$/i.exec(value);
  if (!hex) return value;
  const digits = hex[1].length === 3 ? [...hex[1]].map((d) => d + d).join("") : hex[1];
  return `#${digits.toLowerCase()}`;
}

function readHtmlPieces(text: string): Piece[] {
  const pieces: Piece[] = [];
  const counters = { i: 0, b: 0, u: 0 };
  const colours: (string | null)[] = [];
  const style = (): RunStyle => ({ italic: counters.i > 0, bold: counters.b > 0, underline: counters.u > 0, colour: colours.at(-1) ?? null });
  for (const match of text.matchAll(HTML_SCAN)) {
    const at = match.index;
    const name = match[2]?.toLowerCase();
    if (name === "i" || name === "b" || name === "u") {
      counters[name] = match[1] === "/" ? Math.max(0, counters[name] - 1) : counters[name] + 1;
    } else if (name === "font") {
      if (match[1] === "/") colours.pop();
      else colours.push(fontColour(match[3], colours.at(-1) ?? null));
    } else if (name !== undefined || match[0].startsWith("{\\")) {
      pieces.push({ raw: match[0], at });
    } else {
      pieces.push({ char: match[0], style: style(), at });
    }
  }
  return pieces;
}

const ASS_SCAN = /\{([^}]*)\}|\\([Nnh])|[\s\S]/gu;
const ASS_STYLE_CODE = /\\(?:r(?![a-z])|[ibu]\d+|1?c(?:&H[0-9A-Fa-f]+&?)?(?![a-z]))/g;

/** An ASS colour value (blue, green, red) as "#rrggbb". */
function assColour(value: string): string {
  const hex = value.padStart(6, "0").slice(-6).toLowerCase();
  return `#${hex.slice(4, 6)}${hex.slice(2, 4)}${hex.slice(0, 2)}`;
}

function applyAssCode(code: string, style: RunStyle): RunStyle {
  if (code === "\\r") return { ...PLAIN };
  const flag = /^\\([ibu])(\d+)$/.exec(code);
  if (flag) {
    const property = ({ i: "italic", b: "bold", u: "underline" } as const)[flag[1] as "i" | "b" | "u"];
    return { ...style, [property]: Number(flag[2]) > 0 };
  }
  const colour = /^\\1?c(?:&H([0-9A-Fa-f]+)&?)?$/.exec(code);
  if (colour) return { ...style, colour: colour[1] === undefined ? null : assColour(colour[1]) };
  return style;
}

function readAssPieces(text: string): Piece[] {
  const pieces: Piece[] = [];
  let style: RunStyle = { ...PLAIN };
  for (const match of text.matchAll(ASS_SCAN)) {
    const at = match.index;
    if (match[1] !== undefined) {
      const codes = match[1].match(ASS_STYLE_CODE) ?? [];
      const rest = match[1].replace(ASS_STYLE_CODE, "");
      if (rest !== "") pieces.push({ raw: `{${rest}}`, at });
      for (const code of codes) style = applyAssCode(code, style);
    } else if (match[2] !== undefined) {
      pieces.push({ char: match[2] === "h" ? " " : "\n", style, at });
    } else {
      pieces.push({ char: match[0], style, at });
    }
  }
  return pieces;
}

const readPieces = (text: string, dialect: FormattingDialect): Piece[] => (dialect === "html" ? readHtmlPieces(text) : readAssPieces(text));

const sameStyle = (a: RunStyle, b: RunStyle) => a.italic === b.italic && a.bold === b.bold && a.underline === b.underline && a.colour === b.colour;

function mergePieces(pieces: Piece[]): FormattingRun[] {
  const runs: FormattingRun[] = [];
  for (const piece of pieces) {
    if ("raw" in piece) {
      runs.push({ raw: piece.raw });
      continue;
    }
    const last = runs.at(-1);
    if (last && "text" in last && sameStyle(last.style, piece.style)) last.text += piece.char;
    else runs.push({ text: piece.char, style: piece.style });
  }
  return runs;
}

/** The runs of a text read in the given dialect; neighbouring characters of one style form one run. */
export function readFormattingRuns(text: string, dialect: FormattingDialect): FormattingRun[] {
  return mergePieces(readPieces(text, dialect));
}

const HTML_ORDER = ["colour", "bold", "italic", "underline"] as const;
type HtmlProperty = (typeof HTML_ORDER)[number];

const isSet = (style: RunStyle, property: HtmlProperty) => (property === "colour" ? style.colour !== null : style[property]);
const openTag = (property: HtmlProperty, style: RunStyle) =>
  property === "colour" ? `<font color="${style.colour}">` : `<${({ bold: "b", italic: "i", underline: "u" } as const)[property]}>`;
const closeTag = (property: HtmlProperty) => (property === "colour" ? "</font>" : `</${({ bold: "b", italic: "i", underline: "u" } as const)[property]}>`);

function renderHtml(runs: FormattingRun[]): string {
  let out = "";
  const open: HtmlProperty[] = [];
  let previous: RunStyle = PLAIN;
  for (const run of runs) {
    if ("raw" in run) {
      out += run.raw;
      continue;
    }
    const first = HTML_ORDER.findIndex((property) => (property === "colour" ? run.style.colour !== previous.colour : run.style[property] !== previous[property]));
    if (first >= 0) {
      while (open.length > 0 && HTML_ORDER.indexOf(open[open.length - 1]) >= first) out += closeTag(open.pop()!);
      for (const property of HTML_ORDER.slice(first)) {
        if (!isSet(run.style, property)) continue;
        out += openTag(property, run.style);
        open.push(property);
      }
      previous = run.style;
    }
    out += run.text;
  }
  while (open.length > 0) out += closeTag(open.pop()!);
  return out;
}

/** "#rrggbb" as an ASS colour "&HBBGGRR&"; anything else as white. */
function assColourValue(colour: string): string {
  const hex = /^#([0-9a-f]{6})$/i.exec(colour);
  if (!hex) return "&HFFFFFF&";
  const digits = hex[1].toUpperCase();
  return `&H${digits.slice(4, 6)}${digits.slice(2, 4)}${digits.slice(0, 2)}&`;
}

function renderAss(runs: FormattingRun[]): string {
  let out = "";
  let previous: RunStyle = PLAIN;
  for (const run of runs) {
    if ("raw" in run) {
      if (run.raw.startsWith("{")) out += run.raw;
      continue;
    }
    let codes = "";
    if (run.style.italic !== previous.italic) codes += run.style.italic ? "\\i1" : "\\i0";
    if (run.style.bold !== previous.bold) codes += run.style.bold ? "\\b1" : "\\b0";
    if (run.style.underline !== previous.underline) codes += run.style.underline ? "\\u1" : "\\u0";
    if (run.style.colour !== previous.colour) codes += run.style.colour === null ? "\\c" : `\\c${assColourValue(run.style.colour)}`;
    if (codes !== "") out += `{${codes}}`;
    previous = run.style;
    out += run.text;
  }
  return out;
}

export function renderFormattingRuns(runs: FormattingRun[], dialect: FormattingDialect): string {
  return dialect === "html" ? renderHtml(runs) : renderAss(runs);
}

/** The text's characters without any formatting; a plain text comes back unchanged. */
export function plainSubtitleText(text: string): string {
  const kind = formattingKind(text);
  if (kind === null) return text;
  return readPieces(text, kind)
    .map((piece) => ("char" in piece ? piece.char : ""))
    .join("");
}

/** The text in the target dialect, or without formatting for "txt". */
export function convertFormatting(text: string, target: FormattingDialect | "txt"): string {
  const kind = formattingKind(text);
  if (kind === null) return text;
  if (target === "txt") return plainSubtitleText(text);
  if (kind === target) return text;
  return renderFormattingRuns(readFormattingRuns(text, kind), target);
}

const inRange = (at: number, range: CharacterRange) => at >= range.start && at < range.end;

/** True when the range holds a non-blank character and every non-blank character in it has the property. */
export function isFormattingSet(text: string, dialect: FormattingDialect, property: FormattingProperty, range: CharacterRange): boolean {
  const chars = readPieces(text, formattingKind(text) ?? dialect).filter(
    (piece): piece is Extract<Piece, { char: string }> => "char" in piece && inRange(piece.at, range) && /\S/u.test(piece.char),
  );
  return chars.length > 0 && chars.every((piece) => piece.style[property]);
}

/** The text with the given style properties set on the characters in the range, written in `dialect`. */
export function applyFormatting(text: string, dialect: FormattingDialect, change: Partial<RunStyle>, range: CharacterRange): string {
  const pieces = readPieces(text, formattingKind(text) ?? dialect);
  if (!pieces.some((piece) => "char" in piece && inRange(piece.at, range))) return text;
  const changed = pieces.map((piece) => ("char" in piece && inRange(piece.at, range) ? { ...piece, style: { ...piece.style, ...change } } : piece));
  return renderFormattingRuns(mergePieces(changed), dialect);
}

/** Sets the property over the range, or clears it when every non-blank character there has it. */
export function toggleFormatting(text: string, dialect: FormattingDialect, property: FormattingProperty, range: CharacterRange): string {
  return applyFormatting(text, dialect, { [property]: !isFormattingSet(text, dialect, property, range) }, range);
}

/**
 * The text cut after `position` visible characters (code points), each half written with its
 * own opening and closing formatting; a raw piece at the cut goes with the second half.
 */
export function splitFormattedText(text: string, position: number): [string, string] {
  const kind = formattingKind(text);
  if (kind === null) {
    const characters = [...text];
    return [characters.slice(0, position).join(""), characters.slice(position).join("")];
  }
  const first: Piece[] = [];
  const second: Piece[] = [];
  let seen = 0;
  for (const piece of readPieces(text, kind)) {
    (seen < position ? first : second).push(piece);
    if ("char" in piece) seen++;
  }
  return [renderFormattingRuns(mergePieces(first), kind), renderFormattingRuns(mergePieces(second), kind)];
}

/** A cue text's characters without markup (for players and previews). */
export const cuePlainText = plainSubtitleText;

export interface CueStyledRun {
  text: string;
  i: boolean;
  b: boolean;
  u: boolean;
  color: string | null;
  /** An override block or tag kept as it is; its `text` is empty. */
  raw?: string;
}

/** A cue text as styled runs for drawing, read in the dialect it is written in (HTML-like when plain). */
export function cueStyledRuns(text: string): CueStyledRun[] {
  return readFormattingRuns(text, formattingKind(text) ?? "html").map((run) =>
    "raw" in run
      ? { text: "", i: false, b: false, u: false, color: null, raw: run.raw }
      : { text: run.text, i: run.style.italic, b: run.style.bold, u: run.style.underline, color: run.style.colour },
  );
}
