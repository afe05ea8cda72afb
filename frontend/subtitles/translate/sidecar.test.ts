import { afterEach, beforeEach, describe, expect, it, test, vi } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import type { SubtitleBlock } from "../subtitleBlock";
import { autoSaveTranslatedToSidecar, sidecarCandidates, sidecarPath } from "./sidecar";

let bridge: MockBridge;
const DIR = "/home/tester/films";

beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.fs.mkdir(DIR, true);
  vi.spyOn(console, "info").mockImplementation(() => undefined);
});
afterEach(() => bridge.uninstall());

const blocks = (...texts: string[]): SubtitleBlock[] => texts.map((text, i) => ({ id: `b${i}`, index: i + 1, startTime: i, endTime: i + 0.5, text }));

describe("sidecar names", () => {
  it.each([
    ["film.en.srt", "de", "film.de.srt"],
    ["film.de.srt", "de", "film.de.translated.srt"],
    ["FILM.DE.SRT", "de", "FILM.de.translated.srt"],
    ["film.ssa", "fr", "film.fr.ass"],
    ["film.webvtt", "ES", "film.es.vtt"],
    ["film.sub", "it", "film.it.srt"],
    ["film.forced.srt", "de", "film.forced.de.srt"],
  ])("%s into %s is %s", (source, target, expected) => {
    expect(sidecarPath(`${DIR}/${source}`, target)).toBe(`${DIR}/${expected}`);
  });

  test("the free names follow the .translated one", () => {
    expect(sidecarCandidates(`${DIR}/film.en.srt`, "de", 4)).toEqual([`${DIR}/film.de.srt`, `${DIR}/film.de.translated.srt`, `${DIR}/film.de.translated (2).srt`, `${DIR}/film.de.translated (3).srt`]);
    expect(sidecarPath("C:\\films\\film.en.srt", "de")).toBe("C:\\films\\film.de.srt");
  });
});

describe("autoSaveTranslatedToSidecar", () => {
  const save = (over: Partial<Parameters<typeof autoSaveTranslatedToSidecar>[0]> = {}) =>
    autoSaveTranslatedToSidecar({ sourcePath: `${DIR}/film.en.srt`, assText: null, assResults: null, blocks: blocks("Hallo", "Welt"), targetLanguage: "de", ...over });

  test("writes nothing when no block has text", async () => {
    await expect(save({ blocks: blocks(" ", "") })).resolves.toBeNull();
    expect(bridge.fs.filePaths().filter((path) => path.startsWith(DIR))).toEqual([]);
  });

  test("an existing file is never replaced, whoever wrote it: each run takes the next free name", async () => {
    const human = "1\r\n00:00:01,000 --> 00:00:02,000\r\nVon Hand\r\n";
    bridge.fs.seed(`${DIR}/film.de.srt`, human);
    const runs = [blocks("Hallo", "Welt"), blocks("Hallo", ""), blocks("Eins", "Zwei")];
    const saved = [];
    for (const run of runs) saved.push(await save({ blocks: run }));
    expect(saved).toEqual([
      { path: `${DIR}/film.de.translated.srt`, renamed: true },
      { path: `${DIR}/film.de.translated (2).srt`, renamed: true },
      { path: `${DIR}/film.de.translated (3).srt`, renamed: true },
    ]);
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toBe(human);
    expect(bridge.fs.text(`${DIR}/film.de.translated.srt`)).toContain("Welt");
    expect(bridge.fs.text(`${DIR}/film.de.translated (2).srt`)).not.toContain("Welt");
  });

  test("the first run takes the first-choice name; the next one leaves that file as it was", async () => {
    expect(await save()).toEqual({ path: `${DIR}/film.de.srt`, renamed: false });
    const first = bridge.fs.text(`${DIR}/film.de.srt`);
    expect(await save({ blocks: blocks("Nur eins", "") })).toEqual({ path: `${DIR}/film.de.translated.srt`, renamed: true });
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toBe(first);
  });
});
