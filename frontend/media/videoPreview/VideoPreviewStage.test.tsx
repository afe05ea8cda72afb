import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { Profiler } from "react";
import { act, fireEvent, render, screen } from "@testing-library/react";
import { MockBridge, settle, cancelledAnswer } from "../../shell/bridge/mockBridge";
import { localFileUrl } from "../../shell/bridge/pageServices";
import { createPlaybackClock, type SettablePlaybackClock } from "../../subtitles/editor/playbackClock";
import { videoRecord } from "../../subtitles/editor/editorTestSupport";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import type { VideoFile } from "../mediaKinds";
import { VIDEO_PREVIEW_PROGRESS } from "../previewCommands";
import { PICTURE_SIZE_WAIT_MS } from "./previewVideoSync";
import { previewSourcesFor } from "./previewSources";
import { SubtitleOverlay } from "./SubtitleOverlay";
import { VideoPreviewStage } from "./VideoPreviewStage";

const MP4_FORMAT = "mov,mp4,m4a,3gp,3g2,mj2";
const MKV_FORMAT = "matroska,webm";

const video = (path: string, videoCodec: string, format: string, duration = 60): VideoFile => {
  const record = videoRecord(path, "aac", duration);
  return { ...record, info: { ...record.info, video_codec: videoCodec, format } };
};
const HARBOUR_MP4 = video("/films/Harbour.mp4", "h264", MP4_FORMAT);
const HARBOUR_MKV = video("/films/Harbour.mkv", "h264", MKV_FORMAT);
const STORM_HEVC = video("/films/Storm.mkv", "hevc", MKV_FORMAT);
const COAST_MP4 = video("/films/Coast.mp4", "h264", MP4_FORMAT);
const REMUX_COPY = "/cache/video_preview/remux_v1_1a.mp4";
const PROXY_COPY = "/cache/video_preview/proxy_v1_2b.mp4";
const CUES: SubtitleBlock[] = [
  { id: "a", index: 1, startTime: 1, endTime: 3, text: "First <i>line</i>" },
  { id: "b", index: 2, startTime: 2, endTime: 4, text: "Second" },
];

let bridge: MockBridge;
let clock: SettablePlaybackClock;

beforeEach(() => {
  bridge = new MockBridge().install();
  clock = createPlaybackClock();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

/** A command answered later, by the test. */
function deferred(cmd: string) {
  const calls: { resolve: (value: unknown) => void; reject: (reason: unknown) => void }[] = [];
  bridge.answer(cmd, () => new Promise((resolve, reject) => calls.push({ resolve, reject })));
  return calls;
}

interface FakeVideo {
  element: HTMLVideoElement;
  currentTime: number;
  playing: boolean;
}

/** The stage's video element, given what a real one has: a picture size, a ready state, play and pause. */
function fakeVideo(): FakeVideo {
  const element = screen.getByTestId("preview-video") as HTMLVideoElement & { __fake?: FakeVideo };
  if (element.__fake) return element.__fake;
  const fake: FakeVideo = { element, currentTime: 0, playing: false };
  let width = 0;
  let height = 0;
  let ready = 0;
  Object.defineProperties(element, {
    currentTime: { get: () => fake.currentTime, set: (value: number) => (fake.currentTime = value), configurable: true },
    videoWidth: { get: () => width, configurable: true },
    videoHeight: { get: () => height, configurable: true },
    readyState: { get: () => ready, configurable: true },
    play: { value: () => ((fake.playing = true), Promise.resolve()), configurable: true },
    pause: { value: () => (fake.playing = false), configurable: true },
  });
  Object.assign(fake, {
    metadata: (w: number, h: number) => {
      width = w;
      height = h;
      ready = 1;
      fireEvent(element, new Event("loadedmetadata"));
    },
    resize: (w: number, h: number) => {
      width = w;
      height = h;
      fireEvent(element, new Event("resize"));
    },
  });
  element.__fake = fake;
  return fake;
}

async function loadMetadata(width = 320, height = 180) {
  await act(async () => {
    (fakeVideo() as unknown as { metadata: (w: number, h: number) => void }).metadata(width, height);
    await settle();
  });
}

/** The picture's size reported after the metadata, as WebKitGTK may do. */
async function lateSize(width: number, height: number) {
  await act(async () => {
    (fakeVideo() as unknown as { resize: (w: number, h: number) => void }).resize(width, height);
    await settle();
  });
}

/** Lets the time a source has to report its picture's size run out. */
async function sizeWaitEnds() {
  await act(async () => {
    vi.advanceTimersByTime(PICTURE_SIZE_WAIT_MS);
    await settle();
  });
}

async function videoError() {
  await act(async () => {
    fireEvent(fakeVideo().element, new Event("error"));
    await settle();
  });
}

async function flush() {
  await act(async () => settle());
}

async function showStage(file: VideoFile | null, playing = false) {
  const view = render(<VideoPreviewStage file={file} clock={clock} isPlaying={playing} playbackRate={1} subtitles={CUES} />);
  await flush();
  return {
    rerender: async (next: VideoFile | null, nextPlaying = playing) => {
      view.rerender(<VideoPreviewStage file={next} clock={clock} isPlaying={nextPlaying} playbackRate={1} subtitles={CUES} />);
      await flush();
    },
    unmount: view.unmount,
  };
}

const phase = () => screen.getByTestId("video-stage").dataset.phase;
const stageText = () => screen.getByTestId("video-stage").textContent;
const videoSrc = () => (screen.queryByTestId("preview-video") as HTMLVideoElement | null)?.getAttribute("src") ?? null;
const PREVIEW_COMMANDS = ["prepare_video_preview", "cached_video_preview", "cancel_video_preview"];
const previewCalls = () => bridge.calls.filter((call) => PREVIEW_COMMANDS.includes(call.cmd)).map((call) => ({ cmd: call.cmd, ...call.args }));
const click = async (name: string) => {
  await act(async () => {
    fireEvent.click(screen.getByRole("button", { name }));
    await settle();
  });
};

describe("VideoPreviewStage: how a video comes to be shown", () => {
  test.each<[string, () => Promise<void>]>([
    [
      "an MP4 plays from the file itself and calls no command",
      async () => {
        await showStage(HARBOUR_MP4);
        expect(phase()).toBe("loading");
        expect(stageText()).toBe("Loading video…");
        expect(videoSrc()).toBe(localFileUrl(HARBOUR_MP4.info.path));
        await loadMetadata();
        expect(phase()).toBe("ready");
        expect(previewCalls()).toEqual([]);
      },
    ],
    [
      "H.264 in MKV: the file fails, the repackaged copy is prepared without a Cancel button, then the copy plays",
      async () => {
        const prepare = deferred("prepare_video_preview");
        await showStage(HARBOUR_MKV);
        await videoError();
        expect(phase()).toBe("preparing");
        expect(stageText()).toContain("Preparing the video…");
        expect(screen.queryByRole("button", { name: "Cancel" })).toBeNull();
        act(() => bridge.emit(VIDEO_PREVIEW_PROGRESS, { videoPath: HARBOUR_MKV.info.path, percent: 30 }));
        expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("30");
        await act(async () => {
          prepare[0].resolve(REMUX_COPY);
          await settle();
        });
        expect(videoSrc()).toBe(localFileUrl(REMUX_COPY));
        await loadMetadata();
        expect(phase()).toBe("ready");
        expect(previewCalls()).toEqual([{ cmd: "prepare_video_preview", video_path: HARBOUR_MKV.info.path, mode: "remux", duration: 60 }]);
      },
    ],
    [
      "HEVC: no copy in the cache, the offer, then the proxy with its progress, then it plays",
      async () => {
        bridge.answer("cached_video_preview", null);
        const prepare = deferred("prepare_video_preview");
        await showStage(STORM_HEVC);
        await videoError();
        expect(phase()).toBe("ask");
        expect(stageText()).toContain("This video's format can't be played here. A small preview copy can be made once — it takes a few minutes for a film and is kept for next time.");
        await click("Make preview copy");
        act(() => bridge.emit(VIDEO_PREVIEW_PROGRESS, { videoPath: STORM_HEVC.info.path, percent: 41.5 }));
        expect(stageText()).toContain("Making a preview copy… 42%");
        expect(screen.getByRole("button", { name: "Cancel" })).toBeTruthy();
        await act(async () => {
          prepare[0].resolve(PROXY_COPY);
          await settle();
        });
        expect(videoSrc()).toBe(localFileUrl(PROXY_COPY));
        await loadMetadata();
        expect(phase()).toBe("ready");
        expect(previewCalls()).toEqual([
          { cmd: "cached_video_preview", video_path: STORM_HEVC.info.path, mode: "transcode" },
          { cmd: "prepare_video_preview", video_path: STORM_HEVC.info.path, mode: "transcode", duration: 60 },
        ]);
      },
    ],
    [
      "a proxy made earlier is shown from the cache without asking",
      async () => {
        bridge.answer("cached_video_preview", PROXY_COPY);
        await showStage(STORM_HEVC);
        await videoError();
        expect(videoSrc()).toBe(localFileUrl(PROXY_COPY));
        expect(bridge.callsOf("prepare_video_preview")).toEqual([]);
      },
    ],
    [
      "Cancel while the proxy is made stops it and brings the offer back",
      async () => {
        bridge.answer("cached_video_preview", null);
        bridge.answer("cancel_video_preview", true);
        const prepare = deferred("prepare_video_preview");
        await showStage(STORM_HEVC);
        await videoError();
        await click("Make preview copy");
        await click("Cancel");
        expect(bridge.callsOf("cancel_video_preview")).toEqual([{ video_path: STORM_HEVC.info.path }]);
        await act(async () => {
          prepare[0].reject(cancelledAnswer("Preview cancelled."));
          await settle();
        });
        expect(phase()).toBe("ask");
        expect(screen.getByRole("button", { name: "Make preview copy" })).toBeTruthy();
      },
    ],
    [
      "another file while a copy is made cancels it once, and its late answer changes nothing",
      async () => {
        bridge.answer("cancel_video_preview", true);
        const prepare = deferred("prepare_video_preview");
        const stage = await showStage(HARBOUR_MKV);
        await videoError();
        expect(phase()).toBe("preparing");
        await stage.rerender(COAST_MP4);
        expect(bridge.callsOf("cancel_video_preview")).toEqual([{ video_path: HARBOUR_MKV.info.path }]);
        expect(videoSrc()).toBe(localFileUrl(COAST_MP4.info.path));
        await act(async () => {
          prepare[0].resolve(REMUX_COPY);
          bridge.emit(VIDEO_PREVIEW_PROGRESS, { videoPath: HARBOUR_MKV.info.path, percent: 90 });
          await settle();
        });
        expect(phase()).toBe("loading");
        expect(videoSrc()).toBe(localFileUrl(COAST_MP4.info.path));
        expect(bridge.callsOf("cancel_video_preview")).toHaveLength(1);
      },
    ],
    [
      "the stage going away while a copy is made cancels it",
      async () => {
        bridge.answer("cancel_video_preview", true);
        deferred("prepare_video_preview");
        const stage = await showStage(HARBOUR_MKV);
        await videoError();
        stage.unmount();
        await act(async () => settle());
        expect(bridge.callsOf("cancel_video_preview")).toEqual([{ video_path: HARBOUR_MKV.info.path }]);
      },
    ],
    [
      "a video that loads without a picture (width 0) moves on to the next source once its time to report a size has run out",
      async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        bridge.answer("cached_video_preview", null);
        await showStage(HARBOUR_MP4);
        await loadMetadata(0, 0);
        expect(phase()).toBe("loading");
        await sizeWaitEnds();
        expect(phase()).toBe("ask");
        expect(bridge.callsOf("cached_video_preview")).toEqual([{ video_path: HARBOUR_MP4.info.path, mode: "transcode" }]);
      },
    ],
    [
      "a picture size reported after a metadata of width 0 shows that source, and no later time-out moves it on",
      async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        await showStage(HARBOUR_MKV);
        await loadMetadata(0, 0);
        await lateSize(640, 360);
        expect(phase()).toBe("ready");
        expect(videoSrc()).toBe(localFileUrl(HARBOUR_MKV.info.path));
        await sizeWaitEnds();
        expect(phase()).toBe("ready");
        expect(bridge.callsOf("prepare_video_preview")).toEqual([]);
      },
    ],
    [
      "an error while the size is awaited moves on once, not again when the time runs out",
      async () => {
        vi.useFakeTimers({ toFake: ["setTimeout", "clearTimeout"] });
        deferred("prepare_video_preview");
        await showStage(HARBOUR_MKV);
        await loadMetadata(0, 0);
        await videoError();
        expect(phase()).toBe("preparing");
        await sizeWaitEnds();
        expect(bridge.callsOf("prepare_video_preview")).toHaveLength(1);
      },
    ],
    [
      "when every source fails: \"This video cannot be shown here.\"",
      async () => {
        bridge.fail("prepare_video_preview", "This video cannot be repackaged for the preview.");
        bridge.answer("cached_video_preview", PROXY_COPY);
        await showStage(HARBOUR_MKV);
        await videoError();
        expect(videoSrc()).toBe(localFileUrl(PROXY_COPY));
        await videoError();
        expect(phase()).toBe("failed");
        expect(stageText()).toBe("This video cannot be shown here.");
      },
    ],
    [
      "a failed proxy shows the back end's message with its line breaks",
      async () => {
        bridge.answer("cached_video_preview", null);
        bridge.fail("prepare_video_preview", "Could not make a preview of this video.\n\nInvalid data found\nwhen processing input");
        await showStage(STORM_HEVC);
        await videoError();
        await click("Make preview copy");
        const message = screen.getByText(/Could not make a preview/);
        expect(message.textContent).toBe("Could not make a preview of this video.\n\nInvalid data found\nwhen processing input");
        expect(message.className).toContain("whitespace-pre-line");
      },
    ],
    [
      "a failed cache look-up shows its message",
      async () => {
        bridge.fail("cached_video_preview", "Could not read /films/Storm.mkv: No such file or directory");
        await showStage(STORM_HEVC);
        await videoError();
        expect(phase()).toBe("failed");
        expect(stageText()).toBe("Could not read /films/Storm.mkv: No such file or directory");
      },
    ],
    [
      "progress of another video's copy changes nothing",
      async () => {
        deferred("prepare_video_preview");
        await showStage(HARBOUR_MKV);
        await videoError();
        act(() => bridge.emit(VIDEO_PREVIEW_PROGRESS, { videoPath: "/films/Other.mkv", percent: 70 }));
        expect(screen.getByRole("progressbar").getAttribute("aria-valuenow")).toBe("0");
      },
    ],
    [
      "no file shows nothing",
      async () => {
        await showStage(null);
        expect(phase()).toBe("none");
        expect(stageText()).toBe("");
      },
    ],
  ])("%s", async (_, scenario) => {
    await scenario();
  });
});

describe("VideoPreviewStage: the video in step with the editor", () => {
  test("while paused a clock change of 0.05 s moves the video; while playing a drift of 0.2 s does not, 0.3 s does", async () => {
    const stage = await showStage(HARBOUR_MP4);
    await loadMetadata();
    const fake = fakeVideo();
    act(() => clock.set(0.05));
    expect(fake.currentTime).toBe(0.05);
    act(() => clock.set(0.08));
    expect(fake.currentTime).toBe(0.05);
    await stage.rerender(HARBOUR_MP4, true);
    expect(fake.playing).toBe(true);
    fake.currentTime = 10;
    act(() => clock.set(10.2));
    expect(fake.currentTime).toBe(10);
    act(() => clock.set(10.3));
    expect(fake.currentTime).toBe(10.3);
    await stage.rerender(HARBOUR_MP4, false);
    expect(fake.playing).toBe(false);
  });

  test("the video is muted, and is moved to the clock and started when its metadata comes while the editor plays", async () => {
    clock.set(12);
    await showStage(HARBOUR_MP4, true);
    const fake = fakeVideo();
    expect(fake.element.muted).toBe(true);
    await loadMetadata();
    expect(fake.currentTime).toBe(12);
    expect(fake.playing).toBe(true);
  });

  test("the overlay shows the cues under the clock once the picture is ready, one per line, as text", async () => {
    await showStage(HARBOUR_MP4);
    await loadMetadata();
    act(() => clock.set(2.5));
    const overlay = screen.getByTestId("subtitle-overlay");
    expect(overlay.textContent).toBe("First line\nSecond");
    expect(overlay.querySelector("span[style*='italic']")?.textContent).toBe("line");
    act(() => clock.set(3.5));
    expect(overlay.textContent).toBe("Second");
    act(() => clock.set(5));
    expect(screen.queryByTestId("subtitle-overlay")).toBeNull();
  });
});

describe("SubtitleOverlay", () => {
  test("redraws only when the joined text changes; raw override blocks are left out and markup stays text", () => {
    const cues: SubtitleBlock[] = [
      { id: "a", index: 1, startTime: 1, endTime: 3, text: "{\\an8}Raised" },
      { id: "b", index: 2, startTime: 2, endTime: 4, text: "<img src=x onerror=alert(1)> <b>bold</b>" },
    ];
    let commits = 0;
    render(
      <Profiler id="overlay" onRender={() => commits++}>
        <SubtitleOverlay clock={clock} subtitles={cues} />
      </Profiler>,
    );
    act(() => clock.set(1.5));
    const drawn = commits;
    act(() => clock.set(1.8));
    act(() => clock.set(1.9));
    expect(commits).toBe(drawn);
    expect(screen.getByTestId("subtitle-overlay").textContent).toBe("Raised");
    act(() => clock.set(2.5));
    expect(commits).toBe(drawn + 1);
    const overlay = screen.getByTestId("subtitle-overlay");
    expect(overlay.querySelector("img")).toBeNull();
    expect(overlay.querySelector("span[style*='font-weight']")?.textContent).toBe("bold");
  });
});

describe("previewSourcesFor", () => {
  test.each<[string, string, string, string[]]>([
    ["the MP4 family counts as mp4", "h264", MP4_FORMAT, ["original", "transcode"]],
    ["H.264 in Matroska is repackaged", "h264", MKV_FORMAT, ["original", "remux", "transcode"]],
    ["codec and container compared in any case", "H264", "Matroska,WebM", ["original", "remux", "transcode"]],
    ["mp4 inside a longer word is not mp4", "h264", "mp4x", ["original", "remux", "transcode"]],
    ["mov as a whole word", "h264", "quicktime mov", ["original", "transcode"]],
    ["an underscore joins words", "h264", "mov_like", ["original", "remux", "transcode"]],
    ["HEVC is never repackaged", "hevc", MKV_FORMAT, ["original", "transcode"]],
    ["no codec known", "", "avi", ["original", "transcode"]],
  ])("%s", (_, videoCodec, format, sources) => {
    expect(previewSourcesFor({ video_codec: videoCodec, format })).toEqual(sources);
  });
});
