import { afterEach, beforeEach, describe, expect, it, test, vi } from "vitest";
import { MockBridge, settle } from "../shell/bridge/mockBridge";
import { taskRegistry } from "../shell/taskRegistry";
import { defaultSyncOptions, type SyncOptions } from "../workflows/screen/settings/syncOptions";
import type { SubtitleBlock } from "../subtitles/subtitleBlock";
import { parseSrt } from "../subtitles/subtitleParser";
import { EMPTY_SYNC_RESULT, retimeFromSyncResult, syncSubtitles, type SyncProgressReport, type SyncReference } from "./syncService";

let bridge: MockBridge;

beforeEach(() => {
  bridge = new MockBridge().install();
  vi.spyOn(console, "debug").mockImplementation(() => undefined);
});
afterEach(() => {
  bridge.uninstall();
  vi.useRealTimers();
});

/** Blocks "o1", "o2", … from [start, end, text] rows. */
function originals(rows: readonly (readonly [number, number, string])[]): SubtitleBlock[] {
  return rows.map(([startTime, endTime, text], i) => ({ id: `o${i + 1}`, index: i + 1, startTime, endTime, text }));
}

/** What ffsubsync gave back: fresh ids, texts as written. */
function synced(rows: readonly (readonly [number, number, string])[]): SubtitleBlock[] {
  return rows.map(([startTime, endTime, text], i) => ({ id: `s${i + 1}`, index: i + 1, startTime, endTime, text }));
}

const rowsOf = (blocks: readonly SubtitleBlock[]) => blocks.map((b) => [b.id, b.startTime, b.endTime, b.text]);

describe("retimeFromSyncResult", () => {
  it.each([
    {
      name: "two leading blocks lost to a -3 s shift come back mapped, or go when their mapped end is not above 0",
      originals: [[1, 2, "One"], [2.5, 3.8, "Two"], [5, 6, "Three"], [8, 9.5, "Four"], [12, 13, "Five"]],
      synced: [[2, 3, "three"], [5, 6.5, "four"], [9, 10, "five"]],
      expected: [["o2", 0, 0.8, "Two"], ["o3", 2, 3, "Three"], ["o4", 5, 6.5, "Four"], ["o5", 9, 10, "Five"]],
    },
    {
      name: "a block mapped to end exactly at 0 goes; one that already ended at 0 stays at 0",
      originals: [[0, 0, ""], [3, 4, "Gone"], [6, 7, "A"], [9, 10, "B"]],
      synced: [[2, 3, "A"], [5, 6, "B"]],
      expected: [["o1", 0, 0, ""], ["o3", 2, 3, "A"], ["o4", 5, 6, "B"]],
    },
    {
      name: "empty and zero-length blocks are not paired and move by the map",
      originals: [[1, 2, "A"], [3, 4, "  "], [5, 5, "Z"], [6, 7, "B"], [9, 10, "C"]],
      synced: [[3.5, 4.5, "A"], [8.5, 9.5, "B"], [11.5, 12.5, "C"]],
      expected: [["o1", 3.5, 4.5, "A"], ["o2", 5.5, 6.5, "  "], ["o3", 7.5, 7.5, "Z"], ["o4", 8.5, 9.5, "B"], ["o5", 11.5, 12.5, "C"]],
    },
    {
      name: "a shift with a framerate change maps the unpaired blocks by the same scale, to the millisecond",
      originals: [[10, 12, "A"], [20, 21, ""], [30, 32, "B"], [50, 52, "C"]],
      synced: [[11.4, 13.48, "A"], [32.2, 34.28, "B"], [53, 55.08, "C"]],
      expected: [["o1", 11.4, 13.48, "A"], ["o2", 21.8, 22.84, ""], ["o3", 32.2, 34.28, "B"], ["o4", 53, 55.08, "C"]],
    },
    {
      name: "blocks out of order are paired in time order and answered in their own order",
      originals: [[6, 7, "Late"], [1, 2, "Early"], [3, 4, "Middle"]],
      synced: [[2, 3, "Early"], [4, 5, "Middle"], [7, 8, "Late"]],
      expected: [["o1", 7, 8, "Late"], ["o2", 2, 3, "Early"], ["o3", 4, 5, "Middle"]],
    },
    {
      name: "not a shift and scale, equal counts: the originals take the new times by position",
      originals: [[1, 2, "A"], [3, 4, "B"], [5, 6, "C"]],
      synced: [[2, 3, "a"], [8, 9, "b"], [6, 7, "c"]],
      expected: [["o1", 2, 3, "A"], ["o2", 8, 9, "B"], ["o3", 6, 7, "C"]],
    },
    {
      name: "a block ffsubsync split: the synced blocks stand, keeping the id of an original that starts at the same millisecond",
      originals: [[1, 4, "A1 A2"], [6, 7, "B"]],
      synced: [[1, 2.5, "A1"], [2.5, 4, "A2"], [7, 8, "B"]],
      expected: [["o1", 1, 2.5, "A1"], ["s2", 2.5, 4, "A2"], ["s3", 7, 8, "B"]],
    },
    {
      name: "a block missing from the middle: the map does not fit, so the synced blocks stand",
      originals: [[1, 2, "A"], [3, 4, "B"], [5, 6, "C"]],
      synced: [[2, 3, "A"], [6, 7, "C"]],
      expected: [["s1", 2, 3, "A"], ["s2", 6, 7, "C"]],
    },
    {
      name: "leading blocks missing although they would not fall before 0: the map is not trusted",
      originals: [[10, 11, "A"], [12, 13, "B"], [14, 15, "C"]],
      synced: [[13, 14, "B"], [15, 16, "C"]],
      expected: [["s1", 13, 14, "B"], ["s2", 15, 16, "C"]],
    },
    {
      name: "nothing came back: nothing is answered",
      originals: [[1, 2, "A"]],
      synced: [],
      expected: [],
    },
  ] as const)("$name", ({ originals: before, synced: after, expected }) => {
    const result = retimeFromSyncResult(originals(before), synced(after));
    expect(rowsOf(result)).toEqual(expected);
  });

  test("a time within 5 ms of the map still counts as a shift; 6 ms off does not", () => {
    const before = originals([[3, 4, "B"], [5, 6, "C"], [7, 8, "D"], [9, 10, ""]]);
    const close = retimeFromSyncResult(before, synced([[3, 4, "B"], [5.005, 6, "C"], [7, 8, "D"]]));
    expect(rowsOf(close).map((row) => row[0])).toEqual(["o1", "o2", "o3", "o4"]);
    const off = retimeFromSyncResult(before, synced([[3, 4, "B"], [5.006, 6, "C"], [7, 8, "D"]]));
    expect(rowsOf(off).map((row) => row[0])).toEqual(["o1", "s2", "o3"]);
  });
});

// ---- the service against the bridge ----

const BLOCKS = originals([[1, 2, "Hello"], [3, 4, "World"]]);
const SHIFTED = "1\n00:00:03,000 --> 00:00:04,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,000\nWorld\n";
const MEDIA: SyncReference = { kind: "media", path: "/films/film.mkv", audioStream: 1 };

interface Pending {
  args: Record<string, unknown>;
  answer: (text: string) => void;
  fail: (sentence: string) => void;
}

/** Holds every sync command until the test answers it. */
function holdSyncs(command = "sync_subtitles"): Pending[] {
  const pending: Pending[] = [];
  bridge.answer(command, (args: Record<string, unknown>) => new Promise((resolve, reject) => pending.push({ args, answer: resolve, fail: reject })));
  return pending;
}

const progress = (syncId: string, status: string, percentage: number, message = "") => bridge.emit("sync-progress", { sync_id: syncId, status, percentage, message });

async function outcome<T>(promise: Promise<T>): Promise<{ value?: T; error?: unknown }> {
  try {
    return { value: await promise };
  } catch (error) {
    return { error };
  }
}

describe("syncSubtitles", () => {
  it.each([
    { name: "the defaults", options: {}, sent: { no_fix_framerate: false, use_gss: false, use_auditok: false, max_offset_seconds: 60 } },
    { name: "golden-section search", options: { useGss: true }, sent: { no_fix_framerate: false, use_gss: true, use_auditok: false, max_offset_seconds: 60 } },
    {
      name: "skipping framerate correction turns golden-section search off",
      options: { noFixFramerate: true, useGss: true },
      sent: { no_fix_framerate: true, use_gss: false, use_auditok: false, max_offset_seconds: 60 },
    },
    { name: "auditok and a longer offset", options: { useAuditok: true, maxOffsetSeconds: 300 }, sent: { no_fix_framerate: false, use_gss: false, use_auditok: true, max_offset_seconds: 300 } },
  ])("sends $name as the back end's options", async ({ options, sent }) => {
    bridge.answer("sync_subtitles", SHIFTED);
    await syncSubtitles(BLOCKS, MEDIA, { ...defaultSyncOptions, ...options } as SyncOptions, { label: "film.srt" });
    expect(bridge.callsOf("sync_subtitles")[0].options).toEqual(sent);
  });

  test("a video reference sends the path, the audio stream (0 when not given) and the blocks as SRT, and answers them re-timed", async () => {
    bridge.answer("sync_subtitles", SHIFTED);
    const result = await syncSubtitles(BLOCKS, { kind: "media", path: "/films/film.mkv" }, defaultSyncOptions, { label: "film.srt" });
    const [args] = bridge.callsOf("sync_subtitles");
    expect(args).toMatchObject({ video_path: "/films/film.mkv", audio_stream: 0 });
    expect(rowsOf(parseSrt(String(args.subtitle_content)))).toEqual(rowsOf(BLOCKS).map(([, start, end, text]) => [expect.any(String), start, end, text]));
    expect(rowsOf(result)).toEqual([["o1", 3, 4, "Hello"], ["o2", 5, 6, "World"]]);
  });

  test("a subtitle reference sends both texts as SRT to sync_subtitles_with_reference", async () => {
    bridge.answer("sync_subtitles_with_reference", SHIFTED);
    const reference = originals([[3, 4, "Hallo"], [5, 6, "Welt"]]);
    await syncSubtitles(BLOCKS, { kind: "subtitle", blocks: reference }, defaultSyncOptions, { label: "film.srt" });
    const [args] = bridge.callsOf("sync_subtitles_with_reference");
    expect(parseSrt(String(args.reference_content)).map((b) => b.text)).toEqual(["Hallo", "Welt"]);
    expect(parseSrt(String(args.subtitle_content)).map((b) => b.text)).toEqual(["Hello", "World"]);
    expect(bridge.callsOf("sync_subtitles")).toEqual([]);
  });

  test("a stop before \"starting\" is sent with the id the event brings, and the cancel becomes the abort error", async () => {
    const pending = holdSyncs();
    const stop = new AbortController();
    const run = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "film.srt", signal: stop.signal }));
    await settle();
    stop.abort();
    await settle();
    expect(bridge.callsOf("cancel_sync")).toEqual([]);
    bridge.answer("cancel_sync", true);
    progress("sync_1700000000000", "starting", 0, "Starting synchronization...");
    await settle();
    expect(bridge.callsOf("cancel_sync")).toEqual([{ sync_id: "sync_1700000000000" }]);
    pending[0].fail("Sync cancelled");
    const { error } = await run;
    expect((error as Error).name).toBe("AbortError");
  });

  test("two syncs started together: the second waits for the first's id, each follows only its own progress and cancels its own job", async () => {
    const pending = holdSyncs();
    bridge.answer("cancel_sync", true);
    const [first, second] = [new AbortController(), new AbortController()];
    const seen: Record<string, SyncProgressReport[]> = { a: [], b: [] };
    const a = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "a.srt", signal: first.signal, onProgress: (p) => seen.a.push(p) }));
    const b = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "b.srt", signal: second.signal, onProgress: (p) => seen.b.push(p) }));
    await settle();
    expect(pending).toHaveLength(1);
    progress("sync_1", "starting", 0, "Starting synchronization...");
    await settle();
    expect(pending).toHaveLength(2);
    progress("sync_2", "starting", 0, "Starting synchronization...");
    progress("sync_2", "syncing", 40, "Extracting speech");
    progress("sync_1", "syncing", 25, "Computing alignment");
    await settle();
    expect(seen.a).toEqual([{ percentage: 0, message: "Starting synchronization..." }, { percentage: 25, message: "Computing alignment" }]);
    expect(seen.b).toEqual([{ percentage: 0, message: "Starting synchronization..." }, { percentage: 40, message: "Extracting speech" }]);

    second.abort();
    await settle();
    expect(bridge.callsOf("cancel_sync")).toEqual([{ sync_id: "sync_2" }]);
    first.abort();
    await settle();
    expect(bridge.callsOf("cancel_sync")).toEqual([{ sync_id: "sync_2" }, { sync_id: "sync_1" }]);
    pending[0].fail("Sync cancelled");
    pending[1].fail("Sync cancelled");
    expect((await a).error).toMatchObject({ name: "AbortError" });
    expect((await b).error).toMatchObject({ name: "AbortError" });
  });

  test("a sync answered before any \"starting\" lets the next one go; its sentence is passed on unchanged", async () => {
    const pending = holdSyncs();
    const a = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "a.srt" }));
    const b = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "b.srt" }));
    await settle();
    expect(pending).toHaveLength(1);
    pending[0].fail("ffsubsync is not installed. Download it from Settings → Dependencies first.");
    await settle();
    expect(pending).toHaveLength(2);
    expect((await a).error).toMatchObject({ message: "ffsubsync is not installed. Download it from Settings → Dependencies first." });
    progress("sync_9", "starting", 0);
    pending[1].answer(SHIFTED);
    expect((await b).value).toHaveLength(2);
  });

  test("a stop while waiting for the other sync's id ends at once and never sends the command", async () => {
    const pending = holdSyncs();
    const waiting = new AbortController();
    const a = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "a.srt" }));
    const b = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "b.srt", signal: waiting.signal }));
    await settle();
    waiting.abort();
    expect((await b).error).toMatchObject({ name: "AbortError" });
    progress("sync_1", "starting", 0);
    pending[0].answer(SHIFTED);
    await a;
    expect(pending).toHaveLength(1);
  });

  test("while it runs it is listed under \"sync:\" + label, the listing's cancel reaches the job, and both go at the end", async () => {
    const pending = holdSyncs();
    bridge.answer("cancel_sync", true);
    const updates: SyncProgressReport[] = [];
    const run = outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "film.srt", onProgress: (p) => updates.push(p) }));
    await settle();
    const entry = taskRegistry.getTasks().get("sync:film.srt");
    expect(entry?.label).toBe("Syncing film.srt");
    progress("sync_5", "starting", 0);
    await settle();
    entry?.onCancel?.();
    await settle();
    expect(bridge.callsOf("cancel_sync")).toEqual([{ sync_id: "sync_5" }]);
    pending[0].fail("Sync cancelled");
    expect((await run).error).toMatchObject({ name: "AbortError" });
    expect(taskRegistry.getTasks().has("sync:film.srt")).toBe(false);
    const heard = updates.length;
    progress("sync_5", "syncing", 50);
    expect(updates).toHaveLength(heard);
  });

  it.each([
    { name: "an empty answer", answer: "" },
    { name: "an answer with no cue in it", answer: "not a subtitle\n" },
  ])("$name rejects with the no-subtitles sentence", async ({ answer }) => {
    bridge.answer("sync_subtitles", answer);
    const { error } = await outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "film.srt" }));
    expect(error).toMatchObject({ message: EMPTY_SYNC_RESULT });
  });

  test("a signal that has already fired sends nothing", async () => {
    const stop = new AbortController();
    stop.abort();
    const { error } = await outcome(syncSubtitles(BLOCKS, MEDIA, defaultSyncOptions, { label: "film.srt", signal: stop.signal }));
    expect(error).toMatchObject({ name: "AbortError" });
    expect(bridge.calls.filter((call) => call.cmd.startsWith("sync"))).toEqual([]);
  });
});
