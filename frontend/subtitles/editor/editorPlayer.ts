// The editor's player: the sound of the media file through an audio element of the page, its
// waveform, playing and pausing, seeking and the speed. For a real video it asks the back end
// for audio the page can play (copied when it can be, re-encoded once more when the element
// cannot play what it got) and for the waveform peaks; while playing it moves the playhead
// (`PlaybackClock`) every animation frame. The audio element is attached by the component that
// holds it; everything else happens here.
import type { VideoFile } from "../../media/mediaKinds";
import { AUDIO_PREPARE_PROGRESS, audioWaveform, extractAudioForPlayback, type AudioPrepareProgress } from "../../media/playbackCommands";
import { failureText, listenEvent, type Unlisten } from "../../shell/bridge/bridge";
import { localFileUrl } from "../../shell/bridge/pageServices";
import { createStore } from "../../shell/store";
import { isSubtitleOnly } from "./documentRecord";
import { SEEK_SECONDS } from "./editorKeys";
import type { SettablePlaybackClock } from "./playbackClock";
import { waveformFrom, type Waveform } from "./waveformBars";

/** The speed button steps through these, in this order. */
export const SPEEDS: readonly number[] = [1, 1.5, 2, 0.5];

export const PLAYER_STATUS = {
  preparing: "Preparing audio…",
  loading: "Loading audio…",
  reading: "Reading waveform…",
  ready: "Ready",
  noWaveform: "Waveform unavailable",
  noAudio: "Audio unavailable",
} as const;

export const AUDIO_FAILED_LOG = "[Editor] Playback audio unavailable:";
export const WAVEFORM_FAILED_LOG = "[Editor] Waveform unavailable:";
/** Why the audio is unavailable when the element cannot play even the re-encoded file. */
export const UNPLAYABLE_AUDIO = "The audio of this file cannot be played here.";

export type AudioState =
  | { phase: "off" }
  | { phase: "preparing"; percent: number | null }
  | { phase: "loading"; src: string; reencoded: boolean }
  | { phase: "ready"; src: string; reencoded: boolean }
  | { phase: "failed"; message: string };

export type WaveformState = { phase: "off" } | { phase: "reading" } | { phase: "ready"; waveform: Waveform } | { phase: "failed"; message: string };

export interface PlayerState {
  /** The media file played, null without one or for a subtitle-only document. */
  path: string | null;
  audio: AudioState;
  waveform: WaveformState;
  playing: boolean;
  speed: number;
}

/** What the player needs of an audio element (an `HTMLAudioElement` has all of it). */
export interface AudioOutput {
  src: string;
  currentTime: number;
  playbackRate: number;
  play(): Promise<void> | void;
  pause(): void;
  load(): void;
  removeAttribute(name: string): void;
  addEventListener(type: string, listener: () => void): void;
  removeEventListener(type: string, listener: () => void): void;
}

export interface FrameScheduler {
  request(callback: () => void): number;
  cancel(handle: number): void;
}

/** The page's animation frames. */
export const pageFrames: FrameScheduler = {
  request: (callback) => globalThis.requestAnimationFrame(() => callback()),
  cancel: (handle) => globalThis.cancelAnimationFrame(handle),
};

export interface PlayerOptions {
  clock: SettablePlaybackClock;
  /** The length of the document's time line, for seeks. */
  duration: () => number;
  frames?: FrameScheduler;
}

const INITIAL: PlayerState = { path: null, audio: { phase: "off" }, waveform: { phase: "off" }, playing: false, speed: 1 };

/** The status line of the player, or null when there is nothing to play. */
export function playerStatus(state: PlayerState): string | null {
  const { audio, waveform } = state;
  switch (audio.phase) {
    case "off":
      return null;
    case "failed":
      return PLAYER_STATUS.noAudio;
    case "preparing":
      return audio.percent === null ? PLAYER_STATUS.preparing : `${PLAYER_STATUS.preparing} ${Math.round(audio.percent)}%`;
    case "loading":
      return PLAYER_STATUS.loading;
  }
  if (waveform.phase === "reading") return PLAYER_STATUS.reading;
  if (waveform.phase === "failed") return PLAYER_STATUS.noWaveform;
  return PLAYER_STATUS.ready;
}

/** The speed after `speed` in the cycle (1× for a speed not in it). */
export function nextSpeed(speed: number): number {
  const at = SPEEDS.indexOf(speed);
  return SPEEDS[(at + 1) % SPEEDS.length];
}

/** A seek target kept within 0 … duration. */
export function clampSeek(seconds: number, duration: number): number {
  if (!Number.isFinite(seconds) || seconds < 0) return 0;
  return Math.min(seconds, Math.max(0, duration));
}

const hasSource = (audio: AudioState): audio is Extract<AudioState, { src: string }> => audio.phase === "loading" || audio.phase === "ready";

interface PlayedMedia {
  path: string;
  audioCodec: string;
  duration: number;
}

export class EditorPlayer {
  private readonly state = createStore<PlayerState>(INITIAL);
  private readonly clock: SettablePlaybackClock;
  private readonly duration: () => number;
  private readonly frames: FrameScheduler;
  private media: PlayedMedia | null = null;
  private generation = 0;
  private output: AudioOutput | null = null;
  private frame: number | null = null;

  constructor(options: PlayerOptions) {
    this.clock = options.clock;
    this.duration = options.duration;
    this.frames = options.frames ?? pageFrames;
  }

  getSnapshot = (): PlayerState => this.state.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);

  private update(change: Partial<PlayerState>): void {
    this.state.set({ ...this.state.getSnapshot(), ...change });
  }

  // ---- the media file ------------------------------------------------------------------------

  /**
   * Plays the sound of this record from now on: a real video's audio is prepared and its
   * waveform read; a subtitle-only record (or none) has nothing to play. The same file again
   * only brings the audio to the playhead.
   */
  show(record: VideoFile | null): void {
    const media = record && !isSubtitleOnly(record) && record.info.path ? { path: record.info.path, audioCodec: record.info.audio_codec ?? "", duration: record.info.duration } : null;
    const current = this.media;
    if (media && current && media.path === current.path && media.audioCodec === current.audioCodec && media.duration === current.duration) {
      this.seek(this.clock.get());
      return;
    }
    const generation = ++this.generation;
    this.media = media;
    // The playhead belongs to the new document already: the old audio only stops.
    this.halt();
    const working: Partial<PlayerState> = media ? { audio: { phase: "preparing", percent: null }, waveform: { phase: "reading" } } : {};
    this.state.set({ ...INITIAL, speed: this.state.getSnapshot().speed, path: media?.path ?? null, ...working });
    this.clearOutput();
    if (!media) return;
    void this.prepare(generation, media, false);
    void this.readWaveform(generation, media);
  }

  private async prepare(generation: number, media: PlayedMedia, reencode: boolean): Promise<void> {
    if (this.state.getSnapshot().audio.phase !== "preparing") this.update({ audio: { phase: "preparing", percent: null } });
    let unlisten: Unlisten | null = null;
    try {
      unlisten = await listenEvent<AudioPrepareProgress>(AUDIO_PREPARE_PROGRESS, (progress) => this.onProgress(generation, progress));
      if (generation !== this.generation) return;
      const file = await extractAudioForPlayback({ path: media.path, audioCodec: media.audioCodec, duration: media.duration, reencode });
      if (generation !== this.generation) return;
      const src = localFileUrl(file);
      this.update({ audio: { phase: "loading", src, reencoded: reencode } });
      this.loadOutput(src);
    } catch (error) {
      if (generation !== this.generation) return;
      console.error(AUDIO_FAILED_LOG, failureText(error));
      this.update({ audio: { phase: "failed", message: failureText(error) } });
    } finally {
      unlisten?.();
    }
  }

  private onProgress(generation: number, progress: AudioPrepareProgress): void {
    const { audio } = this.state.getSnapshot();
    if (generation !== this.generation || audio.phase !== "preparing") return;
    if (progress?.videoPath !== this.media?.path || !Number.isFinite(progress.percent)) return;
    this.update({ audio: { phase: "preparing", percent: progress.percent } });
  }

  private async readWaveform(generation: number, media: PlayedMedia): Promise<void> {
    try {
      const waveform = waveformFrom(await audioWaveform(media.path));
      if (generation === this.generation) this.update({ waveform: { phase: "ready", waveform } });
    } catch (error) {
      if (generation !== this.generation) return;
      console.error(WAVEFORM_FAILED_LOG, failureText(error));
      this.update({ waveform: { phase: "failed", message: failureText(error) } });
    }
  }

  // ---- the audio element ---------------------------------------------------------------------

  /** The component's audio element plays from now on; answers the detach. */
  attach(output: AudioOutput): () => void {
    this.detachOutput();
    this.output = output;
    output.addEventListener("loadedmetadata", this.onLoaded);
    output.addEventListener("error", this.onError);
    output.addEventListener("pause", this.onStopped);
    output.addEventListener("ended", this.onStopped);
    const { audio } = this.state.getSnapshot();
    if (hasSource(audio)) {
      this.update({ audio: { ...audio, phase: "loading" } });
      this.loadOutput(audio.src);
    }
    return () => {
      if (this.output === output) this.detachOutput();
    };
  }

  private detachOutput(): void {
    const output = this.output;
    if (!output) return;
    this.stopPlaying();
    output.removeEventListener("loadedmetadata", this.onLoaded);
    output.removeEventListener("error", this.onError);
    output.removeEventListener("pause", this.onStopped);
    output.removeEventListener("ended", this.onStopped);
    this.output = null;
  }

  private loadOutput(src: string): void {
    const output = this.output;
    if (!output) return;
    output.src = src;
    output.playbackRate = this.state.getSnapshot().speed;
  }

  private clearOutput(): void {
    const output = this.output;
    if (!output) return;
    output.removeAttribute("src");
    output.load();
  }

  private onLoaded = (): void => {
    const { audio } = this.state.getSnapshot();
    if (!hasSource(audio) || !this.output) return;
    this.output.currentTime = this.clock.get();
    this.output.playbackRate = this.state.getSnapshot().speed;
    if (audio.phase === "loading") this.update({ audio: { ...audio, phase: "ready" } });
  };

  /** The element cannot play its source: once re-encoded, then the audio is unavailable. */
  private onError = (): void => {
    const { audio } = this.state.getSnapshot();
    const media = this.media;
    if (!hasSource(audio) || !media) return;
    this.stopPlaying();
    if (!audio.reencoded) {
      void this.prepare(this.generation, media, true);
      return;
    }
    console.error(AUDIO_FAILED_LOG, UNPLAYABLE_AUDIO);
    this.update({ audio: { phase: "failed", message: UNPLAYABLE_AUDIO } });
  };

  /** The element paused or reached the end by itself. */
  private onStopped = (): void => {
    if (!this.state.getSnapshot().playing) return;
    this.stopPlaying();
  };

  // ---- transport -----------------------------------------------------------------------------

  /** Whether there is audio to play (loaded or loading). */
  canPlay = (): boolean => this.output !== null && hasSource(this.state.getSnapshot().audio);

  play = (): void => {
    const output = this.output;
    if (!output || !this.canPlay() || this.state.getSnapshot().playing) return;
    const generation = this.generation;
    output.playbackRate = this.state.getSnapshot().speed;
    this.update({ playing: true });
    this.scheduleFrame();
    const started = output.play();
    if (started && typeof started.catch === "function") {
      started.catch((error: unknown) => {
        if (generation !== this.generation || this.output !== output || !this.state.getSnapshot().playing) return;
        console.warn("[Editor] The audio did not start:", failureText(error));
        this.stopPlaying();
      });
    }
  };

  pause = (): void => {
    if (this.state.getSnapshot().playing) this.stopPlaying();
  };

  togglePlay = (): void => (this.state.getSnapshot().playing ? this.pause() : this.play());

  /** The playhead (and the audio) to a time within 0 … duration. */
  seek = (seconds: number): void => {
    const target = clampSeek(seconds, this.duration());
    this.clock.set(target);
    if (this.output && hasSource(this.state.getSnapshot().audio)) this.output.currentTime = target;
  };

  seekBy = (seconds: number): void => this.seek(this.clock.get() + seconds);

  /** J / Left and L / Right. */
  seekBack = (): void => this.seekBy(-SEEK_SECONDS);
  seekForward = (): void => this.seekBy(SEEK_SECONDS);

  /** "Play from here": seek, then play. */
  playFrom = (seconds: number): void => {
    this.seek(seconds);
    this.play();
  };

  cycleSpeed = (): void => {
    const speed = nextSpeed(this.state.getSnapshot().speed);
    if (this.output) this.output.playbackRate = speed;
    this.update({ speed });
  };

  /** Stops playing; the playhead stays where the audio stopped. */
  private stopPlaying(): void {
    const wasPlaying = this.halt();
    if (wasPlaying && this.output && hasSource(this.state.getSnapshot().audio)) this.clock.set(this.output.currentTime);
  }

  /** Stops the frames and the audio; answers whether it was playing. */
  private halt(): boolean {
    if (this.frame !== null) this.frames.cancel(this.frame);
    this.frame = null;
    const wasPlaying = this.state.getSnapshot().playing;
    if (wasPlaying) this.update({ playing: false });
    this.output?.pause();
    return wasPlaying;
  }

  private scheduleFrame(): void {
    if (this.frame !== null) return;
    this.frame = this.frames.request(this.onFrame);
  }

  private onFrame = (): void => {
    this.frame = null;
    if (!this.state.getSnapshot().playing || !this.output) return;
    this.clock.set(this.output.currentTime);
    this.scheduleFrame();
  };
}
