// SRT, WebVTT and ASS/SSA text to subtitle blocks. The parser is chosen by the file name and
// the text; malformed cues are skipped without a word.
import { parseAssDocument } from "./assDocument";
import { joinLinesKeepingTurns, wrapSubtitleText } from "./lineWrap";
import { newBlockId, type SubtitleBlock } from "./subtitleBlock";
import { loadSubtitleLayout, type SubtitleLayout } from "./subtitleLayout";

export interface ReadOptions {
  /** Keep italic, bold, underline and font tags and ASS formatting codes; otherwise strip tags. */
  formatting?: boolean;
  /** Keep the file's line breaks; otherwise join the lines and wrap them to the layout settings. */
  keepLines?: boolean;
}

export type SubtitleTextFormat = "ass" | "vtt" | "srt";

const TAG = "[subtitleParser]";

function looksLikeAss(text: string, lowerName: string): boolean {
  return (
    lowerName.endsWith(".ass") ||
    lowerName.endsWith(".ssa") ||
    text.includes("[Script Info]") ||
    text.includes("[V4+ Styles]") ||
    (text.includes("[Events]") && text.includes("Dialogue:"))
  );
}

function looksLikeVtt(text: string, lowerName: string): boolean {
  return text.startsWith("WEBVTT") || lowerName.endsWith(".vtt") || lowerName.endsWith(".webvtt");
}

/** The format the parser would choose for the text and name. */
export function subtitleTextFormat(text: string, name: string): SubtitleTextFormat {
  const normalized = text.replace(/^\uFEFF/, "").replace(/\r\n/g, "\n").trim();
  const lowerName = name.toLowerCase();
  if (looksLikeAss(normalized, lowerName)) return "ass";
  if (looksLikeVtt(normalized, lowerName)) return "vtt";
  return "srt";
}

/** The blocks of an SRT, WebVTT or ASS/SSA text; `name` is the file name or path. */
export function parseSubtitleText(text: string, name: string, options: ReadOptions = {}): SubtitleBlock[] {
  const normalized = text.replace(/\r\n/g, "\n").trim();
  const lowerName = name.toLowerCase();
  const layout = options.keepLines ? null : loadSubtitleLayout();
  if (looksLikeAss(normalized, lowerName)) {
    console.debug(`${TAG} Detected ASS/SSA subtitle format for`, name);
    return parseAss(normalized, options, layout);
  }
  if (looksLikeVtt(normalized, lowerName)) {
    console.debug(`${TAG} Detected VTT subtitle format for`, name);
    return parseVtt(normalized, options, layout);
  }
  console.debug(`${TAG} Falling back to SRT parser for`, name);
  return parseSrt(normalized, options, layout);
}

// Hours may have more than two digits: the writers widen them past 99.
const SRT_TIME = String.raw`\d+:\d{2}:\d{2}[,.]\d{3}`;
const SRT_TIMING = new RegExp(`(${SRT_TIME})\\s*-->\\s*(${SRT_TIME})`);
const VTT_TIME = String.raw`\d+:\d{2}:\d{2}\.\d{3}|\d{1,2}:\d{2}\.\d{3}|\d+\.\d{3}`;
const VTT_TIMING = new RegExp(`(${VTT_TIME})\\s*-->\\s*(${VTT_TIME})`);
const BLANK_LINE = /\n\s*\n/;

/** The blocks of the text split at blank lines, each as its lines; blocks of white space only are left out. */
function cueBlocks(text: string): string[][] {
  return text
    .split(BLANK_LINE)
    .filter((block) => block.trim() !== "")
    .map((block) => block.split("\n"));
}

function cueText(lines: string[], options: ReadOptions, layout: SubtitleLayout | null): string {
  let text = options.keepLines
    ? lines
        .map((line) => line.trim())
        .filter((line) => line !== "")
        .join("\n")
    : joinLinesKeepingTurns(lines);
  if (options.formatting) text = text.replace(/<(?!\/?(?:i|b|u|font)\b)[^>]+>/gi, "").trim();
  else text = (text.includes("<") ? text.replace(/<[^>]+>/g, "") : text).trim();
  return layout ? wrapSubtitleText(text, layout) : text;
}

function timedBlocks(
  blocks: string[][],
  timing: RegExp,
  timingLineOf: (lines: string[]) => number,
  readTime: (text: string) => number,
  options: ReadOptions,
  layout: SubtitleLayout | null,
): SubtitleBlock[] {
  const result: SubtitleBlock[] = [];
  for (const lines of blocks) {
    if (lines.length < 2) continue;
    const at = timingLineOf(lines);
    const match = timing.exec(lines[at]);
    if (!match) continue;
    const textLines = lines.slice(at + 1);
    // A timing line without a text line is no cue.
    if (!textLines.some((line) => line.trim() !== "")) continue;
    result.push({
      id: newBlockId(),
      index: result.length + 1,
      startTime: readTime(match[1]),
      endTime: readTime(match[2]),
      text: cueText(textLines, options, layout),
    });
  }
  return result;
}

/** The blocks of an SRT text; the cue number line is optional. */
export function parseSrt(text: string, options: ReadOptions = {}, layout: SubtitleLayout | null = options.keepLines ? null : loadSubtitleLayout()): SubtitleBlock[] {
  return timedBlocks(cueBlocks(text), SRT_TIMING, (lines) => (lines[0].includes("-->") ? 0 : 1), readSrtTime, options, layout);
}

function parseVtt(text: string, options: ReadOptions, layout: SubtitleLayout | null): SubtitleBlock[] {
  const lines = text.split("\n");
  const header = lines.findIndex((line) => line.trim() === "WEBVTT" || line.startsWith("WEBVTT"));
  let body = lines;
  if (header >= 0) {
    const start = header + 1 < lines.length && lines[header + 1].trim() === "" ? header + 2 : header + 1;
    body = lines.slice(start);
  }
  const timingLineOf = (cue: string[]) => Math.max(0, cue.findIndex((line) => line.includes("-->")));
  return timedBlocks(cueBlocks(body.join("\n")), VTT_TIMING, timingLineOf, readVttTime, options, layout);
}

function integer(text: string): number {
  const value = Number.parseInt(text, 10);
  return Number.isNaN(value) ? 0 : value;
}

/** Seconds and a fraction ("05,5", "05.500") as milliseconds; the fraction is padded or cut to three digits. */
function secondsToMs(text: string): number {
  const [whole, fraction = ""] = text.split(".");
  return integer(whole) * 1000 + integer(fraction.padEnd(3, "0").slice(0, 3));
}

/** "hh:mm:ss,mmm" (or with a point) in seconds; any other number of colon parts gives 0. */
export function readSrtTime(text: string): number {
  const parts = text.split(":");
  if (parts.length !== 3) return 0;
  return (integer(parts[0]) * 3_600_000 + integer(parts[1]) * 60_000 + secondsToMs(parts[2].replace(",", "."))) / 1000;
}

/** "hh:mm:ss.mmm", "mm:ss.mmm" or bare seconds "ss.mmm", in seconds. */
export function readVttTime(text: string): number {
  const parts = text.split(":");
  if (parts.length === 3) return (integer(parts[0]) * 3_600_000 + integer(parts[1]) * 60_000 + secondsToMs(parts[2])) / 1000;
  if (parts.length === 2) return (integer(parts[0]) * 60_000 + secondsToMs(parts[1])) / 1000;
  const seconds = Number.parseFloat(text);
  return Number.isNaN(seconds) ? 0 : Math.round(seconds * 1000) / 1000;
}

const KEPT_CODES = /\\(?:i[01]|u[01]|b\d+)/g;
const KEPT_CODES_WITH_COLOUR = /\\(?:i[01]|u[01]|b\d+|1?c(?:&H[0-9A-Fa-f]+&?)?(?![a-z]))/g;

/**
 * An event's text as the editor shows it: override blocks reduced to their italic, underline
 * and bold codes (and colours with `formatting`), "\N" and "\n" as line breaks, "\h" as a space.
 */
export function readableAssText(rawText: string, options: ReadOptions, layout: SubtitleLayout | null = options.keepLines ? null : loadSubtitleLayout()): string {
  const kept = options.formatting ? KEPT_CODES_WITH_COLOUR : KEPT_CODES;
  const text = rawText
    .replace(/\{[^}]*\}/g, (block) => {
      const codes = block.match(kept);
      return codes ? `{${codes.join("")}}` : "";
    })
    .replace(/\\[Nn]/g, "\n")
    .replace(/\\h/g, " ")
    .trim();
  return layout ? wrapSubtitleText(text, layout) : text;
}

function parseAss(text: string, options: ReadOptions, layout: SubtitleLayout | null): SubtitleBlock[] {
  const document = parseAssDocument(text);
  if (!document) {
    console.warn(`${TAG} ASS parser: [Events]/Format line not found`);
    return [];
  }
  return document.events.map((event, i) => ({
    id: newBlockId(),
    index: i + 1,
    startTime: event.startTime,
    endTime: event.endTime,
    text: readableAssText(event.rawText, options, layout),
  }));
}
