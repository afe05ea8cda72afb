// The Embed screen's rules as plain functions over the screen's own state (the options, the
// files added by hand, the unticked subtitles and the language choices), the embedding queue's
// snapshot and the progress store. EmbedScreen.tsx only renders and wires them.
import { jobState, type JobQueueSnapshot } from "../shell/jobQueue";
import { fileName, samePath } from "../shell/kit/format";
import { getEmbedOutput } from "../shell/settings/generalSettings";
import { defaultEmbedOptions, embedOutputLabel, subtitleFileEntry, type EmbedOptions, type SubtitleFileEntry } from "../media/embedHelpers";
import type { VideoFile } from "../media/mediaKinds";
import { sidecarSubtitlePaths } from "../media/subtitleSources";
import { embedQueue, type EmbedJob } from "./embedQueue";
import type { EmbedProgressMap } from "./progressStores";

/** What the screen keeps while it is shown; leaving the screen forgets it. */
export interface EmbedScreenState {
  options: EmbedOptions;
  /** Per video path, the subtitle files the user added, in the order added. */
  added: ReadonlyMap<string, readonly string[]>;
  /** Choice keys of the offered subtitles the user unticked. */
  unticked: ReadonlySet<string>;
  /** Per choice key, the language the user picked ("" for none). */
  languages: ReadonlyMap<string, string>;
}

/** The defaults, with the output as last saved. */
export function initialEmbedScreenState(): EmbedScreenState {
  return { options: { ...defaultEmbedOptions, output: getEmbedOutput() }, added: new Map(), unticked: new Set(), languages: new Map() };
}

/** Names one offered subtitle of one video. */
export const choiceKey = (videoPath: string, subtitlePath: string): string => `${videoPath}|${subtitlePath}`;

export interface OfferedSubtitle extends SubtitleFileEntry {
  key: string;
  /** Added by hand (it can be taken off again), not found beside the video. */
  added: boolean;
  ticked: boolean;
}

const comparable = (path: string): string => path.replaceAll("\\", "/").toLowerCase();

/** The sidecars, then the added files, each path once ("\" read as "/", case ignored; the first stays). */
export function offeredSubtitles(file: VideoFile, state: EmbedScreenState): OfferedSubtitle[] {
  const video = file.info.path;
  const candidates = [
    ...sidecarSubtitlePaths(file).map((path) => ({ path, added: false })),
    ...(state.added.get(video) ?? []).map((path) => ({ path, added: true })),
  ];
  const seen = new Set<string>();
  const offered: OfferedSubtitle[] = [];
  for (const { path, added } of candidates) {
    if (seen.has(comparable(path))) continue;
    seen.add(comparable(path));
    const key = choiceKey(video, path);
    const language = state.languages.get(key) ?? subtitleFileEntry(path).language;
    offered.push({ path, language, key, added, ticked: !state.unticked.has(key) });
  }
  return offered;
}

/** The subtitles that go in: the ticked ones of a ready video. */
export function tickedSubtitles(file: VideoFile, state: EmbedScreenState): SubtitleFileEntry[] {
  if (file.status !== "ready") return [];
  return offeredSubtitles(file, state)
    .filter((subtitle) => subtitle.ticked)
    .map(({ path, language }) => ({ path, language }));
}

export function isBusy(snapshot: JobQueueSnapshot<string>, videoPath: string): boolean {
  return snapshot.queued.includes(videoPath) || snapshot.running.includes(videoPath);
}

export function isBlocked(videoPath: string, options: EmbedOptions): boolean {
  return embedOutputLabel(videoPath, options.output).blocked !== undefined;
}

/** The shown videos with a ticked subtitle, not busy, whose output is not blocked. */
export function embeddableVideos(files: readonly VideoFile[], state: EmbedScreenState, snapshot: JobQueueSnapshot<string>): VideoFile[] {
  return files.filter(
    (file) => tickedSubtitles(file, state).length > 0 && !isBusy(snapshot, file.info.path) && !isBlocked(file.info.path, state.options),
  );
}

// ---- queueing ----

export interface EmbedRequest {
  subtitles: readonly SubtitleFileEntry[];
  options: EmbedOptions;
}

/** The last request queued for each video, for Retry; it outlives the screen. */
export const lastEmbedRequests = new Map<string, EmbedRequest>();

function embedJob(videoPath: string, request: EmbedRequest): EmbedJob {
  return { key: videoPath, subtitles: request.subtitles, options: request.options };
}

/** The request of a video: its ticked subtitles with the current options. */
function currentRequest(file: VideoFile, state: EmbedScreenState): EmbedRequest {
  return { subtitles: tickedSubtitles(file, state), options: { ...state.options } };
}

/** The state with every subtitle of the jobs unticked, so that a second press does not embed it again. */
function untickQueued(state: EmbedScreenState, jobs: readonly EmbedJob[]): EmbedScreenState {
  const unticked = new Set(state.unticked);
  for (const job of jobs) for (const subtitle of job.subtitles) unticked.add(choiceKey(job.key, subtitle.path));
  return { ...state, unticked };
}

/** Queues the requests of the videos (each remembered for Retry) at once; answers the state with them unticked. */
function queueRequests(files: readonly VideoFile[], state: EmbedScreenState): EmbedScreenState {
  const jobs = files.map((file) => {
    const request = currentRequest(file, state);
    lastEmbedRequests.set(file.info.path, request);
    return embedJob(file.info.path, request);
  });
  embedQueue.enqueue(jobs);
  return untickQueued(state, jobs);
}

/** The Embed button: every embeddable video of the shown files. */
export function queueEmbeddable(files: readonly VideoFile[], state: EmbedScreenState): EmbedScreenState {
  return queueRequests(embeddableVideos(files, state, embedQueue.getSnapshot()), state);
}

/** Retry: the stored request again, else the video's ticked subtitles as the Embed button would. */
export function retryEmbed(file: VideoFile, state: EmbedScreenState): EmbedScreenState {
  const stored = lastEmbedRequests.get(file.info.path);
  if (!stored) return tickedSubtitles(file, state).length > 0 ? queueRequests([file], state) : state;
  embedQueue.enqueue([embedJob(file.info.path, stored)]);
  return state;
}

export function canRetry(file: VideoFile, state: EmbedScreenState): boolean {
  return lastEmbedRequests.has(file.info.path) || tickedSubtitles(file, state).length > 0;
}

// ---- the screen's own changes ----

/** Ticks all offered subtitles when not all are ticked, else unticks them all. */
export function toggleAllOffered(file: VideoFile, state: EmbedScreenState): EmbedScreenState {
  const offered = offeredSubtitles(file, state);
  const tickAll = offered.some((subtitle) => !subtitle.ticked);
  const unticked = new Set(state.unticked);
  for (const { key } of offered) {
    if (tickAll) unticked.delete(key);
    else unticked.add(key);
  }
  return { ...state, unticked };
}

export function setTicked(state: EmbedScreenState, key: string, ticked: boolean): EmbedScreenState {
  const unticked = new Set(state.unticked);
  if (ticked) unticked.delete(key);
  else unticked.add(key);
  return { ...state, unticked };
}

export function setLanguage(state: EmbedScreenState, key: string, language: string): EmbedScreenState {
  return { ...state, languages: new Map(state.languages).set(key, language) };
}

/** Appends the files to the video's added files, ticked. */
export function addFiles(state: EmbedScreenState, videoPath: string, paths: readonly string[]): EmbedScreenState {
  const added = new Map(state.added).set(videoPath, [...(state.added.get(videoPath) ?? []), ...paths]);
  const unticked = new Set(state.unticked);
  for (const path of paths) unticked.delete(choiceKey(videoPath, path));
  return { ...state, added, unticked };
}

export function removeAddedFile(state: EmbedScreenState, videoPath: string, path: string): EmbedScreenState {
  const remaining = (state.added.get(videoPath) ?? []).filter((candidate) => candidate !== path);
  return { ...state, added: new Map(state.added).set(videoPath, remaining) };
}

// ---- a row ----

export type TickState = "all" | "some" | "none";

export function rowTick(offered: readonly OfferedSubtitle[]): TickState {
  const ticked = offered.filter((subtitle) => subtitle.ticked).length;
  if (ticked === 0) return "none";
  return ticked === offered.length ? "all" : "some";
}

export type EmbedRowState =
  | { kind: "running"; percentage?: number; label: string }
  | { kind: "queued"; position: number }
  | { kind: "done"; output: string; label: string }
  | { kind: "failed"; error: string }
  | { kind: "idle" };

export function embedRowState(videoPath: string, snapshot: JobQueueSnapshot<string>, progress: EmbedProgressMap): EmbedRowState {
  const state = jobState(snapshot, videoPath);
  switch (state.kind) {
    case "running": {
      const entry = progress.get(videoPath);
      return { kind: "running", percentage: entry?.percentage, label: entry?.message || "Embedding…" };
    }
    case "done":
      return { kind: "done", output: state.output, label: samePath(state.output, videoPath) ? "Original updated" : fileName(state.output) };
    default:
      return state;
  }
}

/** "{n} subtitle track inside" / "{n} subtitle tracks inside", counting the tracks in the file. */
export function subtitleTracksInside(file: VideoFile): string {
  const count = file.subtitle_tracks.filter((track) => track.is_embedded).length;
  return `${count} subtitle track${count === 1 ? "" : "s"} inside`;
}

/** The running video's share (0 … 1) and its label "{file}[ — {message}]". */
export function embedBatchCurrent(snapshot: JobQueueSnapshot<string>, progress: EmbedProgressMap): { fraction: number; label?: string } {
  const video = snapshot.running[0];
  if (video === undefined) return { fraction: 0 };
  const entry = progress.get(video);
  const message = entry?.message ? ` — ${entry.message}` : "";
  return { fraction: (entry?.percentage ?? 0) / 100, label: `${fileName(video)}${message}` };
}
