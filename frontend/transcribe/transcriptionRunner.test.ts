import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { settle } from "../shell/bridge/mockBridge";
import { dependencyStore } from "../dependencies/store";
import { setTranscriptionRunner, transcriptionQueue } from "./transcriptionQueue";
import { createTranscriptionRunner, GPU_FALLBACK_TITLE, type QueuedTranscription } from "./transcriptionRunner";
import { TranscribeProgressStore } from "./transcribeProgress";
import { TranscribeBackEnd } from "./testBackEnd";

const job = (key: string): QueuedTranscription => ({ key, language: "nl", model: "base", vocabulary: "Goku, Vegeta" });

let backEnd: TranscribeBackEnd;
let progress: TranscribeProgressStore;
let stopWatching: () => void;

beforeEach(async () => {
  vi.spyOn(console, "error").mockImplementation(() => undefined);
  backEnd = new TranscribeBackEnd();
  backEnd.bridge.install();
  // The installed whisper.cpp build (CPU) is known, as it is once the page has checked.
  await dependencyStore.refreshDetails();
  progress = new TranscribeProgressStore();
  await progress.start();
  const runner = createTranscriptionRunner({ progress });
  stopWatching = runner.watch(transcriptionQueue);
  setTranscriptionRunner(runner);
});

afterEach(async () => {
  transcriptionQueue.stop();
  await backEnd.bridge.clock.advance(2_000);
  transcriptionQueue.dismissBatch();
  stopWatching();
  setTranscriptionRunner(null);
  backEnd.bridge.uninstall();
});

describe("the transcription queue", () => {
  test("three files with two at once start two jobs, then the third, each told it shares the processor with one other", async () => {
    window.localStorage.setItem("parallelTranscriptions", "2");
    transcriptionQueue.enqueue([job("/v/a.mp4"), job("/v/b.mp4"), job("/v/c.mp4")]);
    await settle();
    expect(backEnd.started()).toEqual(["/v/a.mp4", "/v/b.mp4"]);
    expect(transcriptionQueue.getSnapshot().queued).toEqual(["/v/c.mp4"]);

    backEnd.finish("/v/a.mp4");
    await settle();
    expect(backEnd.started()).toEqual(["/v/a.mp4", "/v/b.mp4", "/v/c.mp4"]);
    expect(backEnd.bridge.callsOf("transcribe_video").map((args) => args.parallel_jobs)).toEqual([2, 2, 2]);
    expect(transcriptionQueue.getSnapshot().results.get("/v/a.mp4")).toEqual({ ok: true, output: "/v/a.srt" });
  });

  test("a single file queued alone is told it runs alone", async () => {
    window.localStorage.setItem("parallelTranscriptions", "4");
    transcriptionQueue.enqueue([job("/v/solo.mkv")]);
    await settle();
    expect(backEnd.bridge.callsOf("transcribe_video")[0].parallel_jobs).toBe(1);
  });

  test("the call carries the job's choices, the engine of its model and the layout settings", async () => {
    window.localStorage.setItem("subtitleLayoutSettings", JSON.stringify({ maxCharsPerLine: 30, maxLinesPerSubtitle: 1, useVad: true }));
    const onParakeet: QueuedTranscription = { key: "/v/p.mp4", language: "und", model: "parakeet", vocabulary: "" };
    transcriptionQueue.enqueue([onParakeet]);
    await settle();
    expect(backEnd.bridge.callsOf("transcribe_video")[0]).toEqual({
      video_path: "/v/p.mp4",
      language: "und",
      model: "parakeet",
      engine: "parakeet",
      use_gpu: false,
      initial_prompt: "",
      max_chars_per_line: 30,
      max_lines_per_subtitle: 1,
      split_long_subtitles: false,
      optimize_whisper_timestamps: true,
      use_vad: true,
      post_process_subtitles: true,
      reduce_hallucinations: false,
      parallel_jobs: 1,
    });
  });

  test.each([
    { variant: "cpu", useGpu: false },
    { variant: "vulkan", useGpu: true },
    { variant: "cuda", useGpu: true },
  ])("with the $variant build of whisper.cpp installed, use_gpu is $useGpu", async ({ variant, useGpu }) => {
    const whisper = { name: "whisper", installed: true, supported: true, version: "1.7.6", path: "/bin/whisper", variant, update: null };
    backEnd.bridge.answer("check_all_dependencies_detailed", { whisper });
    await dependencyStore.refreshDetails();
    transcriptionQueue.enqueue([job("/v/a.mp4")]);
    await settle();
    expect(backEnd.bridge.callsOf("transcribe_video")[0].use_gpu).toBe(useGpu);
  });

  test("a removed running job is cancelled; the back end's 'Transcription cancelled' is no failure", async () => {
    window.localStorage.setItem("parallelTranscriptions", "1");
    transcriptionQueue.enqueue([job("/v/a.mp4"), job("/v/b.mp4")]);
    await settle();
    progress.set("/v/a.mp4", { status: "transcribing", progress: 40 });
    transcriptionQueue.remove("/v/a.mp4");
    await settle();
    expect(backEnd.bridge.callsOf("cancel_transcribe")).toEqual([{ video_path: "/v/a.mp4" }]);
    const snapshot = transcriptionQueue.getSnapshot();
    expect(snapshot.results.has("/v/a.mp4")).toBe(false);
    expect(snapshot.batch).toMatchObject({ total: 1, failed: 0 });
    expect(snapshot.running).toEqual(["/v/b.mp4"]);
    expect(progress.get("/v/a.mp4")).toBeUndefined();
  });

  test("a failure keeps the back end's sentence as the file's result", async () => {
    transcriptionQueue.enqueue([job("/v/a.mp4")]);
    await settle();
    backEnd.pending.get("/v/a.mp4")?.reject("FFmpeg not found. Please download FFmpeg from Settings first.");
    await settle();
    expect(transcriptionQueue.getSnapshot().results.get("/v/a.mp4")).toEqual({
      ok: false,
      error: "FFmpeg not found. Please download FFmpeg from Settings first.",
    });
    expect(transcriptionQueue.getSnapshot().batch).toMatchObject({ total: 1, done: 1, failed: 1, active: false });
  });

  test("a job cancelled before its call starts fails with the cancelled sentence without calling", async () => {
    let release: (value: boolean) => void = () => undefined;
    const runner = createTranscriptionRunner({ progress, usesGpu: () => new Promise((resolve) => (release = resolve)) });
    setTranscriptionRunner(runner);
    transcriptionQueue.enqueue([job("/v/a.mp4")]);
    await settle();
    transcriptionQueue.remove("/v/a.mp4");
    release(false);
    await settle();
    expect(backEnd.bridge.callsOf("transcribe_video")).toEqual([]);
    expect(transcriptionQueue.getSnapshot().results.size).toBe(0);
  });
});

describe("the GPU fall-back notice", () => {
  const finishOnCpu = (video: string) => backEnd.finish(video, { gpuFallback: "ggml_cuda_init: failed" });
  const warnings = () => backEnd.bridge.dialogsShown.filter((dialog) => dialog.kind === "message" && dialog.args.title === GPU_FALLBACK_TITLE);

  test("two videos of one batch that both fall back show the box once", async () => {
    window.localStorage.setItem("parallelTranscriptions", "2");
    transcriptionQueue.enqueue([job("/v/a.mp4"), job("/v/b.mp4")]);
    await settle();
    finishOnCpu("/v/a.mp4");
    await settle();
    finishOnCpu("/v/b.mp4");
    await settle();
    expect(warnings()).toHaveLength(1);
    expect(warnings()[0].args).toMatchObject({
      kind: "warning",
      text: "Whisper ran on the CPU because GPU acceleration failed to start:\n\nggml_cuda_init: failed\n\nThe other videos in this run will most likely do the same.",
    });
  });

  test("the next batch may show it again", async () => {
    for (const video of ["/v/a.mp4", "/v/b.mp4"]) {
      transcriptionQueue.enqueue([job(video)]);
      await settle();
      finishOnCpu(video);
      await settle();
    }
    expect(warnings()).toHaveLength(2);
  });
});
