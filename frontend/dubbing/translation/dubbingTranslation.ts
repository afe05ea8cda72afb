// Translation for dubbing, loaded on first use as a chunk of its own. A dubbed line must be
// speakable in the time its original took: the lines go through the AI translate entry with a
// spoken-register hint and a character budget per line (its window at the target language's
// speaking rate); the lines that still come out too long are asked for once more, and the
// shorter wordings are kept beside the translation as alternatives, never in its place.
//
// The AI entry, its partial-failure error, the marker test, the provider choice, the window
// of a line and the error text come from the page's entry module (`connectDubbingTranslation`,
// called by the loader), so this chunk carries none of that code itself.
import type { AiSubtitle, AiProgress, TranslationOptions } from "../../subtitles/ai/aiBatchRunner";
import type { AiTranslateRequest, PartialTranslationError } from "../../subtitles/ai/aiTranslate";
import type { AiProvider } from "../../subtitles/ai/provider";
import type { TimedLine } from "../lineTiming";

/** What the entry module hands to this chunk. */
export interface DubbingAiServices {
  aiTranslate: (request: AiTranslateRequest) => Promise<string[]>;
  PartialTranslationError: abstract new (...args: never[]) => PartialTranslationError;
  isFailureMarker: (text: string) => boolean;
  chooseAiProvider: () => Promise<AiProvider | null>;
  lineWindowSec: (line: TimedLine) => number;
  errorText: (error: unknown) => string;
}

let services: DubbingAiServices | null = null;

/** Called once by the loader before anything else here runs. */
export function connectDubbingTranslation(given: DubbingAiServices): void {
  services = given;
}

function connected(): DubbingAiServices {
  if (!services) throw new Error("The dubbing translation was used before the page connected it.");
  return services;
}

/** The fields of a dubbing line read and written here; project lines carry more. */
export interface DubbingLine extends TimedLine {
  id: string;
  sourceText: string;
  translatedText: string;
  /** Shorter wordings the user may swap in. */
  translationAlternatives?: string[];
}

export interface DubbingProjectText<L extends DubbingLine> {
  segments: readonly L[];
  sourceLanguage: string;
  targetLanguage: string;
}

/** Characters a second that can be spoken, by primary language subtag. */
export const CHARS_PER_SECOND: Readonly<Record<string, number>> = {
  en: 15,
  es: 16,
  it: 16,
  pt: 15,
  fr: 15,
  de: 14,
  tr: 14,
  ru: 14,
  ar: 13,
  ja: 7,
  ko: 8,
  zh: 5,
};
export const DEFAULT_CHARS_PER_SECOND = 14;

/** The speaking rate of a language code ("pt-BR", "PT_br" and " pt " all read as "pt"). */
export function charsPerSecond(language: string): number {
  const subtag = language.trim().toLowerCase().split(/[-_]/)[0];
  return Object.hasOwn(CHARS_PER_SECOND, subtag) ? CHARS_PER_SECOND[subtag] : DEFAULT_CHARS_PER_SECOND;
}

// A window such as 3.3 − 1.1 s reads 2.1999…; without the allowance its budget would lose a character.
const ROUNDING_ALLOWANCE = 1e-9;

/** The characters (UTF-16 code units) that fit the line's window at the language's rate. */
export function speakingBudget(line: TimedLine, language: string): number {
  return Math.floor(connected().lineWindowSec(line) * charsPerSecond(language) + ROUNDING_ALLOWANCE);
}

/** The ids of the lines whose trimmed translation is longer than their budget. */
export function overBudgetIds(lines: readonly DubbingLine[], language: string): string[] {
  return lines.filter((line) => (line.translatedText ?? "").trim().length > speakingBudget(line, language)).map((line) => line.id);
}

function usableAnswer(answer: string | undefined): string | null {
  if (answer === undefined || answer.trim() === "" || connected().isFailureMarker(answer)) return null;
  return answer.trim();
}

/** A new translation replaces the line's and drops its alternatives; other lines stay the same records. */
export function applyTranslations<L extends DubbingLine>(lines: readonly L[], answers: ReadonlyMap<string, string>): L[] {
  return lines.map((line) => {
    const text = usableAnswer(answers.get(line.id));
    if (text === null || text === line.translatedText) return line;
    const { translationAlternatives: _dropped, ...rest } = line;
    return { ...rest, translatedText: text } as L;
  });
}

/** A shorter wording is added to the line's alternatives, once; other lines stay the same records. */
export function applyAlternatives<L extends DubbingLine>(lines: readonly L[], answers: ReadonlyMap<string, string>): L[] {
  return lines.map((line) => {
    const text = usableAnswer(answers.get(line.id));
    const current = line.translatedText ?? "";
    const known = line.translationAlternatives ?? [];
    if (text === null || text === current || text.length >= current.trim().length || known.includes(text)) return line;
    return { ...line, translationAlternatives: [...known, text] };
  });
}

/** A translation that stopped part-way; `segments` are the project's lines with every result so far applied. */
export class PartialDubbingTranslation<L extends DubbingLine = DubbingLine> extends Error {
  readonly segments: L[];

  constructor(message: string, segments: L[]) {
    super(message);
    this.name = "PartialDubbingTranslation";
    this.segments = segments;
  }
}

export const NO_PROVIDER_MESSAGE = "Translating needs an AI provider key. Add one in Settings → AI Providers.";

export function dubbingContextHint(targetLanguage: string): string {
  return `These lines are dialogue that will be spoken aloud by a dubbing voice, not read. Write the natural spoken register of the target language, with contractions and everyday phrasing. Never drop meaning or soften intent, and keep character names as they are. Each line has a note with the characters that fit its time window (about ${charsPerSecond(targetLanguage)} per second); stay within it where the meaning allows, but never cut meaning to fit.`;
}

export const SHORTER_WORDING_HINT =
  "Each line already has a translation for dubbing that is too long to speak in its time window. Return a shorter wording that says the same thing in natural spoken language. Never drop meaning or names.";

export function budgetNote(line: DubbingLine, language: string): string {
  return `at most ${speakingBudget(line, language)} characters`;
}

export function shorteningNote(line: DubbingLine, language: string): string {
  return `current translation: "${line.translatedText}"; give a shorter faithful alternative of ${budgetNote(line, language)}, keeping all the meaning and dropping only filler`;
}

export type DubbingProgress = Pick<AiProgress, "current" | "total" | "phase">;

/** The answers of a pass by line id: row i answers line i. */
function byLine(lines: readonly DubbingLine[], rows: ReadonlyMap<number, string> | readonly string[]): Map<string, string> {
  const answers = new Map<string, string>();
  lines.forEach((line, row) => {
    const text = Array.isArray(rows) ? (rows as readonly string[])[row] : (rows as ReadonlyMap<number, string>).get(row);
    if (text !== undefined) answers.set(line.id, text);
  });
  return answers;
}

/**
 * Translates the chosen lines of the project for speaking, then asks for shorter wordings of
 * those over budget. Answers the project's lines with everything applied; a run stopped
 * part-way fails with `PartialDubbingTranslation`, which carries what was done.
 */
export async function translateForDubbing<L extends DubbingLine>(
  project: DubbingProjectText<L>,
  ids: readonly string[],
  provider: AiProvider | null,
  signal?: AbortSignal,
  onProgress?: (progress: DubbingProgress) => void,
): Promise<L[]> {
  const ai = connected();
  const wanted = new Set(ids);
  const selected = project.segments.filter((line) => wanted.has(line.id) && (line.sourceText ?? "").trim() !== "");
  let working = [...project.segments];
  if (selected.length === 0) return working;
  const chosen = provider ?? (await ai.chooseAiProvider());
  if (!chosen) throw new Error(NO_PROVIDER_MESSAGE);

  const target = project.targetLanguage;
  const apply = (updated: readonly L[]) => {
    const byId = new Map(updated.map((line) => [line.id, line]));
    working = working.map((line) => byId.get(line.id) ?? line);
  };
  const pass = (lines: readonly L[], options: Partial<TranslationOptions>) => {
    const sources: AiSubtitle[] = lines.map((line, index) => ({ id: line.id, index, startTime: line.startSec, endTime: line.endSec, text: line.sourceText }) as AiSubtitle);
    return ai.aiTranslate({
      sources,
      rows: sources.map((_, row) => row),
      provider: chosen,
      signal,
      whisperGenerated: false,
      sourceLanguage: project.sourceLanguage,
      targetLanguage: target,
      options: { ...options, style: "natural" },
      onProgress,
    });
  };

  try {
    const answers = await pass(selected, {
      contextHint: dubbingContextHint(target),
      lineNotes: Object.fromEntries(selected.map((line) => [line.id, budgetNote(line, target)])),
    });
    apply(applyTranslations(selected, byLine(selected, answers)));
  } catch (error) {
    if (!(error instanceof ai.PartialTranslationError)) throw error;
    apply(applyTranslations(selected, byLine(selected, error.finished)));
    throw new PartialDubbingTranslation(error.message, working);
  }

  const current = new Map(working.map((line) => [line.id, line]));
  const translated = selected.map((line) => current.get(line.id) as L);
  const over = new Set(overBudgetIds(translated, target));
  if (over.size === 0) return working;
  const long = translated.filter((line) => over.has(line.id));
  try {
    const answers = await pass(long, {
      contextHint: SHORTER_WORDING_HINT,
      lineNotes: Object.fromEntries(long.map((line) => [line.id, shorteningNote(line, target)])),
    });
    apply(applyAlternatives(long, byLine(long, answers)));
    return working;
  } catch (error) {
    if (error instanceof ai.PartialTranslationError) apply(applyAlternatives(long, byLine(long, error.finished)));
    throw new PartialDubbingTranslation(`The lines are translated, but no shorter wordings could be suggested: ${ai.errorText(error)}`, working);
  }
}
