import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { AUDIO_PREPARE_PROGRESS } from "../../media/playbackCommands";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { subtitleOnlyRecord } from "./documentRecord";
import { manualFrames, videoRecord } from "./editorTestSupport";
import { clampSeek, EditorPlayer, nextSpeed, PLAYER_STATUS, playerStatus, SPEEDS, type AudioOutput } from "./editorPlayer";
import { createPlaybackClock, type SettablePlaybackClock } from "./playbackClock";

const CLIPS = "/home/tester/clips";
const TALK = `${CLIPS}/talk.mp4`;
const MUSIC = `${CLIPS}/music.mkv`;
const CACHE = "/home/tester/.cache/nl.ferrow.QuilloraApp/audio_playback";

/** An audio element that plays only in the test's imagination. */
class FakeAudio extends EventTarget implements AudioOutput {
  src = "";
  currentTime = 0;
  playbackRate = 1;
  paused = true;
  refuseStart = false;
  readonly sources: string[] = [];

  constructor() {
    super();
    const base = this;
    let src = "";
    Object.defineProperty(this, "src", {
      get: () => src,
      set: (value: string) => {
        src = value;
        base.sources.push(value);
      },
    });
  }

  play(): Promise<void> {
    if (this.refuseStart) return Promise.reject(new Error("NotAllowedError"));
    this.paused = false;
    return Promise.resolve();
  }
  pause(): void {
    if (this.paused) return;
    this.paused = true;
    this.fire("pause");
  }
  load(): void {}
  removeAttribute(name: string): void {
    if (name === "src") this.src = "";
  }
  fire(type: string): void {
    this.dispatchEvent(new Event(type));
  }
}

function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((ok, fail) => {
    resolve = ok;
    reject = fail;
  });
  return { promise, resolve, reject };
}

let host: MockBridge;
let clock: SettablePlaybackClock;
let frames: ReturnType<typeof manualFrames>;
let player: EditorPlayer;
let audio: FakeAudio;
let errors: ReturnType<typeof vi.spyOn>;

const status = () => playerStatus(player.getSnapshot());
const extractCalls = () => host.callsOf("extract_audio_for_playback");
const mediaUrl = (path: string) => host.mediaBase + path;

/** Answers the playback audio with a cached file named after the call. */
function answerPlayback() {
  host.answer("extract_audio_for_playback", (args: Record<string, unknown>) => `${CACHE}/${args.reencode ? "playback_v2_k.mp3" : "playback_copy_v1_k.m4a"}`);
}

beforeEach(() => {
  host = new MockBridge().install();
  clock = createPlaybackClock();
  frames = manualFrames();
  player = new EditorPlayer({ clock, duration: () => 30, frames: frames.frames });
  audio = new FakeAudio();
  player.attach(audio);
  errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => host.uninstall());

describe("preparing the audio and the waveform of a video", () => {
  test("a copied file plays through the media server; the statuses follow the work, and progress of another file is ignored", async () => {
    const playback = deferred<string>();
    const waveform = deferred<unknown>();
    host.answer("extract_audio_for_playback", () => playback.promise).answer("audio_waveform", () => waveform.promise);
    const seen: (string | null)[] = [];
    player.subscribe(() => {
      if (seen.at(-1) !== status()) seen.push(status());
    });

    player.show(videoRecord(TALK));
    await settle();
    expect(extractCalls()).toEqual([{ video_path: TALK, audio_codec: "aac", duration: 30, reencode: false }]);
    expect(host.callsOf("audio_waveform")).toEqual([{ video_path: TALK }]);
    host.emit(AUDIO_PREPARE_PROGRESS, { videoPath: TALK, percent: 42 });
    host.emit(AUDIO_PREPARE_PROGRESS, { videoPath: MUSIC, percent: 90 });
    expect(status()).toBe("Preparing audio… 42%");

    playback.resolve(`${CACHE}/playback_copy_v1_k.m4a`);
    await settle();
    expect(audio.src).toBe(mediaUrl(`${CACHE}/playback_copy_v1_k.m4a`));
    audio.fire("loadedmetadata");
    waveform.resolve({ peaksPerSecond: 100, peaks: [0, 128, 255] });
    await settle();
    expect(seen).toEqual([PLAYER_STATUS.preparing, "Preparing audio… 42%", PLAYER_STATUS.loading, PLAYER_STATUS.reading, PLAYER_STATUS.ready]);
    const state = player.getSnapshot();
    expect(state.waveform.phase === "ready" && [...state.waveform.waveform.peaks]).toEqual([0, 128, 255]);
    expect(errors).not.toHaveBeenCalled();
  });

  test("an audio error after a source was set asks again with re-encoding, once; a second error leaves the audio unavailable", async () => {
    answerPlayback();
    host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [] });
    player.show(videoRecord(MUSIC, "flac"));
    // An error before any source is the element's own business.
    audio.fire("error");
    await settle();
    expect(extractCalls().map((args) => args.reencode)).toEqual([false]);

    audio.fire("error");
    await settle();
    expect(extractCalls().map((args) => args.reencode)).toEqual([false, true]);
    expect(audio.src).toBe(mediaUrl(`${CACHE}/playback_v2_k.mp3`));
    expect(status()).toBe(PLAYER_STATUS.loading);

    audio.fire("error");
    await settle();
    expect(extractCalls()).toHaveLength(2);
    expect(status()).toBe(PLAYER_STATUS.noAudio);
    expect(player.canPlay()).toBe(false);
  });

  test("a failed waveform shows Waveform unavailable and playback still works", async () => {
    answerPlayback();
    host.fail("audio_waveform", "Could not decode the audio for the waveform.");
    player.show(videoRecord(TALK));
    await settle();
    audio.fire("loadedmetadata");
    expect(status()).toBe(PLAYER_STATUS.noWaveform);
    expect(errors).toHaveBeenCalledWith("[Editor] Waveform unavailable:", "Could not decode the audio for the waveform.");

    player.togglePlay();
    expect(audio.paused).toBe(false);
    audio.currentTime = 1.25;
    frames.runFrame();
    expect(clock.get()).toBe(1.25);
  });

  test("a video without sound: Audio unavailable with the back end's reason; seeking still moves the playhead", async () => {
    host.fail("extract_audio_for_playback", "This video has no audio track to play.").fail("audio_waveform", "Could not decode the audio for the waveform.");
    player.show(videoRecord(TALK, ""));
    await settle();
    expect(status()).toBe(PLAYER_STATUS.noAudio);
    expect(player.getSnapshot().audio).toEqual({ phase: "failed", message: "This video has no audio track to play." });
    player.seekForward();
    expect(clock.get()).toBe(5);
    player.togglePlay();
    expect(player.getSnapshot().playing).toBe(false);
  });

  test("a subtitle-only document has nothing to play and asks nothing", async () => {
    player.show(subtitleOnlyRecord(`${CLIPS}/talk.srt`, []));
    await settle();
    expect(host.calls).toEqual([]);
    expect(status()).toBeNull();
  });

  test("another file during the preparation: the late answer and its progress change nothing", async () => {
    const first = deferred<string>();
    host.answer("extract_audio_for_playback", (args: Record<string, unknown>) => (args.video_path === TALK ? first.promise : `${CACHE}/music.m4a`));
    host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [9] });
    player.show(videoRecord(TALK));
    await settle();
    player.show(videoRecord(MUSIC));
    await settle();
    host.emit(AUDIO_PREPARE_PROGRESS, { videoPath: TALK, percent: 77 });
    first.resolve(`${CACHE}/talk.m4a`);
    await settle();
    expect(audio.src).toBe(mediaUrl(`${CACHE}/music.m4a`));
    expect(status()).toBe(PLAYER_STATUS.loading);
    expect(player.getSnapshot().path).toBe(MUSIC);
  });

  test("the same file again asks nothing and brings the audio to the playhead", async () => {
    answerPlayback();
    host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [] });
    player.show(videoRecord(TALK));
    await settle();
    clock.set(12);
    player.show(videoRecord(TALK));
    await settle();
    expect(extractCalls()).toHaveLength(1);
    expect(audio.currentTime).toBe(12);
  });
});

describe("transport", () => {
  test.each<[string, number, number]>([
    ["within the time line", 12.5, 12.5],
    ["before 0", -3, 0],
    ["past the end", 31, 30],
    ["not a number", Number.NaN, 0],
  ])("seek targets stay within 0 … duration: %s", (_, target, expected) => {
    expect(clampSeek(target, 30)).toBe(expected);
  });

  test.each<[string, number, () => void, number]>([
    ["J / Left from 2 s stops at 0", 2, () => player.seekBack(), 0],
    ["L / Right from 28 s stops at the end", 28, () => player.seekForward(), 30],
    ["L / Right from 10 s", 10, () => player.seekForward(), 15],
    ["J / Left from 10 s", 10, () => player.seekBack(), 5],
  ])("%s", async (_, from, act, expected) => {
    answerPlayback();
    host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [] });
    player.show(videoRecord(TALK));
    await settle();
    player.seek(from);
    act();
    expect(clock.get()).toBe(expected);
    expect(audio.currentTime).toBe(expected);
  });

  test("the speed cycles 1×, 1.5×, 2×, 0.5× and the element follows", () => {
    expect(SPEEDS.map(nextSpeed)).toEqual([1.5, 2, 0.5, 1]);
    const seen: number[] = [];
    for (let i = 0; i < 4; i++) {
      player.cycleSpeed();
      seen.push(audio.playbackRate);
    }
    expect(seen).toEqual([1.5, 2, 0.5, 1]);
  });

  test("playing moves the playhead every frame until the element ends; Play from here seeks first", async () => {
    answerPlayback();
    host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [] });
    player.show(videoRecord(TALK));
    await settle();
    player.playFrom(7);
    expect(audio.currentTime).toBe(7);
    expect(player.getSnapshot().playing).toBe(true);
    for (const time of [7.016, 7.033, 7.05]) {
      audio.currentTime = time;
      frames.runFrame();
      expect(clock.get()).toBe(time);
    }
    audio.currentTime = 30;
    audio.fire("ended");
    expect(player.getSnapshot().playing).toBe(false);
    expect(clock.get()).toBe(30);
    audio.currentTime = 3;
    frames.runFrame();
    expect(clock.get()).toBe(30);
  });

  test("a start the element refuses stops playing", async () => {
    answerPlayback();
    host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [] });
    player.show(videoRecord(TALK));
    await settle();
    vi.spyOn(console, "warn").mockImplementation(() => undefined);
    audio.refuseStart = true;
    player.play();
    await settle();
    expect(player.getSnapshot().playing).toBe(false);
  });

  test("a new file stops the old one without moving the new document's playhead", async () => {
    answerPlayback();
    host.answer("audio_waveform", { peaksPerSecond: 100, peaks: [] });
    player.show(videoRecord(TALK));
    await settle();
    player.playFrom(20);
    audio.currentTime = 21;
    clock.set(0);
    player.show(videoRecord(MUSIC));
    expect(player.getSnapshot().playing).toBe(false);
    expect(audio.paused).toBe(true);
    expect(clock.get()).toBe(0);
  });
});
