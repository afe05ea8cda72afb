import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { isCancellation } from "../shell/bridge/bridge";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { HOST } from "../shell/bridge/pageServices";
import { activityLog } from "../shell/dashboard/activityLog";
import { taskRegistry } from "../shell/taskRegistry";
import { defaultEmbedOptions } from "./embedHelpers";
import {
  cancelEmbed,
  cancelExtraction,
  cancelTranscription,
  embedSubtitles,
  embedSubtitlesUnregistered,
  extractSubtitle,
  extractSubtitleUnregistered,
  scanDirectoryForConvertible,
  scanDirectoryForSubtitles,
  transcribeMedia,
  transcribeVideo,
} from "./mediaCommands";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(async () => {
  // Recording runs in the background; let its save end while the bridge is still there.
  await settle();
  await activityLog.flush();
  bridge.uninstall();
});

test("an aborted transcription ends as a cancellation and calls nothing", async () => {
  const controller = new AbortController();
  controller.abort();
  const ended = await transcribeMedia({ video: "/v/a.mp4", language: "en", model: "base", initialPrompt: "", parallelJobs: 1, signal: controller.signal }).then(
    () => "answered",
    (error: unknown) => (isCancellation(error) ? "cancelled" : `failed: ${String(error)}`),
  );
  expect(ended).toBe("cancelled");
  expect(bridge.calls).toEqual([]);
});

test("the audio track and output path are sent only when given", async () => {
  bridge.answer("transcribe_video", "/out/a.srt");
  const request = { video: "/v/a.mp4", language: "en", model: "tiny", useGpu: false, initialPrompt: "", parallelJobs: 1 };
  await transcribeMedia(request);
  await transcribeMedia(request, { audioTrack: 2, outputPath: "/out/a.srt" });
  const [plain, extra] = bridge.callsOf("transcribe_video");
  expect("audio_track" in plain || "output_path" in plain).toBe(false);
  expect(extra).toMatchObject({ audio_track: 2, output_path: "/out/a.srt" });
});

test.each([
  { answers: [false, false, true], found: true, calls: 3 },
  { answers: [false, false, false, false], found: false, calls: 4 },
  { answers: [true], found: true, calls: 1 },
])("cancel asks up to 4 times, 250 ms apart, until a job is found: $answers", async ({ answers, found, calls }) => {
  const queue = [...answers];
  bridge.answer("cancel_transcribe", () => queue.shift() ?? false);
  const result = cancelTranscription("/v/a.mp4");
  await bridge.clock.advance(1_000);
  expect(await result).toBe(found);
  expect(bridge.callsOf("cancel_transcribe")).toHaveLength(calls);
});

test("a registered transcription is listed while it runs and cancelled through the back end", async () => {
  let finish: (output: string) => void = () => undefined;
  bridge.answer("transcribe_video", () => new Promise((resolve) => (finish = resolve)));
  bridge.answer("cancel_transcribe", true);
  const running = transcribeVideo({ video: "/v/talk.mp4", language: "en", model: "base", useGpu: false, initialPrompt: "", parallelJobs: 1 });
  const task = taskRegistry.getTasks().get("transcribe:/v/talk.mp4");
  expect(task?.label).toBe("Transcribing talk.mp4");
  await task?.onCancel?.();
  expect(bridge.callsOf("cancel_transcribe")).toEqual([{ video_path: "/v/talk.mp4" }]);
  finish("/v/talk.srt");
  await expect(running).resolves.toBe("/v/talk.srt");
  expect(taskRegistry.getTasks().has("transcribe:/v/talk.mp4")).toBe(false);
});

describe("extraction, embedding and scan wrappers", () => {
  const subtitle = "1\n00:00:01,000 --> 00:00:02,500\nHello\n";

  test.each([
    { name: "subtitle folder scan", cmd: "scan_directory_for_subtitles", answer: [], run: () => scanDirectoryForSubtitles("/subs"), sent: { directory_path: "/subs" } },
    { name: "convertible folder scan", cmd: "scan_directory_for_convertible", answer: [], run: () => scanDirectoryForConvertible("/subs"), sent: { directory_path: "/subs" } },
    {
      name: "extraction",
      cmd: "extract_subtitle",
      answer: "/v/a.track3.eng.srt",
      run: () => extractSubtitleUnregistered("/v/a.mkv", 3, "/v/a.track3.eng.srt"),
      sent: { video_path: "/v/a.mkv", track_index: 3, output_path: "/v/a.track3.eng.srt" },
    },
    {
      name: "registered extraction",
      cmd: "extract_subtitle",
      answer: "/v/a.track0.und.srt",
      run: () => extractSubtitle("/v/a.mkv", 0, "/v/a.track0.und.srt"),
      sent: { video_path: "/v/a.mkv", track_index: 0, output_path: "/v/a.track0.und.srt" },
    },
    { name: "extraction cancel", cmd: "cancel_extract", answer: true, run: () => cancelExtraction("/v/a.mkv", 3), sent: { video_path: "/v/a.mkv", track_index: 3 } },
    {
      name: "embedding",
      cmd: "embed_subtitles",
      answer: "/v/a.subs.mkv",
      run: () => embedSubtitlesUnregistered("/v/a.mkv", [{ path: "/s/a.en.srt", language: "en" }], defaultEmbedOptions),
      sent: {
        video_path: "/v/a.mkv",
        subtitles: [{ content: subtitle, format: "srt", language: "eng", title: null }],
        options: { output: "new_file", make_default: true, remove_existing: false },
      },
    },
    {
      name: "registered embedding",
      cmd: "embed_subtitles",
      answer: "/v/a.mkv",
      run: () => embedSubtitles("/v/a.mkv", [{ path: "/s/a.en.srt", language: "" }], { output: "replace", makeDefault: false, removeExisting: true }),
      sent: {
        video_path: "/v/a.mkv",
        subtitles: [{ content: subtitle, format: "srt", language: "", title: null }],
        options: { output: "replace", make_default: false, remove_existing: true },
      },
    },
    { name: "embedding cancel", cmd: "cancel_embed", answer: true, run: () => cancelEmbed("/v/a.mkv"), sent: { video_path: "/v/a.mkv" } },
  ])("the $name sends the table's keys", async ({ cmd, answer, run, sent }) => {
    bridge.fs.seed("/s/a.en.srt", subtitle);
    bridge.answer(cmd, answer);
    await expect(run()).resolves.toEqual(answer);
    expect(bridge.callsOf(cmd)).toEqual([sent]);
  });

  test.each([
    { answers: [false, false, true], found: true, calls: 3 },
    { answers: [false, false, false, false], found: false, calls: 4 },
  ])("an extraction cancel asks up to 4 times, 250 ms apart: $answers", async ({ answers, found, calls }) => {
    const queue = [...answers];
    const times: number[] = [];
    bridge.answer("cancel_extract", () => {
      times.push(bridge.clock.now());
      return queue.shift() ?? false;
    });
    const result = cancelExtraction("/v/a.mkv", 2);
    await bridge.clock.advance(1_000);
    expect(await result).toBe(found);
    expect(bridge.callsOf("cancel_extract")).toHaveLength(calls);
    expect(times.slice(1).map((time, i) => time - times[i])).toEqual(Array(calls - 1).fill(250));
  });

  test("a registered extraction is listed with its label and cancelled through the back end", async () => {
    let finish: (output: string) => void = () => undefined;
    bridge.answer("extract_subtitle", () => new Promise((resolve) => (finish = resolve)));
    bridge.answer("cancel_extract", true);
    const running = extractSubtitle("/v/Film.mkv", 4, "/v/Film.track4.eng.srt");
    const task = taskRegistry.getTasks().get("extract:/v/Film.mkv:4");
    expect(task?.label).toBe("Extracting subtitles from Film.mkv");
    await expect(Promise.resolve(task?.onCancel?.())).resolves.toBe(true);
    expect(bridge.callsOf("cancel_extract")).toEqual([{ video_path: "/v/Film.mkv", track_index: 4 }]);
    finish("/v/Film.track4.eng.sup");
    await expect(running).resolves.toBe("/v/Film.track4.eng.sup");
    expect(taskRegistry.getTasks().has("extract:/v/Film.mkv:4")).toBe(false);
  });

  test("a registered embedding is listed under the video with its label", async () => {
    let finish: (output: string) => void = () => undefined;
    bridge.fs.seed("/s/a.srt", subtitle);
    bridge.answer("embed_subtitles", () => new Promise((resolve) => (finish = resolve)));
    const running = embedSubtitles("/v/Talk.mp4", [{ path: "/s/a.srt", language: "" }], defaultEmbedOptions);
    expect(taskRegistry.getTasks().get("embed:/v/Talk.mp4")?.label).toBe("Embedding subtitles into Talk.mp4");
    await vi.waitFor(() => expect(bridge.callsOf("embed_subtitles")).toHaveLength(1));
    finish("/v/Talk.subs.mp4");
    await expect(running).resolves.toBe("/v/Talk.subs.mp4");
    expect(taskRegistry.getTasks().has("embed:/v/Talk.mp4")).toBe(false);
  });

  test("a subtitle file that cannot be embedded fails with its name before anything is sent", async () => {
    bridge.fs.seed("/s/good.srt", subtitle);
    await expect(
      embedSubtitlesUnregistered("/v/a.mkv", [{ path: "/s/good.srt", language: "en" }, { path: "C:\\s\\film.sup", language: "en" }], defaultEmbedOptions),
    ).rejects.toThrow("film.sup cannot be embedded; use SRT, ASS or WebVTT.");
    expect(bridge.callsOf("embed_subtitles")).toEqual([]);
  });

  test("every subtitle is read and sent in the order given, with its format", async () => {
    bridge.fs.seed("/s/a.ass", "[Script Info]\n");
    bridge.fs.seed("/s/b.webvtt", "WEBVTT\n");
    bridge.fs.seed("/s/c.srt", subtitle);
    bridge.answer("embed_subtitles", "/v/a.subs.mkv");
    const entries = [
      { path: "/s/a.ass", language: "de" },
      { path: "/s/b.webvtt", language: "xx" },
      { path: "/s/c.srt", language: "pt" },
    ];
    await embedSubtitlesUnregistered("/v/a.mkv", entries, defaultEmbedOptions);
    const [{ subtitles }] = bridge.callsOf("embed_subtitles");
    expect(subtitles).toEqual([
      { content: "[Script Info]\n", format: "ass", language: "deu", title: null },
      { content: "WEBVTT\n", format: "vtt", language: "", title: null },
      { content: subtitle, format: "srt", language: "por", title: null },
    ]);
  });

  test("a missing subtitle file fails the embedding with the read failure", async () => {
    await expect(embedSubtitlesUnregistered("/v/a.mkv", [{ path: "/s/gone.srt", language: "" }], defaultEmbedOptions)).rejects.toThrow();
    expect(bridge.callsOf("embed_subtitles")).toEqual([]);
  });
});

describe("recording finished jobs", () => {
  const subtitle = "1\n00:00:01,000 --> 00:00:04,000\nOne\n\n2\n00:00:05,000 --> 00:00:07,000\nTwo\n";

  test("a finished extraction is recorded with the cues and seconds of the file it wrote", async () => {
    bridge.fs.seed("/v/a.track2.eng.srt", subtitle);
    bridge.answer("extract_subtitle", "/v/a.track2.eng.srt");
    const before = activityLog.getEvents().length;
    await extractSubtitleUnregistered("/v/a.mkv", 2, "/v/a.track2.srt");
    await vi.waitFor(() => expect(activityLog.getEvents().length).toBe(before + 1));
    expect(activityLog.getEvents().at(-1)).toMatchObject({ kind: "extract", cues: 2, seconds: 6 });
  });

  test("an embedding is recorded with no cues", async () => {
    bridge.fs.seed("/s/a.srt", subtitle);
    bridge.answer("embed_subtitles", "/v/a.subs.mkv");
    const before = activityLog.getEvents().length;
    await embedSubtitlesUnregistered("/v/a.mkv", [{ path: "/s/a.srt", language: "en" }], defaultEmbedOptions);
    await vi.waitFor(() => expect(activityLog.getEvents().length).toBe(before + 1));
    expect(activityLog.getEvents().at(-1)).toMatchObject({ kind: "embed", cues: 0 });
    expect(activityLog.getEvents().at(-1)).not.toHaveProperty("seconds");
  });

  test("an extraction answers while the written file is still being read for the log", async () => {
    bridge.answer(HOST.fsReadText, () => new Promise(() => undefined));
    bridge.answer("extract_subtitle", "/v/a.track2.eng.srt");
    await expect(extractSubtitleUnregistered("/v/a.mkv", 2, "/v/a.track2.srt")).resolves.toBe("/v/a.track2.eng.srt");
  });

  test.each([
    { name: "extraction", run: () => extractSubtitleUnregistered("/v/a.mkv", 2, "/v/a.track2.srt"), answer: "/v/a.track2.srt" },
    { name: "embedding", run: () => embedSubtitlesUnregistered("/v/a.mkv", [], defaultEmbedOptions), answer: "/v/a.subs.mkv" },
    {
      name: "transcription",
      run: () => transcribeMedia({ video: "/v/a.mkv", language: "en", model: "base", useGpu: false, initialPrompt: "", parallelJobs: 1 }),
      answer: "/v/a.srt",
    },
  ])("a failing activity record never fails the $name", async ({ run, answer }) => {
    const logged = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(activityLog, "record").mockImplementation(() => {
      throw new Error("disk full");
    });
    bridge.fs.seed(answer, subtitle);
    for (const cmd of ["extract_subtitle", "embed_subtitles", "transcribe_video"]) bridge.answer(cmd, answer);
    await expect(run()).resolves.toBe(answer);
    await vi.waitFor(() => expect(logged).toHaveBeenCalledWith("[Activity] Recording a finished job failed:", "disk full"));
  });
});
