import { afterEach, describe, expect, test, vi } from "vitest";
import {
  applyDarkMode,
  darkModeChoice,
  getEmbedOutput,
  getParallelTranscriptions,
  getTranscriptionLanguage,
  getTranscriptionModel,
  getTranslationTargetLanguage,
  isAutoUpdateEnabled,
  isDarkMode,
  saveDarkMode,
  setAutoUpdateEnabled,
  setParallelTranscriptions,
} from "./generalSettings";
import { loadSubtitleLayout, saveSubtitleLayout, DEFAULT_SUBTITLE_LAYOUT, type SubtitleLayout } from "../../subtitles/subtitleLayout";
import { transcriptionLimit } from "../../transcribe/transcriptionQueue";

function prefersDark(dark: boolean): void {
  vi.spyOn(window, "matchMedia").mockImplementation(
    (query: string) => ({ matches: dark && query.includes("dark"), media: query }) as unknown as MediaQueryList,
  );
}

describe("reading the stored values", () => {
  test.each([
    { stored: "9", expected: 4 },
    { stored: "4", expected: 4 },
    { stored: "2", expected: 2 },
    { stored: "0", expected: 1 },
    { stored: "-3", expected: 1 },
    { stored: "abc", expected: 1 },
    { stored: "", expected: 1 },
    { stored: null, expected: 1 },
  ])("parallelTranscriptions stored as $stored reads $expected", ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem("parallelTranscriptions", stored);
    expect(getParallelTranscriptions()).toBe(expected);
  });

  test.each([
    { stored: "true", expected: true },
    { stored: "True", expected: false },
    { stored: "1", expected: false },
    { stored: " true", expected: false },
    { stored: null, expected: false },
  ])("autoUpdateDependencies stored as $stored is on: $expected", ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem("autoUpdateDependencies", stored);
    expect(isAutoUpdateEnabled()).toBe(expected);
  });

  test.each([
    { stored: "replace", expected: "replace" },
    { stored: "REPLACE", expected: "new_file" },
    { stored: "elsewhere", expected: "new_file" },
    { stored: null, expected: "new_file" },
  ])("embedOutput stored as $stored reads $expected", ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem("embedOutput", stored);
    expect(getEmbedOutput()).toBe(expected);
  });

  test.each([
    { stored: "yes", system: true, expected: true },
    { stored: "yes", system: false, expected: false },
    { stored: "false", system: true, expected: false },
    { stored: "true", system: false, expected: true },
    { stored: "1", system: false, expected: false },
    { stored: null, system: true, expected: true },
  ])("darkMode stored as $stored with the system dark: $system gives $expected", ({ stored, system, expected }) => {
    prefersDark(system);
    if (stored !== null) window.localStorage.setItem("darkMode", stored);
    expect(isDarkMode()).toBe(expected);
  });

  test("defaults, also when storage fails", () => {
    expect([getTranscriptionLanguage(), getTranscriptionModel(), getTranslationTargetLanguage()]).toEqual(["en", "base", "es"]);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect([getTranscriptionLanguage(), getTranscriptionModel(), getParallelTranscriptions(), isAutoUpdateEnabled()]).toEqual(["en", "base", 1, false]);
  });
});

describe("writing", () => {
  afterEach(() => document.documentElement.classList.remove("dark"));

  test("values are stored as text and the theme switches the root class", () => {
    saveDarkMode(false);
    setParallelTranscriptions(3);
    setAutoUpdateEnabled(true);
    expect(window.localStorage.getItem("darkMode")).toBe("false");
    expect(window.localStorage.getItem("parallelTranscriptions")).toBe("3");
    expect(window.localStorage.getItem("autoUpdateDependencies")).toBe("true");
    applyDarkMode(true);
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    applyDarkMode(false);
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});

describe("subtitle layout", () => {
  test.each([
    { name: "missing", stored: null, expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "not JSON", stored: "{oops", expected: DEFAULT_SUBTITLE_LAYOUT },
    { name: "a list", stored: "[1,2]", expected: DEFAULT_SUBTITLE_LAYOUT },
    {
      name: "valid fields kept",
      stored: JSON.stringify({ maxCharsPerLine: 32, maxLinesPerSubtitle: 1, useVad: true, reduceHallucinations: true }),
      expected: { ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 32, maxLinesPerSubtitle: 1, useVad: true, reduceHallucinations: true },
    },
    {
      name: "invalid fields replaced one by one",
      stored: JSON.stringify({ maxCharsPerLine: 10, maxLinesPerSubtitle: 3, splitLongSubtitles: "yes", postProcessSubtitles: false }),
      expected: { ...DEFAULT_SUBTITLE_LAYOUT, postProcessSubtitles: false },
    },
    { name: "a text number is not a number", stored: JSON.stringify({ maxCharsPerLine: "52" }), expected: DEFAULT_SUBTITLE_LAYOUT },
  ])("$name", ({ stored, expected }) => {
    if (stored !== null) window.localStorage.setItem("subtitleLayoutSettings", stored);
    expect(loadSubtitleLayout()).toEqual(expected);
  });

  test("saving stores the whole object with invalid fields replaced", () => {
    const saved = saveSubtitleLayout({ ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 5, useVad: true } as SubtitleLayout);
    expect(saved).toEqual({ ...DEFAULT_SUBTITLE_LAYOUT, useVad: true });
    expect(JSON.parse(window.localStorage.getItem("subtitleLayoutSettings")!)).toEqual(saved);
  });
});

describe("videos transcribed at once", () => {
  test.each([
    { model: "base", variant: "cuda", stored: 3, limit: 1 },
    { model: "base", variant: "vulkan", stored: 2, limit: 1 },
    { model: "large", variant: "metal", stored: 4, limit: 1 },
    { model: "base", variant: "cpu", stored: 3, limit: 3 },
    { model: "base", variant: null, stored: 2, limit: 2 },
    { model: "parakeet", variant: "cuda", stored: 3, limit: 3 },
  ])("$model on a $variant build with $stored stored runs $limit", ({ model, variant, stored, limit }) => {
    expect(transcriptionLimit(model, variant, stored)).toBe(limit);
  });
});

describe("dark mode at start-up", () => {
  test.each<[string | null, boolean, boolean]>([
    ["true", false, true],
    ["false", true, false],
    [null, true, true],
    [null, false, false],
    ["not json", true, true],
    ['"yes"', false, false],
    ["1", true, true],
  ])("stored %j with the system preferring dark %s gives dark %s", (stored, system, dark) => {
    expect(darkModeChoice(stored, system)).toBe(dark);
  });

  afterEach(() => document.documentElement.classList.remove("dark"));

  test("sets and clears the class on the document's root", () => {
    vi.spyOn(window, "matchMedia").mockReturnValue({ matches: false } as MediaQueryList);
    window.localStorage.setItem("darkMode", "true");
    applyDarkMode(isDarkMode());
    expect(document.documentElement.classList.contains("dark")).toBe(true);
    window.localStorage.setItem("darkMode", "false");
    applyDarkMode(isDarkMode());
    expect(document.documentElement.classList.contains("dark")).toBe(false);
  });
});
