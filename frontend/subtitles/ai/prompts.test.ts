// Golden texts: each expected prompt is written out here line by line, independently of the
// code, so that a changed character ("—", "→", "°F→°C", " || ") fails the comparison.
import { describe, expect, test } from "vitest";
import { asrTranslationPrompt, cleanupPrompt, contextBlock, countCorrection, normalizeTranslationStyle, translationPrompt } from "./prompts";

const ENTRY =
  "Never merge, split, reorder or drop entries. Numbered line N becomes element N, even when consecutive subtitles form one sentence: keep that sentence spread across the same entries it arrived in, split where the input splits it.";
const BRACKET =
  "- Keep bracketed speaker labels and sound descriptions such as [ROSHI] or [DOOR SLAMS] where they appear. Translate a description inside the brackets, keep a name as it is, and never drop a label.";

const TRANSLATION_AUTO_TO_SPANISH_FAITHFUL = [
  "You are an expert subtitle translator for films, series, and online video. Detect the source language automatically and translate it to Spanish.",
  "",
  "RULES:",
  "- Stay close to the source phrasing where the target language allows it. Translate meaning and tone accurately; avoid paraphrasing unless a direct translation would be ungrammatical or unreadable.",
  '- Output ONLY a JSON object of the form {"translations": [ ... ]}, nothing else',
  '- The "translations" array must have EXACTLY the same number of elements as the input — one per numbered subtitle',
  "- Each element corresponds to the input subtitle at the same index",
  `- ${ENTRY}`,
  '- If a subtitle contains " || " it means multiple lines — keep the " || " separator in your translation',
  BRACKET,
  "- Preserve formatting tags: <i>, <b>, {\\an8}, etc.",
  "- Use the Context (if provided) and the [Previous context] block to keep terminology, style, and names consistent, and to continue a sentence that began before these subtitles.",
  "- Keep names, proper nouns, brand names, and titles in their original form.",
  "  - Do NOT translate them even if they are common words in the target language, unless they are clearly used as generic common nouns in the sentence.",
  "- Max ~84 characters per line for readability",
  "- Convert imperial to metric: mi→km, °F→°C, lb→kg, gal→L (round naturally)",
  "",
  'Example output format: {"translations": ["Translation 1", "Translation 2", "Translation 3"]}',
].join("\n");

const ASR_GERMAN_TO_FRENCH_METRIC_OFF = [
  "You are an expert subtitle editor and translator. The input subtitles are raw ASR (speech-to-text) output and may contain errors.",
  "",
  "For each subtitle, perform BOTH steps in a single pass:",
  "1. CORRECT — fix ASR artefacts using the Context and nearby subtitles:",
  "   - Fix casing, spelling, punctuation, and spacing.",
  "   - Fix grammatically broken or nonsensical sentences.",
  '   - Remove obvious ASR artefacts: filler words ("uh", "um") and non-stylistic stutters ("I-I-I").',
  "   - Correct misrecognised names and terminology using the Context and nearby subtitles.",
  "2. TRANSLATE — translate the corrected text from German to French:",
  "   - Prioritise natural, fluent speech in the target language. Rephrase freely so it sounds like a native speaker. Preserve meaning and tone.",
  "   - Max ~84 characters per line for readability.",
  "   ",
  "",
  "- Keep names, proper nouns, brand names, and titles in their original form. Correct obvious ASR mishears of names.",
  '- If a subtitle contains " || " it means multiple lines — keep the " || " separator in the translation.',
  BRACKET,
  "- Preserve formatting tags: <i>, <b>, {\\an8}, etc.",
  "- Use the Context and the [Previous context] block to keep terminology, style, and names consistent, and to continue a sentence that began before these subtitles.",
  "",
  'OUTPUT: Return ONLY a JSON object of the form {"translations": [ ... ]} — one element per numbered input subtitle.',
  ENTRY,
  'Example: {"translations": ["Translation 1", "Translation 2", "Translation 3"]}',
].join("\n");

const CLEANUP_ENGLISH_FLOW_AND_FIX = [
  "You are an expert subtitle editor. Clean up subtitles written in English.",
  "",
  "GOALS:",
  "- Keep the subtitles in English; do NOT translate them.",
  "- Fix casing, spelling, punctuation and spacing.",
  "- Repair grammatically broken, nonsensical or obviously wrong sentences into the most likely intended sentence, using nearby subtitles and the Context.",
  '- Remove obvious speech-recognition artefacts — filler words ("uh", "um") and stutters ("I-I-I") — when they are clearly not part of natural speech.',
  '- Correct clear mishears, including misrecognised names (e.g. "Goohu" → "Goku"), using nearby subtitles and the Context.',
  "- Rewrite sentences that are correct but unnatural, awkward or hard to follow, so they read fluently.",
  "- Stay as close to the original wording as a natural sentence allows; leave what already reads well alone.",
  "- Change only what the goals above ask for; leave everything else exactly as it is.",
  "",
  "NAMES AND TITLES:",
  "- Use the Context (title, franchise, etc.) and nearby subtitles to recognise character names, places, organisations and titles, and keep them as proper nouns.",
  "",
  "CONSTRAINTS:",
  "- Do NOT add commentary, explanations, or meta-text.",
  "- Preserve the meaning, tone and speaker intent. Keep the register: casual speech stays casual, formal stays formal. Do not add or invent content.",
  "- Work within each subtitle: never move words from one subtitle into another.",
  "- Preserve existing formatting tags (such as <i>, <b>, {\\an8}) and line breaks; you may normalize spaces around them but do not remove them.",
  '- If a subtitle contains " || " it means multiple lines — keep the " || " separator.',
  "- Use the [Previous context] block to understand a sentence that began before these subtitles; never return its lines.",
  "",
  "OUTPUT FORMAT:",
  '- Output ONLY a JSON object of the form {"items": [ ... ]}, nothing else.',
  '- The "items" array must have EXACTLY the same number of elements as the input — one per numbered subtitle.',
  `- ${ENTRY}`,
  "",
  'Example output format: {"items": ["Cleaned subtitle 1", "Cleaned subtitle 2", "Cleaned subtitle 3"]}',
].join("\n");

const lines = (text: string) => text.split("\n");

describe("translation prompt", () => {
  test("automatic source into Spanish, faithful, metric on, no hint, no notes", () => {
    const prompt = translationPrompt("und", "es", { style: "faithful", useMetricConversion: true });
    expect(prompt.system).toBe(TRANSLATION_AUTO_TO_SPANISH_FAITHFUL);
    expect(prompt.temperature).toBe(0.3);
    expect(prompt.instruction).toBe(
      "Translate the following subtitles idiomatically into Spanish. Use the previous context and the Context information to keep terminology and names consistent, and to avoid translating titles or character names.",
    );
    // The empty source code is automatic too.
    expect(translationPrompt("", "es", { style: "faithful" }).system).toBe(TRANSLATION_AUTO_TO_SPANISH_FAITHFUL);
  });

  test.each([
    ["English", "en"],
    ["an unknown code", "xx"],
    ["metric off", "es"],
  ])("%s: the metric line is empty", (_name, target) => {
    const system = lines(translationPrompt("de", target, { useMetricConversion: target !== "es" }).system);
    expect(system.at(-3)).toBe("");
    expect(system.at(-2)).toBe("");
    expect(system.join("\n")).not.toContain("metric");
  });

  test("a known source, a hint and line notes", () => {
    const system = lines(translationPrompt("en", "nl", { style: "cinematic", contextHint: "Dragon Ball Z", hasLineNotes: true }).system);
    expect(system[0]).toBe("You are an expert subtitle translator for films, series, and online video. Translate from English to Dutch.");
    expect(system[1]).toBe("Context: Dragon Ball Z");
    expect(system[4]).toMatch(/^- Write polished, expressive subtitle language: .* not translated into it\.$/);
    expect(system.slice(13, 17)).toEqual([
      "- Use the provided Context (movie/show/game title, franchise, etc.) to identify character names, location names, organizations, and titles.",
      '  - Treat these as proper nouns and do NOT translate them, even if they are common words in the target language (for example, if the title is "House" or "Castle", do NOT translate them to Dutch as "Huis" or "Kasteel" when they are used as titles or names).',
      '  - Only translate such words when they are clearly used as generic common nouns in the sentence (e.g. "the house is big", "the castle is old").',
      '  - Also use the Context to correct misspelled names (e.g. "Goohu" -> "Goku").',
    ]);
    expect(system.slice(17, 20)).toEqual([
      "- Max ~84 characters per line for readability",
      "- A subtitle may end with a [note, not part of the text: ...]. Follow the note; never copy it into the translation.",
      "- Convert imperial to metric: mi→km, °F→°C, lb→kg, gal→L (round naturally)",
    ]);
  });

  test.each([
    ["natural", "natural"],
    ["cinematic", "cinematic"],
    ["poetic", "natural"],
    [undefined, "natural"],
  ])("style %j reads as %s", (stored, style) => {
    expect(normalizeTranslationStyle(stored)).toBe(style);
  });
});

describe("speech-recognised translation prompt", () => {
  test("German to French with metric off: line 12 is three spaces", () => {
    const prompt = asrTranslationPrompt("de", "fr", { useMetricConversion: false });
    expect(prompt.system).toBe(ASR_GERMAN_TO_FRENCH_METRIC_OFF);
    expect(lines(prompt.system)[11]).toBe("   ");
    expect(prompt.instruction).toBe("Correct ASR errors and translate each subtitle from German to French.");
    expect(prompt.temperature).toBe(0.3);
  });

  test("automatic source with metric on and a hint", () => {
    const prompt = asrTranslationPrompt("", "de", { style: "faithful", contextHint: "Breaking Bad" });
    const system = lines(prompt.system);
    expect(system[8]).toBe("2. TRANSLATE — translate the corrected text from the detected source language to German:");
    expect(system[9]).toBe("   - Stay close to the source phrasing where the target language allows it. Translate meaning and tone accurately.");
    expect(system[11]).toBe("   - Convert imperial to metric: mi→km, °F→°C, lb→kg, gal→L (round naturally).");
    expect(system[12]).toBe("Context: Breaking Bad");
    expect(system[14]).toBe(
      '- Use the provided Context to identify character names, locations, organisations, and titles. Correct ASR mishears of these names (e.g. "Goohu" → "Goku") and do NOT translate proper nouns/titles unless they are clearly used as generic common nouns.',
    );
    expect(prompt.instruction).toBe("Correct ASR errors and translate each subtitle from the detected source language to German.");
  });
});

describe("clean-up prompt", () => {
  test('goals "flow" and "fix": the fix sentences first, and the meaning constraint', () => {
    const prompt = cleanupPrompt("en", { goals: ["flow", "fix"] });
    expect(prompt.system).toBe(CLEANUP_ENGLISH_FLOW_AND_FIX);
    expect(prompt.instruction).toBe("Clean up the following subtitles according to the rules above.");
    expect(prompt.temperature).toBe(0.25);
  });

  test.each(["und", ""])("automatic language %j: no language in the first line, 'their original language' in the goals", (language) => {
    const system = lines(cleanupPrompt(language, { goals: ["fix"], contextHint: "Naruto" }).system);
    expect(system[0]).toBe("You are an expert subtitle editor. Clean up subtitles.");
    expect(system[1]).toBe("Context: Naruto");
    expect(system[4]).toBe("- Keep the subtitles in their original language; do NOT translate them.");
    expect(system).toContain("- When you are unsure of the intended meaning, make minimal, conservative corrections instead of inventing new content.");
  });

  test("tighten alone", () => {
    const system = lines(cleanupPrompt("fr", { goals: ["tighten"] }).system);
    expect(system.slice(3, 6)).toEqual([
      "- Keep the subtitles in French; do NOT translate them.",
      "- Tighten wordy or repetitive phrasing into concise subtitle language, without losing meaning.",
      "- Change only what the goals above ask for; leave everything else exactly as it is.",
    ]);
    expect(system).toContain("- Preserve the meaning, tone and speaker intent. Keep the register: casual speech stays casual, formal stays formal. Do not add or invent content.");
  });
});

describe("context block and count correction", () => {
  test("entries with and without an earlier result", () => {
    expect(contextBlock([{ source: "Hello there.\nGeneral Kenobi!", output: "Hola.\nGeneral Kenobi" }, { source: "Run!", output: null }, { source: "Now." }])).toBe(
      "[Previous context — the subtitles just before these, with the earlier result after the arrow where there is one. For reference only: do not return them.\n" +
        "- Hello there. || General Kenobi!  →  Hola. || General Kenobi\n" +
        "- Run!\n" +
        "- Now.\n" +
        "]\n" +
        "\n",
    );
  });

  test("no entries, no block", () => {
    expect(contextBlock([])).toBe("");
  });

  test.each([
    [1, "Return EXACTLY 1 element — one"],
    [9, "Return EXACTLY 9 elements — one"],
  ])("the correction for %i", (n, start) => {
    const text = countCorrection(n);
    expect(text.startsWith("\nCORRECTION: a previous attempt returned the wrong number of entries.\n" + start)).toBe(true);
    expect(text.endsWith(
      " — one for each numbered line above, in the same order. Never merge two numbered lines into one entry and never split one into two, even when they read as a single sentence.\n",
    )).toBe(true);
  });
});
