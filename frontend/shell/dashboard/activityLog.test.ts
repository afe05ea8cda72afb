import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { MockBridge, settle } from "../bridge/mockBridge";
import { HOST } from "../bridge/pageServices";
import { ActivityLog, MAX_ACTIVITY_EVENTS, parseActivityLog, type ActivityEvent } from "./activityLog";

const DIR = "/home/tester/.local/share/nl.ferrow.QuilloraApp";
const FILE = `${DIR}/activity_log.json`;

function stored(n: number, from = 0): ActivityEvent[] {
  return Array.from({ length: n }, (_, i) => ({ kind: "convert", cues: i + from, at: 1_700_000_000_000 + i + from }));
}

function fileEvents(host: MockBridge): ActivityEvent[] {
  const parsed = JSON.parse(host.fs.readText(FILE));
  expect(parsed.version).toBe(1);
  return parsed.events;
}

/** Holds reads of the log file until `release` is called. */
function holdReads(host: MockBridge): () => void {
  let release!: () => void;
  const gate = new Promise<void>((resolve) => (release = resolve));
  host.answer(HOST.fsReadText, async (args: Record<string, unknown>) => {
    await gate;
    return host.fs.readText(String(args.path));
  });
  return release;
}

describe("reading the file", () => {
  test.each([
    { name: "not JSON", text: "{", expected: 0 },
    { name: "no events list", text: JSON.stringify({ version: 1 }), expected: 0 },
    { name: "events not a list", text: JSON.stringify({ version: 1, events: {} }), expected: 0 },
    {
      name: "invalid entries dropped, extra fields kept",
      text: JSON.stringify({
        version: 1,
        events: [
          { kind: "ocr", cues: 1, at: 1 },
          { kind: "convert", at: 1 },
          { kind: "convert", cues: "3", at: 1 },
          { kind: "convert", cues: 3, at: null },
          null,
          [1],
          { kind: "extract", cues: 2, at: 5, note: "kept" },
        ],
      }),
      expected: 1,
    },
  ])("$name", ({ text, expected }) => {
    expect(parseActivityLog(text)).toHaveLength(expected);
  });
});

describe("the log against the file", () => {
  let host: MockBridge;
  let log: ActivityLog;

  beforeEach(() => {
    host = new MockBridge().install();
    vi.spyOn(console, "error").mockImplementation(() => undefined);
    log = new ActivityLog();
  });
  afterEach(() => host.uninstall());

  test("a file with 25,000 valid events loads as its newest 20,000", async () => {
    host.fs.mkdir(DIR, true);
    host.fs.writeText(FILE, JSON.stringify({ version: 1, events: stored(25_000) }));
    await log.load();
    const events = log.getEvents();
    expect(events).toHaveLength(MAX_ACTIVITY_EVENTS);
    expect(events[0].cues).toBe(5_000);
    expect(events.at(-1)?.cues).toBe(24_999);
  });

  test("recording creates the folder and writes the file indented, with at stamped now and zero seconds left out", async () => {
    log.record({ kind: "embed", cues: 0, seconds: 0 });
    await log.load();
    await log.flush();
    expect(host.fs.readText(FILE)).toBe(JSON.stringify({ version: 1, events: [{ kind: "embed", cues: 0, at: host.clock.now() }] }, null, 2));
    expect(host.fs.exists(`${FILE}.tmp`)).toBe(false);
  });

  test("events recorded before the load finishes go after the stored ones, and the file keeps both", async () => {
    host.fs.mkdir(DIR, true);
    host.fs.writeText(FILE, JSON.stringify({ version: 1, events: stored(2) }));
    const release = holdReads(host);
    log.record({ kind: "translate", cues: 7, at: 1_800_000_000_000 });
    await settle();
    expect(log.isLoaded()).toBe(false);
    expect(log.getEvents().map((e) => e.cues)).toEqual([7]);
    release();
    await log.load();
    await log.flush();
    expect(log.getEvents().map((e) => e.cues)).toEqual([0, 1, 7]);
    expect(fileEvents(host).map((e) => e.cues)).toEqual([0, 1, 7]);
  });

  test("clearing before the load finishes drops the stored events for good", async () => {
    host.fs.mkdir(DIR, true);
    host.fs.writeText(FILE, JSON.stringify({ version: 1, events: stored(3) }));
    const release = holdReads(host);
    void log.load();
    await settle();
    const cleared = log.clear();
    log.record({ kind: "dub", cues: 4, at: 1_800_000_000_000 });
    release();
    await cleared;
    await log.flush();
    expect(log.getEvents().map((e) => e.kind)).toEqual(["dub"]);
    expect(fileEvents(host).map((e) => e.kind)).toEqual(["dub"]);
  });

  test("recording past 20,000 drops the oldest and every change gives a new list", async () => {
    host.fs.mkdir(DIR, true);
    host.fs.writeText(FILE, JSON.stringify({ version: 1, events: stored(MAX_ACTIVITY_EVENTS) }));
    await log.load();
    const before = log.getEvents();
    let notified = 0;
    log.subscribe(() => notified++);
    log.record({ kind: "youtube", cues: 99, at: 1_900_000_000_000 });
    expect(log.getEvents()).not.toBe(before);
    expect(log.getEvents()).toHaveLength(MAX_ACTIVITY_EVENTS);
    expect(log.getEvents()[0].cues).toBe(1);
    expect(log.getEvents().at(-1)?.kind).toBe("youtube");
    expect(notified).toBe(1);
    await log.flush();
    expect(fileEvents(host)).toHaveLength(MAX_ACTIVITY_EVENTS);
  });

  test("an unreadable file counts as loaded and empty; a failed save is logged and the next one still writes", async () => {
    host.fail(HOST.fsExists, "permission denied");
    await log.load();
    expect(log.isLoaded()).toBe(true);
    expect(console.error).toHaveBeenCalledWith("[activityLog] could not read the log:", "permission denied");

    host.fail(HOST.fsRename, "disk full");
    log.record({ kind: "convert", cues: 1 });
    await log.flush();
    expect(console.error).toHaveBeenCalledWith("[activityLog] could not save the log:", "disk full");

    host.answer(HOST.fsRename, (args: Record<string, unknown>) => {
      host.fs.rename(String(args.from), String(args.to));
      return null;
    });
    log.record({ kind: "convert", cues: 2 });
    await log.flush();
    expect(fileEvents(host).map((e) => e.cues)).toEqual([1, 2]);
  });

  test("saves land in order, each with the whole list", async () => {
    await log.load();
    for (let i = 0; i < 5; i++) log.record({ kind: "convert", cues: i });
    await log.flush();
    expect(fileEvents(host).map((e) => e.cues)).toEqual([0, 1, 2, 3, 4]);
  });
});
