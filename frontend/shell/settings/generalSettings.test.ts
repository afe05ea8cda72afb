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
