// A subtitle file as numbered cues that keeps every line it was read from, so that the timing
// and style tools rewrite only the cues they changed and leave numbers, notes, headers, blank
// lines and line endings as they were.
import { fileName } from "../shell/kit/format";
import { assEventLine, isRestylable, parseAssDocument, type AssDocument } from "./assDocument";
import type { SubtitleBlock } from "./subtitleBlock";
import { exportFormatOfPath, exportSubtitles, type ExportFormat } from "./subtitleExport";
import { readSrtTime } from "./subtitleParser";
import { formatAssTime, formatSrtTime, formatVttTime } from "./subtitleTimes";

export interface Cue {
  /** From 1, in file order. */
  number: number;
  startTime: number;
  endTime: number;
  text: string;
  /** The rest of an SRT or WebVTT timing line after the end time, trimmed; "" for ASS. */
  settings: string;
  restylable: boolean;
}

interface LineSource {
  kind: "lines";
  lines: string[];
  eol: string;
  /** Per cue: its timing line and the line just past its text. */
  spans: { timing: number; end: number }[];
}

export interface CueDocument {
  format: "srt" | "vtt" | "ass";
  cues: Cue[];
  source: LineSource | { kind: "ass"; document: AssDocument };
}

const TIMING_LINE = /^\s*((?:\d+:)?\d{1,2}:\d{2}[.,]\d{1,3})\s*-->\s*((?:\d+:)?\d{1,2}:\d{2}[.,]\d{1,3})(.*)$/;

const readCueTime = (text: string) => readSrtTime(text.split(":").length === 2 ? `00:${text}` : text);

function documentFormat(text: string, path: string): CueDocument["format"] {
  if (text.includes("[Events]") && text.includes("Dialogue:")) return "ass";
  const byPath = exportFormatOfPath(path);
  if (byPath === "srt" || byPath === "vtt" || byPath === "ass") return byPath;
  return text.trimStart().startsWith("WEBVTT") ? "vtt" : "srt";
}

/** The cues of an SRT, WebVTT or ASS text, or null when it has none. */
export function readCueDocument(text: string, path: string): CueDocument | null {
  const format = documentFormat(text, path);
  if (format === "ass") {
    const document = parseAssDocument(text);
    if (!document || document.events.length === 0) return null;
    const cues = document.events.map((event, i) => ({
      number: i + 1,
      startTime: event.startTime,
      endTime: event.endTime,
      text: event.rawText,
      settings: "",
      restylable: isRestylable(event),
    }));
    return { format, cues, source: { kind: "ass", document } };
  }

  const lines = text.split(/\r?\n/);
  const cues: Cue[] = [];
  const spans: LineSource["spans"] = [];
  for (let i = 0; i < lines.length; i++) {
    const timing = TIMING_LINE.exec(lines[i]);
    if (!timing) continue;
    let end = i + 1;
    while (end < lines.length && lines[end].trim() !== "" && !TIMING_LINE.test(lines[end])) end++;
    cues.push({
      number: cues.length + 1,
      startTime: readCueTime(timing[1]),
      endTime: readCueTime(timing[2]),
      text: lines.slice(i + 1, end).join("\n"),
      settings: timing[3].trim(),
      restylable: true,
    });
    spans.push({ timing: i, end });
    i = end - 1;
  }
  if (cues.length === 0) return null;
  return { format, cues, source: { kind: "lines", lines, eol: text.includes("\r\n") ? "\r\n" : "\n", spans } };
}

const sameMs = (a: number, b: number) => Math.round(a * 1000) === Math.round(b * 1000);

/** The document's text with the given cues (matched by number) written in; unchanged cues keep their lines. */
export function writeCueDocument(document: CueDocument, cues: readonly Cue[]): string {
  const edited = new Map(cues.map((cue) => [cue.number, cue]));
  if (document.source.kind === "ass") {
    const { document: ass } = document.source;
    const lines = [...ass.lines];
    ass.events.forEach((event, i) => {
      const cue = edited.get(i + 1);
      if (!cue) return;
      const start = formatAssTime(cue.startTime);
      const end = formatAssTime(cue.endTime);
      if (start === formatAssTime(event.startTime) && end === formatAssTime(event.endTime) && cue.text === event.rawText) return;
      lines[event.lineIndex] = assEventLine(event, ass, cue.text, { start, end });
    });
    return lines.join(ass.eol);
  }

  const { lines, eol, spans } = document.source;
  const time = document.format === "srt" ? formatSrtTime : formatVttTime;
  const out: string[] = [];
  let next = 0;
  document.cues.forEach((original, i) => {
    const { timing, end } = spans[i];
    out.push(...lines.slice(next, timing));
    next = end;
    const cue = edited.get(original.number);
    const unchanged =
      !cue || (sameMs(cue.startTime, original.startTime) && sameMs(cue.endTime, original.endTime) && cue.text === original.text && cue.settings === original.settings);
    if (unchanged) {
      out.push(...lines.slice(timing, end));
      return;
    }
    out.push(`${time(cue.startTime)} --> ${time(cue.endTime)}${cue.settings ? ` ${cue.settings}` : ""}`);
    if (cue.text !== "") out.push(...cue.text.split(/\r?\n/));
  });
  out.push(...lines.slice(next));
  return out.join(eol);
}

/**
 * A subtitle text converted to another format without layout settings; fails with "No
 * subtitles found in {file name}." when it has no cues.
 */
export function convertSubtitleText(text: string, path: string, target: ExportFormat, displayPath: string = path): { content: string; count: number } {
  const document = readCueDocument(text, path);
  if (!document) throw new Error(`No subtitles found in ${fileName(displayPath)}.`);
  const blocks: SubtitleBlock[] = document.cues.map((cue, i) => ({ id: String(cue.number), index: i, startTime: cue.startTime, endTime: cue.endTime, text: cue.text }));
  return { content: exportSubtitles(blocks, target, null), count: document.cues.length };
}
