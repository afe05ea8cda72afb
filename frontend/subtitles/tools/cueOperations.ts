// The timing and style operations of the one-file tools, on the numbered cues of a cue
// document: shifting ranges of cues, and colouring and positioning whole cues in the markup
// each format understands. Only cues marked restylable take a colour or a position.
import type { Cue, CueDocument } from "../cueDocument";

export type CueFormat = CueDocument["format"];

/** Cue numbers from 1; a missing or non-numeric end means the start or the end of the file. */
export interface CueRange {
  first?: number | null;
  last?: number | null;
}

export interface Shift {
  range: CueRange;
  seconds: number;
}

/** Screen positions in the layout of a numeric keypad. */
export type ScreenPosition = 1 | 2 | 3 | 4 | 5 | 6 | 7 | 8 | 9;

const isNumber = (value: unknown): value is number => typeof value === "number" && Number.isFinite(value);

/**
 * The range within a file of `count` cues: first at least 1, last at most `count`, both
 * rounded. A range whose first is past its last holds no cue.
 */
export function normaliseRange(range: CueRange, count: number): { first: number; last: number } {
  const first = isNumber(range.first) ? Math.max(1, Math.round(range.first)) : 1;
  const last = isNumber(range.last) ? Math.min(Math.round(range.last), count) : count;
  return { first, last };
}

const inRange = (number: number, range: { first: number; last: number }) => number >= range.first && number <= range.last;

const moved = (seconds: number, by: number) => Math.max(0, Math.round((seconds + by) * 1000) / 1000);

/**
 * Each cue moved by the first shift that covers it and moves by something; the times are
 * kept in whole milliseconds and never go below 0. Uncovered cues stay as they are.
 */
export function shiftCues(cues: readonly Cue[], shifts: readonly Shift[]): Cue[] {
  const ranges = shifts
    .filter((shift) => isNumber(shift.seconds) && shift.seconds !== 0)
    .map((shift) => ({ range: normaliseRange(shift.range, cues.length), seconds: shift.seconds }));
  return cues.map((cue) => {
    const shift = ranges.find(({ range }) => inRange(cue.number, range));
    if (!shift) return cue;
    return { ...cue, startTime: moved(cue.startTime, shift.seconds), endTime: moved(cue.endTime, shift.seconds) };
  });
}

/** The cues with `change` applied to the restylable ones inside the range. */
function restyle(cues: readonly Cue[], range: CueRange, change: (cue: Cue) => Cue): Cue[] {
  const within = normaliseRange(range, cues.length);
  return cues.map((cue) => (cue.restylable && inRange(cue.number, within) ? change(cue) : cue));
}

const LEADING_BLOCKS = /^(?:\{[^}]*\})*/;

/**
 * The text with `codes` removed from its leading override blocks; a block left empty by the
 * removal goes with it.
 */
function withoutLeadingCodes(text: string, codes: RegExp): string {
  const leading = LEADING_BLOCKS.exec(text)![0];
  const blocks = leading.match(/\{[^}]*\}/g) ?? [];
  const kept = blocks.filter((block) => block === "{}" || block.replace(codes, "") !== "{}").map((block) => block.replace(codes, ""));
  return kept.join("") + text.slice(leading.length);
}

// A primary colour: \c or \1c with an "&H" value.
const ASS_PRIMARY_COLOUR = /\\1?c&H[0-9a-fA-F]+&?/g;
// An alignment: \an1 to \an9, or the older \a with one or two digits.
const ALIGNMENT = /\\an[1-9]|\\a\d{1,2}/g;
const FONT_TAG = /<\/?font\b[^>]*>/gi;

/** "#rrggbb" as an ASS colour value: "&H" + blue, green and red in upper case + "&". */
export function assColour(colour: string): string {
  const hex = colour.replace(/^#/, "").toUpperCase();
  return `&H${hex.slice(4, 6)}${hex.slice(2, 4)}${hex.slice(0, 2)}&`;
}

/**
 * The cues in the colour, or with their colour removed for null: an ASS "{\c}" override in
 * front of each line; for SRT and WebVTT a font tag around the whole text, after every font
 * tag already there is dropped.
 */
export function recolourCues(cues: readonly Cue[], format: CueFormat, colour: string | null, range: CueRange = {}): Cue[] {
  if (format === "ass") {
    return restyle(cues, range, (cue) => {
      const text = withoutLeadingCodes(cue.text, ASS_PRIMARY_COLOUR);
      return { ...cue, text: colour === null ? text : `{\\c${assColour(colour)}}${text}` };
    });
  }
  return restyle(cues, range, (cue) => {
    const text = cue.text.replace(FONT_TAG, "");
    return { ...cue, text: colour === null || text === "" ? text : `<font color="${colour.toLowerCase()}">${text}</font>` };
  });
}

const VTT_LINE = ["90%", "50%", "5%"] as const;
const VTT_ALIGN = ["start", "center", "end"] as const;
const VTT_POSITION = ["10%", null, "90%"] as const;
const POSITION_SETTING = /^(?:line|align|position):/;

/** The WebVTT settings with line, align and position replaced by those of the keypad position. */
export function vttPositionSettings(settings: string, position: ScreenPosition | null): string {
  const kept = settings.split(/\s+/).filter((setting) => setting !== "" && !POSITION_SETTING.test(setting));
  if (position !== null) {
    const column = (position - 1) % 3;
    const row = Math.ceil(position / 3) - 1;
    kept.push(`line:${VTT_LINE[row]}`, `align:${VTT_ALIGN[column]}`);
    const horizontal = VTT_POSITION[column];
    if (horizontal !== null) kept.push(`position:${horizontal}`);
  }
  return kept.join(" ");
}

/**
 * The cues placed at the keypad position, or with their positioning removed for null: WebVTT
 * cue settings, or an "{\an}" override at the start of SRT and ASS text.
 */
export function repositionCues(cues: readonly Cue[], format: CueFormat, position: ScreenPosition | null, range: CueRange = {}): Cue[] {
  if (format === "vtt") {
    return restyle(cues, range, (cue) => ({ ...cue, settings: vttPositionSettings(cue.settings, position) }));
  }
  return restyle(cues, range, (cue) => {
    const text = withoutLeadingCodes(cue.text, ALIGNMENT);
    return { ...cue, text: position === null ? text : `{\\an${position}}${text}` };
  });
}

/** The keypad's positions with their names, in the order the 3 × 3 grid shows them. */
export const SCREEN_POSITIONS: readonly { position: ScreenPosition; label: string }[] = [
  { position: 7, label: "Top left" },
  { position: 8, label: "Top" },
  { position: 9, label: "Top right" },
  { position: 4, label: "Middle left" },
  { position: 5, label: "Middle" },
  { position: 6, label: "Middle right" },
  { position: 1, label: "Bottom left" },
  { position: 2, label: "Bottom" },
  { position: 3, label: "Bottom right" },
];
