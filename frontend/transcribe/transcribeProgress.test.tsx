import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { act, render } from "@testing-library/react";
import { MockBridge } from "../shell/bridge/mockBridge";
import { entryFromEvent, progressFraction, TranscribeProgressStore, useTranscriptionCompleted } from "./transcribeProgress";

test.each([
  { name: "an empty status reads as transcribing", payload: { video: "/a", status: "", percentage: 12 }, entry: { status: "transcribing", progress: 12 } },
  { name: "no percentage reads as 0", payload: { video: "/a", status: "extracting_audio" }, entry: { status: "extracting_audio", progress: 0 } },
  {
    name: "an error keeps its message",
    payload: { video: "/a", status: "error", percentage: 3, message: "Whisper crashed" },
    entry: { status: "error", progress: 3, error: "Whisper crashed" },
  },
  { name: "a message of another status is no error", payload: { video: "/a", status: "waiting", message: "Waiting for free CPU cores..." }, entry: { status: "waiting", progress: 0 } },
  {
    name: "a GPU fall-back line is kept",
    payload: { video: "/a", status: "completed", percentage: 100, gpu_fallback: "no CUDA device" },
    entry: { status: "completed", progress: 100, gpuFallback: "no CUDA device" },
  },
  { name: "a null GPU fall-back is none", payload: { video: "/a", status: "completed", percentage: 100, gpu_fallback: null }, entry: { status: "completed", progress: 100 } },
])("event: $name", ({ payload, entry }) => {
  expect(entryFromEvent(payload)).toEqual(entry);
});

test.each([
  { status: "extracting_audio", progress: 50, fraction: 0.05 },
  { status: "waiting", progress: 80, fraction: 0.1 },
  { status: "transcribing", progress: 50, fraction: 0.55 },
  { status: "transcribing", progress: 250, fraction: 1 },
  { status: "transcribing", progress: -5, fraction: 0.1 },
  { status: "completed", progress: 0, fraction: 1 },
  { status: "starting", progress: 0, fraction: 0 },
  { status: "error", progress: 70, fraction: 0 },
])("the batch share of $status at $progress is $fraction", ({ status, progress, fraction }) => {
  expect(progressFraction({ status, progress })).toBeCloseTo(fraction);
});

describe("the store", () => {
  let bridge: MockBridge;
  let store: TranscribeProgressStore;
  beforeEach(async () => {
    bridge = new MockBridge().install();
    store = new TranscribeProgressStore();
    await store.start();
  });
  afterEach(() => bridge.uninstall());

  test("a completed entry disappears 2 seconds later", async () => {
    bridge.emit("transcribe-progress", { video: "/v/a.mp4", status: "completed", percentage: 100, output: "/v/a.srt" });
    await bridge.clock.advance(1_999);
    expect(store.get("/v/a.mp4")?.status).toBe("completed");
    await bridge.clock.advance(1);
    expect(store.get("/v/a.mp4")).toBeUndefined();
  });

  test.each([
    { name: "an error event", act: (_: TranscribeProgressStore, b: MockBridge) => b.emit("transcribe-progress", { video: "/v/a.mp4", status: "error", message: "x" }) },
    { name: "markError", act: (s: TranscribeProgressStore) => s.markError("/v/a.mp4", "x") },
  ])("an entry set by $name disappears 5 seconds later", async ({ act: fail }) => {
    fail(store, bridge);
    expect(store.get("/v/a.mp4")).toMatchObject({ status: "error", error: "x" });
    await bridge.clock.advance(4_999);
    expect(store.get("/v/a.mp4")).toBeDefined();
    await bridge.clock.advance(1);
    expect(store.get("/v/a.mp4")).toBeUndefined();
  });

  test("a new transcription of the same file is not removed by the earlier completion's timer", async () => {
    bridge.emit("transcribe-progress", { video: "/v/a.mp4", status: "completed", percentage: 100 });
    await bridge.clock.advance(1_000);
    store.markStarting("/v/a.mp4");
    await bridge.clock.advance(5_000);
    expect(store.get("/v/a.mp4")).toEqual({ status: "starting", progress: 0 });
  });

  test("events of other files leave an entry alone; clear removes it at once", () => {
    store.markStarting("/v/a.mp4");
    bridge.emit("transcribe-progress", { video: "/v/b.mp4", status: "transcribing", percentage: 5 });
    expect(store.get("/v/a.mp4")).toEqual({ status: "starting", progress: 0 });
    store.clear("/v/a.mp4");
    expect(store.get("/v/a.mp4")).toBeUndefined();
    expect(store.get("/v/b.mp4")?.progress).toBe(5);
  });

  test("the completion hook reports changes to completed, not what the first snapshot held", () => {
    bridge.emit("transcribe-progress", { video: "/v/old.mp4", status: "completed", percentage: 100 });
    const completed: string[] = [];
    function Probe() {
      useTranscriptionCompleted((path) => completed.push(path), store);
      return null;
    }
    render(<Probe />);
    act(() => {
      bridge.emit("transcribe-progress", { video: "/v/a.mp4", status: "transcribing", percentage: 50 });
      bridge.emit("transcribe-progress", { video: "/v/b.mp4", status: "transcribing", percentage: 50 });
    });
    act(() => bridge.emit("transcribe-progress", { video: "/v/a.mp4", status: "completed", percentage: 100 }));
    act(() => bridge.emit("transcribe-progress", { video: "/v/a.mp4", status: "completed", percentage: 100 }));
    expect(completed).toEqual(["/v/a.mp4"]);
  });

  test("a failure to listen is logged with the store's tag", async () => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(bridge, "listen").mockImplementation(() => {
      throw new Error("no channel");
    });
    await new TranscribeProgressStore().start();
    expect(errors).toHaveBeenCalledWith("[TranscribeProgress] Failed to listen for transcribe-progress:", "no channel");
  });
});
