// An ASS/SSA file as lines, with the dialogue events of its [Events] section tied to the line
// each came from, so that edits can later be written back into the same lines.

export interface AssEvent {
  /** The event's line in `AssDocument.lines`. */
  lineIndex: number;
  /** The line up to and including its first ":". */
  head: string;
  /** The comma-separated fields before the Text column, untrimmed. */
  fields: string[];
  /** The Text column and everything after it, commas included. */
  rawText: string;
  /** The Effect column trimmed, or "" when the Format line has none before Text. */
  effect: string;
  startTime: number;
  endTime: number;
}

export interface AssDocument {
  lines: string[];
  /** "\r\n" when the file has one, else "\n". */
  eol: string;
  events: AssEvent[];
  /** Position of the Start column in the Format line (and in `fields`). */
  startField: number;
  /** Position of the End column in the Format line (and in `fields`). */
  endField: number;
  /** The line of the events' Format line. */
  formatLineIndex: number;
}

export function parseAssDocument(text: string): AssDocument | null {
  const lines = text.split(/\r?\n/);
  const eventsAt = lines.findIndex((line) => line.trim().toLowerCase() === "[events]");
  if (eventsAt < 0) return null;
  let formatAt = -1;
  for (let i = eventsAt + 1; i < lines.length; i++) {
    if (lines[i].trim().toLowerCase().startsWith("format:")) {
      formatAt = i;
      break;
    }
  }
  if (formatAt < 0) return null;

  const format = lines[formatAt];
  const names = format
    .slice(format.indexOf(":") + 1)
    .split(",")
    .map((name) => name.trim().toLowerCase());
  const startField = names.indexOf("start");
  const endField = names.indexOf("end");
  if (startField < 0 || endField < 0) return null;
  const textField = names.includes("text") ? names.indexOf("text") : names.length - 1;
  const effectField = names.indexOf("effect");
  const needed = Math.max(startField, endField, textField);

  const events: AssEvent[] = [];
  for (let i = formatAt + 1; i < lines.length; i++) {
    const line = lines[i];
    if (!line.trim().toLowerCase().startsWith("dialogue:")) continue;
    const colon = line.indexOf(":");
    const parts = line.slice(colon + 1).split(",");
    if (parts.length <= needed) continue;
    events.push({
      lineIndex: i,
      head: line.slice(0, colon + 1),
      fields: parts.slice(0, textField),
      rawText: parts.slice(textField).join(","),
      effect: effectField >= 0 && effectField < textField ? parts[effectField].trim() : "",
      startTime: readAssTime(parts[startField]),
      endTime: readAssTime(parts[endField]),
    });
  }
  return { lines, eol: text.includes("\r\n") ? "\r\n" : "\n", events, startField, endField, formatLineIndex: formatAt };
}

/** "h:mm:ss.cc" (a "," taken as "."; the fraction read as milliseconds) in seconds; any other shape is 0. */
export function readAssTime(text: string): number {
  const parts = text.trim().split(":");
  if (parts.length !== 3) return 0;
  const [whole, fraction = ""] = parts[2].replace(",", ".").split(".");
  const ms = integer(parts[0]) * 3_600_000 + integer(parts[1]) * 60_000 + integer(whole) * 1000 + integer(fraction.padEnd(3, "0").slice(0, 3));
  return ms / 1000;
}

function integer(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? 0 : value;
}

const OVERRIDE_BLOCK = /\{[^}]*\}/g;

const EFFECT = /\bfx\b/i;
const DRAWING = /\\p[1-9]/;
const KARAOKE = /\\[kK][fost]?\d/;

/** Effects, drawings and karaoke: lines that are not spoken text. */
export function isEffectOrDrawing(event: AssEvent): boolean {
  return EFFECT.test(event.effect) || DRAWING.test(event.rawText) || KARAOKE.test(event.rawText);
}

/** Whether the text outside the override blocks holds a letter or a digit ("42!" and "1984..." are signs with text). */
function hasVisibleText(event: AssEvent): boolean {
  // "\N", "\n" and "\h" are line breaks and spaces, not text.
  const visible = event.rawText.replace(OVERRIDE_BLOCK, "").replace(/\\[Nnh]/g, " ");
  return /[\p{L}\p{N}]/u.test(visible);
}

/** Spoken text: no effect or drawing, and a letter or digit of any script outside the override blocks. */
export function isDialogueEvent(event: AssEvent): boolean {
  return !isEffectOrDrawing(event) && hasVisibleText(event);
}

/** A sung line timed by karaoke codes: text, but not a dialogue line (no effect, no drawing). */
export function isKaraokeLine(event: AssEvent): boolean {
  return KARAOKE.test(event.rawText) && !EFFECT.test(event.effect) && !DRAWING.test(event.rawText) && hasVisibleText(event);
}

/** Lines a style tool may change: no effect or drawing, and no position or move of their own. */
export function isRestylable(event: AssEvent): boolean {
  return !isEffectOrDrawing(event) && !/\\(?:pos|move)\(/.test(event.rawText);
}

/** The line text of an event rebuilt from its head and fields (Start and End replaced when given) and a text. */
export function assEventLine(event: AssEvent, document: AssDocument, text: string, times?: { start: string; end: string }): string {
  const fields = [...event.fields];
  if (times) {
    fields[document.startField] = times.start;
    fields[document.endField] = times.end;
  }
  return `${event.head}${fields.join(",")},${text}`;
}

/** The override blocks at the start of an event's text, e.g. "{\an8}{\i1}" of "{\an8}{\i1}Hello". */
export function leadingOverrideBlocks(rawText: string): string {
  return /^(?:\{[^}]*\})*/.exec(rawText)![0];
}
