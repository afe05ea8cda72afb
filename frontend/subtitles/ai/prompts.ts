// The texts the AI batch engine sends with each batch: the system prompts of translation, of
// correction-and-translation of speech-recognised subtitles and of clean-up, their
// instructions and temperatures, the context block and the count correction. Each prompt is
// built line by line and joined with "\n".
import { isForeignLanguage, isUndeterminedLanguage, languageName } from "../../shell/languages";

export type TranslationStyle = "faithful" | "natural" | "cinematic";
export const TRANSLATION_STYLES: readonly TranslationStyle[] = ["faithful", "natural", "cinematic"];

/** A stored style; anything that is not one of the three reads as "natural". */
export function normalizeTranslationStyle(value: unknown): TranslationStyle {
  return TRANSLATION_STYLES.includes(value as TranslationStyle) ? (value as TranslationStyle) : "natural";
}

export type CleanupGoal = "fix" | "flow" | "tighten";
/** The goals in their fixed order. */
export const CLEANUP_GOALS: readonly CleanupGoal[] = ["fix", "flow", "tighten"];

/** What one batch is sent with: the system text, the instruction that opens the user message, the temperature. */
export interface BatchPrompt {
  system: string;
  instruction: string;
  temperature: number;
}

export interface TranslationPromptOptions {
  style?: TranslationStyle;
  contextHint?: string | null;
  useMetricConversion?: boolean;
  /** The batch carries line notes. */
  hasLineNotes?: boolean;
}

export interface CleanupPromptOptions {
  goals: readonly CleanupGoal[];
  contextHint?: string | null;
}

/** One earlier subtitle shown before a batch: its source text and, when there is one, its result. */
export interface ContextEntry {
  source: string;
  output?: string | null;
}

export const TRANSLATION_TEMPERATURE = 0.3;
export const CLEANUP_TEMPERATURE = 0.25;

const ENTRY_RULE =
  "Never merge, split, reorder or drop entries. Numbered line N becomes element N, even when consecutive subtitles form one sentence: keep that sentence spread across the same entries it arrived in, split where the input splits it.";
const BRACKET_RULE =
  "Keep bracketed speaker labels and sound descriptions such as [ROSHI] or [DOOR SLAMS] where they appear. Translate a description inside the brackets, keep a name as it is, and never drop a label.";
const FORMAT_TAG_RULE = "- Preserve formatting tags: <i>, <b>, {\\an8}, etc.";
const METRIC_RULE = "- Convert imperial to metric: mi→km, °F→°C, lb→kg, gal→L (round naturally)";

const STYLE_RULES: Record<TranslationStyle, string> = {
  faithful:
    "- Stay close to the source phrasing where the target language allows it. Translate meaning and tone accurately; avoid paraphrasing unless a direct translation would be ungrammatical or unreadable.",
  natural:
    "- Prioritise natural, fluent speech in the target language. Rephrase sentences freely so they sound like something a native speaker would actually say. Avoid calques, loan syntax, and literal constructs that feel foreign or stiff. The meaning and tone must be fully preserved even if the exact wording changes. Rephrase within a subtitle; never move text between subtitles.",
  cinematic:
    "- Write polished, expressive subtitle language: punchy, rhythmically natural, and emotionally resonant. You may condense or rework phrasing to match the on-screen moment and fit subtitle timing, but only within one subtitle — never across two. Capture the register, emotion, and subtext of the original; stay true to intent rather than words. Every subtitle should feel like it was written in the target language, not translated into it.",
};

const SHORT_STYLE_RULES: Record<TranslationStyle, string> = {
  faithful: "- Stay close to the source phrasing where the target language allows it. Translate meaning and tone accurately.",
  natural: "- Prioritise natural, fluent speech in the target language. Rephrase freely so it sounds like a native speaker. Preserve meaning and tone.",
  cinematic: "- Write polished, expressive subtitle language: punchy, rhythmically natural, and emotionally resonant. Capture intent rather than words.",
};

const GOAL_SENTENCES: Record<CleanupGoal, readonly string[]> = {
  fix: [
    "Fix casing, spelling, punctuation and spacing.",
    "Repair grammatically broken, nonsensical or obviously wrong sentences into the most likely intended sentence, using nearby subtitles and the Context.",
    'Remove obvious speech-recognition artefacts — filler words ("uh", "um") and stutters ("I-I-I") — when they are clearly not part of natural speech.',
    'Correct clear mishears, including misrecognised names (e.g. "Goohu" → "Goku"), using nearby subtitles and the Context.',
  ],
  flow: [
    "Rewrite sentences that are correct but unnatural, awkward or hard to follow, so they read fluently.",
    "Stay as close to the original wording as a natural sentence allows; leave what already reads well alone.",
  ],
  tighten: ["Tighten wordy or repetitive phrasing into concise subtitle language, without losing meaning."],
};

function hint(contextHint: string | null | undefined): string | null {
  return contextHint ? contextHint : null;
}

/** The metric rule applies to target languages that are known and not English. */
function metricApplies(target: string, useMetricConversion: boolean | undefined): boolean {
  return useMetricConversion !== false && isForeignLanguage(target);
}

/** The prompt for subtitle translation. */
export function translationPrompt(source: string, target: string, options: TranslationPromptOptions = {}): BatchPrompt {
  const style = normalizeTranslationStyle(options.style);
  const context = hint(options.contextHint);
  const T = languageName(target);
  const direction = isUndeterminedLanguage(source)
    ? `Detect the source language automatically and translate it to ${T}`
    : `Translate from ${languageName(source)} to ${T}`;
  const lines: string[] = [`You are an expert subtitle translator for films, series, and online video. ${direction}.`];
  if (context !== null) lines.push(`Context: ${context}`);
  lines.push(
    "",
    "RULES:",
    STYLE_RULES[style],
    '- Output ONLY a JSON object of the form {"translations": [ ... ]}, nothing else',
    '- The "translations" array must have EXACTLY the same number of elements as the input — one per numbered subtitle',
    "- Each element corresponds to the input subtitle at the same index",
    `- ${ENTRY_RULE}`,
    '- If a subtitle contains " || " it means multiple lines — keep the " || " separator in your translation',
    `- ${BRACKET_RULE}`,
    FORMAT_TAG_RULE,
    "- Use the Context (if provided) and the [Previous context] block to keep terminology, style, and names consistent, and to continue a sentence that began before these subtitles.",
  );
  if (context !== null) {
    lines.push(
      "- Use the provided Context (movie/show/game title, franchise, etc.) to identify character names, location names, organizations, and titles.",
      '  - Treat these as proper nouns and do NOT translate them, even if they are common words in the target language (for example, if the title is "House" or "Castle", do NOT translate them to Dutch as "Huis" or "Kasteel" when they are used as titles or names).',
      '  - Only translate such words when they are clearly used as generic common nouns in the sentence (e.g. "the house is big", "the castle is old").',
      '  - Also use the Context to correct misspelled names (e.g. "Goohu" -> "Goku").',
    );
  } else {
    lines.push(
      "- Keep names, proper nouns, brand names, and titles in their original form.",
      "  - Do NOT translate them even if they are common words in the target language, unless they are clearly used as generic common nouns in the sentence.",
    );
  }
  lines.push("- Max ~84 characters per line for readability");
  if (options.hasLineNotes) lines.push("- A subtitle may end with a [note, not part of the text: ...]. Follow the note; never copy it into the translation.");
  lines.push(metricApplies(target, options.useMetricConversion) ? METRIC_RULE : "");
  lines.push("", 'Example output format: {"translations": ["Translation 1", "Translation 2", "Translation 3"]}');
  return {
    system: lines.join("\n"),
    instruction: `Translate the following subtitles idiomatically into ${T}. Use the previous context and the Context information to keep terminology and names consistent, and to avoid translating titles or character names.`,
    temperature: TRANSLATION_TEMPERATURE,
  };
}

/** The prompt that corrects speech-recognition errors and translates in one pass. */
export function asrTranslationPrompt(source: string, target: string, options: TranslationPromptOptions = {}): BatchPrompt {
  const style = normalizeTranslationStyle(options.style);
  const context = hint(options.contextHint);
  const T = languageName(target);
  const F = isUndeterminedLanguage(source) ? "from the detected source language" : `from ${languageName(source)}`;
  const lines: string[] = [
    "You are an expert subtitle editor and translator. The input subtitles are raw ASR (speech-to-text) output and may contain errors.",
    "",
    "For each subtitle, perform BOTH steps in a single pass:",
    "1. CORRECT — fix ASR artefacts using the Context and nearby subtitles:",
    "   - Fix casing, spelling, punctuation, and spacing.",
    "   - Fix grammatically broken or nonsensical sentences.",
    '   - Remove obvious ASR artefacts: filler words ("uh", "um") and non-stylistic stutters ("I-I-I").',
    "   - Correct misrecognised names and terminology using the Context and nearby subtitles.",
    `2. TRANSLATE — translate the corrected text ${F} to ${T}:`,
    `   ${SHORT_STYLE_RULES[style]}`,
    "   - Max ~84 characters per line for readability.",
    `   ${metricApplies(target, options.useMetricConversion) ? `${METRIC_RULE}.` : ""}`,
  ];
  if (context !== null) lines.push(`Context: ${context}`);
  lines.push(
    "",
    context !== null
      ? '- Use the provided Context to identify character names, locations, organisations, and titles. Correct ASR mishears of these names (e.g. "Goohu" → "Goku") and do NOT translate proper nouns/titles unless they are clearly used as generic common nouns.'
      : "- Keep names, proper nouns, brand names, and titles in their original form. Correct obvious ASR mishears of names.",
    '- If a subtitle contains " || " it means multiple lines — keep the " || " separator in the translation.',
    `- ${BRACKET_RULE}`,
    FORMAT_TAG_RULE,
    "- Use the Context and the [Previous context] block to keep terminology, style, and names consistent, and to continue a sentence that began before these subtitles.",
    "",
    'OUTPUT: Return ONLY a JSON object of the form {"translations": [ ... ]} — one element per numbered input subtitle.',
    ENTRY_RULE,
    'Example: {"translations": ["Translation 1", "Translation 2", "Translation 3"]}',
  );
  return {
    system: lines.join("\n"),
    instruction: `Correct ASR errors and translate each subtitle ${F} to ${T}.`,
    temperature: TRANSLATION_TEMPERATURE,
  };
}

/** The prompt of AI clean-up, in the subtitles' own language. */
export function cleanupPrompt(language: string, options: CleanupPromptOptions): BatchPrompt {
  const automatic = isUndeterminedLanguage(language);
  const L = automatic ? "their original language" : languageName(language);
  const context = hint(options.contextHint);
  const chosen = CLEANUP_GOALS.filter((goal) => options.goals.includes(goal));
  const rewrites = chosen.includes("flow") || chosen.includes("tighten");
  const lines: string[] = [`You are an expert subtitle editor. Clean up subtitles${automatic ? "" : ` written in ${L}`}.`];
  if (context !== null) lines.push(`Context: ${context}`);
  lines.push(
    "",
    "GOALS:",
    `- Keep the subtitles in ${L}; do NOT translate them.`,
    ...chosen.flatMap((goal) => GOAL_SENTENCES[goal].map((sentence) => `- ${sentence}`)),
    "- Change only what the goals above ask for; leave everything else exactly as it is.",
    "",
    "NAMES AND TITLES:",
    "- Use the Context (title, franchise, etc.) and nearby subtitles to recognise character names, places, organisations and titles, and keep them as proper nouns.",
    "",
    "CONSTRAINTS:",
    "- Do NOT add commentary, explanations, or meta-text.",
    rewrites
      ? "- Preserve the meaning, tone and speaker intent. Keep the register: casual speech stays casual, formal stays formal. Do not add or invent content."
      : "- When you are unsure of the intended meaning, make minimal, conservative corrections instead of inventing new content.",
    "- Work within each subtitle: never move words from one subtitle into another.",
    "- Preserve existing formatting tags (such as <i>, <b>, {\\an8}) and line breaks; you may normalize spaces around them but do not remove them.",
    '- If a subtitle contains " || " it means multiple lines — keep the " || " separator.',
    "- Use the [Previous context] block to understand a sentence that began before these subtitles; never return its lines.",
    "",
    "OUTPUT FORMAT:",
    '- Output ONLY a JSON object of the form {"items": [ ... ]}, nothing else.',
    '- The "items" array must have EXACTLY the same number of elements as the input — one per numbered subtitle.',
    `- ${ENTRY_RULE}`,
    "",
    'Example output format: {"items": ["Cleaned subtitle 1", "Cleaned subtitle 2", "Cleaned subtitle 3"]}',
  );
  return { system: lines.join("\n"), instruction: "Clean up the following subtitles according to the rules above.", temperature: CLEANUP_TEMPERATURE };
}

/** A subtitle's text on one line: every line break written as " || ". */
export function oneLine(text: string): string {
  return text.replace(/\r\n|\r|\n/g, " || ");
}

/** The block of earlier subtitles placed before the instruction; empty without entries. */
export function contextBlock(entries: readonly ContextEntry[]): string {
  if (entries.length === 0) return "";
  const lines = [
    "[Previous context — the subtitles just before these, with the earlier result after the arrow where there is one. For reference only: do not return them.",
    ...entries.map((entry) => `- ${oneLine(entry.source)}${entry.output ? `  →  ${oneLine(entry.output)}` : ""}`),
    "]",
    "",
  ];
  return lines.map((line) => `${line}\n`).join("");
}

/** Appended after the numbered lines when a batch is retried for a wrong number of entries. */
export function countCorrection(n: number): string {
  return [
    "",
    "CORRECTION: a previous attempt returned the wrong number of entries.",
    `Return EXACTLY ${n} element${n === 1 ? "" : "s"} — one for each numbered line above, in the same order. Never merge two numbered lines into one entry and never split one into two, even when they read as a single sentence.`,
  ]
    .map((line) => `${line}\n`)
    .join("");
}
