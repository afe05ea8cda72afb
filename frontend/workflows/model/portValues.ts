// The values that travel on connections, one shape per value type, with the names the screen
// and the checks use for each type and the rule of which input takes which value.
import type { AudioTrack, SubtitleTrack } from "../../media/mediaKinds";

export type PortValueType =
  | "media-file"
  | "media-info"
  | "audio-selection"
  | "audio-asset"
  | "subtitles"
  | "subtitle-file"
  | "raw-subtitle-file"
  | "output-file";

/** One subtitle entry; times in seconds. */
export interface SubtitleBlock {
  id: string;
  index: number;
  startTime: number;
  endTime: number;
  text: string;
}

export interface MediaFileValue {
  type: "media-file";
  path: string;
  name: string;
}

export interface MediaInfoValue {
  type: "media-info";
  path: string;
  name: string;
  durationSeconds: number;
  /** The probe's format name. */
  container: string;
  videoStreams: number;
  audioTracks: AudioTrack[];
  subtitleTracks: SubtitleTrack[];
}

export interface AudioSelectionValue {
  type: "audio-selection";
  mediaPath: string;
  /** Position among the file's audio tracks, from 0. */
  trackIndex: number;
  track: AudioTrack;
  reason: string;
  usedFallback: boolean;
}

export interface AudioAssetValue {
  type: "audio-asset";
  /** A scratch file of the run. */
  path: string;
  sourcePath: string;
  trackIndex: number;
  /** A normalised language code, or "". */
  language: string;
  format: "wav" | "flac" | "mp3" | "m4a";
  temporary: true;
}

export type SubtitleOrigin = "file" | "transcription" | "translation";

export interface SubtitlesValue {
  type: "subtitles";
  blocks: SubtitleBlock[];
  /** A language code, "und" when unknown. */
  language: string;
  origin: SubtitleOrigin;
  /** The job's source file. */
  sourcePath: string;
  sourceFormat?: "srt" | "vtt" | "ass";
  /** The original ASS text. */
  assSource?: string;
  translatedFrom?: string;
}

export interface SubtitleFileValue {
  type: "subtitle-file";
  format: "srt" | "vtt" | "ass" | "txt";
  content: string;
  language: string;
  cueCount: number;
  sourcePath: string;
}

export interface RawSubtitleFileValue {
  type: "raw-subtitle-file";
  path: string;
  name: string;
  format: "sup" | "vobsub" | "microdvd";
  /** The video the file was extracted from. */
  mediaPath?: string;
}

export interface OutputFileValue {
  type: "output-file";
  path: string;
  kind: "subtitles" | "audio" | "video";
  /** An existing file was left as it was. */
  skipped: boolean;
  replaced: boolean;
}

export type PortValue =
  | MediaFileValue
  | MediaInfoValue
  | AudioSelectionValue
  | AudioAssetValue
  | SubtitlesValue
  | SubtitleFileValue
  | RawSubtitleFileValue
  | OutputFileValue;

interface PortTypeNames {
  /** The name on ports and in the step picker's messages. */
  displayName: string;
  /** The phrase the connection checks use. */
  phrase: string;
}

export const PORT_TYPES: Readonly<Record<PortValueType, PortTypeNames>> = {
  "media-file": { displayName: "Video", phrase: "a video file" },
  "media-info": { displayName: "Tracks", phrase: "a video with its tracks inspected" },
  "audio-selection": { displayName: "Audio track", phrase: "a chosen audio track" },
  "audio-asset": { displayName: "Audio file", phrase: "an audio file" },
  subtitles: { displayName: "Subtitles", phrase: "subtitles" },
  "subtitle-file": { displayName: "Subtitle file", phrase: "a subtitle file" },
  "raw-subtitle-file": { displayName: "Image subtitles", phrase: "an image or MicroDVD subtitle file" },
  "output-file": { displayName: "Saved file", phrase: "a saved file" },
};

export function portTypeDisplayName(type: PortValueType): string {
  return PORT_TYPES[type].displayName;
}

export function portTypePhrase(type: PortValueType): string {
  return PORT_TYPES[type].phrase;
}

/** What an input needs to know to decide whether it takes a value. */
export interface AcceptingPort {
  accepts: readonly PortValueType[];
  strict?: boolean;
}

/**
 * Whether the input takes a value of the type: listed, or, unless the input is strict, an
 * inspected video standing in for the video it describes.
 */
export function acceptsType(input: AcceptingPort, type: PortValueType): boolean {
  if (input.accepts.includes(type)) return true;
  return !input.strict && type === "media-info" && input.accepts.includes("media-file");
}
