// The subtitles a video offers the editor, and files dropped on the window. Whenever a video is
// shown, its text tracks and the subtitle files beside it are listed; when it comes without
// blocks the "Select subtitle track" dialog opens. A track replaces the document (after the
// discard question) with the blocks read from it. A dropped video opens as the video; a dropped
// subtitle file opens as the document, or, beside an open video, loads as one of its tracks.
import { isSubtitlePath, isVideoPath, type VideoFile } from "../../media/mediaKinds";
import { listSubtitleSources, sidecarSource, type FileSubtitleSource, type SubtitleSource } from "../../media/subtitleSources";
import { showError, showMessage } from "../../shell/kit/dialogs";
import { fileName } from "../../shell/kit/format";
import { languageFromFileName } from "../../shell/languages";
import { createStore } from "../../shell/store";
import { isCancelled } from "../ai/cancellation";
import type { SubtitleBlock } from "../subtitleBlock";
import { EDITOR_READ_OPTIONS, isSubtitleOnly } from "./documentRecord";
import type { DocumentSource } from "./editorSession";
import { loadSubtitleSource } from "./trackLoader";

export const TRACK_DIALOG = {
  title: "Select subtitle track",
  text: "Multiple subtitle tracks were found for this video.",
  skip: "Skip / create new",
} as const;

export const LOAD_FAILED_TITLE = "Failed to load subtitle track";
export const NOTHING_TO_LOAD = "Nothing to load";
export const nothingToLoadText = (label: string): string => `${label} has no subtitles the editor can read.`;

export const NOT_OPENABLE_TITLE = "Not a file the editor opens";
export const notOpenableText = (path: string): string =>
  `${fileName(path)}\n\nThe editor opens videos and SubRip (.srt), WebVTT (.vtt) and SubStation (.ass, .ssa) subtitles.`;

export interface TracksState {
  /** The tracks of the video shown (none for a subtitle-only document). */
  offered: readonly SubtitleSource[];
  dialogOpen: boolean;
  /** The label of the track being read, while it is. */
  loading: string | null;
}

/** What a dropped file does, by its extension and whether a video is open. */
export type DropAction = { kind: "video" } | { kind: "subtitle" } | { kind: "track"; source: FileSubtitleSource } | { kind: "refuse" };

export function dropAction(path: string, videoOpen: boolean): DropAction {
  if (isVideoPath(path)) return { kind: "video" };
  if (isSubtitlePath(path)) return videoOpen ? { kind: "track", source: sidecarSource(path, languageFromFileName(path)) } : { kind: "subtitle" };
  return { kind: "refuse" };
}

/** Where the blocks of a track came from, for saving: a sidecar is a file of its own, a track belongs to the video. */
function trackOrigin(source: SubtitleSource, videoPath: string): DocumentSource {
  return source.type === "file" ? { path: source.path, type: "file" } : { path: videoPath, type: "embedded" };
}

/** What the tracks use of the editor's store: its document, and the ways to open or show one. */
export interface TracksEditor {
  subscribe(listener: () => void): () => void;
  getSnapshot(): { document: { media: VideoFile } | null; blocks: readonly SubtitleBlock[] };
  currentGeneration(): number;
  exclusive<T>(job: () => Promise<T>): Promise<T>;
  confirmDiscard(): Promise<boolean>;
  showMedia(media: VideoFile, blocks: readonly SubtitleBlock[], source: DocumentSource | null): void;
  openVideoFile(path: string): Promise<void>;
  openSubtitleFile(path: string): Promise<void>;
}

const INITIAL: TracksState = { offered: [], dialogOpen: false, loading: null };

export class EditorTracks {
  private readonly state = createStore<TracksState>(INITIAL);
  private shownGeneration = -1;

  constructor(private readonly editor: TracksEditor) {
    editor.subscribe(this.followDocument);
  }

  getSnapshot = (): TracksState => this.state.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);

  private update(change: Partial<TracksState>): void {
    this.state.set({ ...this.state.getSnapshot(), ...change });
  }

  /** A new document: its video's tracks are listed, and offered at once when it has no blocks. */
  private followDocument = (): void => {
    const generation = this.editor.currentGeneration();
    if (generation === this.shownGeneration) return;
    this.shownGeneration = generation;
    const { document, blocks } = this.editor.getSnapshot();
    const offered = document && !isSubtitleOnly(document.media) ? listSubtitleSources(document.media) : [];
    this.update({ offered, dialogOpen: offered.length > 0 && blocks.length === 0 });
  };

  openDialog = (): void => {
    if (this.state.getSnapshot().offered.length > 0) this.update({ dialogOpen: true });
  };

  closeDialog = (): void => this.update({ dialogOpen: false });

  /** The video of the open document, or null for none or a subtitle-only one. */
  private openVideo() {
    const document = this.editor.getSnapshot().document;
    return document && !isSubtitleOnly(document.media) ? document.media : null;
  }

  /**
   * Reads the track and shows its blocks with the video, after the discard question. A track
   * without blocks, a failure and the picture-track refusal are told in a message box; a
   * cancelled extraction ends quietly.
   */
  loadTrack = (source: SubtitleSource): Promise<void> =>
    this.editor.exclusive(async () => {
      this.closeDialog();
      const media = this.openVideo();
      if (!media || !(await this.editor.confirmDiscard())) return;
      this.update({ loading: source.label });
      let blocks: SubtitleBlock[];
      try {
        blocks = await loadSubtitleSource(source, media.info.path, EDITOR_READ_OPTIONS);
      } catch (error) {
        if (!isCancelled(error)) await showError(LOAD_FAILED_TITLE, error);
        return;
      } finally {
        this.update({ loading: null });
      }
      if (blocks.length === 0) {
        await showMessage(NOTHING_TO_LOAD, nothingToLoadText(source.label));
        return;
      }
      this.editor.showMedia(media, blocks, trackOrigin(source, media.info.path));
    });

  /** Files dropped on the window: the first one is opened by its kind. */
  dropFiles = async (paths: readonly string[]): Promise<void> => {
    const path = paths[0];
    if (path === undefined) return;
    const action = dropAction(path, this.openVideo() !== null);
    switch (action.kind) {
      case "video":
        return this.editor.openVideoFile(path);
      case "subtitle":
        return this.editor.openSubtitleFile(path);
      case "track":
        return this.loadTrack(action.source);
      case "refuse":
        return showMessage(NOT_OPENABLE_TITLE, notOpenableText(path), "warning");
    }
  };
}
