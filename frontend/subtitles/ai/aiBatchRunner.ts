// The AI batch engine (AiBatchRunner): the texts of many subtitles go to the chat client in
// numbered batches, several batches at a time, each with a few earlier subtitles as context,
// and every answer must hold exactly one entry per subtitle. A batch answered with another
// number of entries is retried with a correction and then cut in two, recursively, down to a
// depth limit; subtitles that still fail get a failure marker. A refused key
// (`FatalProviderError`) and a cancellation stop the whole run after the batches of the
// current group have settled.
import { loadSubtitleLayout } from "../subtitleLayout";
import { wrapSubtitleText } from "../lineWrap";
import { abortableSleep, cancelledError, isCancelled } from "./cancellation";
import { chatComplete, FatalProviderError, type RetryNotice } from "./chatClient";
import { gapsOf, type BatchRetry, type Gaps } from "./aiMessages";
import { parseModelList } from "./modelReply";
import {
  asrTranslationPrompt,
  cleanupPrompt,
  contextBlock,
  countCorrection,
  oneLine,
  translationPrompt,
  type BatchPrompt,
  type CleanupGoal,
  type ContextEntry,
  type TranslationStyle,
} from "./prompts";

/** What the engine reads of a subtitle (blocks of the `SubtitleBlock` shape carry more). */
export interface AiSubtitle {
  id: string;
  text: string;
}

export interface BatchOptions {
  batchSize: number;
  parallelBatches: number;
  delayBetweenBatches: number;
  contextSize: number;
}

export interface TranslationOptions extends BatchOptions {
  useMetricConversion: boolean;
  contextHint?: string | null;
  style: TranslationStyle;
  /** A note per subtitle id, sent beside its text and never to be translated. */
  lineNotes?: Readonly<Record<string, string>>;
}

export interface AiCleanupOptions extends BatchOptions {
  contextHint?: string | null;
  goals: readonly CleanupGoal[];
}

export const DEFAULT_TRANSLATION_OPTIONS: Readonly<TranslationOptions> = {
  batchSize: 10,
  parallelBatches: 3,
  delayBetweenBatches: 100,
  contextSize: 2,
  useMetricConversion: true,
  contextHint: null,
  style: "natural",
};

export const DEFAULT_AI_CLEANUP_OPTIONS: Readonly<AiCleanupOptions> = {
  batchSize: 10,
  parallelBatches: 3,
  delayBetweenBatches: 100,
  contextSize: 2,
  contextHint: null,
  goals: ["fix"],
};

export type AiPhase = "preparing" | "translating" | "cleaning" | "finalizing";

export interface AiProgress {
  /** Subtitles done. */
  current: number;
  total: number;
  phase: AiPhase;
  batchesCompleted: number;
  totalBatches: number;
  /** The batch that most recently had to wait for another attempt, while it still waits or retries. */
  retrying?: BatchRetry;
}

export type ProgressCallback = (progress: AiProgress) => void;
/** A finished batch: the index of its first subtitle and its texts. */
export type BatchCallback = (start: number, texts: string[]) => void;

export type FailureKind = "Translation" | "Cleanup";

/** The model answered another number of entries than it was asked for. */
export class EntryCountError extends Error {
  readonly got: number;
  readonly expected: number;

  constructor(got: number, expected: number) {
    super(`ENTRY_COUNT:${got}/${expected}`);
    this.name = "EntryCountError";
    this.got = got;
    this.expected = expected;
  }
}

/** The text of subtitles given up after splitting. */
export const GIVE_UP_MESSAGE = "the model kept returning a different number of lines than it was asked for";

/** The deepest split before a batch is given up. */
export const MAX_SPLIT_DEPTH = 6;

/** An error's message; "Unknown error" for anything that is not an error. */
export function failureMessage(error: unknown): string {
  return error instanceof Error ? error.message : "Unknown error";
}

/** The text that stands in for a subtitle the AI could not do. */
export function failureMarker(kind: FailureKind, message: string): string {
  return `[${kind} failed: ${message}]`;
}

const MARKER = /^\[(Translation|Cleanup) failed: /;

export function isFailureMarker(text: string): boolean {
  return MARKER.test(text);
}

/** A result that holds text: neither blank nor a failure marker. */
export function isUsableResult(text: string | null | undefined): text is string {
  return typeof text === "string" && text.trim() !== "" && !isFailureMarker(text);
}

const count = (n: number, one: string) => `${n} ${one}${n === 1 ? "" : "s"}`;

/** How one batch is asked: the prompt (per whether the batch carries notes) and the notes. */
export interface BatchRequest {
  prompt: (hasLineNotes: boolean) => BatchPrompt;
  lineNotes?: Readonly<Record<string, string>>;
  key: string;
  signal?: AbortSignal;
}

/** The user message of one batch. */
export function batchMessage(batch: readonly AiSubtitle[], context: readonly ContextEntry[], instruction: string, lineNotes: Readonly<Record<string, string>> | undefined, retry: boolean): string {
  let message = `${contextBlock(context)}${instruction}\n`;
  batch.forEach((subtitle, i) => {
    const note = lineNotes?.[subtitle.id];
    message += `${i + 1}. ${oneLine(subtitle.text)}${note ? `  [note, not part of the text: ${oneLine(note)}]` : ""}\n`;
  });
  if (retry) message += countCorrection(batch.length);
  return message;
}

const LINE_BREAK_TOKEN = /\s*(?:\|\||\\N)\s*/g;

/** An entry as subtitle text: " || " and "\N" become line breaks; wrapped when the source had lines and the entry none. */
function entryText(entry: string, source: string): string {
  const text = entry.replace(LINE_BREAK_TOKEN, "\n").trim();
  if (/\r?\n/.test(source) && !text.includes("\n")) return wrapSubtitleText(text, loadSubtitleLayout());
  return text;
}

/** Sends one batch and answers one text per subtitle, or fails with `EntryCountError`. */
export async function askModelForBatch(
  batch: readonly AiSubtitle[],
  context: readonly ContextEntry[],
  request: BatchRequest,
  retry: boolean,
  onRetry?: (notice: RetryNotice) => void,
): Promise<string[]> {
  const notes = request.lineNotes;
  const hasNotes = notes !== undefined && batch.some((subtitle) => Boolean(notes[subtitle.id]));
  const prompt = request.prompt(hasNotes);
  const reply = await chatComplete({
    access: request.key,
    system: prompt.system,
    user: batchMessage(batch, context, prompt.instruction, notes, retry),
    temperature: prompt.temperature,
    maxTokens: Math.min(8192, Math.max(2048, 200 * batch.length)),
    json: true,
    signal: request.signal,
    onRetry,
  });
  const entries = parseModelList(reply);
  if (entries === null) throw new EntryCountError(0, batch.length);
  if (entries.length !== batch.length) throw new EntryCountError(entries.length, batch.length);
  return entries.map((entry, i) => entryText(String(entry), batch[i].text));
}

export type BatchAsk = (
  batch: readonly AiSubtitle[],
  context: readonly ContextEntry[],
  retry: boolean,
  onRetry?: (notice: RetryNotice) => void,
) => Promise<string[]>;

/**
 * Runs a batch; when the count of entries is wrong, retries a lone subtitle once and cuts
 * larger batches in two, down to depth 6. Given-up subtitles answer the empty text.
 */
export async function runBatchWithSplits(batch: readonly AiSubtitle[], context: readonly ContextEntry[], contextSize: number, depth: number, ask: BatchAsk): Promise<string[]> {
  try {
    return await ask(batch, context, depth > 0);
  } catch (error) {
    if (!(error instanceof EntryCountError)) throw error;
    if (batch.length === 1 && depth === 0) return runBatchWithSplits(batch, context, contextSize, 1, ask);
    if (batch.length <= 1 || depth >= MAX_SPLIT_DEPTH) {
      console.warn(`Giving up on ${count(batch.length, "subtitle")} after ${depth} splits (model returned ${error.got}/${error.expected})`);
      return batch.map(() => "");
    }
    const got = error.got < batch.length ? error.got : 0;
    const k = Math.min(batch.length - 1, Math.max(got, Math.ceil(batch.length / 2)));
    console.warn(`Batch returned ${error.got}/${batch.length} — splitting at ${k} (depth ${depth})`);
    const head = batch.slice(0, k);
    const first = await runBatchWithSplits(head, context, contextSize, depth + 1, ask);
    const tailContext: ContextEntry[] =
      contextSize === 0 ? [] : [...context.slice(-contextSize), ...head.map((subtitle, i) => ({ source: subtitle.text, output: first[i] }))];
    const rest = await runBatchWithSplits(batch.slice(k), tailContext, contextSize, depth + 1, ask);
    return [...first, ...rest];
  }
}

export interface RunCallbacks {
  onProgress?: ProgressCallback;
  onBatchComplete?: BatchCallback;
}

/**
 * Runs every batch, `parallelBatches` at a time; each group sees the results of the groups
 * before it as context. A cancellation or a `FatalProviderError` is thrown once its group has
 * settled; other failures become failure markers for their batch.
 */
export async function runBatches(
  subtitles: readonly AiSubtitle[],
  options: BatchOptions,
  ask: BatchAsk,
  kind: FailureKind,
  phase: AiPhase,
  callbacks: RunCallbacks,
  signal?: AbortSignal,
): Promise<string[]> {
  const batchSize = Math.max(1, Math.floor(options.batchSize));
  const parallel = Math.max(1, Math.floor(options.parallelBatches));
  const contextSize = Math.max(0, Math.floor(options.contextSize));
  const batches: { start: number; items: AiSubtitle[] }[] = [];
  for (let start = 0; start < subtitles.length; start += batchSize) batches.push({ start, items: subtitles.slice(start, start + batchSize) });
  const results: string[] = new Array<string>(subtitles.length).fill("");
  const progress: AiProgress = { current: 0, total: subtitles.length, phase, batchesCompleted: 0, totalBatches: batches.length };
  // Batches being tried again, by start; the last entry is the latest to fail.
  const waits = new Map<number, BatchRetry>();
  const report = () => {
    const latest = [...waits.values()].at(-1);
    callbacks.onProgress?.(latest ? { ...progress, retrying: latest } : { ...progress });
  };
  const waitFor = (start: number, size: number) => (notice: RetryNotice) => {
    waits.delete(start);
    waits.set(start, { first: start, last: start + size - 1, message: notice.message, nextAttempt: notice.nextAttempt });
    report();
  };

  for (let g = 0; g < batches.length; g += parallel) {
    const group = batches.slice(g, g + parallel);
    const earlier = [...results];
    const held: unknown[] = new Array(group.length);
    const contextFor = (start: number): ContextEntry[] =>
      subtitles.slice(Math.max(0, start - contextSize), start).map((subtitle, i) => {
        const output = earlier[Math.max(0, start - contextSize) + i];
        return { source: subtitle.text, output: isUsableResult(output) ? output : null };
      });
    await Promise.all(
      group.map(async ({ start, items }, index) => {
        try {
          const onRetry = waitFor(start, items.length);
          const askWithNotice: BatchAsk = (batch, context, retry) => ask(batch, context, retry, onRetry);
          const answered = await runBatchWithSplits(items, contextSize > 0 ? contextFor(start) : [], contextSize, 0, askWithNotice);
          const left = answered.filter((text) => text.trim() === "").length;
          if (left > 0) console.warn(`Batch at ${start}: ${count(left, "subtitle")} left untranslated.`);
          const texts = answered.map((text) => (text.trim() === "" ? failureMarker(kind, GIVE_UP_MESSAGE) : text));
          texts.forEach((text, i) => (results[start + i] = text));
          callbacks.onBatchComplete?.(start, texts);
        } catch (error) {
          if (isCancelled(error) || error instanceof FatalProviderError) {
            held[index] = error;
          } else {
            console.error(`Batch at ${start} failed:`, error);
            const marker = failureMarker(kind, failureMessage(error));
            items.forEach((_, i) => (results[start + i] = marker));
          }
        } finally {
          progress.current += items.length;
          progress.batchesCompleted += 1;
          waits.delete(start);
          report();
        }
      }),
    );
    const stop = held.find((error) => error !== undefined);
    if (stop !== undefined) throw stop;
    if (signal?.aborted) throw cancelledError();
    if (g + parallel < batches.length) await abortableSleep(options.delayBetweenBatches, signal);
  }
  return results;
}

function overlay<T extends object>(defaults: Readonly<T>, given: Partial<T> | undefined): T {
  const merged = { ...defaults } as T;
  for (const [key, value] of Object.entries(given ?? {})) if (value !== undefined) (merged as Record<string, unknown>)[key] = value;
  return merged;
}

async function runWithProgress(
  subtitles: readonly AiSubtitle[],
  options: BatchOptions,
  ask: BatchAsk,
  kind: FailureKind,
  phase: AiPhase,
  callbacks: RunCallbacks,
  signal?: AbortSignal,
): Promise<string[]> {
  const n = subtitles.length;
  const batches = Math.ceil(n / Math.max(1, Math.floor(options.batchSize)));
  callbacks.onProgress?.({ current: 0, total: n, phase: "preparing", batchesCompleted: 0, totalBatches: batches });
  const results = await runBatches(subtitles, options, ask, kind, phase, callbacks, signal);
  callbacks.onProgress?.({ current: n, total: n, phase: "finalizing", batchesCompleted: batches, totalBatches: batches });
  return results;
}

function translate(
  speechRecognised: boolean,
  subtitles: readonly AiSubtitle[],
  sourceLanguage: string,
  targetLanguage: string,
  key: string,
  given: Partial<TranslationOptions> | undefined,
  onProgress: ProgressCallback | undefined,
  onBatchComplete: BatchCallback | undefined,
  signal: AbortSignal | undefined,
): Promise<string[]> {
  if (subtitles.length === 0) return Promise.resolve([]);
  const options = overlay(DEFAULT_TRANSLATION_OPTIONS, given);
  const promptOptions = { style: options.style, contextHint: options.contextHint, useMetricConversion: options.useMetricConversion };
  const request: BatchRequest = speechRecognised
    ? { prompt: () => asrTranslationPrompt(sourceLanguage, targetLanguage, promptOptions), key, signal }
    : {
        prompt: (hasLineNotes) => translationPrompt(sourceLanguage, targetLanguage, { ...promptOptions, hasLineNotes }),
        lineNotes: options.lineNotes,
        key,
        signal,
      };
  const ask: BatchAsk = (batch, context, retry, onRetry) => askModelForBatch(batch, context, request, retry, onRetry);
  return runWithProgress(subtitles, options, ask, "Translation", "translating", { onProgress, onBatchComplete }, signal);
}

/** Translates each subtitle's text; one result per subtitle, failure markers included. */
export function translateSubtitles(
  subtitles: readonly AiSubtitle[],
  sourceLanguage: string,
  targetLanguage: string,
  key: string,
  options?: Partial<TranslationOptions>,
  onProgress?: ProgressCallback,
  onBatchComplete?: BatchCallback,
  signal?: AbortSignal,
): Promise<string[]> {
  return translate(false, subtitles, sourceLanguage, targetLanguage, key, options, onProgress, onBatchComplete, signal);
}

/** Corrects speech-recognition errors and translates in one pass. */
export function translateAsrSubtitles(
  subtitles: readonly AiSubtitle[],
  sourceLanguage: string,
  targetLanguage: string,
  key: string,
  options?: Partial<TranslationOptions>,
  onProgress?: ProgressCallback,
  onBatchComplete?: BatchCallback,
  signal?: AbortSignal,
): Promise<string[]> {
  return translate(true, subtitles, sourceLanguage, targetLanguage, key, options, onProgress, onBatchComplete, signal);
}

/** The blocks with results from `offset` on: a result that is neither blank nor a marker replaces the text. */
export function applyAiResults<B extends AiSubtitle>(blocks: readonly B[], offset: number, results: readonly string[]): B[] {
  return blocks.map((block, r) => {
    const result = r >= offset && r < offset + results.length ? results[r - offset] : undefined;
    return isUsableResult(result) ? { ...block, text: result } : block;
  });
}

export const NO_CLEANUP_GOAL_MESSAGE = "Choose at least one thing for the cleanup to do.";

/** Cleans the blocks' texts in their own language; failed subtitles keep their text and are named in `gaps`. */
export async function aiCleanupSubtitles<B extends AiSubtitle>(
  blocks: readonly B[],
  language: string,
  key: string,
  options?: Partial<AiCleanupOptions>,
  onProgress?: ProgressCallback,
  onBatchComplete?: BatchCallback,
  signal?: AbortSignal,
): Promise<{ blocks: B[]; failed: number; gaps: Gaps }> {
  const merged = overlay(DEFAULT_AI_CLEANUP_OPTIONS, options);
  if (merged.goals.length === 0) throw new Error(NO_CLEANUP_GOAL_MESSAGE);
  if (blocks.length === 0) return { blocks: [], failed: 0, gaps: { numbers: [], reasons: [] } };
  const request: BatchRequest = { prompt: () => cleanupPrompt(language, { goals: merged.goals, contextHint: merged.contextHint }), key, signal };
  const ask: BatchAsk = (batch, context, retry, onRetry) => askModelForBatch(batch, context, request, retry, onRetry);
  const results = await runWithProgress(blocks, merged, ask, "Cleanup", "cleaning", { onProgress, onBatchComplete }, signal);
  return { blocks: applyAiResults(blocks, 0, results), failed: results.filter(isFailureMarker).length, gaps: gapsOf(results) };
}
