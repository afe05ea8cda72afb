// Blocks written out as SRT, WebVTT, ASS or plain text, and saved to a file chosen by its
// extension.
import { writeTextAtomic } from "../shell/atomicWrite";
import { fileExtension } from "../shell/kit/format";
import { convertFormatting, plainSubtitleText } from "./formatting";
import { splitLongSubtitle } from "./lineWrap";
import type { SubtitleBlock } from "./subtitleBlock";
import { loadSubtitleLayout, type SubtitleLayout } from "./subtitleLayout";
import { formatAssTime, formatSrtTime, formatVttTime } from "./subtitleTimes";
import { inFileShape, PLAIN_FILE_SHAPE, type TextFileShape } from "./textEncoding";

export type ExportFormat = "srt" | "vtt" | "ass" | "txt";

/** The export formats with their file-dialog names and extensions, and the names conversions offer. */
export const EXPORT_FORMATS: readonly { format: ExportFormat; dialogName: string; extensions: string[]; choice: string }[] = [
  { format: "srt", dialogName: "SubRip Subtitle", extensions: ["srt"], choice: "SRT" },
  { format: "vtt", dialogName: "WebVTT", extensions: ["vtt", "webvtt"], choice: "WebVTT" },
  { format: "ass", dialogName: "Advanced SubStation Alpha", extensions: ["ass", "ssa"], choice: "ASS" },
  { format: "txt", dialogName: "Plain Text", extensions: ["txt"], choice: "Text" },
];

/** The export format a path's extension names, or null for another extension. */
export function exportFormatOfPath(path: string): ExportFormat | null {
  const extension = fileExtension(path);
  return EXPORT_FORMATS.find((entry) => entry.extensions.includes(extension))?.format ?? null;
}

export const ASS_EXPORT_HEADER =
  [
    "[Script Info]",
    "Title: Exported from Quillora",
    "ScriptType: v4.00+",
    "Collisions: Normal",
    "PlayDepth: 0",
    "",
    "[V4+ Styles]",
    "Format: Name, Fontname, Fontsize, PrimaryColour, SecondaryColour, OutlineColour, BackColour, Bold, Italic, Underline, StrikeOut, ScaleX, ScaleY, Spacing, Angle, BorderStyle, Outline, Shadow, Alignment, MarginL, MarginR, MarginV, Encoding",
    "Style: Default,Arial,20,&H00FFFFFF,&H000000FF,&H00000000,&H00000000,0,0,0,0,100,100,0,0,1,2,2,2,10,10,10,1",
    "",
    "[Events]",
    "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
  ].join("\n") + "\n";

export interface TimedText {
  start: number;
  end: number;
  text: string;
}

/** A block as one or more subtitles; the pieces of a split block share its time equally. */
function splitBlock(block: SubtitleBlock, layout: SubtitleLayout): TimedText[] {
  const texts = splitLongSubtitle(block.text, layout);
  if (texts.length === 1) return [{ start: block.startTime, end: block.endTime, text: texts[0] }];
  const share = (block.endTime - block.startTime) / texts.length;
  return texts.map((text, i) => ({
    start: block.startTime + i * share,
    end: i === texts.length - 1 ? block.endTime : block.startTime + (i + 1) * share,
    text,
  }));
}

/** Writes an ASS-dialect line's breaks as "\N". */
export const assLineText = (text: string): string => text.replace(/\r?\n/g, "\\N");

/**
 * Each block as the subtitles the export writes for it, in the same order: wrapped and split to
 * the layout settings (the stored ones when none are given, none with `null`), its formatting
 * in the format's markup. Times are seconds, as the blocks have them.
 */
export function exportedCues(blocks: readonly SubtitleBlock[], format: Exclude<ExportFormat, "txt">, layout?: SubtitleLayout | null): TimedText[][] {
  const settings = layout === undefined ? loadSubtitleLayout() : layout;
  const markup = format === "ass" ? "ass" : "html";
  return blocks.map((block) =>
    (settings ? splitBlock(block, settings) : [{ start: block.startTime, end: block.endTime, text: block.text }]).map((cue) => ({
      ...cue,
      text: convertFormatting(cue.text, markup),
    })),
  );
}

/**
 * The blocks as the text of a subtitle file. Wrapped and split to the layout settings: the
 * stored ones when none are given, none at all with `null`. Plain text takes the texts alone.
 */
export function exportSubtitles(blocks: readonly SubtitleBlock[], format: ExportFormat, layout?: SubtitleLayout | null): string {
  if (format === "txt") return blocks.map((block) => plainSubtitleText(block.text)).join("\n\n");
  const texts = exportedCues(blocks, format, layout).flat();

  if (format === "ass") {
    return ASS_EXPORT_HEADER + texts.map(({ start, end, text }) => `Dialogue: 0,${formatAssTime(start)},${formatAssTime(end)},Default,,0,0,0,,${assLineText(text)}\n`).join("");
  }
  const time = format === "vtt" ? formatVttTime : formatSrtTime;
  const cues = texts.map(({ start, end, text }, i) => `${i + 1}\n${time(start)} --> ${time(end)}\n${text}\n`).join("\n");
  return format === "vtt" ? `WEBVTT\n\n${cues}` : cues;
}

/**
 * Writes the blocks to the path in the format its extension names (SRT for any other) and
 * answers that format; `shape` gives the byte-order mark and line ending to write.
 */
export async function saveSubtitlesAs(path: string, blocks: readonly SubtitleBlock[], shape: TextFileShape = PLAIN_FILE_SHAPE): Promise<ExportFormat> {
  const format = exportFormatOfPath(path) ?? "srt";
  await writeTextAtomic(path, inFileShape(exportSubtitles(blocks, format), shape));
  return format;
}

export interface TranscriptSegment {
  id: string | number;
  /** Seconds. */
  start: number;
  /** Seconds. */
  end: number;
  text: string;
}

/**
 * The live panel's segments as a subtitle file: blank ones dropped, in order of start, each
 * lasting at least a second but not into the next (and never under 0.1 s).
 */
export function exportTranscript(segments: readonly TranscriptSegment[], format: ExportFormat): string {
  const kept = segments.filter((segment) => segment.text.trim() !== "").sort((a, b) => a.start - b.start);
  const blocks: SubtitleBlock[] = kept.map((segment, i) => {
    let end = Math.max(segment.end, segment.start + 1);
    if (i + 1 < kept.length) end = Math.min(end, kept[i + 1].start);
    end = Math.max(end, segment.start + 0.1);
    return { id: String(segment.id), index: i + 1, startTime: segment.start, endTime: end, text: segment.text.trim() };
  });
  if (format === "txt") return blocks.map((block) => block.text).join("\n");
  return exportSubtitles(blocks, format);
}
