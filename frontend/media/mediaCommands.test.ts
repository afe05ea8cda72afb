import { afterEach, beforeEach, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { taskRegistry } from "../shell/taskRegistry";
import { cancelTranscription, transcribeMedia, transcribeVideo } from "./mediaCommands";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

test("an aborted transcription fails with the cancelled sentence and calls nothing", async () => {
  const controller = new AbortController();
  controller.abort();
  await expect(
    transcribeMedia({ video: "/v/a.mp4", language: "en", model: "base", initialPrompt: "", parallelJobs: 1, signal: controller.signal }),
  ).rejects.toThrow("Transcription cancelled");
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
