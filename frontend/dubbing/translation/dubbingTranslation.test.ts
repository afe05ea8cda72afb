// The dubbing translation as the page loads it: the chunk connected to the page's AI entry, the
// AI requests going through the chat client to the loopback endpoint.
import { afterEach, beforeAll, beforeEach, describe, expect, test, vi } from "vitest";
import type { MockBridge } from "../../shell/bridge/mockBridge";
import { DEEPSEEK_KEY_NAME, resetKeyMigration } from "../../subtitles/ai/provider";
import { useLoopbackChat, numberedTexts, systemMessage, translationsReply, userMessage, type LoggedRequest, type ScriptedAnswer } from "../../subtitles/ai/testing/loopbackChat";
import type { DubbingLine } from "./dubbingTranslation";
import { loadDubbingTranslation, type DubbingTranslation } from "./loadDubbingTranslation";

const KEY = "sk-dubbing-test-0123456789";
const provider = { kind: "key" as const, apiKey: KEY };

let dub: DubbingTranslation;
const server = useLoopbackChat();
let bridge: MockBridge;

beforeAll(async () => {
  dub = await loadDubbingTranslation();
});
beforeEach(() => {
  resetKeyMigration();
  bridge = server.installBridge();
  vi.spyOn(console, "warn").mockImplementation(() => undefined);
  vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  server.reset();
  bridge.uninstall();
  delete window.__quilloraEndpointsBase;
});

function line(id: string, fields: Partial<DubbingLine> = {}): DubbingLine {
  return { id, sourceText: `Source ${id}`, translatedText: "", startSec: 0, endSec: 2.5, ...fields };
}

const project = (segments: DubbingLine[], targetLanguage = "de") => ({ segments, sourceLanguage: "en", targetLanguage });

describe("budgets", () => {
  test.each([
    ["de", 2.5, 35],
    ["es", 2.5, 40],
    ["pt-BR", 2, 30],
    ["xx", 1, 14],
    ["en", 0, 0],
  ])("%s over %f s: %i characters", (language, seconds, budget) => {
    expect(dub.speakingBudget(line("a", { startSec: 10, endSec: 10 + seconds }), language)).toBe(budget);
  });

  test("a window that reads 2.1999… in binary still gets the whole budget", () => {
    expect(dub.speakingBudget(line("a", { startSec: 1.1, endSec: 3.3 }), "en")).toBe(33);
  });

  test("a window that ends before it starts counts as 0", () => {
    expect(dub.speakingBudget(line("a", { startSec: 5, endSec: 4 }), "en")).toBe(0);
  });

  test.each([
    ["pt-BR", 15],
    ["PT_br", 15],
    [" pt ", 15],
    ["xx", 14],
    ["ja", 7],
    ["", 14],
    ["constructor", 14],
  ])("charsPerSecond(%j) = %i", (code, rate) => {
    expect(dub.charsPerSecond(code)).toBe(rate);
  });

  test("overBudgetIds measures the trimmed translation", () => {
    const lines = [line("fits", { translatedText: ` ${"x".repeat(35)} ` }), line("long", { translatedText: "x".repeat(36) }), line("zero", { endSec: 0, translatedText: "a" })];
    expect(dub.overBudgetIds(lines, "de")).toEqual(["long", "zero"]);
  });
});

describe("merging answers", () => {
  test("applyTranslations", () => {
    const same = line("same", { translatedText: "Hallo", translationAlternatives: ["Hi"] });
    const changed = line("changed", { translatedText: "Alt", translationAlternatives: ["A"] });
    const marker = line("marker", { translatedText: "Bleibt" });
    const blank = line("blank", { translatedText: "Bleibt" });
    const missing = line("missing");
    const answers = new Map([
      ["same", "  Hallo "],
      ["changed", " Neu "],
      ["marker", "[Translation failed: busy]"],
      ["blank", "   "],
    ]);
    const out = dub.applyTranslations([same, changed, marker, blank, missing], answers);
    expect(out[0]).toBe(same);
    expect(out[1]).toEqual({ id: "changed", sourceText: "Source changed", translatedText: "Neu", startSec: 0, endSec: 2.5 });
    expect(out[1]).not.toHaveProperty("translationAlternatives");
    expect(out.slice(2)).toEqual([marker, blank, missing]);
    expect(out[2]).toBe(marker);
  });

  test("applyAlternatives", () => {
    const lines = [
      line("shorter", { translatedText: "Eine lange Übersetzung" }),
      line("equal", { translatedText: "Zwölf Zeichen" }),
      line("longer", { translatedText: "Kurz" }),
      line("twice", { translatedText: "Eine lange Übersetzung", translationAlternatives: ["Kürzer"] }),
      line("same", { translatedText: "Gleich" }),
    ];
    const out = dub.applyAlternatives(
      lines,
      new Map([
        ["shorter", " Kürzer "],
        ["equal", "Zwölf zeichen"],
        ["longer", "Viel länger"],
        ["twice", "Kürzer"],
        ["same", "Gleich"],
      ]),
    );
    expect(out[0].translationAlternatives).toEqual(["Kürzer"]);
    expect(out[0].translatedText).toBe("Eine lange Übersetzung");
    expect(out.slice(1)).toEqual(lines.slice(1));
    for (let i = 1; i < lines.length; i++) expect(out[i]).toBe(lines[i]);
    expect(dub.applyAlternatives([out[0]], new Map([["shorter", "Knapp"]]))[0].translationAlternatives).toEqual(["Kürzer", "Knapp"]);
  });
});

/** Answers each numbered line from a table of source text → answer (the source text itself when missing). */
const answersFrom = (table: Record<string, string>) => (request: LoggedRequest): ScriptedAnswer => translationsReply(numberedTexts(request).map((text) => table[text] ?? text));

describe("translateForDubbing", () => {
  test("when every translation fits, one pass; the hint, the budget notes and the natural style go with it", async () => {
    server.otherwise(answersFrom({ "Source a": "Kurz", "Source b": "Auch kurz" }));
    const lines = [line("a"), line("b", { startSec: 3, endSec: 4 }), line("c")];
    const progress: string[] = [];
    const out = await dub.translateForDubbing(project(lines), ["a", "b"], provider, undefined, (p) => progress.push(p.phase));
    expect(out.map((l) => l.translatedText)).toEqual(["Kurz", "Auch kurz", ""]);
    expect(out[2]).toBe(lines[2]);
    expect(server.log).toHaveLength(1);
    const system = systemMessage(server.log[0]);
    expect(system).toContain(
      "Context: These lines are dialogue that will be spoken aloud by a dubbing voice, not read. Write the natural spoken register of the target language, with contractions and everyday phrasing. Never drop meaning or soften intent, and keep character names as they are. Each line has a note with the characters that fit its time window (about 14 per second); stay within it where the meaning allows, but never cut meaning to fit.",
    );
    expect(system).toContain("- Prioritise natural, fluent speech in the target language.");
    expect(userMessage(server.log[0])).toContain(
      "1. Source a  [note, not part of the text: at most 35 characters]\n2. Source b  [note, not part of the text: at most 14 characters]\n",
    );
    expect(server.log[0].headers.authorization).toBe(`Bearer ${KEY}`);
    expect(progress[0]).toBe("preparing");
    expect(progress.at(-1)).toBe("finalizing");
  });

  test("lines over budget are asked again for shorter wordings, kept as alternatives", async () => {
    const long = "Das ist eine viel zu lange Übersetzung für das Fenster";
    server.script(answersFrom({ "Source a": long, "Source z": "Null" }), answersFrom({ "Source a": "Zu lang, kürzer", "Source z": "Nichts" }));
    const lines = [line("a"), line("z", { startSec: 1, endSec: 1 }), line("fits", { sourceText: "Source fits" })];
    const out = await dub.translateForDubbing(project(lines), ["a", "z", "fits"], provider);
    expect(server.log).toHaveLength(2);
    expect(numberedTexts(server.log[1])).toEqual(["Source a", "Source z"]);
    expect(systemMessage(server.log[1])).toContain(
      "Context: Each line already has a translation for dubbing that is too long to speak in its time window. Return a shorter wording that says the same thing in natural spoken language. Never drop meaning or names.",
    );
    expect(userMessage(server.log[1])).toContain(
      `1. Source a  [note, not part of the text: current translation: "${long}"; give a shorter faithful alternative of at most 35 characters, keeping all the meaning and dropping only filler]\n` +
        `2. Source z  [note, not part of the text: current translation: "Null"; give a shorter faithful alternative of at most 0 characters, keeping all the meaning and dropping only filler]\n`,
    );
    expect(out[0]).toMatchObject({ translatedText: long, translationAlternatives: ["Zu lang, kürzer"] });
    // "Nichts" is not shorter than "Null": no alternative.
    expect(out[1]).toMatchObject({ translatedText: "Null" });
    expect(out[1].translationAlternatives).toBeUndefined();
    expect(out[2].translatedText).toBe("Source fits");
  });

  test("an identical answer leaves the line, its record and its alternatives", async () => {
    server.otherwise(answersFrom({ "Source a": "Hallo" }));
    const lines = [line("a", { translatedText: "Hallo", translationAlternatives: ["Hi"] })];
    const out = await dub.translateForDubbing(project(lines), ["a"], provider);
    expect(out[0]).toBe(lines[0]);
  });

  test("lines without source text and lines not asked for are not sent", async () => {
    server.otherwise(answersFrom({}));
    const lines = [line("blank", { sourceText: "  " }), line("a"), line("other")];
    await dub.translateForDubbing(project(lines), ["blank", "a", "unknown"], provider);
    expect(server.log.flatMap(numberedTexts)).toEqual(["Source a"]);
  });

  test("nothing to translate: the lines come back as they are, no request", async () => {
    const lines = [line("blank", { sourceText: "" })];
    const out = await dub.translateForDubbing(project(lines), ["blank"], null);
    expect(out).toEqual(lines);
    expect(out[0]).toBe(lines[0]);
    expect(server.log).toHaveLength(0);
  });

  test("no provider and no stored key: the call fails before any request", async () => {
    await expect(dub.translateForDubbing(project([line("a")]), ["a"], null)).rejects.toThrow(
      "Translating needs an AI provider key. Add one in Settings → AI Providers.",
    );
    expect(server.log).toHaveLength(0);
  });

  test("without a provider given, the stored key is used", async () => {
    bridge.credentialStore.set(DEEPSEEK_KEY_NAME, "sk-stored-key-000000000000");
    server.otherwise(answersFrom({ "Source a": "Kurz" }));
    await dub.translateForDubbing(project([line("a")]), ["a"], null);
    expect(server.log[0].headers.authorization).toBe("Bearer sk-stored-key-000000000000");
  });

  test("a 401 in the shortening pass keeps the first pass and says no shorter wordings could be suggested", async () => {
    const long = "Eine Übersetzung, die für zweieinhalb Sekunden zu lang ist";
    server.script(answersFrom({ "Source a": long, "Source b": "Kurz" }), { status: 401, body: { error: { message: "Authentication Fails" } } });
    const caught = await dub.translateForDubbing(project([line("a"), line("b")]), ["a", "b"], provider).catch((e: unknown) => e);
    expect(caught).toBeInstanceOf(dub.PartialDubbingTranslation);
    const partial = caught as InstanceType<typeof dub.PartialDubbingTranslation>;
    expect(partial.name).toBe("PartialDubbingTranslation");
    expect(partial.message).toBe("The lines are translated, but no shorter wordings could be suggested: Authentication Fails");
    expect(partial.segments.map((l) => l.translatedText)).toEqual([long, "Kurz"]);
  });

  test("a 401 part-way through the first pass keeps the finished lines", async () => {
    server.otherwise((request) =>
      numberedTexts(request).includes("Source 10") ? { status: 402, body: { error: { message: "Insufficient Balance" } } } : answersFrom({})(request),
    );
    const lines = Array.from({ length: 25 }, (_, i) => line(String(i)));
    const caught = await dub.translateForDubbing(project(lines), lines.map((l) => l.id), provider).catch((e: unknown) => e);
    expect(caught).toBeInstanceOf(dub.PartialDubbingTranslation);
    const partial = caught as InstanceType<typeof dub.PartialDubbingTranslation>;
    expect(partial.message).toBe("Insufficient Balance");
    expect(partial.segments.map((l) => l.translatedText)).toEqual([...lines.slice(0, 10).map((l) => l.sourceText), ...Array(10).fill(""), ...lines.slice(20).map((l) => l.sourceText)]);
    expect(partial.segments[12]).toBe(lines[12]);
  });

  test("another failure of the first pass passes through and keeps nothing", async () => {
    const controller = new AbortController();
    controller.abort();
    const caught = await dub.translateForDubbing(project([line("a")]), ["a"], provider, controller.signal).catch((e: unknown) => e);
    expect(caught).toMatchObject({ name: "AbortError" });
  });
});
