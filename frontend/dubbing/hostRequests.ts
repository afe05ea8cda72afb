// What the dubbing host sends and reads besides plain values: request ids, progress fractions,
// the mix layout of a probed track, and the back end's records for a mix and an export.
import { getClock } from "../shell/clock";
import { DubbingHostError } from "./hostErrors";
import type { ChannelLayout } from "./project";
import type { DubbingMixSettings, DubExportOptions } from "./runOptions";
import type { EmbedAudio, EmbedDubbedOptions, MixPlan } from "./dubbingMedia";

/** A report of progress: a fraction from 0 to 1 or null while unknown, and a label. */
export interface HostProgress {
  fraction: number | null;
  label: string | null;
}

export type ProgressCallback = (progress: HostProgress) => void;

export const IDLE_PROGRESS: HostProgress = Object.freeze({ fraction: null, label: null });

let requestCounter = 0;

/** "ui-", the time in ms in base 36, "-" and a counter shared by every run of the page. */
export function newRequestId(): string {
  requestCounter += 1;
  return `ui-${getClock().now().toString(36)}-${requestCounter}`;
}

/** An event of request `id` or of one of its follow-ups ("id-retry", "id-unload"). */
export function isEventOfRequest(eventId: unknown, id: string): boolean {
  return typeof eventId === "string" && (eventId === id || eventId.startsWith(`${id}-`));
}

/** A percentage as a fraction clamped to 0..1; null for anything but a finite number. */
export function percentFraction(value: unknown): number | null {
  if (typeof value !== "number" || !Number.isFinite(value)) return null;
  return Math.min(1, Math.max(0, value / 100));
}

export const MIX_LAYOUTS: Readonly<Record<string, ChannelLayout>> = {
  mono: "mono",
  stereo: "stereo",
  "5.1": "surround51",
  "5.1(side)": "surround51_side",
};

/** The mix layout of a probed track; a layout the mix cannot handle fails with the user's sentence. */
export function mixLayoutFor(layout: string, channels: number): ChannelLayout {
  const known = MIX_LAYOUTS[layout.trim().toLowerCase()];
  if (known) return known;
  if (layout === "" && channels === 1) return "mono";
  if (layout === "" && channels === 2) return "stereo";
  const count = `${channels} ${channels === 1 ? "channel" : "channels"}`;
  const named = layout === "" ? "" : ` (${layout})`;
  throw new DubbingHostError(`This audio track has ${count}${named}, which dubbing cannot mix. Choose a mono, stereo or 5.1 track.`, "failed");
}

export interface MixClip {
  path: string;
  startSec: number;
  durationSec: number;
  tempo: number;
  endSec: number;
}

export interface MixRequest {
  videoPath: string;
  audioTrack: number;
  channelLayout: ChannelLayout;
  durationSec: number;
  clips: MixClip[];
  stems: { dialogueWav: string; backgroundWav: string };
  settings: DubbingMixSettings;
  outPath: string;
}

export interface EmbedRequest extends DubExportOptions {
  title?: string;
  videoPath: string;
  audioPath: string;
  language: string;
}

export function toMixPlan(request: MixRequest): MixPlan {
  const { settings } = request;
  return {
    source: request.videoPath,
    audio_stream: request.audioTrack,
    layout: request.channelLayout,
    duration: request.durationSec,
    clips: request.clips.map((clip) => ({ path: clip.path, start: clip.startSec, duration: clip.durationSec, tempo: clip.tempo, window_end: clip.endSec })),
    duck_db: settings.duckDb,
    keep_original: settings.keepOriginal,
    stems: { dialogue: request.stems.dialogueWav, background: request.stems.backgroundWav },
    levels: { dub_db: settings.dubDb, background_db: settings.backgroundDb, dialogue_db: settings.dialogueDb },
  };
}

export interface EmbedArguments {
  video_path: string;
  audio: EmbedAudio[];
  keep_original_audio: boolean;
  subtitles: [];
  options: EmbedDubbedOptions;
}

export function toEmbedRequest(request: EmbedRequest, languageCode: string): EmbedArguments {
  return {
    video_path: request.videoPath,
    audio: [{ path: request.audioPath, language: languageCode, title: request.title ?? null, make_default: request.makeDefault }],
    keep_original_audio: request.keepOriginalAudio,
    subtitles: [],
    options: { output: request.output === "replace" ? "replace" : "new_file", make_default: false, remove_existing: false },
  };
}
