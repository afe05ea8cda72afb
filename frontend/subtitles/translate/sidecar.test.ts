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

  test("a human film.de.srt is kept byte for byte; the output goes to the free name; a second run updates the screen's own file", async () => {
    const human = "1\r\n00:00:01,000 --> 00:00:02,000\r\nVon Hand\r\n";
    bridge.fs.seed(`${DIR}/film.de.srt`, human);
    const first = await save();
    expect(first).toEqual({ path: `${DIR}/film.de.translated.srt`, renamed: true });
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toBe(human);
    expect(bridge.fs.text(first!.path)).toContain("Hallo");

    const second = await save({ blocks: blocks("Hallo", "Welt!"), previousPath: first!.path });
    expect(second!.path).toBe(first!.path);
    expect(bridge.fs.text(first!.path)).toContain("Welt!");
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toBe(human);
  });

  test("a whole run replaces its own file; a stopped run never replaces any file", async () => {
    const first = await save();
    expect(first).toEqual({ path: `${DIR}/film.de.srt`, renamed: false });
    const whole = await save({ blocks: blocks("Eins", "Zwei"), previousPath: first!.path });
    expect(whole!.path).toBe(`${DIR}/film.de.srt`);
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toContain("Zwei");

    const partial = await save({ blocks: blocks("Nur eins", ""), previousPath: first!.path, partial: true });
    expect(partial).toEqual({ path: `${DIR}/film.de.translated.srt`, renamed: true });
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toContain("Zwei");
    const again = await save({ blocks: blocks("Noch", ""), previousPath: partial!.path, partial: true });
    expect(again!.path).toBe(`${DIR}/film.de.translated (2).srt`);
  });

  test("a file written for another target is not replaced", async () => {
    bridge.fs.seed(`${DIR}/film.de.srt`, "other");
    const saved = await save({ previousPath: `${DIR}/film.fr.srt` });
    expect(saved!.path).toBe(`${DIR}/film.de.translated.srt`);
    expect(bridge.fs.text(`${DIR}/film.de.srt`)).toBe("other");
  });
});
