// The Sync tool's state and work: the video that belongs to the opened subtitle (found beside
// it or chosen), what can be synced against (its audio tracks, its text subtitle tracks, the
// subtitle files beside it, or any subtitle file), the options, and one sync at a time through
// the tool's run controller. Everything here lasts as long as the screen.
import { dialogs } from "../shell/bridge/pageServices";
import { fileName, samePath, showError } from "../shell/kit";
import { languageFromFileName } from "../shell/languages";
import { createStore, type ReadableStore } from "../shell/store";
import { defaultAudioTrackIndex, describeAudioTrack } from "../media/audioTracks";
import { isSubtitlePath, subtitleExtensions, videoExtensions, type AudioTrack, type VideoFile } from "../media/mediaKinds";
import { scanVideoFile } from "../media/mediaCommands";
import { listSubtitleSources, type FileSubtitleSource, type SubtitleSource } from "../media/subtitleSources";
import { findSiblingVideo } from "../workflows/host/siblings";
import { defaultSyncOptions, type SyncOptions } from "../workflows/screen/settings/syncOptions";
import { loadSubtitleSource } from "../subtitles/editor/trackLoader";
import type { SubtitleBlock } from "../subtitles/subtitleBlock";
import type { RunController } from "../subtitles/tools/runController";
import { syncSubtitles, type SyncProgressReport, type SyncReference } from "./syncService";

export const SYNC_FAILED_TITLE = "Sync failed";
export const VIDEO_FAILED_TITLE = "Could not open that video";
export const CHOOSE_REFERENCE = "Choose what to sync against.";
export const READING_REFERENCE = "Reading the reference track…";
const AUDIO = "audio:";
const FILE = "file";

export interface SyncVideo {
  path: string;
  audio: AudioTrack[];
  /** The subtitles of the video that can be synced against. */
  tracks: SubtitleSource[];
}

export interface SyncToolState {
  video: SyncVideo | null;
  /** The video beside the subtitle is being looked for, or a video is being probed. */
  looking: boolean;
  /** A subtitle file chosen with "Subtitle file…". */
  referenceFile: string | null;
  /** The chosen entry of "Sync against"; empty for none. */
  selection: string;
  options: SyncOptions;
  progress: SyncProgressReport;
}

export interface SyncEntry {
  value: string;
  label: string;
  icon: string;
  hint: string;
}

/** What the tool reads of the opened document. */
export interface SyncDocument {
  blocks: readonly SubtitleBlock[] | null;
  path: string | null;
  fileName: string;
}

const NO_PROGRESS: SyncProgressReport = { percentage: 0, message: "" };

const INITIAL: SyncToolState = {
  video: null,
  looking: false,
  referenceFile: null,
  selection: "",
  options: { ...defaultSyncOptions },
  progress: NO_PROGRESS,
};

const SLOW = "Slow · minutes";
const FAST = "Fast · seconds";

/**
 * The subtitles of a probed video to sync against: its text tracks, and the text subtitle files
 * beside it other than the opened one.
 */
export function subtitleCandidates(video: VideoFile, documentPath: string | null): SubtitleSource[] {
  return listSubtitleSources(video).filter(
    (source) => source.type === "embedded" || (isSubtitlePath(source.path) && (documentPath === null || !samePath(source.path, documentPath))),
  );
}

/** The entries of "Sync against", in the order they are offered. */
export function syncEntries({ video, referenceFile }: Pick<SyncToolState, "video" | "referenceFile">): SyncEntry[] {
  const entries: SyncEntry[] = [];
  if (video) {
    if (video.audio.length === 1) entries.push({ value: `${AUDIO}0`, label: "The video's audio", icon: "graphic_eq", hint: SLOW });
    else video.audio.forEach((track, i) => entries.push({ value: `${AUDIO}${i}`, label: `Audio: ${describeAudioTrack(track, i)}`, icon: "graphic_eq", hint: SLOW }));
    for (const track of video.tracks) {
      entries.push({ value: track.id, label: track.label, icon: track.type === "embedded" ? "subtitles" : "description", hint: FAST });
    }
  }
  if (referenceFile !== null) entries.push({ value: FILE, label: fileName(referenceFile), icon: "description", hint: FAST });
  return entries;
}

/** The line under "Sync against". */
export function videoHint({ video, looking }: Pick<SyncToolState, "video" | "looking">): string {
  if (looking) return "Looking for the video…";
  return video ? `Video: ${fileName(video.path)}` : "No video chosen.";
}

/** The notice shown when there is nothing to offer and no video is being looked for. */
export function nothingToSyncNotice(state: Pick<SyncToolState, "video" | "looking" | "referenceFile">): { title: string; text: string } | null {
  if (state.looking || syncEntries(state).length > 0) return null;
  if (state.video) {
    return {
      title: "Nothing to sync against in this video",
      text: `${fileName(state.video.path)} has no audio track and no text subtitle track. Choose another video, or a subtitle that is already in sync.`,
    };
  }
  return {
    title: "Nothing to sync against yet",
    text: "No video with a matching name sits beside this subtitle. Choose the video it belongs to, or a subtitle that is already in sync.",
  };
}

/** The shell's open dialog for one file with one filter; the chosen path, or null. */
export async function pickFile(filterName: string, extensions: readonly string[]): Promise<string | null> {
  const chosen = await dialogs.open({ filters: [{ name: filterName, extensions: [...extensions] }] });
  return chosen && chosen.length > 0 ? chosen[0] : null;
}

const noSubtitlesIn = (label: string) => new Error(`${label} has no subtitles to sync against.`);

export class SyncTool implements ReadableStore<SyncToolState> {
  private readonly store = createStore<SyncToolState>(INITIAL);
  private documentPath: string | null = null;
  /** Counts document changes and video openings; an answer for an older one is dropped. */
  private ticket = 0;

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  constructor(readonly run: RunController<SubtitleBlock[]>) {}

  private update(change: Partial<SyncToolState>): void {
    this.store.set({ ...this.store.getSnapshot(), ...change });
  }

  /** Another document (or none) is open: forget the video and the choices, and look for its video. */
  async documentChanged(path: string | null): Promise<void> {
    this.documentPath = path;
    const ticket = ++this.ticket;
    this.update({ video: null, referenceFile: null, selection: "", looking: path !== null });
    if (path === null) return;
    const video = await findSiblingVideo(path);
    if (ticket !== this.ticket) return;
    if (video === null) this.update({ looking: false });
    else await this.openVideo(video);
  }

  /** Probes the video and offers its audio and subtitles; the audio track that suits the subtitle is chosen. */
  async openVideo(path: string): Promise<void> {
    const ticket = ++this.ticket;
    this.update({ looking: true });
    let file: VideoFile;
    try {
      file = await scanVideoFile(path);
    } catch (error) {
      if (ticket !== this.ticket) return;
      this.update({ looking: false });
      await showError(VIDEO_FAILED_TITLE, error);
      return;
    }
    if (ticket !== this.ticket) return;
    const tracks = subtitleCandidates(file, this.documentPath);
    const audio = file.audio_tracks;
    const language = this.documentPath === null ? "" : languageFromFileName(this.documentPath);
    const selection = audio.length > 0 ? `${AUDIO}${defaultAudioTrackIndex(audio, language)}` : (tracks[0]?.id ?? "");
    this.update({ video: { path, audio, tracks }, selection, looking: false });
  }

  async chooseVideo(): Promise<void> {
    const path = await pickFile("Video", videoExtensions);
    if (path !== null) await this.openVideo(path);
  }

  async chooseReferenceFile(): Promise<void> {
    const path = await pickFile("Subtitles", subtitleExtensions);
    if (path !== null) this.update({ referenceFile: path, selection: FILE });
  }

  select(selection: string): void {
    this.update({ selection });
  }

  setOptions(patch: Partial<SyncOptions>): void {
    this.update({ options: { ...this.store.getSnapshot().options, ...patch } });
  }

  /** Whether an audio track is what the sync will listen to. */
  audioSelected(): boolean {
    const { selection, video } = this.store.getSnapshot();
    return selection.startsWith(AUDIO) && video !== null;
  }

  canStart(document: SyncDocument): boolean {
    const state = this.store.getSnapshot();
    return document.blocks !== null && !state.looking && syncEntries(state).some((entry) => entry.value === state.selection);
  }

  /** Syncs the document's blocks against the chosen reference; settles when the run has ended. */
  async start(document: SyncDocument): Promise<void> {
    const blocks = document.blocks;
    if (blocks === null || !this.canStart(document)) return;
    const state = this.store.getSnapshot();
    const label = document.fileName || "subtitles";
    this.update({ progress: { percentage: 0, message: "Starting…" } });
    await this.run.start(async (signal) => {
      const reference = await this.reference(state, signal);
      return syncSubtitles(blocks, reference, state.options, { label, signal, onProgress: (progress) => this.update({ progress }) });
    });
    this.update({ progress: NO_PROGRESS });
  }

  stop(): void {
    this.run.stop();
  }

  private async reference({ selection, video, referenceFile }: SyncToolState, signal: AbortSignal): Promise<SyncReference> {
    if (selection.startsWith(AUDIO) && video !== null) {
      return { kind: "media", path: video.path, audioStream: Number(selection.slice(AUDIO.length)) };
    }
    if (selection === FILE && referenceFile !== null) {
      const source: FileSubtitleSource = { id: FILE, label: fileName(referenceFile), type: "file", path: referenceFile, language: "" };
      const blocks = await loadSubtitleSource(source, referenceFile, { signal });
      if (blocks.length === 0) throw noSubtitlesIn(source.label);
      return { kind: "subtitle", blocks };
    }
    const candidate = video?.tracks.find((track) => track.id === selection);
    if (!video || !candidate) throw new Error(CHOOSE_REFERENCE);
    this.update({ progress: { percentage: 5, message: READING_REFERENCE } });
    const blocks = await loadSubtitleSource(candidate, video.path, { signal });
    if (blocks.length === 0) throw noSubtitlesIn(candidate.label);
    return { kind: "subtitle", blocks };
  }
}
