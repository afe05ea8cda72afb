// Bible references the rules cannot see, asked of the AI chat service 15 segments at a time.
// Each answer is a JSON list of cited passages; every item is checked (its segment in the
// batch, its book through the alias table, whole numbers, the translation's counts) before it
// becomes a reference to review. A batch that fails or cannot be read is reported as a range
// left unchecked; a stop keeps what the earlier batches found.
import { failureText } from "../../shell/bridge/bridge";
import { isCancelled } from "../ai/cancellation";
import { chatComplete, type ChatRequest } from "../ai/chatClient";
import { findJsonArray, repairModelJson, stripCodeFence } from "../ai/modelReply";
import { newId, type SubtitleBlock } from "../subtitleBlock";
import { CANONICAL_BOOK_IDS, resolveBookId } from "./bibleBooks";
import type { BibleBookSummary } from "./bibleCommands";
import { validateReference, type BibleReference, type ReferenceConfidence } from "./bibleReference";

export const AI_BATCH_SIZE = 15;
export const AI_TEMPERATURE = 0.1;
export const AI_MAX_TOKENS = 2000;
export const UNPARSEABLE_REASON = "AI response could not be parsed";
export const REQUEST_FAILED_REASON = "AI detection request failed";

export const AI_DETECTION_SYSTEM_TEXT = [
  "You detect Bible reference citations in a sermon transcript segment by segment.",
  'Output ONLY JSON of the shape {"references":[{"segmentId":"...","bookId":"...","chapter":N,"startVerse":N,"endVerse":N|null,"confidence":"high"|"medium"|"low","quote":"..."}]}.',
  `Use ONLY these canonical book ids: ${CANONICAL_BOOK_IDS.join(", ")}.`,
  'Never output Bible verse text — "quote" is only the words the speaker used to cite the reference, never the passage itself.',
  "Only include a reference when the speaker is clearly citing a specific Bible passage, not merely using a biblical-sounding phrase.",
  'Prefer confidence "medium" unless the citation is unmistakably explicit (e.g. spoken chapter and verse numbers).',
  "Set endVerse to null only for a whole-chapter citation with no verse mentioned; otherwise endVerse must be a real verse number (equal to startVerse for a single verse).",
  "If a segment has no citation, omit it — do not include an entry for every segment.",
].join("\n");

/** Segments of the transcript the AI could not check, and why. */
export interface UnavailableRange {
  startSegmentId: string;
  endSegmentId: string;
  reason: string;
}

export interface AiDetectionResult {
  references: BibleReference[];
  unavailable: UnavailableRange[];
  cancelled: boolean;
}

export interface AiDetectionRequest {
  /** The segments to check, in transcript order. */
  segments: readonly SubtitleBlock[];
  /** The whole transcript, for the line of context before a batch. */
  allSegments: readonly SubtitleBlock[];
  language: string;
  /** The DeepSeek key. */
  access: string;
  /** The translation's books, for the range checks (empty: no checks). */
  books: readonly BibleBookSummary[];
  onProgress?: (done: number, total: number) => void;
  signal?: AbortSignal;
  /** The chat service (the page's client by default). */
  chat?: (request: ChatRequest) => Promise<string>;
}

/** The request's user text: the segment before the batch as context, then one line per segment. */
export function batchUserText(batch: readonly SubtitleBlock[], allSegments: readonly SubtitleBlock[]): string {
  const lines: string[] = [];
  const at = allSegments.findIndex((segment) => segment.id === batch[0]?.id);
  if (at > 0) {
    const before = allSegments[at - 1];
    lines.push(`[context, do not report: ${before.id}] ${before.text}`);
  }
  for (const segment of batch) lines.push(`[${segment.id}] ${segment.text}`);
  return lines.join("\n");
}

/** The answer's list of items, or null when it has none that can be found. */
function answerItems(reply: string): unknown[] | null {
  try {
    return findJsonArray(JSON.parse(repairModelJson(stripCodeFence(reply))), ["references"]);
  } catch {
    return null;
  }
}

/** A whole number given as a number or as numeric text; undefined otherwise. */
function wholeNumber(value: unknown): number | undefined {
  const number = typeof value === "number" ? value : typeof value === "string" && value.trim() !== "" ? Number(value.trim()) : NaN;
  return Number.isInteger(number) ? number : undefined;
}

function confidenceOf(value: unknown): ReferenceConfidence {
  return value === "high" || value === "low" ? value : "medium";
}

/** One item of an answer as a reference of its segment, or null when any check fails. */
export function referenceFromItem(item: unknown, batch: readonly SubtitleBlock[], books: readonly BibleBookSummary[]): BibleReference | null {
  if (item === null || typeof item !== "object" || Array.isArray(item)) return null;
  const fields = item as Record<string, unknown>;
  const segment = batch.find((candidate) => candidate.id === fields.segmentId);
  if (!segment || typeof fields.bookId !== "string") return null;
  const bookId = resolveBookId(fields.bookId);
  const chapter = wholeNumber(fields.chapter);
  const startVerse = wholeNumber(fields.startVerse);
  const endVerse = fields.endVerse === null || fields.endVerse === undefined ? null : wholeNumber(fields.endVerse);
  if (bookId === undefined || chapter === undefined || startVerse === undefined || endVerse === undefined) return null;
  const valid = validateReference({ bookId, chapter, startVerse, endVerse }, books);
  if (!valid) return null;
  const quote = typeof fields.quote === "string" && fields.quote.trim() !== "" ? fields.quote : segment.text;
  return {
    id: newId("ref"),
    ...valid,
    startTimestamp: segment.startTime,
    endTimestamp: segment.endTime,
    startSegmentId: segment.id,
    endSegmentId: segment.id,
    originalText: quote,
    source: "ai",
    confidence: confidenceOf(fields.confidence),
    status: "review",
    userReviewed: false,
  };
}

/** The failure's own message, or the general reason when it has none. */
function failureMessage(error: unknown): string {
  const message = error === null || error === undefined ? "" : failureText(error);
  return message === "" || message === "Unknown error" ? REQUEST_FAILED_REASON : message;
}

function rangeOf(batch: readonly SubtitleBlock[], reason: string): UnavailableRange {
  return { startSegmentId: batch[0].id, endSegmentId: batch[batch.length - 1].id, reason };
}

export async function detectReferencesWithAi(request: AiDetectionRequest): Promise<AiDetectionResult> {
  const { segments, allSegments, access, books, onProgress, signal } = request;
  const chat = request.chat ?? chatComplete;
  const references: BibleReference[] = [];
  const unavailable: UnavailableRange[] = [];
  for (let start = 0; start < segments.length; start += AI_BATCH_SIZE) {
    if (signal?.aborted) return { references, unavailable, cancelled: true };
    const batch = segments.slice(start, start + AI_BATCH_SIZE);
    let reply: string;
    try {
      reply = await chat({
        access,
        system: AI_DETECTION_SYSTEM_TEXT,
        user: batchUserText(batch, allSegments),
        temperature: AI_TEMPERATURE,
        maxTokens: AI_MAX_TOKENS,
        json: true,
        signal,
      });
    } catch (error) {
      if (signal?.aborted || isCancelled(error)) return { references, unavailable, cancelled: true };
      unavailable.push(rangeOf(batch, failureMessage(error)));
      onProgress?.(start + batch.length, segments.length);
      continue;
    }
    const items = answerItems(reply);
    if (items === null) unavailable.push(rangeOf(batch, UNPARSEABLE_REASON));
    else for (const item of items) {
      const reference = referenceFromItem(item, batch, books);
      if (reference) references.push(reference);
    }
    onProgress?.(start + batch.length, segments.length);
  }
  return { references, unavailable, cancelled: false };
}
