// The batch engine against the loopback chat endpoint: every request goes through the page's
// chat client and HTTP service to a local server that answers from a script.
import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import type { MockBridge } from "../../shell/bridge/mockBridge";
import { activityLog } from "../../shell/dashboard/activityLog";
import { wrapSubtitleText } from "../lineWrap";
import { aiTranslate, PartialTranslationError } from "./aiTranslate";
import {
  aiCleanupSubtitles,
  applyAiResults,
  EntryCountError,
  failureMarker,
  failureMessage,
  GIVE_UP_MESSAGE,
  isFailureMarker,
  NO_CLEANUP_GOAL_MESSAGE,
  translateAsrSubtitles,
  translateSubtitles,
  type AiProgress,
  type AiSubtitle,
} from "./aiBatchRunner";
import { isCancelled } from "./cancellation";
import { ChatCompletionClient, FatalProviderError, replaceChatClient } from "./chatClient";
import { chatReply, useLoopbackChat, numberedTexts, systemMessage, translationsReply, userMessage, type LoggedRequest, type ScriptedAnswer } from "./testing/loopbackChat";

const KEY = "sk-batch-test-0123456789";
const GIVE_UP = failureMarker("Translation", GIVE_UP_MESSAGE);
const FAST = { delayBetweenBatches: 0 };

const server = useLoopbackChat();
let bridge: MockBridge;
let warnings: string[];

beforeEach(() => {
  bridge = server.installBridge();
  warnings = [];
  vi.spyOn(console, "warn").mockImplementation((...args: unknown[]) => void warnings.push(args.map(String).join(" ")));
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  server.reset();
  bridge.uninstall();
  delete window.__quilloraEndpointsBase;
});

const subtitles = (n: number, from = 0): AiSubtitle[] => Array.from({ length: n }, (_, i) => ({ id: `s${from + i}`, text: `Line ${from + i}` }));
const translated = (text: string) => `T:${text}`;
/** Answers every numbered line. */
const echo: ScriptedAnswer = (request) => translationsReply(numberedTexts(request).map(translated));
/** Answers with `drop` entries fewer than asked. */
const short = (drop: number): ScriptedAnswer => (request) => translationsReply(numberedTexts(request).slice(0, -drop || undefined).map(translated));
const error = (status: number, message: string): ScriptedAnswer => ({ status, body: { error: { message } } });

describe("wrong numbers of entries", () => {
  test("ten answered with nine: split at 9, the halves retried, the lone one given up", async () => {
    server.script(short(1), echo, () => translationsReply(["a", "b"]));
    const results = await translateSubtitles(subtitles(10), "en", "es", KEY, FAST);
    expect(results).toEqual([...subtitles(9).map((s) => translated(s.text)), GIVE_UP]);
    expect(server.log.map(numberedTexts)).toEqual([subtitles(10).map((s) => s.text), subtitles(9).map((s) => s.text), ["Line 9"]]);
    const [first, head, tail] = server.log.map(userMessage);
    expect(first).not.toContain("CORRECTION");
    expect(head).toContain("\nCORRECTION: a previous attempt returned the wrong number of entries.\nReturn EXACTLY 9 elements — one for each");
    expect(tail).toContain("Return EXACTLY 1 element — one for each");
    // The second half sees the first half's subtitles with their new results.
    expect(tail).toContain("- Line 8  →  T:Line 8\n]\n\n");
    expect(warnings).toEqual([
      "Batch returned 9/10 — splitting at 9 (depth 0)",
      "Giving up on 1 subtitle after 1 splits (model returned 2/1)",
      "Batch at 0: 1 subtitle left untranslated.",
    ]);
  });

  test("a lone subtitle that fails twice gets the give-up marker", async () => {
    server.otherwise(() => translationsReply(["uno", "dos"]));
    expect(await translateSubtitles(subtitles(1), "en", "es", KEY, FAST)).toEqual([GIVE_UP]);
    expect(server.log).toHaveLength(2);
    expect(userMessage(server.log[1])).toContain("Return EXACTLY 1 element —");
  });

  test("a reply that cannot be read counts as no entries", async () => {
    server.otherwise(chatReply("{not json"));
    expect(await translateSubtitles(subtitles(1), "en", "es", KEY, FAST)).toEqual([GIVE_UP]);
    expect(warnings[0]).toBe("Giving up on 1 subtitle after 1 splits (model returned 0/1)");
  });

  test("splitting stops at depth 6", async () => {
    server.otherwise(short(1));
    const results = await translateSubtitles(subtitles(8), "en", "es", KEY, { ...FAST, batchSize: 8 });
    expect(results).toEqual(Array(8).fill(GIVE_UP));
    // The head of every split loses one subtitle: 8, 7, …, 2 at depth 6; each lone tail is tried once.
    expect(server.log.map((r) => numberedTexts(r).length)).toEqual([8, 7, 6, 5, 4, 3, 2, 1, 1, 1, 1, 1, 1]);
    expect(warnings).toContain("Batch returned 2/3 — splitting at 2 (depth 5)");
    expect(warnings).toContain("Giving up on 2 subtitles after 6 splits (model returned 1/2)");
    expect(warnings).toContain("Batch at 0: 8 subtitles left untranslated.");
  });
});

describe("a stopped run", () => {
  test("a 401 in the first group ends the run after that group; aiTranslate keeps the finished rows", async () => {
    server.otherwise((request) => (numberedTexts(request).includes("Line 20") ? error(401, "Authentication Fails") : echo(request)));
    const batches: number[][] = [];
    const before = activityLog.getEvents().length;
    const caught = await aiTranslate({
      sources: subtitles(40),
      rows: Array.from({ length: 30 }, (_, i) => i + 10),
      provider: { kind: "key", apiKey: KEY },
      sourceLanguage: "en",
      targetLanguage: "es",
      options: { ...FAST, parallelBatches: 2 },
      onBatchComplete: (rows) => batches.push(rows),
    }).catch((e: unknown) => e);
    expect(caught).toBeInstanceOf(PartialTranslationError);
    expect(caught).toBeInstanceOf(FatalProviderError);
    const partial = caught as PartialTranslationError;
    expect(partial.name).toBe("PartialTranslationError");
    expect(partial.message).toBe("Authentication Fails");
    expect([...partial.finished.entries()]).toEqual(Array.from({ length: 10 }, (_, i) => [i + 10, `T:Line ${i + 10}`]));
    expect(batches).toEqual([Array.from({ length: 10 }, (_, i) => i + 10)]);
    // The third batch was never sent.
    expect(server.log.flatMap(numberedTexts)).not.toContain("Line 30");
    expect(server.log).toHaveLength(2);
    expect(activityLog.getEvents().slice(before)).toMatchObject([{ kind: "translate", cues: 10, language: "en", target: "es" }]);
  });

  test("a 401 before anything finished passes through as it is", async () => {
    server.otherwise(error(401, "Authentication Fails"));
    const caught = await aiTranslate({ sources: subtitles(3), rows: [0, 1, 2], provider: { kind: "key", apiKey: KEY }, sourceLanguage: "", targetLanguage: "es", options: FAST }).catch((e: unknown) => e);
    expect(caught).toBeInstanceOf(FatalProviderError);
    expect(caught).not.toBeInstanceOf(PartialTranslationError);
  });

  test("another failure marks its batch and the run goes on", async () => {
    server.otherwise((request) => (numberedTexts(request).includes("Line 0") ? error(400, "Invalid request body") : echo(request)));
    const results = await translateSubtitles(subtitles(4), "en", "es", KEY, { ...FAST, batchSize: 2 });
    expect(results).toEqual(["[Translation failed: Invalid request body]", "[Translation failed: Invalid request body]", "T:Line 2", "T:Line 3"]);
  });

  test("an abort mid-group ends with the cancellation, never as markers", async () => {
    server.otherwise((request) => (numberedTexts(request).includes("Line 4") ? { stall: true } : echo(request)));
    const controller = new AbortController();
    const completed: string[][] = [];
    const run = translateSubtitles(subtitles(8), "en", "es", KEY, { ...FAST, batchSize: 2, parallelBatches: 3 }, undefined, (_start, texts) => {
      completed.push(texts);
    }, controller.signal);
    await server.whenRequests(3);
    await vi.waitFor(() => expect(completed).toHaveLength(2));
    controller.abort();
    const caught = await run.catch((e: unknown) => e);
    expect(isCancelled(caught)).toBe(true);
    expect(completed.flat().some(isFailureMarker)).toBe(false);
    expect(server.log).toHaveLength(3);
  });

  test("the wait between groups ends at once when the run is stopped, and the next group is never sent", async () => {
    server.otherwise(echo);
    const controller = new AbortController();
    const started = Date.now();
    const run = translateSubtitles(subtitles(4), "en", "es", KEY, { batchSize: 2, parallelBatches: 1, delayBetweenBatches: 60_000 }, (progress) => {
      if (progress.batchesCompleted === 1) setTimeout(() => controller.abort(), 5);
    }, undefined, controller.signal);
    expect(isCancelled(await run.catch((e: unknown) => e))).toBe(true);
    expect(Date.now() - started).toBeLessThan(5_000);
    expect(server.log).toHaveLength(1);
  });
});

describe("context", () => {
  const block = (lines: string[]) => `[Previous context — the subtitles just before these, with the earlier result after the arrow where there is one. For reference only: do not return them.\n${lines.map((l) => `${l}\n`).join("")}]\n\n`;

  test("with 2, the second group's first batch gets the last two subtitles with their results", async () => {
    server.otherwise(echo);
    const texts = subtitles(6).map((s, i) => (i === 3 ? { ...s, text: "Line 3\nsecond row" } : s));
    await translateSubtitles(texts, "en", "es", KEY, { ...FAST, batchSize: 2, parallelBatches: 2, contextSize: 2 });
    const byFirstLine = new Map(server.log.map((r) => [numberedTexts(r)[0], userMessage(r)]));
    expect(byFirstLine.get("Line 0")?.startsWith("Translate the following")).toBe(true);
    // The same group's batches never see each other's results.
    expect(byFirstLine.get("Line 2")?.startsWith(block(["- Line 0", "- Line 1"]))).toBe(true);
    expect(byFirstLine.get("Line 4")?.startsWith(block(["- Line 2  →  T:Line 2", "- Line 3 || second row  →  T:Line 3 || second row"]))).toBe(true);
  });

  test("with 0 no context block is sent", async () => {
    server.otherwise(echo);
    await translateSubtitles(subtitles(6), "en", "es", KEY, { ...FAST, batchSize: 2, parallelBatches: 2, contextSize: 0 });
    expect(server.log).toHaveLength(3);
    for (const request of server.log) expect(userMessage(request)).not.toContain("[Previous context");
  });
});

describe("progress", () => {
  test.each([
    { order: [0, 10, 20], currents: [10, 20, 25] },
    { order: [20, 0, 10], currents: [5, 15, 25] },
  ])("25 subtitles answered in the order $order", async ({ order, currents }) => {
    const release = new Map<number, () => void>();
    server.otherwise(
      (request) =>
        new Promise<ScriptedAnswer>((resolve) => {
          const texts = numberedTexts(request);
          release.set(Number(texts[0].split(" ")[1]), () => resolve(echo(request)));
        }),
    );
    const seen: AiProgress[] = [];
    const run = translateSubtitles(subtitles(25), "en", "es", KEY, FAST, (progress) => seen.push(progress));
    await server.whenRequests(3);
    await vi.waitFor(() => expect(release.size).toBe(3));
    for (const [i, start] of order.entries()) {
      release.get(start)!();
      await vi.waitFor(() => expect(seen.length).toBeGreaterThanOrEqual(i + 2));
    }
    await run;
    expect(seen).toEqual([
      { current: 0, total: 25, phase: "preparing", batchesCompleted: 0, totalBatches: 3 },
      ...currents.map((current, i) => ({ current, total: 25, phase: "translating", batchesCompleted: i + 1, totalBatches: 3 })),
      { current: 25, total: 25, phase: "finalizing", batchesCompleted: 3, totalBatches: 3 },
    ]);
  });
});

describe("waiting for another attempt", () => {
  let restoreClient: (() => void) | null = null;
  afterEach(() => {
    restoreClient?.();
    restoreClient = null;
  });

  test("the progress names the batch that waits, why and which attempt comes; it goes when the batch is done", async () => {
    const waits: (() => void)[] = [];
    // Each wait between attempts holds until the test lets it go.
    const sleep = (_ms: number, signal?: AbortSignal) => new Promise<void>((resolve, reject) => {
      waits.push(resolve);
      signal?.addEventListener("abort", () => reject(new DOMException("Cancelled", "AbortError")));
    });
    restoreClient = replaceChatClient(new ChatCompletionClient({ sleep }));
    server.script(echo, error(503, "Server busy"), echo);
    const seen: AiProgress[] = [];
    const run = translateSubtitles(subtitles(20), "en", "es", KEY, { ...FAST, parallelBatches: 1 }, (progress) => seen.push(progress));
    await vi.waitFor(() => expect(waits).toHaveLength(1));
    expect(seen.at(-1)).toEqual({
      current: 10,
      total: 20,
      phase: "translating",
      batchesCompleted: 1,
      totalBatches: 2,
      retrying: { first: 10, last: 19, message: "Server busy", nextAttempt: 2 },
    });
    waits[0]();
    await run;
    expect(seen.filter((progress) => progress.retrying)).toHaveLength(1);
    expect(seen.at(-2)).toEqual({ current: 20, total: 20, phase: "translating", batchesCompleted: 2, totalBatches: 2 });
  });

  test("with 3 parallel batches, three requests are open at once", async () => {
    server.otherwise(async (request) => {
      await server.whenRequests(3);
      return echo(request);
    });
    const results = await translateSubtitles(subtitles(30), "en", "es", KEY, { ...FAST, parallelBatches: 3 });
    expect(results).toEqual(subtitles(30).map((s) => translated(s.text)));
    expect(server.mostOpen).toBe(3);
  });
});

describe("replies written as numbered lines", () => {
  const own = ["Well, I think,", 'He said "go"', "'Tis true'"];
  const reply = (texts: string[]) => chatReply(texts.map((text, i) => `${i + 1}. ${text}`).join("\n"));

  test.each([
    { feature: "translation", run: (blocks: AiSubtitle[]) => translateSubtitles(blocks, "en", "es", KEY, FAST) },
    { feature: "clean-up", run: async (blocks: AiSubtitle[]) => (await aiCleanupSubtitles(blocks, "en", KEY, FAST)).blocks.map((b) => b.text) },
  ])("$feature keeps the subtitles' own commas and quote marks", async ({ run }) => {
    server.otherwise((request) => reply(numberedTexts(request).map((text) => own[Number(text.split(" ")[1])])));
    expect(await run(subtitles(3))).toEqual(own);
  });
});

describe("one batch", () => {
  const sent = (request: LoggedRequest) => request.json as { max_tokens: number; temperature: number; response_format?: unknown };

  test("numbered lines with line breaks as ' || ', notes beside them, and the note rule only where notes are", async () => {
    server.otherwise(echo);
    const texts: AiSubtitle[] = [
      { id: "a", text: "First\nline" },
      { id: "b", text: "Second" },
      { id: "c", text: "Third" },
    ];
    await translateSubtitles(texts, "en", "es", KEY, { ...FAST, batchSize: 2, parallelBatches: 1, contextSize: 0, lineNotes: { b: "at most 20\ncharacters" } });
    const [withNote, without] = server.log;
    expect(userMessage(withNote)).toBe(
      "Translate the following subtitles idiomatically into Spanish. Use the previous context and the Context information to keep terminology and names consistent, and to avoid translating titles or character names.\n" +
        "1. First || line\n" +
        "2. Second  [note, not part of the text: at most 20 || characters]\n",
    );
    const noteRule = "- A subtitle may end with a [note, not part of the text: ...]. Follow the note; never copy it into the translation.";
    expect(systemMessage(withNote)).toContain(noteRule);
    expect(systemMessage(without)).not.toContain(noteRule);
    expect(sent(withNote)).toMatchObject({ max_tokens: 2048, temperature: 0.3, response_format: { type: "json_object" } });
  });

  test.each([
    [11, 2200],
    [50, 8192],
  ])("a batch of %i asks for at most %i tokens", async (n, tokens) => {
    server.otherwise(echo);
    await translateSubtitles(subtitles(n), "en", "es", KEY, { ...FAST, batchSize: n });
    expect(sent(server.log[0]).max_tokens).toBe(tokens);
  });

  test("entries: ' || ' and \\N become line breaks, trimmed; a one-line answer to a two-line subtitle is wrapped", async () => {
    window.localStorage.setItem("subtitleLayoutSettings", JSON.stringify({ maxCharsPerLine: 20, maxLinesPerSubtitle: 2 }));
    const long = "This translated line is much longer than twenty";
    server.script(chatReply(JSON.stringify({ translations: ["Uno || dos", "Tres \\N Cuatro", "  cinco  ", long] })));
    const texts: AiSubtitle[] = [
      { id: "a", text: "One\ntwo" },
      { id: "b", text: "Three four" },
      { id: "c", text: "five" },
      { id: "d", text: "A line that\nwas two" },
    ];
    const results = await translateSubtitles(texts, "en", "es", KEY, FAST);
    expect(results.slice(0, 3)).toEqual(["Uno\ndos", "Tres\nCuatro", "cinco"]);
    expect(results[3]).toBe(wrapSubtitleText(long, { maxCharsPerLine: 20, maxLinesPerSubtitle: 2 }));
    expect(results[3]).toContain("\n");
  });

  test("speech-recognised subtitles get the correcting prompt and no notes", async () => {
    server.otherwise(echo);
    await translateAsrSubtitles(subtitles(2), "", "de", KEY, { ...FAST, lineNotes: { s0: "keep short" } });
    expect(systemMessage(server.log[0]).startsWith("You are an expert subtitle editor and translator.")).toBe(true);
    expect(userMessage(server.log[0])).toBe("Correct ASR errors and translate each subtitle from the detected source language to German.\n1. Line 0\n2. Line 1\n");
  });

  test("no subtitles: no request", async () => {
    expect(await translateSubtitles([], "en", "es", KEY)).toEqual([]);
    expect(await aiTranslate({ sources: subtitles(3), rows: [], provider: { kind: "key", apiKey: KEY }, sourceLanguage: "en", targetLanguage: "es" })).toEqual([]);
    expect(server.log).toHaveLength(0);
  });
});

describe("AI clean-up", () => {
  test("with goals [] it fails before any request", async () => {
    await expect(aiCleanupSubtitles(subtitles(3), "en", KEY, { goals: [] })).rejects.toThrow(NO_CLEANUP_GOAL_MESSAGE);
    expect(server.log).toHaveLength(0);
  });

  test("cleaned texts replace the old ones; a subtitle that failed keeps its text and is counted", async () => {
    server.script(chatReply('{"items": ["Fixed 0", "", "Fixed 2"]}'));
    const blocks = subtitles(3).map((s, i) => ({ ...s, index: i, startTime: i, endTime: i + 1 }));
    const outcome = await aiCleanupSubtitles(blocks, "en", KEY, { ...FAST, goals: ["tighten", "fix"] });
    expect(outcome.failed).toBe(1);
    expect(outcome.blocks.map((b) => b.text)).toEqual(["Fixed 0", "Line 1", "Fixed 2"]);
    expect(outcome.blocks[1]).toBe(blocks[1]);
    expect(outcome.blocks[0]).toMatchObject({ id: "s0", index: 0, startTime: 0, endTime: 1 });
    expect(systemMessage(server.log[0]).split("\n")[0]).toBe("You are an expert subtitle editor. Clean up subtitles written in English.");
    expect((server.log[0].json as { temperature: number }).temperature).toBe(0.25);
    expect(userMessage(server.log[0]).startsWith("Clean up the following subtitles according to the rules above.\n1. Line 0\n")).toBe(true);
  });

  test.each([
    { offset: 0, results: ["a", "b"], texts: ["a", "b", "Line 2"] },
    { offset: 1, results: ["b", "c"], texts: ["Line 0", "b", "c"] },
    { offset: 1, results: ["  ", "[Cleanup failed: x]"], texts: ["Line 0", "Line 1", "Line 2"] },
    { offset: 2, results: ["c", "beyond"], texts: ["Line 0", "Line 1", "c"] },
  ])("applyAiResults at $offset", ({ offset, results, texts }) => {
    expect(applyAiResults(subtitles(3), offset, results).map((b) => b.text)).toEqual(texts);
  });
});

describe("markers and errors", () => {
  test.each([
    ["[Translation failed: busy]", true],
    ["[Cleanup failed: Unknown error]", true],
    ["[Translation failed:busy]", false],
    [" [Translation failed: busy]", false],
    ["[Summary failed: busy]", false],
  ])("isFailureMarker(%j) = %s", (text, marker) => {
    expect(isFailureMarker(text)).toBe(marker);
  });

  test("the marker of a failure, and the count error's message", () => {
    expect(failureMarker("Cleanup", "busy")).toBe("[Cleanup failed: busy]");
    expect(failureMessage("not an error")).toBe("Unknown error");
    expect(failureMessage(new Error("busy"))).toBe("busy");
    const error = new EntryCountError(9, 10);
    expect(error).toMatchObject({ name: "EntryCountError", message: "ENTRY_COUNT:9/10", got: 9, expected: 10 });
  });
});

describe("aiTranslate", () => {
  test("maps rows, records the work in the activity log, and leaves out an automatic source language", async () => {
    server.otherwise(echo);
    const before = activityLog.getEvents().length;
    const done: [number[], string[]][] = [];
    const results = await aiTranslate({
      sources: subtitles(5),
      rows: [4, 1],
      provider: { kind: "key", apiKey: KEY },
      sourceLanguage: "und",
      targetLanguage: "fr",
      options: FAST,
      onBatchComplete: (rows, texts) => done.push([rows, texts]),
    });
    expect(results).toEqual(["T:Line 4", "T:Line 1"]);
    expect(done).toEqual([[[4, 1], ["T:Line 4", "T:Line 1"]]]);
    const recorded = activityLog.getEvents().slice(before);
    expect(recorded).toMatchObject([{ kind: "translate", cues: 2, target: "fr" }]);
    expect(recorded[0]).not.toHaveProperty("language");
  });

  test("nothing is recorded when every row failed", async () => {
    server.otherwise(error(400, "Bad"));
    const before = activityLog.getEvents().length;
    const results = await aiTranslate({ sources: subtitles(2), rows: [0, 1], provider: { kind: "key", apiKey: KEY }, sourceLanguage: "en", targetLanguage: "fr", options: FAST });
    expect(results.every(isFailureMarker)).toBe(true);
    expect(activityLog.getEvents().length).toBe(before);
  });
});
