// Short readable previews of the values a step produced for one file: a title and a few lines
// per value. The run results and the step panel's "Last result" both show them.
import { subtitleCodecName } from "./actionRules";
import { formatCount, fileName } from "../../shell/kit/format";
import { languageName } from "../../shell/languages";
import { formatSrtTime } from "../../subtitles/subtitleTimes";
import type { StepOutputs } from "./actionTypes";
import type {
  AudioSelectionValue,
  AudioAssetValue,
  MediaInfoValue,
  OutputFileValue,
  PortValue,
  SubtitleFileValue,
  SubtitlesValue,
} from "./portValues";

/** One value, previewed. */
export interface ValuePreviewBlock {
  title: string;
  lines: string[];
  /** More lines exist than are shown; the preview ends with a "…" line. */
  cutOff: boolean;
}

export const NOTHING_KEPT = "This step passed nothing on, or the result is no longer kept.";
/** The line that ends a preview whose lines were cut off. */
export const CUT_OFF_LINE = "…";

export const PREVIEW_BLOCKS = 8;
export const PREVIEW_FILE_LINES = 12;
export const PREVIEW_TEXT_LENGTH = 160;

/** The text cut to `max` characters: the first `max` − 1 and "…" when it is longer. */
export function cutText(text: string, max = PREVIEW_TEXT_LENGTH): string {
  const characters = Array.from(text);
  return characters.length <= max ? text : `${characters.slice(0, max - 1).join("")}…`;
}

/** Line breaks shown as " / ", so a subtitle's lines fit one preview line. */
export function oneLine(text: string): string {
  return text.replace(/\r\n|\r|\n/g, " / ");
}

/** "Audio {i}: {language}, {codec}, {channels} ch" with ", default" and " — {title}" when so. */
function audioTrackLine(number: number, track: MediaInfoValue["audioTracks"][number]): string {
  let line = `Audio ${number}: ${languageName(track.language)}, ${track.codec}, ${track.channels} ch`;
  if (track.default) line += ", default";
  if (track.title) line += ` — ${track.title}`;
  return line;
}

function mediaInfoPreview(value: MediaInfoValue): ValuePreviewBlock {
  return {
    title: value.name || fileName(value.path),
    lines: [
      `${Math.round(value.durationSeconds)} s, ${value.container}`,
      ...value.audioTracks.map((track, index) => audioTrackLine(index + 1, track)),
      ...value.subtitleTracks.map((track) => `Subtitles ${track.index}: ${languageName(track.language)}, ${subtitleCodecName(track.codec)}`),
    ],
    cutOff: false,
  };
}

function audioSelectionPreview(value: AudioSelectionValue): ValuePreviewBlock {
  return {
    title: "Audio track",
    lines: [value.reason, `Track ${value.trackIndex + 1}: ${value.track.codec}, ${value.track.channels} ch`],
    cutOff: false,
  };
}

function audioAssetPreview(value: AudioAssetValue): ValuePreviewBlock {
  return { title: "Audio file", lines: [`${value.format.toUpperCase()} from audio track ${value.trackIndex + 1}`, value.path], cutOff: false };
}

function subtitlesPreview(value: SubtitlesValue): ValuePreviewBlock {
  return {
    title: `${formatCount(value.blocks.length, "subtitle")}, ${languageName(value.language)}`,
    lines: value.blocks.slice(0, PREVIEW_BLOCKS).map((block) => `${formatSrtTime(block.startTime)}  ${cutText(oneLine(block.text))}`),
    cutOff: value.blocks.length > PREVIEW_BLOCKS,
  };
}

/** The content's lines; a final line break ends the last line rather than starting an empty one. */
function contentLines(content: string): string[] {
  if (content === "") return [];
  const lines = content.split(/\r\n|\r|\n/);
  if (lines[lines.length - 1] === "") lines.pop();
  return lines;
}

function subtitleFilePreview(value: SubtitleFileValue): ValuePreviewBlock {
  const lines = contentLines(value.content);
  return {
    title: `${value.format.toUpperCase()} · ${formatCount(value.cueCount, "subtitle")}`,
    lines: lines.slice(0, PREVIEW_FILE_LINES).map((line) => cutText(line)),
    cutOff: lines.length > PREVIEW_FILE_LINES,
  };
}

function outputFileTitle(value: OutputFileValue): string {
  if (value.skipped) return "Left as it was";
  return value.replaced ? "Replaced" : "Saved";
}

/** The preview of one value. */
export function previewValue(value: PortValue): ValuePreviewBlock {
  switch (value.type) {
    case "media-file":
      return { title: "Video", lines: [value.path], cutOff: false };
    case "media-info":
      return mediaInfoPreview(value);
    case "audio-selection":
      return audioSelectionPreview(value);
    case "audio-asset":
      return audioAssetPreview(value);
    case "subtitles":
      return subtitlesPreview(value);
    case "subtitle-file":
      return subtitleFilePreview(value);
    case "raw-subtitle-file":
      return { title: "Subtitle file to convert", lines: [value.path, `Format: ${value.format}`], cutOff: false };
    case "output-file":
      return { title: outputFileTitle(value), lines: [value.path], cutOff: false };
  }
}

/** One block per value a step produced; none when it kept nothing. */
export function previewOutputs(outputs: StepOutputs | undefined): ValuePreviewBlock[] {
  return Object.values(outputs ?? {}).map(previewValue);
}

/** The lines a block shows, with the closing "…" line when it was cut off. */
export function shownLines(block: ValuePreviewBlock): string[] {
  return block.cutOff ? [...block.lines, CUT_OFF_LINE] : block.lines;
}
