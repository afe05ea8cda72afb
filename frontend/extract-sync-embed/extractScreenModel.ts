// The Extract screen's rules as plain functions: which tracks are on screen, the language
// selector and the selection, what each track's row shows, the batch bar's label and the
// tools notice. ExtractScreen.tsx only renders and wires them.
import { jobState, type JobQueueSnapshot } from "../shell/jobQueue";
import { fileExtension, fileName } from "../shell/kit/format";
import { languageName } from "../shell/languages";
import { isImageSubtitleCodec, type SubtitleTrack, type VideoFile } from "../media/mediaKinds";
import { extractionKey, type ExtractProgressEntry, type ExtractProgressMap } from "./progressStores";
import { extractionJob, type ExtractionJob } from "./extractionQueue";

const CODEC_LABELS: Readonly<Record<string, string>> = {
  subrip: "SubRip text",
  srt: "SubRip text",
  ass: "ASS styled text",
  ssa: "SSA styled text",
  mov_text: "MP4 text",
  webvtt: "WebVTT text",
  hdmv_pgs_subtitle: "PGS image (Blu-ray)",
  pgssub: "PGS image (Blu-ray)",
  dvd_subtitle: "VobSub image (DVD)",
  dvdsub: "VobSub image (DVD)",
  dvb_subtitle: "DVB image",
  dvb_teletext: "Teletext",
};

/** What a codec is called on screen; a codec the table lacks is shown as it is. */
export function codecLabel(codec: string): string {
  const key = codec.toLowerCase();
  return Object.prototype.hasOwnProperty.call(CODEC_LABELS, key) ? CODEC_LABELS[key] : codec;
}

/** "Unknown" for an empty or undetermined tag, else the English name (the tag in capitals when unknown). */
export const trackLanguageLabel = (language: string): string => languageName(language);

/** One extractable track on screen. */
export interface ScreenTrack {
  key: string;
  file: VideoFile;
  track: SubtitleTrack;
  languageLabel: string;
}

export function embeddedTracks(file: VideoFile): SubtitleTrack[] {
  return file.subtitle_tracks.filter((track) => track.is_embedded);
}

export function sidecarTracks(file: VideoFile): SubtitleTrack[] {
  return file.subtitle_tracks.filter((track) => !track.is_embedded);
}

/** The embedded tracks of a ready file, in the probe's order. */
export function fileTracks(file: VideoFile): ScreenTrack[] {
  if (file.status !== "ready") return [];
  return embeddedTracks(file).map((track) => ({
    key: extractionKey(file.info.path, track.index),
    file,
    track,
    languageLabel: trackLanguageLabel(track.language),
  }));
}

export function tracksOnScreen(files: readonly VideoFile[]): ScreenTrack[] {
  return files.flatMap(fileTracks);
}

// ---- the language selector and the selection ----

export const ALL_TRACKS = "all";
export const CLEAR_SELECTION = "clear";
const LANGUAGE_PREFIX = "language:";

export interface SelectorOption {
  value: string;
  label: string;
}

/** One option per language label ("{label} · {count}", most tracks first, then by label), then all and clear. */
export function languageSelectorOptions(tracks: readonly ScreenTrack[]): SelectorOption[] {
  const counts = new Map<string, number>();
  for (const { languageLabel } of tracks) counts.set(languageLabel, (counts.get(languageLabel) ?? 0) + 1);
  const languages = [...counts].sort(([a, m], [b, n]) => n - m || a.localeCompare(b));
  return [
    ...languages.map(([label, count]) => ({ value: LANGUAGE_PREFIX + label, label: `${label} · ${count}` })),
    { value: ALL_TRACKS, label: `All tracks · ${tracks.length}` },
    { value: CLEAR_SELECTION, label: "Clear selection" },
  ];
}

/** The selection after a choice in the language selector. */
export function applySelectorChoice(selection: ReadonlySet<string>, tracks: readonly ScreenTrack[], choice: string): Set<string> {
  const next = new Set(selection);
  if (choice === CLEAR_SELECTION) {
    for (const { key } of tracks) next.delete(key);
  } else if (choice === ALL_TRACKS) {
    for (const { key } of tracks) next.add(key);
  } else if (choice.startsWith(LANGUAGE_PREFIX)) {
    const label = choice.slice(LANGUAGE_PREFIX.length);
    for (const track of tracks) if (track.languageLabel === label) next.add(track.key);
  }
  return next;
}

export type TickState = "all" | "some" | "none";

export function tickState(selection: ReadonlySet<string>, keys: readonly string[]): TickState {
  const picked = keys.filter((key) => selection.has(key)).length;
  if (picked === 0) return "none";
  return picked === keys.length ? "all" : "some";
}

/** The file's tick box: all of its tracks when not all were selected, else none. */
export function toggleFileSelection(selection: ReadonlySet<string>, keys: readonly string[]): Set<string> {
  const next = new Set(selection);
  const selectAll = tickState(selection, keys) !== "all";
  for (const key of keys) {
    if (selectAll) next.add(key);
    else next.delete(key);
  }
  return next;
}

export function toggleTrackSelection(selection: ReadonlySet<string>, key: string): Set<string> {
  const next = new Set(selection);
  if (!next.delete(key)) next.add(key);
  return next;
}

const isBusy = (snapshot: JobQueueSnapshot<string>, key: string): boolean => snapshot.queued.includes(key) || snapshot.running.includes(key);

/** The selected tracks that are neither queued nor running, as jobs in screen order. */
export function jobsToEnqueue(selection: ReadonlySet<string>, tracks: readonly ScreenTrack[], snapshot: JobQueueSnapshot<string>): ExtractionJob[] {
  return tracks.filter(({ key }) => selection.has(key) && !isBusy(snapshot, key)).map(trackJob);
}

export function trackJob({ file, track }: ScreenTrack): ExtractionJob {
  return extractionJob(file.info.path, track.index, track.language);
}

// ---- a track's row ----

export type TrackState =
  | { kind: "running"; percentage?: number; label: string }
  | { kind: "queued"; position: number }
  | { kind: "succeeded"; output: string; opensIn: "convert" | "edit" }
  | { kind: "failed"; error: string }
  | { kind: "idle" };

/** Picture subtitle files have no text yet: they go to the Convert screen. */
export function outputOpensIn(output: string): "convert" | "edit" {
  const extension = fileExtension(output);
  return extension === "sup" || extension === "sub" ? "convert" : "edit";
}

export function trackState(key: string, snapshot: JobQueueSnapshot<string>, progress: ExtractProgressMap): TrackState {
  const state = jobState(snapshot, key);
  switch (state.kind) {
    case "running": {
      const entry = progress.get(key);
      return { kind: "running", percentage: entry?.percentage, label: entry?.message || "Extracting…" };
    }
    case "done":
      return { kind: "succeeded", output: state.output, opensIn: outputOpensIn(state.output) };
    default:
      return state;
  }
}

export function extractedCount(keys: readonly string[], snapshot: JobQueueSnapshot<string>): number {
  return keys.filter((key) => snapshot.results.get(key)?.ok === true).length;
}

/** "{title} · {codec} · track {n}", without the title when there is none. */
export function trackDescription(track: SubtitleTrack): string {
  const title = track.title ? `${track.title} · ` : "";
  return `${title}${codecLabel(track.codec)} · track ${track.index}`;
}

export const isImageTrack = (track: SubtitleTrack): boolean => isImageSubtitleCodec(track.codec);

export const trackCountText = (count: number): string => `${count} ${count === 1 ? "track" : "tracks"}`;

/** A sidecar's name on screen: its file name, else "External file {n}". */
export function sidecarName(track: SubtitleTrack): string {
  return track.title ? fileName(track.title) : `External file ${Math.abs(track.index)}`;
}

// ---- the batch bar ----

/** The running job's share (0 … 1) and its label "{file} · {language}[ — {message}]". */
export function batchCurrent(snapshot: JobQueueSnapshot<string>, progress: ExtractProgressMap, tracks: readonly ScreenTrack[]): { fraction: number; label?: string } {
  const key = snapshot.running[0];
  if (key === undefined) return { fraction: 0 };
  const entry: ExtractProgressEntry | undefined = progress.get(key);
  const fraction = (entry?.percentage ?? 0) / 100;
  const track = tracks.find((candidate) => candidate.key === key);
  if (!track) return { fraction };
  const message = entry?.message ? ` — ${entry.message}` : "";
  return { fraction, label: `${track.file.info.filename} · ${track.languageLabel}${message}` };
}
