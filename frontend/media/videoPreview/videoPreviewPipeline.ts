// Which picture the editor's video stage shows for a media record: the file itself when the
// web view plays it, else a repackaged copy, else (when the user asks) a proxy made by the back
// end. One state value, replaced whole on every change. Every asynchronous step carries the
// generation it started in and changes nothing once the file has changed; a copy being made
// for a file the stage no longer shows is cancelled.
import { failureText, isCancellation, listenEvent, type Unlisten } from "../../shell/bridge/bridge";
import { localFileUrl } from "../../shell/bridge/pageServices";
import { createStore } from "../../shell/store";
import type { VideoFile } from "../mediaKinds";
import {
  cachedVideoPreview,
  cancelVideoPreview,
  prepareVideoPreview,
  VIDEO_PREVIEW_PROGRESS,
  type PreviewMode,
  type VideoPreviewProgress,
} from "../previewCommands";
import { previewSourcesFor, type PreviewSource } from "./previewSources";

export type PreviewState =
  | { phase: "none" }
  | { phase: "preparing"; step: PreviewMode; percent: number }
  | { phase: "loading"; step: PreviewSource; src: string }
  | { phase: "ready"; step: PreviewSource; src: string }
  | { phase: "ask" }
  | { phase: "failed"; message: string };

export const CANNOT_SHOW = "This video cannot be shown here.";
export const REMUX_FAILED_LOG = "Could not remux the video for the preview:";
export const PREPARE_FAILED_LOG = "Could not prepare the video preview:";

interface PreviewMedia {
  path: string;
  duration: number;
  sources: PreviewSource[];
}

const NONE: PreviewState = { phase: "none" };

export class VideoPreviewPipeline {
  private readonly state = createStore<PreviewState>(NONE);
  private media: PreviewMedia | null = null;
  private tried = -1;
  private generation = 0;
  /** The path whose copy this stage is having made, if any. */
  private inFlight: string | null = null;

  getSnapshot = (): PreviewState => this.state.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);

  private set(next: PreviewState): void {
    this.state.set(next);
  }

  private phase(): PreviewState["phase"] {
    return this.state.getSnapshot().phase;
  }

  /** The stage shows this record from now on; the same path and duration again change nothing. */
  setFile(file: VideoFile | null): void {
    const info = file?.info;
    const current = this.media;
    if (info && current && info.path === current.path && info.duration === current.duration) return;
    if (!info && !current && this.phase() === "none") return;
    this.cancelInFlight();
    const generation = ++this.generation;
    this.tried = -1;
    this.media = info?.path ? { path: info.path, duration: info.duration, sources: previewSourcesFor(info) } : null;
    if (!this.media) {
      this.set(NONE);
      return;
    }
    void this.trySource(generation, 0);
  }

  /** The stage goes away: a copy still being made for it is cancelled, late answers are ignored. */
  dispose(): void {
    this.cancelInFlight();
    this.generation++;
    this.media = null;
  }

  private cancelInFlight(): void {
    const path = this.inFlight;
    this.inFlight = null;
    if (path !== null) void cancelVideoPreview(path).catch((error: unknown) => console.warn("[VideoPreview] Cancel failed:", failureText(error)));
  }

  // ---- the sources -------------------------------------------------------------------------

  private async trySource(generation: number, index: number): Promise<void> {
    const media = this.media;
    if (generation !== this.generation || !media) return;
    this.tried = index;
    const source = media.sources[index];
    try {
      switch (source) {
        case undefined:
          this.set({ phase: "failed", message: CANNOT_SHOW });
          return;
        case "original":
          this.set({ phase: "loading", step: "original", src: localFileUrl(media.path) });
          return;
        case "remux":
          try {
            await this.prepare(generation, media, "remux");
          } catch (error) {
            if (generation !== this.generation) return;
            console.warn(REMUX_FAILED_LOG, failureText(error));
            await this.trySource(generation, index + 1);
          }
          return;
        case "transcode": {
          const cached = await cachedVideoPreview(media.path, "transcode");
          if (generation !== this.generation) return;
          this.set(cached === null ? { phase: "ask" } : { phase: "loading", step: "transcode", src: localFileUrl(cached) });
          return;
        }
      }
    } catch (error) {
      if (generation !== this.generation) return;
      console.error(PREPARE_FAILED_LOG, failureText(error));
      this.set({ phase: "failed", message: failureText(error) });
    }
  }

  /** Has the copy made, following its progress; rejects with the back end's sentence. */
  private async prepare(generation: number, media: PreviewMedia, mode: PreviewMode): Promise<void> {
    this.set({ phase: "preparing", step: mode, percent: 0 });
    this.inFlight = media.path;
    let unlisten: Unlisten | null = null;
    try {
      unlisten = await listenEvent<VideoPreviewProgress>(VIDEO_PREVIEW_PROGRESS, (progress) => this.onProgress(generation, media.path, progress));
      if (generation !== this.generation) return;
      const copy = await prepareVideoPreview(media.path, mode, media.duration);
      if (generation === this.generation) this.set({ phase: "loading", step: mode, src: localFileUrl(copy) });
    } finally {
      unlisten?.();
      if (this.inFlight === media.path && generation === this.generation) this.inFlight = null;
    }
  }

  private onProgress(generation: number, path: string, progress: VideoPreviewProgress): void {
    const state = this.state.getSnapshot();
    if (generation !== this.generation || state.phase !== "preparing") return;
    if (progress?.videoPath !== path || !Number.isFinite(progress.percent)) return;
    this.set({ ...state, percent: progress.percent });
  }

  // ---- the stage's actions ---------------------------------------------------------------------

  /** The video element shows a picture. */
  onReady = (): void => {
    const state = this.state.getSnapshot();
    if (state.phase === "loading") this.set({ ...state, phase: "ready" });
  };

  /** The video element cannot show its source (an error, or no picture): the next source. */
  onFailed = (): void => {
    const phase = this.phase();
    if (phase === "loading" || phase === "ready") void this.trySource(this.generation, this.tried + 1);
  };

  /** "Make preview copy": the proxy; a cancellation brings the offer back. */
  startProxy = async (): Promise<void> => {
    const media = this.media;
    if (!media || this.phase() !== "ask") return;
    const generation = this.generation;
    try {
      await this.prepare(generation, media, "transcode");
    } catch (error) {
      if (generation !== this.generation) return;
      this.set(isCancellation(error) ? { phase: "ask" } : { phase: "failed", message: failureText(error) });
    }
  };

  /** "Cancel" while the proxy is made: the back end stops it and answers the cancellation. */
  cancel = (): void => {
    const state = this.state.getSnapshot();
    if (state.phase !== "preparing" || state.step !== "transcode" || !this.media) return;
    void cancelVideoPreview(this.media.path).catch((error: unknown) => console.warn("[VideoPreview] Cancel failed:", failureText(error)));
  };
}
