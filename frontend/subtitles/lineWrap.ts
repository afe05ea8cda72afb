// Wrapping subtitle text to the layout settings and splitting subtitles that need more lines
// than allowed. Widths count visible characters (code points) only: tags and ASS override
// blocks belong to the word they touch but take no room on screen. A line that opens a
// speaker's turn ("- Yes?") keeps a line of its own, and its dash travels with the word after
// it; the turn markers are the clean-up engine's.
import { loadSubtitleLayout, type SubtitleLayout } from "./subtitleLayout";
import { codePointLength } from "./textLength";
import { NOT_TURN_STARTS, TURN_MARKERS } from "./turnMarkers.generated";

/** What wrapping reads of the layout settings (any line count, for wrapping without a limit). */
export interface WrapSettings {
  maxCharsPerLine: number;
  maxLinesPerSubtitle: number;
}
export type SplitSettings = WrapSettings & Pick<SubtitleLayout, "splitLongSubtitles">;

const TOKEN = /(?:<[^>]*>|\{[^}]*\}|\S)+/g;
const MARKUP = /<[^>]*>|\{[^}]*\}/g;
/** The line count used when lines are not limited. */
const UNLIMITED_LINES = 9999;

/** Runs of non-space characters; a tag or brace block counts as part of its run even when it holds spaces. */
export function subtitleTokens(text: string): string[] {
  return text.match(TOKEN) ?? [];
}

/** The length of the text without tags and override blocks, in code points. */
export function visibleLength(text: string): number {
  return codePointLength(text.replace(MARKUP, ""));
}

/** Whether the line opens a speaker's turn: its visible text starts with a turn marker. */
export function opensTurn(line: string): boolean {
  const visible = line.replace(MARKUP, "").trimStart();
  const starts = (prefix: string) => visible.startsWith(prefix);
  return TURN_MARKERS.some(starts) && !NOT_TURN_STARTS.some(starts);
}

/** The tokens of one line; a turn's marker standing alone is joined to the word after it. */
function lineTokens(line: string): string[] {
  const tokens = subtitleTokens(line);
  if (tokens.length >= 2 && TURN_MARKERS.includes(tokens[0].replace(MARKUP, ""))) tokens.splice(0, 2, `${tokens[0]} ${tokens[1]}`);
  return tokens;
}

/** The tokens of each speaker's turn: a new turn starts at every line that opens one. */
function turnTokens(text: string): string[][] {
  const turns: string[][] = [];
  for (const line of text.split(/\r?\n/)) {
    const tokens = lineTokens(line);
    if (tokens.length === 0) continue;
    if (turns.length === 0 || opensTurn(line)) turns.push([]);
    turns[turns.length - 1].push(...tokens);
  }
  return turns;
}

/** The text on one line per speaker's turn: line breaks become spaces except before a turn. */
export function joinTurns(text: string): string {
  return turnTokens(text)
    .map((tokens) => tokens.join(" "))
    .join("\n");
}

/** Lines joined with spaces, or with a line break before a line that opens a turn. */
export function joinLinesKeepingTurns(lines: readonly string[]): string {
  return lines.map((line, i) => (i > 0 ? (opensTurn(line) ? "\n" : " ") + line : line)).join("");
}

/** Greedy filling: a token joins the line when the result fits or the line is still empty. */
function fillLines(tokens: string[], width: number): string[][] {
  const lines: string[][] = [];
  let current: string[] = [];
  for (const token of tokens) {
    if (current.length === 0 || visibleLength([...current, token].join(" ")) <= width) {
      current.push(token);
    } else {
      lines.push(current);
      current = [token];
    }
  }
  if (current.length > 0) lines.push(current);
  return lines;
}

/** A single word left on the last line takes the last word of the line before with it. */
function moveLoneLastWord(lines: string[][]): void {
  const last = lines[lines.length - 1];
  const before = lines[lines.length - 2];
  if (lines.length >= 2 && last.length === 1 && before.length >= 2) last.unshift(before.pop()!);
}

/**
 * The text with line breaks so that lines hold at most `maxCharsPerLine` visible characters:
 * first keeping the text's own breaks; when that needs more than `maxLinesPerSubtitle` lines,
 * the words are refilled from scratch, each speaker's turn on lines of its own (which may
 * still give more lines), and a single word left on a turn's last line takes the last word of
 * the line before with it.
 */
export function wrapSubtitleText(text: string | null | undefined, settings: WrapSettings = loadSubtitleLayout()): string {
  if (text === null || text === undefined) return "";
  if (text === "" || settings.maxCharsPerLine <= 0) return text;
  const width = settings.maxCharsPerLine;

  const kept: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const tokens = lineTokens(line);
    if (tokens.length === 0) kept.push("");
    else kept.push(...fillLines(tokens, width).map((words) => words.join(" ")));
  }
  if (kept.length <= settings.maxLinesPerSubtitle) return kept.join("\n");

  const lines: string[][] = [];
  for (const turn of turnTokens(text)) {
    const turnLines = fillLines(turn, width);
    moveLoneLastWord(turnLines);
    lines.push(...turnLines);
  }
  return lines.map((words) => words.join(" ")).join("\n");
}

const ABBREVIATIONS = new Set([
  "mr", "mrs", "ms", "miss", "dr", "prof", "rev", "sr", "jr", "vs", "etc", "ie", "eg", "al", "vol", "fig", "ch", "no", "dept", "approx",
  "est", "jan", "feb", "mar", "apr", "jun", "jul", "aug", "sep", "oct", "nov", "dec", "st", "lt", "capt", "gen", "sgt", "cpl", "pvt", "col",
  "gov", "pres", "corp", "inc", "ltd", "co",
]);

/** Whether the sentence so far (ending just before a ".") ends with a known abbreviation. */
function endsWithAbbreviation(sentence: string): boolean {
  const words = sentence.split(/\s+/);
  const word = words[words.length - 1].replace(/[^A-Za-z]/g, "").toLowerCase();
  return ABBREVIATIONS.has(word);
}

/** Sentences ending at ".", "!" or "?" before a space or the end; "Dr." or "e.g." does not end one. */
export function splitSentences(text: string): string[] {
  const joined = subtitleTokens(text).join(" ");
  const sentences: string[] = [];
  let start = 0;
  let i = 0;
  while (i < joined.length) {
    const character = joined[i];
    const next = joined[i + 1];
    const atBoundary = (character === "." || character === "!" || character === "?") && (next === undefined || next === " " || next === "\n");
    if (!atBoundary || (character === "." && endsWithAbbreviation(joined.slice(start, i)))) {
      i++;
      continue;
    }
    const sentence = joined.slice(start, i + 1).trim();
    if (sentence !== "") sentences.push(sentence);
    i++;
    while (joined[i] === " " || joined[i] === "\n") i++;
    start = i;
  }
  const rest = joined.slice(start).trim();
  if (rest !== "") sentences.push(rest);
  return sentences;
}

const nonEmptyLines = (text: string): string[] =>
  text
    .split("\n")
    .map((line) => line.trim())
    .filter((line) => line !== "");

/**
 * One or more subtitle texts for a text: one when splitting is off or it fits; otherwise whole
 * sentences grouped while they fit, or else the wrapped lines cut into groups of the allowed
 * line count.
 */
export function splitLongSubtitle(text: string, settings: SplitSettings = loadSubtitleLayout()): string[] {
  if (!settings.splitLongSubtitles) return [wrapSubtitleText(text, settings)];
  const maxLines = settings.maxLinesPerSubtitle;
  const joined = joinTurns(text);
  const wrapped = wrapSubtitleText(joined, settings);
  if (nonEmptyLines(wrapped).length <= maxLines) return [wrapped];

  const fits = (candidate: string[]) => nonEmptyLines(wrapSubtitleText(joinLinesKeepingTurns(candidate), settings)).length <= maxLines;
  const sentences = splitSentences(text);
  if (sentences.length >= 2) {
    const groups: string[] = [];
    let group: string[] = [];
    for (const sentence of sentences) {
      if (group.length === 0 || fits([...group, sentence])) {
        group.push(sentence);
      } else {
        groups.push(wrapSubtitleText(joinLinesKeepingTurns(group), settings));
        group = [sentence];
      }
    }
    if (group.length > 0) groups.push(wrapSubtitleText(joinLinesKeepingTurns(group), settings));
    if (groups.length >= 2 && groups.every((g) => nonEmptyLines(g).length <= maxLines)) return groups;
  }

  const lines = nonEmptyLines(wrapSubtitleText(joined, { ...settings, maxLinesPerSubtitle: UNLIMITED_LINES }));
  const chunks: string[] = [];
  for (let i = 0; i < lines.length; i += Math.max(1, maxLines)) chunks.push(lines.slice(i, i + Math.max(1, maxLines)).join("\n"));
  return chunks.length >= 2 ? chunks : [wrapped];
}
