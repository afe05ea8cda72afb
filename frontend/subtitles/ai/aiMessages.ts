// The sentences the AI screens build from a run's outcome: the reason a run stopped with a
// pointer to where the key is set, which subtitles were left undone and why, and what a batch
// that is being tried again is waiting for.
import { formatCount } from "../../shell/kit/format";
import { MAX_ATTEMPTS } from "./chatClient";

/** A batch whose request failed and is being tried again. */
export interface BatchRetry {
  /** Positions (from 0) of the batch's first and last subtitle. */
  first: number;
  last: number;
  /** Why the last attempt failed. */
  message: string;
  /** The attempt under way or waited for, from 2 on. */
  nextAttempt: number;
}

export const AI_PROVIDERS_PLACE = "Settings → AI Providers";
export const AI_PROVIDERS_ROUTE = "/settings/ai-providers";
export const NO_PROVIDER_TITLE = "AI provider not configured";
export const NO_PROVIDER_TEXT = `Add an AI provider key in ${AI_PROVIDERS_PLACE}.`;

/** The text as a sentence: trimmed, first letter in capitals, ended with a full stop unless it has an end mark. */
export function asSentence(text: string): string {
  const trimmed = text.trim();
  if (trimmed === "") return "";
  const capital = trimmed.charAt(0).toUpperCase() + trimmed.slice(1);
  return /[.!?…]["'”’)\]]*$/.test(capital) ? capital : `${capital}.`;
}

/** Sentences joined by one space, empty ones left out. */
export function joinSentences(...sentences: string[]): string {
  return sentences.filter((sentence) => sentence !== "").join(" ");
}

/**
 * What stopped a run (the service refused the key, 401, or the account, 402), what was kept
 * (`kept`, a sentence or nothing) and where to mend it.
 */
export function providerStopText(message: string, status?: number, kept = ""): string {
  const where =
    status === 402
      ? `Add credit to the DeepSeek account, or enter another key in ${AI_PROVIDERS_PLACE}.`
      : `Check the DeepSeek key in ${AI_PROVIDERS_PLACE}.`;
  return joinSentences(asSentence(message), kept, where);
}

/**
 * Subtitle numbers (from 1) as a short list: runs of three or more joined with a dash,
 * "3, 7–12 and 15".
 */
export function numberList(numbers: readonly number[]): string {
  const sorted = [...new Set(numbers)].sort((a, b) => a - b);
  const parts: string[] = [];
  for (let i = 0; i < sorted.length; ) {
    let j = i;
    while (j + 1 < sorted.length && sorted[j + 1] === sorted[j] + 1) j++;
    if (j - i >= 2) parts.push(`${sorted[i]}–${sorted[j]}`);
    else for (let k = i; k <= j; k++) parts.push(String(sorted[k]));
    i = j + 1;
  }
  if (parts.length <= 1) return parts.join("");
  return `${parts.slice(0, -1).join(", ")} and ${parts.at(-1)}`;
}

const MARKER_TEXT = /^\[(?:Translation|Cleanup) failed: ([\s\S]*)\]$/;

/** The reason a failure marker carries; none for any other text. */
export function markerReason(text: string): string | null {
  return MARKER_TEXT.exec(text)?.[1] ?? null;
}

/** Subtitles of one file that were left undone: their numbers (from 1) and the reasons in order. */
export interface Gaps {
  numbers: number[];
  reasons: string[];
}

/** The gaps of a result list: `numberOf` gives a result's subtitle number. */
export function gapsOf(results: readonly string[], numberOf: (position: number) => number = (position) => position + 1): Gaps {
  const gaps: Gaps = { numbers: [], reasons: [] };
  results.forEach((text, position) => {
    const reason = markerReason(text);
    if (reason === null && text.trim() !== "") return;
    gaps.numbers.push(numberOf(position));
    if (reason !== null && reason.trim() !== "") gaps.reasons.push(reason);
  });
  return gaps;
}

/** "Reason: …" when every failure had one reason, "Last reason: …" when they differed; empty without any. */
export function reasonSentence(reasons: readonly string[]): string {
  if (reasons.length === 0) return "";
  const last = asSentence(reasons.at(-1)!);
  return new Set(reasons).size === 1 ? `Reason: ${last}` : `Last reason: ${last}`;
}

/** Where the gaps are: "number 7" or "numbers 3, 7–12 and 15". */
export function numbersPhrase(numbers: readonly number[]): string {
  return `${numbers.length === 1 ? "number" : "numbers"} ${numberList(numbers)}`;
}

/** The line under the progress while a batch is being tried again. */
export function retryLine(retry: BatchRetry): string {
  const which = retry.first === retry.last ? `Subtitle ${retry.first + 1}` : `Subtitles ${retry.first + 1}–${retry.last + 1}`;
  return `${which}: trying again (attempt ${retry.nextAttempt} of ${MAX_ATTEMPTS}). Reason: ${asSentence(retry.message)}`;
}

/** "1 subtitle … was" or "2 subtitles … were". */
export function subtitlesWere(n: number): { count: string; verb: string } {
  return { count: formatCount(n, "subtitle"), verb: n === 1 ? "was" : "were" };
}
