import { afterEach, describe, expect, it, vi } from "vitest";
import {
  clampMixLevel,
  DEFAULT_EXPORT_OPTIONS,
  DEFAULT_MIX_SETTINGS,
  loadMixSettings,
  MIX_SETTINGS_KEY,
  normalizeMixSettings,
  saveMixSettings,
  ttsOptionsFor,
} from "./runOptions";

afterEach(() => {
  window.localStorage.clear();
});

describe("speech options", () => {
  it.each([
    [null, null],
    ["", null],
    ["   ", null],
    [" 0.4.1\n", { engine: "chatterbox", engineVersion: "0.4.1", settings: {} }],
  ])("runtime version %j gives %j", (version, options) => {
    expect(ttsOptionsFor(version)).toEqual(options);
  });
});

describe("mix levels", () => {
  it.each([
    ["duckDb", 3.26, 3.3],
    ["duckDb", 3.25, 3.3],
    ["duckDb", -2, 0],
    ["duckDb", 75, 60],
    ["dialogueDb", 4, 0],
    ["dubDb", -80, -60],
    ["dubDb", "5", 7],
    ["dubDb", Number.NaN, 7],
    ["backgroundDb", Infinity, 7],
  ] as const)("%s of %j is %s (fallback 7)", (level, value, expected) => {
    expect(clampMixLevel(level, value, 7)).toBe(expected);
  });

  it.each([
    ['{"duckDb":75,"dubDb":"5"}', { keepOriginal: true, duckDb: 60, dubDb: 0, backgroundDb: 0, dialogueDb: -60 }],
    ['{"keepOriginal":false,"backgroundDb":-3.14,"other":1}', { ...DEFAULT_MIX_SETTINGS, keepOriginal: false, backgroundDb: -3.1 }],
    ['{"keepOriginal":"no"}', DEFAULT_MIX_SETTINGS],
    ["[1,2]", DEFAULT_MIX_SETTINGS],
    ["{ damaged", DEFAULT_MIX_SETTINGS],
  ])("storage holding %s loads as normalised levels", (stored, expected) => {
    window.localStorage.setItem(MIX_SETTINGS_KEY, stored);
    expect(loadMixSettings()).toEqual(expected);
  });

  it("gives the defaults when nothing is stored or storage throws", () => {
    expect(loadMixSettings()).toEqual(DEFAULT_MIX_SETTINGS);
    vi.spyOn(Storage.prototype, "getItem").mockImplementation(() => {
      throw new Error("denied");
    });
    expect(loadMixSettings()).toEqual(DEFAULT_MIX_SETTINGS);
  });

  it("stores the normalised levels and ignores a failing write", () => {
    saveMixSettings({ duckDb: 12.345, dubDb: 20, junk: true });
    expect(JSON.parse(window.localStorage.getItem(MIX_SETTINGS_KEY) ?? "")).toEqual({ ...DEFAULT_MIX_SETTINGS, duckDb: 12.3, dubDb: 12 });
    vi.spyOn(Storage.prototype, "setItem").mockImplementation(() => {
      throw new Error("full");
    });
    expect(() => saveMixSettings({})).not.toThrow();
  });

  it("normalises a value that is not an object to the defaults", () => {
    expect(normalizeMixSettings(null)).toEqual(DEFAULT_MIX_SETTINGS);
    expect(normalizeMixSettings("x")).not.toBe(DEFAULT_MIX_SETTINGS);
  });
});

it("exports to a new file keeping the original audio as default track", () => {
  expect(DEFAULT_EXPORT_OPTIONS).toEqual({ output: "new-file", keepOriginalAudio: true, makeDefault: true });
});
