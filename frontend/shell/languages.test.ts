import { describe, expect, test } from "vitest";
import {
  LANGUAGES,
  isForeignLanguage,
  isKnownLanguageCode,
  isUndeterminedLanguage,
  languageFromFileName,
  languageName,
  languageNames,
  languageOptions,
  toIso6391,
  toIso6392,
} from "./languages";

describe("the table", () => {
  test("has 100 languages with unique codes; every three-letter code names one language", () => {
    expect(LANGUAGES).toHaveLength(100);
    expect(new Set(LANGUAGES.map((l) => l.code)).size).toBe(100);
    const iso3 = LANGUAGES.flatMap((l) => l.iso3 ?? []);
    expect(new Set(iso3).size).toBe(iso3.length);
    expect(LANGUAGES.filter((l) => !l.iso3).map((l) => l.code)).toEqual(["haw", "yue"]);
  });

  test("options are sorted by name", () => {
    const labels = languageOptions.map((o) => o.label);
    expect(labels).toEqual([...labels].sort((a, b) => a.localeCompare(b)));
    expect(languageOptions[0]).toEqual({ value: "af", label: "Afrikaans" });
    expect(languageNames.get("und")).toBe("Unknown");
  });
});

describe("conversions", () => {
  test.each([
    { code: "ENG", iso1: "en", iso2: "eng" },
    { code: "ger", iso1: "de", iso2: "deu" },
    { code: "de", iso1: "de", iso2: "deu" },
    { code: "chi", iso1: "zh", iso2: "zho" },
    { code: "haw", iso1: "haw", iso2: "haw" },
    { code: "yue", iso1: "yue", iso2: "yue" },
    { code: "jw", iso1: "jw", iso2: "jav" },
    { code: "und", iso1: "", iso2: "" },
    { code: "", iso1: "", iso2: "" },
    { code: "xx", iso1: "", iso2: "" },
  ])("$code → ISO 639-1 '$iso1', ISO 639-2 '$iso2'", ({ code, iso1, iso2 }) => {
    expect(toIso6391(code)).toBe(iso1);
    expect(toIso6392(code)).toBe(iso2);
  });

  test.each([
    { code: "fre", name: "French", known: true, foreign: true, undetermined: false },
    { code: "en", name: "English", known: true, foreign: false, undetermined: false },
    { code: "es", name: "Spanish", known: true, foreign: true, undetermined: false },
    { code: "UND", name: "Unknown", known: true, foreign: false, undetermined: true },
    { code: "", name: "Unknown", known: false, foreign: false, undetermined: true },
    { code: "xx", name: "XX", known: false, foreign: false, undetermined: false },
  ])("$code is named $name", ({ code, name, known, foreign, undetermined }) => {
    expect(languageName(code)).toBe(name);
    expect(isKnownLanguageCode(code)).toBe(known);
    expect(isForeignLanguage(code)).toBe(foreign);
    expect(isUndeterminedLanguage(code)).toBe(undetermined);
  });
});

describe("languageFromFileName", () => {
  test.each([
    { path: "/v/Movie.en.forced.srt", language: "en" },
    { path: "/v/Movie.srt", language: "" },
    { path: "/v/Movie.ger.srt", language: "ger" },
    { path: "/v/Movie.HD.srt", language: "" },
    { path: "/v/Movie.FR.sdh.srt", language: "fr" },
    { path: "C:\\Videos\\de.Film.srt", language: "de" },
    { path: "/v.en/Movie.srt", language: "" },
    { path: "/v/Show.S01E02.es.default.vtt", language: "es" },
  ])("$path carries '$language'", ({ path, language }) => {
    expect(languageFromFileName(path)).toBe(language);
  });
});
