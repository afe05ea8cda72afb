// The AI translate entry the screens use: translates chosen rows of a subtitle list with the
// user's provider, reports each finished batch by row, records the work in the activity log,
// and, when the provider stops the run part-way, fails with the rows finished so far.
import { recordTranslationBatch } from "../../shell/dashboard/activityRecorders";
import {
  isFailureMarker,
  translateAsrSubtitles,
  translateSubtitles,
  type AiSubtitle,
  type ProgressCallback,
  type TranslationOptions,
} from "./aiBatchRunner";
import { FatalProviderError } from "./chatClient";
import type { AiProvider } from "./provider";

/** A run the provider stopped (401, 402) after some rows were done; `finished` maps row → text. */
export class PartialTranslationError extends FatalProviderError {
  readonly finished: ReadonlyMap<number, string>;

  constructor(message: string, finished: ReadonlyMap<number, string>, status?: number, code?: string) {
    super(message, status, code);
    this.name = "PartialTranslationError";
    this.finished = finished;
  }
}

export interface AiTranslateRequest {
  /** Every subtitle of the document; `rows` picks the ones to translate. */
  sources: readonly AiSubtitle[];
  rows: readonly number[];
  provider: AiProvider;
  signal?: AbortSignal;
  /** Made by speech recognition: corrected and translated in one pass. */
  whisperGenerated?: boolean;
  sourceLanguage: string;
  targetLanguage: string;
  options?: Partial<TranslationOptions>;
  onProgress?: ProgressCallback;
  /** A finished batch: its rows and their texts. */
  onBatchComplete?: (rows: number[], texts: string[]) => void;
}

const translatedCount = (texts: Iterable<string>) => [...texts].filter((text) => !isFailureMarker(text)).length;

/** One text per given row, in row order; failure markers stand for rows that could not be done. */
export async function aiTranslate(request: AiTranslateRequest): Promise<string[]> {
  const { sources, rows, provider, signal, sourceLanguage, targetLanguage } = request;
  if (rows.length === 0) return [];
  const subtitles = rows.map((row) => sources[row]);
  const finished = new Map<number, string>();
  const onBatch = (start: number, texts: string[]) => {
    const batchRows = texts.map((_, i) => rows[start + i]);
    batchRows.forEach((row, i) => finished.set(row, texts[i]));
    request.onBatchComplete?.(batchRows, texts);
  };
  const engine = request.whisperGenerated ? translateAsrSubtitles : translateSubtitles;
  try {
    const results = await engine(subtitles, sourceLanguage, targetLanguage, provider.apiKey, request.options, request.onProgress, onBatch, signal);
    recordTranslationBatch(translatedCount(results), sourceLanguage, targetLanguage);
    return results;
  } catch (error) {
    if (!(error instanceof FatalProviderError) || finished.size === 0) throw error;
    recordTranslationBatch(translatedCount(finished.values()), sourceLanguage, targetLanguage);
    throw new PartialTranslationError(error.message, finished, error.status, error.code);
  }
}
