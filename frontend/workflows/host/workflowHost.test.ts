import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { activityLog } from "../../shell/dashboard/activityLog";
import { SETTING_KEYS } from "../../shell/settings/generalSettings";
import type { DependencyInfo } from "../../dependencies/store";
import { TranscribeProgressStore } from "../../transcribe/transcribeProgress";
import { PartialTranslationError, type AiTranslateRequest } from "../../subtitles/ai/aiTranslate";
import { FatalProviderError } from "../../subtitles/ai/chatClient";
import { failureMarker } from "../../subtitles/ai/aiBatchRunner";
import type { SubtitleBlock } from "../../subtitles/subtitleBlock";
import {
  AI_CLEANUP_NEEDS_KEY,
  AppWorkflowHost,
  asAbort,
  GPU_FALLBACK_WARNING,
  NOT_CONVERTED,
  OCR_STOPPING,
  STEP_NEEDS_KEY,
  TRANSLATION_NEEDS_KEY,
  type DependencyReader,
  type HostServices,
} from "./workflowHost";
import type { ExtractAudioRequest } from "./hostTypes";

let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("check_all_dependencies_detailed", {});
});

afterEach(async () => {
  await settle();
  await activityLog.flush();
  bridge.uninstall();
});

/** A dependency store as the host reads it: tool states and the installed model ids. */
class FakeDependencies implements DependencyReader {
  tools: Record<string, Partial<DependencyInfo>> = {};
  models: string[] = [];
  modelsChecked = true;
  getDependency = ((id: string) => (this.tools[id] ? ({ name: id, ...this.tools[id] } as DependencyInfo) : null)) as DependencyReader["getDependency"];
  isModelsChecked = () => this.modelsChecked;
  getModels = () => this.models;
  refreshModels = async () => {
    this.modelsChecked = true;
  };
}

function makeHost(services: Partial<HostServices> = {}) {
  const dependencies = new FakeDependencies();
  const transcriptions = new TranscribeProgressStore();
  let key: string | null = null;
  const host = new AppWorkflowHost({ dependencies, transcriptions, storedKey: async () => key, ...services });
  return { host, dependencies, transcriptions, setKey: (value: string | null) => (key = value) };
}

/** A back-end answer that waits until the test settles it. */
function deferred<T>() {
  let resolve!: (value: T) => void;
  let reject!: (reason: unknown) => void;
  const promise = new Promise<T>((yes, no) => {
    resolve = yes;
    reject = no;
  });
  return { promise, resolve, reject };
}

const isAbort = (error: unknown) => (error as { name?: string }).name === "AbortError";

async function outcome(work: Promise<unknown>): Promise<unknown> {
  return work.then(
    (value) => ({ value }),
    (error: unknown) => ({ error: isAbort(error) ? "abort" : String((error as Error).message ?? error) }),
  );
}

describe("limits", () => {
  it.each([
    { name: "a CUDA build transcribes one at a time whatever the setting", build: "cuda", model: "base", setting: "3", whisper: 1 },
    { name: "a Vulkan build too", build: "vulkan", model: "small", setting: "4", whisper: 1 },
    { name: "a CPU build takes the setting", build: "cpu", model: "base", setting: "3", whisper: 3 },
    { name: "the setting is clamped to 4", build: "cpu", model: "base", setting: "9", whisper: 4 },
    { name: "and to 1", build: "cpu", model: "base", setting: "0", whisper: 1 },
    { name: "an unreadable setting counts as 1", build: "cpu", model: "base", setting: "many", whisper: 1 },
    { name: "an engine that never uses the GPU takes the setting on a GPU build", build: "cuda", model: "parakeet", setting: "2", whisper: 2 },
  ])("$name", ({ build, model, setting, whisper }) => {
    const { host, dependencies } = makeHost();
    dependencies.tools.whisper = { installed: true, variant: build };
    window.localStorage.setItem(SETTING_KEYS.parallelTranscriptions, setting);
    window.localStorage.setItem(SETTING_KEYS.transcriptionModel, model);
    expect(host.limits()).toEqual({ light: 8, media: 2, whisper, network: 2, compute: 1 });
  });

  it("reads the setting afresh each time", () => {
    const { host, dependencies } = makeHost();
    dependencies.tools.whisper = { installed: true, variant: "cpu" };
    window.localStorage.setItem(SETTING_KEYS.parallelTranscriptions, "2");
    expect(host.limits().whisper).toBe(2);
    window.localStorage.setItem(SETTING_KEYS.parallelTranscriptions, "3");
    expect(host.limits().whisper).toBe(3);
  });
});

describe("cancel sentences", () => {
  it.each(["Audio extraction cancelled", "Transcription cancelled", "Extraction cancelled", "Embedding cancelled", "Sync cancelled"])(
    "an error containing “%s” becomes an abort",
    (sentence) => {
      expect(isAbort(asAbort(new Error(`ffmpeg: ${sentence}`)))).toBe(true);
    },
  );

  it("other errors pass through as they are", () => {
    const error = new Error("FFmpeg could not extract the audio: broken");
    expect(asAbort(error)).toBe(error);
  });
});

const audioRequest: ExtractAudioRequest = {
  taskId: "audio-1",
  mediaPath: "/v/a.mkv",
  trackIndex: 1,
  format: "flac",
  outputPath: "/tmp/workflow-run-1/a.flac",
};

describe("extractAudio", () => {
  it("sends the request with unset options as null and takes progress for its own task only", async () => {
    const { host } = makeHost();
    const answer = deferred<string>();
    bridge.answer("extract_audio_track", () => answer.promise);
    const progress = vi.fn();
    const work = host.extractAudio(audioRequest, new AbortController().signal, progress);
    await settle();
    bridge.emit("workflow-task-progress", { task_id: "audio-2", percentage: 80 });
    bridge.emit("workflow-task-progress", { task_id: "audio-1", percentage: 25 });
    bridge.emit("workflow-task-progress", { task_id: "audio-1", percentage: 50 });
    answer.resolve(audioRequest.outputPath);
    expect(await work).toBe(audioRequest.outputPath);
    expect(progress.mock.calls).toEqual([[0.25], [0.5]]);
    expect(bridge.callsOf("extract_audio_track")).toEqual([
      {
        task_id: "audio-1",
        video_path: "/v/a.mkv",
        audio_track: 1,
        format: "flac",
        sample_rate: null,
        channels: null,
        bitrate_kbps: null,
        output_path: "/tmp/workflow-run-1/a.flac",
      },
    ]);
  });

  it("on abort asks cancel_workflow_task until it finds the job and ends as aborted", async () => {
    const { host } = makeHost();
    const answer = deferred<string>();
    bridge.answer("extract_audio_track", () => answer.promise);
    const answers = [false, false, true];
    bridge.answer("cancel_workflow_task", () => {
      const found = answers.shift() ?? false;
      if (found) answer.reject("Audio extraction cancelled");
      return found;
    });
    const controller = new AbortController();
    const work = outcome(host.extractAudio(audioRequest, controller.signal, vi.fn()));
    await settle();
    controller.abort();
    await bridge.clock.advance(1000);
    expect(await work).toEqual({ error: "abort" });
    expect(bridge.callsOf("cancel_workflow_task")).toEqual([{ task_id: "audio-1" }, { task_id: "audio-1" }, { task_id: "audio-1" }]);
  });

  it("gives the cancel up after four calls that find nothing", async () => {
    const { host } = makeHost();
    const answer = deferred<string>();
    bridge.answer("extract_audio_track", () => answer.promise);
    bridge.answer("cancel_workflow_task", false);
    const controller = new AbortController();
    const work = outcome(host.extractAudio(audioRequest, controller.signal, vi.fn()));
    await settle();
    controller.abort();
    await bridge.clock.advance(5000);
    expect(bridge.callsOf("cancel_workflow_task")).toHaveLength(4);
    answer.resolve(audioRequest.outputPath);
    expect(await work).toEqual({ value: audioRequest.outputPath });
  });

  it("refuses at once when the signal has already fired", async () => {
    const { host } = makeHost();
    const controller = new AbortController();
    controller.abort();
    expect(await outcome(host.extractAudio(audioRequest, controller.signal, vi.fn()))).toEqual({ error: "abort" });
    expect(bridge.calls).toEqual([]);
  });

  it.each([
    { name: "success", settle: (a: ReturnType<typeof deferred<string>>) => a.resolve("/x.flac"), expected: { value: "/x.flac" } },
    { name: "failure", settle: (a: ReturnType<typeof deferred<string>>) => a.reject("The file has no audio track 2."), expected: { error: "The file has no audio track 2." } },
    { name: "cancellation", settle: (a: ReturnType<typeof deferred<string>>) => a.reject("Audio extraction cancelled"), expected: { error: "abort" } },
  ])("stops listening after $name", async ({ settle: finish, expected }) => {
    const { host } = makeHost();
    const answer = deferred<string>();
    bridge.answer("extract_audio_track", () => answer.promise);
    const progress = vi.fn();
    const work = outcome(host.extractAudio(audioRequest, new AbortController().signal, progress));
    await settle();
    finish(answer);
    expect(await work).toEqual(expected);
    bridge.emit("workflow-task-progress", { task_id: "audio-1", percentage: 90 });
    expect(progress).not.toHaveBeenCalled();
  });
});

describe("transcribe", () => {
  const request = { mediaPath: "/v/talk.mp4", language: "en", model: "base", outputPath: "/tmp/w/talk.en.srt", parallelJobs: 2, audioTrack: 1 };

  function startTranscription() {
    const made = makeHost();
    const answer = deferred<string>();
    bridge.answer("transcribe_video", () => answer.promise);
    const progress = vi.fn();
    const log = vi.fn();
    const controller = new AbortController();
    const work = outcome(made.host.transcribe({ ...request, vocabulary: "Quillora" }, controller.signal, progress, log));
    return { ...made, answer, progress, log, controller, work };
  }

  it.each([
    { status: "starting", percentage: 0, fraction: undefined, message: "Starting…" },
    { status: "extracting_audio", percentage: 40, fraction: 0.04, message: "Extracting audio…" },
    { status: "waiting", percentage: 0, fraction: 0.1, message: "Waiting for the processor to be free…" },
    { status: "transcribing", percentage: 50, fraction: 0.55, message: "Transcribing…" },
    { status: "transcribing", percentage: 140, fraction: 1, message: "Transcribing…" },
    { status: "completed", percentage: 100, fraction: 1, message: undefined },
    { status: "error", percentage: 0, fraction: undefined, message: undefined },
  ])("$status at $percentage % reports $fraction", async ({ status, percentage, fraction, message }) => {
    const { transcriptions, answer, progress, work } = startTranscription();
    await settle();
    transcriptions.set(request.mediaPath, { status, progress: percentage });
    const [reported, text] = progress.mock.calls.at(-1) ?? [];
    if (fraction === undefined) expect(reported).toBeUndefined();
    else expect(reported).toBeCloseTo(fraction, 6);
    expect(text).toBe(message);
    answer.resolve(request.outputPath);
    await work;
  });

  it("sends the request, ignores other files' progress and clears its entry at the end", async () => {
    const { transcriptions, answer, progress, work } = startTranscription();
    await settle();
    expect(transcriptions.get(request.mediaPath)?.status).toBe("starting");
    progress.mockClear();
    transcriptions.set("/v/other.mp4", { status: "transcribing", progress: 90 });
    expect(progress).not.toHaveBeenCalled();
    answer.resolve(request.outputPath);
    expect(await work).toEqual({ value: request.outputPath });
    expect(transcriptions.get(request.mediaPath)).toBeUndefined();
    expect(bridge.callsOf("transcribe_video")[0]).toMatchObject({
      video_path: "/v/talk.mp4",
      language: "en",
      model: "base",
      engine: "whisper",
      initial_prompt: "Quillora",
      parallel_jobs: 2,
      audio_track: 1,
      output_path: "/tmp/w/talk.en.srt",
    });
  });

  it("logs the GPU fall-back once", async () => {
    const { transcriptions, answer, log, work } = startTranscription();
    await settle();
    transcriptions.set(request.mediaPath, { status: "transcribing", progress: 10, gpuFallback: "no CUDA device" });
    transcriptions.set(request.mediaPath, { status: "transcribing", progress: 20, gpuFallback: "no CUDA device" });
    answer.resolve(request.outputPath);
    await work;
    expect(log.mock.calls).toEqual([[`${GPU_FALLBACK_WARNING} no CUDA device`, "warn"]]);
  });

  it("on abort cancels the transcription of its path and ends as aborted, its entry cleared", async () => {
    const { transcriptions, answer, progress, controller, work } = startTranscription();
    bridge.answer("cancel_transcribe", () => {
      answer.reject("Transcription cancelled");
      return true;
    });
    await settle();
    controller.abort();
    expect(await work).toEqual({ error: "abort" });
    expect(bridge.callsOf("cancel_transcribe")).toEqual([{ video_path: "/v/talk.mp4" }]);
    expect(transcriptions.get(request.mediaPath)).toBeUndefined();
    progress.mockClear();
    transcriptions.set(request.mediaPath, { status: "transcribing", progress: 50 });
    expect(progress).not.toHaveBeenCalled();
  });
});

describe("convertSubtitles", () => {
  it.each([
    { name: "a failure with its error", answer: { success: false, error: "OCR model missing" }, expected: { error: "OCR model missing" } },
    { name: "a failure without an error", answer: { success: false }, expected: { error: NOT_CONVERTED } },
    { name: "a failure with an empty error", answer: { success: false, error: "" }, expected: { error: NOT_CONVERTED } },
    { name: "a success", answer: { success: true, subtitle_count: 12 }, expected: { value: undefined } },
  ])("$name", async ({ answer, expected }) => {
    const { host } = makeHost();
    bridge.answer("convert_subtitle_file", answer);
    expect(await outcome(host.convertSubtitles("/s/a.sup", "/tmp/w/a.srt", new AbortController().signal, vi.fn()))).toEqual(expected);
  });

  it("shows its own file's OCR messages, and on abort says it stops after this file", async () => {
    const { host } = makeHost();
    const answer = deferred<unknown>();
    bridge.answer("convert_subtitle_file", () => answer.promise);
    const progress = vi.fn();
    const controller = new AbortController();
    const work = outcome(host.convertSubtitles("/s/a.sup", "/tmp/w/a.srt", controller.signal, progress));
    await settle();
    bridge.emit("ocr-progress", { inputPath: "/s/b.sup", message: "Reading 9 of 10" });
    bridge.emit("ocr-progress", { inputPath: "/s/a.sup", message: "Reading 1 of 40" });
    controller.abort();
    bridge.emit("ocr-progress", { inputPath: "/s/a.sup", message: "Reading 2 of 40" });
    answer.resolve({ success: true, subtitle_count: 40 });
    expect(await work).toEqual({ value: undefined });
    expect(progress.mock.calls).toEqual([
      [undefined, "Reading 1 of 40"],
      [undefined, OCR_STOPPING],
    ]);
    expect(bridge.callsOf("convert_subtitle_file")).toEqual([{ inputPath: "/s/a.sup", outputPath: "/tmp/w/a.srt" }]);
  });
});

const blocks = (...texts: string[]): SubtitleBlock[] =>
  texts.map((text, i) => ({ id: `b${i}`, index: i + 1, startTime: i, endTime: i + 0.5, text }));

describe("translate", () => {
  const request = (texts: string[]) => ({
    blocks: blocks(...texts),
    sourceLanguage: "en",
    targetLanguage: "de",
    style: "natural" as const,
    useMetricConversion: false,
    correctAsr: true,
    label: "talk.srt",
  });

  it("refuses without a stored key", async () => {
    const engine = vi.fn();
    const { host } = makeHost({ translateEngine: engine });
    expect(await outcome(host.translate(request(["Hi"]), new AbortController().signal, vi.fn()))).toEqual({ error: TRANSLATION_NEEDS_KEY });
    expect(engine).not.toHaveBeenCalled();
  });

  it("a translation the service stops halfway keeps the finished texts, lists the gaps and says why", async () => {
    const engine = async (r: AiTranslateRequest): Promise<string[]> => {
      r.onBatchComplete?.([0, 1], ["Hallo", "Welt"]);
      throw new PartialTranslationError("Your DeepSeek balance is used up.", new Map([[0, "Hallo"], [1, "Welt"]]), 402);
    };
    const { host, setKey } = makeHost({ translateEngine: engine });
    setKey("sk-test-key");
    const result = await host.translate(request(["Hello", "world", "again", " ", "end"]), new AbortController().signal, vi.fn());
    expect(result).toEqual({ texts: ["Hallo", "Welt", "", "", ""], gaps: [2, 4], stopped: "Your DeepSeek balance is used up." });
  });

  it("a refusal before any batch stops with nothing translated", async () => {
    const { host, setKey } = makeHost({
      translateEngine: async () => {
        throw new FatalProviderError("The DeepSeek key was refused.", 401);
      },
    });
    setKey("sk-test-key");
    expect(await host.translate(request(["a", "b"]), new AbortController().signal, vi.fn())).toEqual({
      texts: ["", ""],
      gaps: [0, 1],
      stopped: "The DeepSeek key was refused.",
    });
  });

  it("cleans failure markers to gaps, sends the request and reports progress", async () => {
    let sent: AiTranslateRequest | undefined;
    const engine = async (r: AiTranslateRequest): Promise<string[]> => {
      sent = r;
      r.onProgress?.({ current: 0, total: 2, phase: "preparing", batchesCompleted: 0, totalBatches: 1 });
      r.onProgress?.({ current: 2, total: 2, phase: "translating", batchesCompleted: 1, totalBatches: 1 });
      return ["Eins", failureMarker("Translation", "timeout")];
    };
    const { host, setKey } = makeHost({ translateEngine: engine });
    setKey("sk-test-key");
    const progress = vi.fn();
    const result = await host.translate({ ...request(["one", "two"]), contextHint: "A cooking show" }, new AbortController().signal, progress);
    expect(result).toEqual({ texts: ["Eins", ""], gaps: [1], stopped: null });
    expect(progress.mock.calls).toEqual([
      [0, "Preparing…"],
      [1, "Translating…"],
    ]);
    expect(sent).toMatchObject({
      rows: [0, 1],
      provider: { kind: "key", apiKey: "sk-test-key" },
      whisperGenerated: true,
      sourceLanguage: "en",
      targetLanguage: "de",
      options: { batchSize: 10, parallelBatches: 3, delayBetweenBatches: 100, contextSize: 2, style: "natural", contextHint: "A cooking show", useMetricConversion: false },
    });
  });

  it("other failures pass through", async () => {
    const { host, setKey } = makeHost({
      translateEngine: async () => {
        throw new Error("Could not reach api.deepseek.com");
      },
    });
    setKey("sk-test-key");
    expect(await outcome(host.translate(request(["a"]), new AbortController().signal, vi.fn()))).toEqual({ error: "Could not reach api.deepseek.com" });
  });
});

describe("aiCleanUp", () => {
  const request = { blocks: blocks("teh cat", "a dog", "the end"), language: "en", goals: ["fix" as const] };

  it("refuses without a stored key", async () => {
    const { host } = makeHost();
    expect(await outcome(host.aiCleanUp(request, new AbortController().signal, vi.fn()))).toEqual({ error: AI_CLEANUP_NEEDS_KEY });
  });

  it("counts the lines cleaned and those that failed", async () => {
    const { host, setKey } = makeHost({
      aiCleanupEngine: (async (input: readonly SubtitleBlock[]) => ({ blocks: [...input], failed: 1 })) as unknown as HostServices["aiCleanupEngine"],
    });
    setKey("sk-test-key");
    expect(await host.aiCleanUp(request, new AbortController().signal, vi.fn())).toMatchObject({ failed: 1, cleaned: 2 });
  });

  it("a service that stops keeps the batches applied so far", async () => {
    const engine = (async (
      _blocks: readonly SubtitleBlock[],
      _language: string,
      _key: string,
      _options: unknown,
      onProgress?: (p: { current: number; total: number }) => void,
      onBatch?: (start: number, texts: string[]) => void,
    ) => {
      onBatch?.(0, ["the cat"]);
      onProgress?.({ current: 1, total: 3 });
      throw new FatalProviderError("The DeepSeek key was refused.", 401);
    }) as unknown as HostServices["aiCleanupEngine"];
    const { host, setKey } = makeHost({ aiCleanupEngine: engine });
    setKey("sk-test-key");
    const progress = vi.fn();
    const result = await host.aiCleanUp(request, new AbortController().signal, progress);
    expect(result).toEqual({ blocks: blocks("the cat", "a dog", "the end"), failed: 0, cleaned: 1, stopped: "The DeepSeek key was refused." });
    expect(progress.mock.calls).toEqual([[1 / 3, "Cleaning…"]]);
  });
});

describe("environmentProblems", () => {
  it("lists missing tools, the key and the model, in that order", async () => {
    const { host, dependencies } = makeHost();
    dependencies.tools = { ffmpeg: { installed: false }, whisper: { installed: true }, ffsubsync: { installed: false } };
    dependencies.models = ["base", "tiny"];
    expect(
      host.environmentProblems({
        dependencies: ["ffmpeg", "whisper", "mkvextract", "ffsubsync", "no-such-tool"],
        translation: true,
        deepseekKey: true,
        whisperModel: "small",
      }),
    ).toEqual([
      "FFmpeg is not installed. Install it in Settings → Dependencies.",
      "FFsubsync is not installed. Install it in Settings → Dependencies.",
      TRANSLATION_NEEDS_KEY,
      STEP_NEEDS_KEY,
      "The Whisper model 'small' is not installed. Install it in Settings → Speech Engines, or choose one that is (tiny, base) in the step's Model setting.",
    ]);
  });

  it.each([
    { name: "no model installed: no suggestion", models: ["silero-vad"], checked: true, model: "base", expected: ["The Whisper model 'base' is not installed. Install it in Settings → Speech Engines."] },
    { name: "a large-v3 file counts as large", models: ["large-v3"], checked: true, model: "large", expected: [] },
    { name: "models not listed yet: nothing said", models: [], checked: false, model: "base", expected: [] },
  ])("$name", ({ models, checked, model, expected }) => {
    const { host, dependencies } = makeHost();
    dependencies.models = models;
    dependencies.modelsChecked = checked;
    expect(host.environmentProblems({ whisperModel: model })).toEqual(expected);
  });

  it("knows the stored key after a refresh, and scrubs it", async () => {
    const { host, setKey } = makeHost();
    setKey("sk-test-key");
    expect(host.secrets()).toEqual([]);
    await host.refresh();
    expect(host.environmentProblems({ translation: true, deepseekKey: true })).toEqual([]);
    expect(host.secrets()).toEqual(["sk-test-key"]);
  });
});

describe("readSubtitles", () => {
  it.each([
    { file: "/s/a.srt", text: "1\n00:00:01,000 --> 00:00:02,000\n<i>Hello</i>\nthere\n", format: "srt", texts: ["<i>Hello</i>\nthere"] },
    { file: "/s/b.vtt", text: "WEBVTT\n\n00:01.000 --> 00:02.000\nHi\n", format: "vtt", texts: ["Hi"] },
  ])("reads $file as $format, formatting and line breaks kept", async ({ file, text, format, texts }) => {
    const { host } = makeHost();
    bridge.fs.seed(file, text);
    const read = await host.readSubtitles(file);
    expect(read.format).toBe(format);
    expect(read.blocks.map((block) => block.text)).toEqual(texts);
    expect(read).not.toHaveProperty("assText");
  });

  it("keeps an ASS file's whole text", async () => {
    const { host } = makeHost();
    const ass = [
      "[Script Info]",
      "ScriptType: v4.00+",
      "",
      "[Events]",
      "Format: Layer, Start, End, Style, Name, MarginL, MarginR, MarginV, Effect, Text",
      "Dialogue: 0,0:00:01.00,0:00:02.00,Default,,0,0,0,,{\\i1}Hi{\\i0}",
    ].join("\n");
    bridge.fs.seed("/s/c.ass", ass);
    const read = await host.readSubtitles("/s/c.ass");
    expect(read).toMatchObject({ format: "ass", assText: ass });
    expect(read.blocks.map((block) => block.text)).toEqual(["{\\i1}Hi{\\i0}"]);
  });

  it("refuses a file without subtitles", async () => {
    const { host } = makeHost();
    bridge.fs.seed("/s/empty.srt", "nothing here\n");
    await expect(host.readSubtitles("/s/empty.srt")).rejects.toThrow(/^No subtitles found in empty\.srt\.$/);
  });
});

describe("the other cancellable operations", () => {
  it.each([
    {
      name: "extractSubtitleTrack",
      command: "extract_subtitle",
      cancel: "cancel_extract",
      cancelArgs: { video_path: "/v/a.mkv", track_index: 3 },
      sentence: "Extraction cancelled",
      start: (host: AppWorkflowHost, signal: AbortSignal) => host.extractSubtitleTrack("/v/a.mkv", 3, "/tmp/w/a.srt", signal),
    },
    {
      name: "embedSubtitles",
      command: "embed_subtitles",
      cancel: "cancel_embed",
      cancelArgs: { video_path: "/v/a.mkv" },
      sentence: "Embedding cancelled",
      start: (host: AppWorkflowHost, signal: AbortSignal) =>
        host.embedSubtitles("/v/a.mkv", [{ path: "/s/a.srt", language: "en" }], { output: "new_file", makeDefault: true, removeExisting: false }, signal),
    },
  ])("$name: abort sends $cancel for its job and the cancel sentence ends it as aborted", async ({ command, cancel, cancelArgs, sentence, start }) => {
    const { host } = makeHost();
    bridge.fs.seed("/s/a.srt", "1\n00:00:01,000 --> 00:00:02,000\nHi\n");
    const answer = deferred<string>();
    bridge.answer(command, () => answer.promise);
    bridge.answer(cancel, () => {
      answer.reject(`FFmpeg stopped: ${sentence}`);
      return true;
    });
    const controller = new AbortController();
    const work = outcome(start(host, controller.signal));
    await settle();
    expect(bridge.callsOf(command)).toHaveLength(1);
    controller.abort();
    expect(await work).toEqual({ error: "abort" });
    expect(bridge.callsOf(cancel)).toEqual([cancelArgs]);
  });
});

describe("sync", () => {
  const reference = { kind: "media" as const, path: "/v/a.mkv", audioStream: 1 };
  const options = { noFixFramerate: false, useGss: false, useAuditok: false, maxOffsetSeconds: 60 };

  it("hands the run to the sync service and its percentage on as a fraction", async () => {
    const retimed = blocks("Hi");
    const sync = vi.fn<HostServices["sync"]>(async (_blocks, _reference, _options, run) => {
      run.onProgress({ percentage: 40, message: "Aligning…" });
      return retimed;
    });
    const { host } = makeHost({ sync });
    const progress = vi.fn();
    expect(await host.sync(blocks("Hi"), reference, options, "a.srt", new AbortController().signal, progress)).toBe(retimed);
    expect(progress.mock.calls).toEqual([[0.4, "Aligning…"]]);
    expect(sync.mock.calls[0][3].label).toBe("a.srt");
  });

  it("by default syncs through the back end: the step's progress follows its own job, and a stop cancels that job", async () => {
    const { host } = makeHost();
    const answer = deferred<string>();
    bridge.answer("sync_subtitles", () => answer.promise).answer("cancel_sync", true);
    const progress = vi.fn();
    const controller = new AbortController();
    const work = outcome(host.sync(blocks("Hi"), reference, options, "a.srt", controller.signal, progress));
    await settle();
    expect(bridge.callsOf("sync_subtitles")[0]).toMatchObject({ video_path: "/v/a.mkv", audio_stream: 1 });
    bridge.emit("sync-progress", { sync_id: "sync_42", status: "starting", percentage: 0, message: "Starting synchronization..." });
    bridge.emit("sync-progress", { sync_id: "sync_other", status: "syncing", percentage: 90, message: "Not ours" });
    bridge.emit("sync-progress", { sync_id: "sync_42", status: "syncing", percentage: 30, message: "Extracting speech" });
    controller.abort();
    await settle();
    expect(progress.mock.calls).toEqual([
      [0, "Starting synchronization..."],
      [0.3, "Extracting speech"],
    ]);
    expect(bridge.callsOf("cancel_sync")).toEqual([{ sync_id: "sync_42" }]);
    answer.reject("Sync cancelled");
    expect(await work).toEqual({ error: "abort" });
  });

  it("turns the service's cancel sentence into an abort", async () => {
    const { host } = makeHost({ sync: () => Promise.reject(new Error("Sync cancelled")) });
    expect(await outcome(host.sync(blocks("Hi"), reference, options, "a.srt", new AbortController().signal, vi.fn()))).toEqual({ error: "abort" });
  });
});
