// What a media screen's batch bar says: the running or finished text and the overall percentage.
import type { Batch } from "../shell/jobQueue";

export interface BatchWords {
  /** The running verb and the finished verb ("Transcribing", "Transcribed"). */
  verbs: readonly [string, string];
  /** Singular and plural noun ("video", "videos"). */
  nouns: readonly [string, string];
}

export type BatchBarView =
  | { kind: "hidden" }
  | { kind: "running"; text: string; percent: number }
  | { kind: "finished"; text: string; failed: boolean };

/**
 * The bar for a batch: hidden without one (or with a total of 0 or less); while active, the
 * position or the number running at once, and the share done including the running jobs'
 * fraction (at most one per running job); when finished, how many succeeded.
 */
export function batchBarView(batch: Batch | null, words: BatchWords, running = 1, currentFraction = 0): BatchBarView {
  if (!batch || batch.total <= 0) return { kind: "hidden" };
  const noun = batch.total === 1 ? words.nouns[0] : words.nouns[1];
  const failedNote = batch.failed > 0 ? ` · ${batch.failed} failed` : "";
  if (!batch.active) {
    return { kind: "finished", text: `${words.verbs[1]} ${batch.done - batch.failed} of ${batch.total} ${noun}${failedNote}`, failed: batch.failed > 0 };
  }
  const text =
    running > 1
      ? `${words.verbs[0]} ${running} ${words.nouns[1]} at once · ${batch.done} of ${batch.total} done`
      : `${words.verbs[0]} ${Math.min(batch.done + 1, batch.total)} of ${batch.total} ${noun}`;
  const fraction = Number.isFinite(currentFraction) ? Math.min(running, Math.max(0, currentFraction)) : 0;
  return { kind: "running", text: text + failedNote, percent: ((batch.done + fraction) / batch.total) * 100 };
}
