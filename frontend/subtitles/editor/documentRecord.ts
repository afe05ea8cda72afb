// The media record a document is shown against, and what the other screens hand the editor
// when they open it: a subtitle path, or a media record with its blocks and file.
import type { VideoFile } from "../../media/mediaKinds";
import { fileName, siblingPath, stripExtension } from "../../shell/kit/format";
import type { FormattingDialect } from "../formatting";
import { isAssBlockId, type SubtitleBlock } from "../subtitleBlock";
import type { ReadOptions } from "../subtitleParser";
import { blockIndexOf } from "./blockIndex";

/** Every file the screen opens is read with formatting kept and re-wrapped to the layout settings. */
export const EDITOR_READ_OPTIONS: ReadOptions = { formatting: true, keepLines: false };

export const SUBTITLE_ONLY_FORMAT = "subtitle-only";
export const UNNAMED_SUBTITLE = "subtitle.srt";

/** The latest end among the blocks, 0 without blocks. */
export function lastEnd(blocks: readonly SubtitleBlock[]): number {
  let end = 0;
  for (const block of blocks) if (block.endTime > end) end = block.endTime;
  return end;
}

/** The record of a document without a video: no streams, lasting until 1 s after the last block. */
export function subtitleOnlyRecord(path: string | null, blocks: readonly SubtitleBlock[]): VideoFile {
  return {
    info: {
      path: path ?? "",
      filename: path ? fileName(path) : UNNAMED_SUBTITLE,
      size: 0,
      duration: blocks.length === 0 ? 0 : lastEnd(blocks) + 1,
      format: SUBTITLE_ONLY_FORMAT,
      video_codec: "",
      audio_codec: "",
      resolution: "",
      framerate: "",
      bitrate: "",
    },
    video_streams: 0,
    audio_streams: 0,
    audio_tracks: [],
    subtitle_tracks: [],
    status: "ready",
  };
}

export const isSubtitleOnly = (media: VideoFile): boolean => media.info.format === SUBTITLE_ONLY_FORMAT;

/** How long the document's time line runs: a subtitle-only record follows its blocks. */
export function documentDuration(media: VideoFile, blocks: readonly SubtitleBlock[]): number {
  if (!isSubtitleOnly(media)) return media.info.duration;
  // The index's running latest end, which the table and the timeline keep for the same list.
  return blocks.length === 0 ? 0 : Math.max(0, blockIndexOf(blocks).reach[blocks.length - 1]) + 1;
}

/** ASS override codes for a document read from an ASS or SSA file or tied to ASS lines, else HTML-like tags. */
export function documentDialect(sourcePath: string | null, blocks: readonly SubtitleBlock[]): FormattingDialect {
  if (sourcePath !== null && /\.(ass|ssa)$/i.test(sourcePath)) return "ass";
  return blocks.some((block) => isAssBlockId(block.id)) ? "ass" : "html";
}

/** The name the document goes by in questions and task labels. */
export const documentName = (media: VideoFile): string => media.info.filename || fileName(media.info.path) || UNNAMED_SUBTITLE;

/** A save dialog's starting path: the media file's stem with the extension, beside the media file when it has a folder. */
export function defaultSavePath(media: VideoFile, extension: string): string {
  const name = `${stripExtension(documentName(media))}${extension}`;
  return media.info.path ? siblingPath(media.info.path, name) : name;
}

/** What another screen asked the editor to open. */
export type OpenRequest =
  | { kind: "subtitle"; path: string }
  | { kind: "media"; media: VideoFile; blocks: SubtitleBlock[]; subtitlePath: string | null };

function isBlockList(value: unknown): value is SubtitleBlock[] {
  return (
    Array.isArray(value) &&
    value.every((block) => block !== null && typeof block === "object" && typeof block.id === "string" && typeof block.text === "string" && Number.isFinite(block.startTime) && Number.isFinite(block.endTime))
  );
}

/**
 * The request in a navigation state: {openSubtitle: path} from the open-request router, or
 * {videoFile, subtitles, subtitleFile}; null for anything else.
 */
export function readOpenRequest(state: unknown): OpenRequest | null {
  if (state === null || typeof state !== "object") return null;
  const { openSubtitle, videoFile, subtitles, subtitleFile } = state as Record<string, unknown>;
  const subtitlePath = typeof subtitleFile === "string" && subtitleFile !== "" ? subtitleFile : null;
  if (videoFile !== null && typeof videoFile === "object" && typeof (videoFile as VideoFile).info?.path === "string") {
    return { kind: "media", media: videoFile as VideoFile, blocks: isBlockList(subtitles) ? subtitles.map((block, i) => ({ ...block, index: block.index ?? i + 1 })) : [], subtitlePath };
  }
  if (typeof openSubtitle === "string" && openSubtitle !== "") return { kind: "subtitle", path: openSubtitle };
  if (subtitlePath !== null) return { kind: "subtitle", path: subtitlePath };
  return null;
}
