// The stage's video element kept in step with the editor: muted, at the editor's speed, playing
// when the editor plays, and moved to the editor's clock when it drifts too far. Its metadata
// tells the pipeline the picture is shown (or, with no picture, that the next source is needed).
import type { PlaybackClock } from "../../subtitles/editor/playbackClock";
import type { VideoPreviewPipeline } from "./videoPreviewPipeline";

/** How far the video may be from the clock, in seconds, before it is moved. */
export const DRIFT_LIMIT_PLAYING = 0.25;
export const DRIFT_LIMIT_PAUSED = 0.04;

/**
 * How long a video that has no picture size at its metadata may take to report one (with a
 * "resize") before its source counts as having no picture. WebKitGTK can announce the metadata
 * before it has registered the video stream, so the first reading may be 0 for a real picture.
 */
export const PICTURE_SIZE_WAIT_MS = 1000;

/** `HTMLMediaElement.HAVE_METADATA`. */
const HAVE_METADATA = 1;

/** What the stage needs of a video element (an `HTMLVideoElement` has all of it). */
export interface PreviewVideo {
  currentTime: number;
  playbackRate: number;
  muted: boolean;
  readonly readyState: number;
  readonly videoWidth: number;
  readonly videoHeight: number;
  play(): Promise<void> | void;
  pause(): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

export interface PreviewVideoSyncOptions {
  clock: PlaybackClock;
  pipeline: Pick<VideoPreviewPipeline, "onReady" | "onFailed">;
  playing: boolean;
  rate: number;
  /** The picture's width ÷ height, once known. */
  onAspect: (aspect: number) => void;
}

/** Whether the video should be moved to the clock. */
export function drifted(videoTime: number, clockTime: number, playing: boolean): boolean {
  return Math.abs(videoTime - clockTime) > (playing ? DRIFT_LIMIT_PLAYING : DRIFT_LIMIT_PAUSED);
}

export class PreviewVideoSync {
  private playing: boolean;
  private rate: number;
  private readonly unsubscribe: () => void;
  /** Set while a source with no picture size yet is given time to report one. */
  private sizeWait: ReturnType<typeof setTimeout> | null = null;

  constructor(
    private readonly video: PreviewVideo,
    private readonly options: PreviewVideoSyncOptions,
  ) {
    this.playing = options.playing;
    this.rate = options.rate;
    video.muted = true;
    video.playbackRate = this.rate;
    video.addEventListener("loadedmetadata", this.onMetadata);
    video.addEventListener("resize", this.onResize);
    video.addEventListener("emptied", this.stopSizeWait);
    video.addEventListener("error", this.onError);
    this.unsubscribe = options.clock.subscribe(this.onClock);
  }

  dispose(): void {
    this.stopSizeWait();
    this.unsubscribe();
    this.video.removeEventListener("loadedmetadata", this.onMetadata);
    this.video.removeEventListener("resize", this.onResize);
    this.video.removeEventListener("emptied", this.stopSizeWait);
    this.video.removeEventListener("error", this.onError);
  }

  setPlaying(playing: boolean): void {
    if (playing === this.playing) return;
    this.playing = playing;
    if (playing) {
      this.moveToClock();
      this.start();
    } else {
      this.video.pause();
      this.moveToClock();
    }
  }

  setRate(rate: number): void {
    this.rate = rate;
    this.video.playbackRate = rate;
  }

  private moveToClock(): void {
    this.video.currentTime = this.options.clock.get();
  }

  /** Plays; a start the page refuses is left alone (the editor's clock goes on). */
  private start(): void {
    try {
      const started = this.video.play();
      if (started && typeof started.catch === "function") started.catch(() => undefined);
    } catch {
      // The same refusal, thrown rather than rejected.
    }
  }

  private onMetadata = (): void => {
    this.stopSizeWait();
    if (this.video.videoWidth > 0) {
      this.show();
      return;
    }
    this.sizeWait = setTimeout(() => {
      this.sizeWait = null;
      this.options.pipeline.onFailed();
    }, PICTURE_SIZE_WAIT_MS);
  };

  /** The picture's size arrived after the metadata: the source is shown after all. */
  private onResize = (): void => {
    if (this.sizeWait === null || !(this.video.videoWidth > 0)) return;
    this.stopSizeWait();
    this.show();
  };

  private stopSizeWait = (): void => {
    if (this.sizeWait !== null) clearTimeout(this.sizeWait);
    this.sizeWait = null;
  };

  private show(): void {
    const { videoWidth, videoHeight } = this.video;
    if (videoHeight > 0) this.options.onAspect(videoWidth / videoHeight);
    this.video.playbackRate = this.rate;
    this.moveToClock();
    if (this.playing) this.start();
    this.options.pipeline.onReady();
  }

  private onError = (): void => {
    this.stopSizeWait();
    this.options.pipeline.onFailed();
  };

  private onClock = (): void => {
    if (this.video.readyState < HAVE_METADATA) return;
    const time = this.options.clock.get();
    if (drifted(this.video.currentTime, time, this.playing)) this.video.currentTime = time;
  };
}
