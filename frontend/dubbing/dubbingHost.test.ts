import { afterEach, beforeAll, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { isCancelled } from "../subtitles/ai/cancellation";
import { createDubbingHost } from "./dubbingHost";
import { classifyHostError, DubbingHostError, toHostError } from "./hostErrors";
import { mixLayoutFor, newRequestId, percentFraction, toEmbedRequest, toMixPlan, type EmbedRequest, type MixRequest } from "./hostRequests";
import type { HostProgress } from "./hostRequests";
import { DEFAULT_MIX_SETTINGS } from "./runOptions";
import { loadDubbingWorker } from "./worker/loadDubbingWorker";

describe("reading the back end's failures", () => {
  it.each([
    ["Local dubbing is not installed. Install it in Settings.", "runtime-missing"],
    ["FFmpeg is not installed. Download it from Settings → Dependencies first.", "runtime-missing"],
    ["The model file is missing", "model-missing"],
    ["Model xtts is not installed", "model-missing"],
    ["Model loaded\nthe file is missing", "failed"],
    ["Unsupported language: tlh", "unsupported-language"],
    ["The engine does not support the language xx", "unsupported-language"],
    ["Language tlh is not supported", "unsupported-language"],
    ["CUDA out of memory. Tried to allocate 2 GiB", "out-of-memory"],
    ["worker: out_of_memory", "out-of-memory"],
    ["Out of GPU memory", "out-of-memory"],
    ["Model loaded", "failed"],
  ])("%j is %s", (message, kind) => {
    expect(classifyHostError(message)).toBe(kind);
  });

  it("keeps a host error, wraps any other, and turns everything into the cancellation once stopped", () => {
    const running = new AbortController();
    const own = new DubbingHostError("x", "model-missing");
    expect(toHostError(own, running.signal)).toBe(own);
    const wrapped = toHostError("CUDA out of memory", running.signal);
    expect(wrapped).toMatchObject({ name: "DubbingHostError", message: "CUDA out of memory", kind: "out-of-memory" });
    running.abort();
    expect(isCancelled(toHostError(own, running.signal))).toBe(true);
  });
});

describe("mix layouts", () => {
  it.each([
    ["5.1(side)", 6, "surround51_side"],
    [" Stereo ", 2, "stereo"],
    ["", 2, "stereo"],
    ["", 1, "mono"],
  ])("%j with %i channels is %s", (layout, channels, expected) => {
    expect(mixLayoutFor(layout, channels)).toBe(expected);
  });

  it.each([
    ["quad", 4, "This audio track has 4 channels (quad), which dubbing cannot mix. Choose a mono, stereo or 5.1 track."],
    ["", 3, "This audio track has 3 channels, which dubbing cannot mix. Choose a mono, stereo or 5.1 track."],
  ])("%j with %i channels is refused", (layout, channels, message) => {
    expect(() => mixLayoutFor(layout, channels)).toThrow(new DubbingHostError(message));
  });

  it.each([
    [50, 0.5],
    [150, 1],
    [-3, 0],
    [Number.NaN, null],
    ["40", null],
    [null, null],
  ])("percentage %j is the fraction %j", (value, fraction) => {
    expect(percentFraction(value)).toBe(fraction);
  });
});

describe("the dubbing host over the command bridge", () => {
  let bridge: MockBridge;
  const signal = () => new AbortController().signal;

  // The engine's module loads on first use; loaded here, its import time is in no test's waits.
  beforeAll(async () => {
    await loadDubbingWorker();
  });

  beforeEach(() => {
    bridge = new MockBridge().install();
  });
  afterEach(() => bridge.uninstall());

  it("makes ids of the time in base 36 and a counter", () => {
    const [a, b] = [newRequestId(), newRequestId()];
    const stamp = bridge.clock.now().toString(36);
    expect(a).toMatch(new RegExp(`^ui-${stamp}-\\d+$`));
    expect(Number(b.split("-")[2])).toBe(Number(a.split("-")[2]) + 1);
  });

  it("forwards the engine's progress of the request and its follow-ups only", async () => {
    let finish: (value: unknown) => void = () => undefined;
    bridge.answer("dubbing_separate", () => new Promise((resolve) => (finish = resolve)));
    const reports: HostProgress[] = [];
    const host = createDubbingHost({ kind: "subtitle", path: "" });
    const done = host.separate({ requestId: "ui-abc-7", projectDir: "/p", inputWav: "/p/in.wav", outDialogue: "/p/d.wav", outBackground: "/p/b.wav" }, signal(), (p) => reports.push(p));
    await vi.waitFor(() => expect(bridge.callsOf("dubbing_separate")).toHaveLength(1), { timeout: 10_000 });
    bridge.emit("dubbing-worker-progress", { requestId: "ui-abc-7-retry", op: "separate", fraction: 0.5, stage: "Separating" });
    bridge.emit("dubbing-worker-progress", { requestId: "ui-abc-70", op: "separate", fraction: 0.9, stage: "Other" });
    bridge.emit("dubbing-worker-progress", { requestId: "ui-abc-7", op: "separate", fraction: null, stage: null });
    finish({ out_dialogue: "/p/d.wav" });
    await done;
    expect(reports).toEqual([
      { fraction: 0.5, label: "Separating" },
      { fraction: null, label: null },
    ]);
    expect(bridge.callsOf("dubbing_separate")).toEqual([{ request: { requestId: "ui-abc-7", projectDir: "/p", inputWav: "/p/in.wav", outDialogue: "/p/d.wav", outBackground: "/p/b.wav" } }]);
  });

  it("a stop during separation asks the engine to cancel that request until it answers true, then ends cancelled", async () => {
    let fail: (sentence: string) => void = () => undefined;
    bridge.answer("dubbing_separate", () => new Promise((_, reject) => (fail = reject)));
    const answers = [false, false, true, true];
    bridge.answer("dubbing_worker_cancel", () => answers.shift());
    const stop = new AbortController();
    const host = createDubbingHost({ kind: "subtitle", path: "" });
    const outcome = host.separate({ requestId: "ui-s-1", projectDir: "/p", inputWav: "i", outDialogue: "d", outBackground: "b" }, stop.signal, () => undefined).catch((error: unknown) => error);
    await vi.waitFor(() => expect(bridge.callsOf("dubbing_separate")).toHaveLength(1), { timeout: 10_000 });
    stop.abort();
    await bridge.clock.advance(2000);
    expect(bridge.callsOf("dubbing_worker_cancel")).toEqual([{ request_id: "ui-s-1" }, { request_id: "ui-s-1" }, { request_id: "ui-s-1" }]);
    fail("Dubbing cancelled");
    expect(isCancelled(await outcome)).toBe(true);
  });

  it("reads windows measured without a background stem with no background level", async () => {
    bridge.answer("dubbing_measure_windows", [{ id: "a", speech_db: -20, active_fraction: 0.8 }]);
    const host = createDubbingHost({ kind: "subtitle", path: "" });
    const rows = await host.measureWindows({ projectDir: "/p", dialogueWav: "/p/d.wav", backgroundWav: null, windows: [{ id: "a", startSec: 1, endSec: 3 }] }, signal());
    expect(rows).toEqual([{ id: "a", speechDb: -20, backgroundDb: null, activeFraction: 0.8 }]);
    expect(bridge.callsOf("dubbing_measure_windows")).toEqual([{ project_dir: "/p", dialogue_wav: "/p/d.wav", background_wav: null, windows: [{ id: "a", start_s: 1, end_s: 3 }] }]);
  });

  it("fails a layout the mix cannot handle before anything is saved", async () => {
    bridge.answer("dubbing_prepare_media", { duration_s: 10, channels: 4, channel_layout: "quad", separates_centre: false, separation_input: "/p/x.wav" });
    const host = createDubbingHost({ kind: "subtitle", path: "" });
    await expect(host.prepareMedia({ videoPath: "/v.mkv", audioTrack: 1, projectDir: "/p" }, signal())).rejects.toMatchObject({ kind: "failed", message: expect.stringContaining("4 channels (quad)") });
  });

  const mixRequest = (outPath: string): MixRequest => ({
    videoPath: "/videos/film.mkv",
    audioTrack: 1,
    channelLayout: "stereo",
    durationSec: 60,
    clips: [{ path: "/p/generated/a.wav", startSec: 1, durationSec: 2, tempo: 1.05, endSec: 3 }],
    stems: { dialogueWav: "/p/stems/dialogue.wav", backgroundWav: "/p/stems/background.wav" },
    settings: { ...DEFAULT_MIX_SETTINGS, dubDb: 2 },
    outPath,
  });

  it("mixes with exactly the plan's keys and moves the result into the project's mix folder", async () => {
    const out = `${bridge.dirs.appData}/dubbing_projects/dub-1/mix/dub.flac`;
    bridge.fs.writeText(`${bridge.dirs.temp}/mix-1.flac`, "flac");
    bridge.answer("mix_dubbed_audio", { path: `${bridge.dirs.temp}/mix-1.flac`, channels: 2, seconds: 60 });
    const reports: HostProgress[] = [];
    const host = createDubbingHost({ kind: "subtitle", path: "" });
    const request = mixRequest(out);
    await host.mix(request, signal(), (p) => reports.push(p));
    expect(bridge.callsOf("mix_dubbed_audio")).toEqual([{ plan: toMixPlan(request) }]);
    expect(Object.keys(toMixPlan(request)).sort()).toEqual(["audio_stream", "clips", "duck_db", "duration", "keep_original", "layout", "levels", "source", "stems"]);
    expect(toMixPlan(request).clips).toEqual([{ path: "/p/generated/a.wav", start: 1, duration: 2, tempo: 1.05, window_end: 3 }]);
    expect(toMixPlan(request).levels).toEqual({ dub_db: 2, background_db: 0, dialogue_db: -60 });
    expect(bridge.fs.readText(out)).toBe("flac");
    expect(bridge.fs.exists(`${bridge.dirs.temp}/mix-1.flac`)).toBe(false);
  });

  it("saves the dubbed video with exactly the embedding's keys and the language's three-letter code", async () => {
    bridge.answer("embed_dubbed_audio", "/videos/film.dub.mkv");
    const host = createDubbingHost({ kind: "subtitle", path: "" });
    const request: EmbedRequest = { output: "replace", keepOriginalAudio: false, makeDefault: true, videoPath: "/videos/film.mkv", audioPath: "/p/mix/dub.flac", language: "de" };
    expect(await host.embed(request, signal(), () => undefined)).toBe("/videos/film.dub.mkv");
    expect(bridge.callsOf("embed_dubbed_audio")).toEqual([
      {
        video_path: "/videos/film.mkv",
        audio: [{ path: "/p/mix/dub.flac", language: "deu", title: null, make_default: true }],
        keep_original_audio: false,
        subtitles: [],
        options: { output: "replace", make_default: false, remove_existing: false },
      },
    ]);
    expect(toEmbedRequest({ ...request, output: "new-file" }, "").options.output).toBe("new_file");
  });

  it("answers file facts only for an existing file", async () => {
    bridge.answer("path_info", ({ path }: Record<string, unknown>) =>
      path === "/f.wav" ? { exists: true, is_file: true, is_directory: false, size: 5, modified: 77 } : { exists: true, is_file: false, is_directory: true, size: 0, modified: 0 },
    );
    const host = createDubbingHost({ kind: "subtitle", path: "" });
    expect(await host.fileInfo("/f.wav")).toEqual({ sizeBytes: 5, modifiedMs: 77 });
    expect(await host.fileInfo("/folder")).toBeNull();
  });
});
