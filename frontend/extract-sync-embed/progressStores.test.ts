import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { EmbedProgressStore, embedEntryFromEvent, ExtractProgressStore, extractEntryFromEvent } from "./progressStores";

const VIDEO = "/films/Movie.mkv";

describe("the entry of an event", () => {
  test.each([
    {
      name: "the start shape keeps the requested output; no percentage leaves it absent",
      payload: { video: VIDEO, track: 3, status: "extracting", output: "/films/Movie.track3.eng.srt", is_image_based: false },
      entry: { videoPath: VIDEO, trackIndex: 3, status: "extracting", output: "/films/Movie.track3.eng.srt", isImageBased: false },
    },
    { name: "a percentage is kept", payload: { video: VIDEO, track: 3, status: "extracting", percentage: 42 }, entry: { videoPath: VIDEO, trackIndex: 3, status: "extracting", percentage: 42 } },
    { name: "a percentage that is no finite number is none", payload: { video: VIDEO, track: 3, percentage: Number.NaN }, entry: { videoPath: VIDEO, trackIndex: 3, status: "extracting" } },
    { name: "an unknown status is extracting", payload: { video: VIDEO, track: 3, status: "copying" }, entry: { videoPath: VIDEO, trackIndex: 3, status: "extracting" } },
    { name: "an error keeps its sentence", payload: { video: VIDEO, track: 3, status: "error", error: "boom" }, entry: { videoPath: VIDEO, trackIndex: 3, status: "error", error: "boom" } },
  ])("extract: $name", ({ payload, entry }) => {
    expect(extractEntryFromEvent(payload)).toEqual(entry);
  });

  test.each([
    { payload: { video: VIDEO, status: "embedding", percentage: null, message: "Preparing…" }, entry: { status: "embedding", message: "Preparing…" } },
    { payload: { video: VIDEO, status: "embedding", percentage: 37 }, entry: { status: "embedding", percentage: 37 } },
    { payload: { video: VIDEO, status: "completed", percentage: 100, message: "Saved as a.mkv" }, entry: { status: "completed", percentage: 100, message: "Saved as a.mkv" } },
    { payload: { video: VIDEO, status: "whatever" }, entry: { status: "embedding" } },
  ])("embed: $payload.status $payload.percentage", ({ payload, entry }) => {
    expect(embedEntryFromEvent(payload)).toEqual(entry);
  });
});

describe("the stores", () => {
  let bridge: MockBridge;
  let extract: ExtractProgressStore;
  let embed: EmbedProgressStore;
  beforeEach(async () => {
    bridge = new MockBridge().install();
    extract = new ExtractProgressStore();
    embed = new EmbedProgressStore();
    await Promise.all([extract.start(), embed.start()]);
  });
  afterEach(() => bridge.uninstall());

  const extraction = () => extract.getExtractions().get(`${VIDEO}:3`);

  test("each event replaces the entry whole: a member absent from the event is gone", () => {
    bridge.emit("extract-progress", { video: VIDEO, track: 3, status: "extracting", percentage: 10, message: "Retrying with another method" });
    bridge.emit("extract-progress", { video: VIDEO, track: 3, status: "extracting", percentage: 42 });
    expect(extraction()).toEqual({ videoPath: VIDEO, trackIndex: 3, status: "extracting", percentage: 42 });
  });

  test.each([
    { store: "extract", status: "completed", delay: 3_000 },
    { store: "extract", status: "error", delay: 5_000 },
    { store: "embed", status: "completed", delay: 3_000 },
    { store: "embed", status: "error", delay: 5_000 },
  ])("a $store entry is dropped $delay ms after $status", async ({ store, status, delay }) => {
    const read = () => (store === "extract" ? extraction() : embed.getAll().get(VIDEO));
    bridge.emit(`${store}-progress`, { video: VIDEO, track: 3, status, percentage: 100 });
    await bridge.clock.advance(delay - 1);
    expect(read()?.status).toBe(status);
    await bridge.clock.advance(1);
    expect(read()).toBeUndefined();
  });

  test("a running entry stays; a new start after a completion is not dropped by the old schedule", async () => {
    bridge.emit("embed-progress", { video: VIDEO, status: "embedding", percentage: 5 });
    await bridge.clock.advance(60_000);
    expect(embed.getAll().get(VIDEO)).toEqual({ status: "embedding", percentage: 5 });
    bridge.emit("extract-progress", { video: VIDEO, track: 3, status: "completed", percentage: 100 });
    await bridge.clock.advance(1_000);
    extract.markExtracting(VIDEO, 3);
    await bridge.clock.advance(10_000);
    expect(extraction()).toEqual({ videoPath: VIDEO, trackIndex: 3, status: "extracting" });
  });

  test("markError drops after 5 s; clear drops at once; markStarting says Starting…", async () => {
    extract.markError(VIDEO, 3, "Disk full");
    expect(extraction()).toEqual({ videoPath: VIDEO, trackIndex: 3, status: "error", error: "Disk full" });
    await bridge.clock.advance(5_000);
    expect(extraction()).toBeUndefined();
    embed.markStarting(VIDEO);
    expect(embed.getAll().get(VIDEO)).toEqual({ status: "embedding", message: "Starting…" });
    embed.clear(VIDEO);
    expect(embed.getAll().size).toBe(0);
  });

  test.each([
    { Store: ExtractProgressStore, line: "[ExtractProgress] Failed to listen for extract-progress:" },
    { Store: EmbedProgressStore, line: "[EmbedProgress] Failed to listen for embed-progress:" },
  ])("a failure to listen is logged: $line", async ({ Store, line }) => {
    const errors = vi.spyOn(console, "error").mockImplementation(() => undefined);
    vi.spyOn(bridge, "listen").mockImplementation(() => {
      throw new Error("no channel");
    });
    await new Store().start();
    expect(errors).toHaveBeenCalledWith(line, "no channel");
  });
});
