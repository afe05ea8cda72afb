// Wrapping subtitle text to the layout settings and splitting subtitles that need more lines
// than allowed. Widths count visible characters (code points) only: tags and ASS override
// blocks belong to the word they touch but take no room on screen.
import { loadSubtitleLayout, type SubtitleLayout } from "./subtitleLayout";
import { codePointLength } from "./textLength";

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

/**
 * The text with line breaks so that lines hold at most `maxCharsPerLine` visible characters:
 * first keeping the text's own breaks; when that needs more than `maxLinesPerSubtitle` lines,
 * the words are refilled from scratch (which may still give more lines) and a single word
 * left on the last line takes the last word of the line before with it.
 */
export function wrapSubtitleText(text: string | null | undefined, settings: WrapSettings = loadSubtitleLayout()): string {
  if (text === null || text === undefined) return "";
  if (text === "" || settings.maxCharsPerLine <= 0) return text;
  const width = settings.maxCharsPerLine;

  const kept: string[] = [];
  for (const line of text.split(/\r?\n/)) {
    const tokens = subtitleTokens(line);
    if (tokens.length === 0) kept.push("");
    else kept.push(...fillLines(tokens, width).map((words) => words.join(" ")));
  }
  if (kept.length <= settings.maxLinesPerSubtitle) return kept.join("\n");

  const lines = fillLines(subtitleTokens(text), width);
  const last = lines[lines.length - 1];
  const before = lines[lines.length - 2];
  if (lines.length >= 2 && last.length === 1 && before.length >= 2) last.unshift(before.pop()!);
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
  const joined = subtitleTokens(text).join(" ");
  const wrapped = wrapSubtitleText(joined, settings);
  if (nonEmptyLines(wrapped).length <= maxLines) return [wrapped];

  const fits = (candidate: string) => nonEmptyLines(wrapSubtitleText(candidate, settings)).length <= maxLines;
  const sentences = splitSentences(text);
  if (sentences.length >= 2) {
    const groups: string[] = [];
    let group: string[] = [];
    for (const sentence of sentences) {
      if (group.length === 0 || fits([...group, sentence].join(" "))) {
        group.push(sentence);
      } else {
        groups.push(wrapSubtitleText(group.join(" "), settings));
        group = [sentence];
      }
    }
    if (group.length > 0) groups.push(wrapSubtitleText(group.join(" "), settings));
    if (groups.length >= 2 && groups.every((g) => nonEmptyLines(g).length <= maxLines)) return groups;
  }

  const lines = nonEmptyLines(wrapSubtitleText(joined, { ...settings, maxLinesPerSubtitle: UNLIMITED_LINES }));
  const chunks: string[] = [];
  for (let i = 0; i < lines.length; i += Math.max(1, maxLines)) chunks.push(lines.slice(i, i + Math.max(1, maxLines)).join("\n"));
  return chunks.length >= 2 ? chunks : [wrapped];
}
