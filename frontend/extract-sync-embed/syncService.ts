// The front end's one way to the back end's subtitle sync: the blocks and the reference go out
// as SRT, the job is followed by the id it announces in its "starting" event, a stop becomes
// `cancel_sync` for that id (sent as soon as the id is known), and the SRT that comes back is
// mapped onto the original blocks so that their ids, their texts and the blocks ffsubsync left
// out survive.
import { failureText, listenEvent, type Unlisten } from "../shell/bridge/bridge";
import { commands } from "../shell/commands";
import { taskNames } from "../shell/taskNames";
import { taskRegistry } from "../shell/taskRegistry";
import { cancelledError } from "../subtitles/ai/cancellation";
import { reconcileBlockIds, type SubtitleBlock } from "../subtitles/subtitleBlock";
import { exportSubtitles } from "../subtitles/subtitleExport";
import { loadSubtitleLayout } from "../subtitles/subtitleLayout";
import { parseSrt } from "../subtitles/subtitleParser";
import type { SyncOptions } from "../workflows/screen/settings/syncOptions";

export const SYNC_CANCELLED = "Sync cancelled";
export const EMPTY_SYNC_RESULT = "The sync came back with no subtitles.";
export const SYNC_PROGRESS_EVENT = "sync-progress";

/** What to sync against: a video's audio track (its position among the audio tracks), or subtitles already in sync. */
export type SyncReference = { kind: "media"; path: string; audioStream?: number } | { kind: "subtitle"; blocks: readonly SubtitleBlock[] };

export interface SyncProgressReport {
  percentage: number;
  message: string;
}

export interface SyncRun {
  /** Names the run in the task registry ("sync:" + label, "Syncing " + label). */
  label: string;
  onProgress?: (report: SyncProgressReport) => void;
  signal?: AbortSignal;
}

interface SyncProgressPayload {
  sync_id?: unknown;
  status?: unknown;
  percentage?: unknown;
  message?: unknown;
}

/** The options as the back end reads them; golden-section search only with framerate correction. */
export function syncOptionsArgument(options: Readonly<SyncOptions>) {
  return {
    no_fix_framerate: options.noFixFramerate,
    use_gss: options.useGss && !options.noFixFramerate,
    use_auditok: options.useAuditok,
    max_offset_seconds: options.maxOffsetSeconds,
  };
}

/** The blocks as the SRT text a sync sends: the user's layout, long subtitles never split. */
export function toSyncSrt(blocks: readonly SubtitleBlock[]): string {
  return exportSubtitles(blocks, "srt", { ...loadSubtitleLayout(), splitLongSubtitles: false });
}

// ---- re-timing ----

const toMs = (seconds: number) => Math.round(seconds * 1000) / 1000;
/** Allowance for a mapped time against ffsubsync's, which it writes in whole milliseconds. */
const MAP_TOLERANCE = 0.005 + 1e-9;

interface Pair {
  original: SubtitleBlock;
  synced: SubtitleBlock;
}

type TimeMap = (seconds: number) => number;

/** The blocks a sync is expected to give back, in time order: text that is not blank and an end after the start. */
function expectedBlocks(originals: readonly SubtitleBlock[]): SubtitleBlock[] {
  return originals
    .map((block, position) => ({ block, position }))
    .filter(({ block }) => block.text.trim() !== "" && block.endTime > block.startTime)
    .sort((a, b) => a.block.startTime - b.block.startTime || a.block.endTime - b.block.endTime || a.position - b.position)
    .map(({ block }) => block);
}

/** The straight line through the first and the last pair's starts (a shift and a change of scale). */
function linearMap(pairs: readonly Pair[]): TimeMap {
  const first = pairs[0];
  const last = pairs[pairs.length - 1];
  const [s0, t0] = [first.original.startTime, first.synced.startTime];
  const [s1, t1] = [last.original.startTime, last.synced.startTime];
  const scale = s1 > s0 ? (t1 - t0) / (s1 - s0) : 1;
  return (x) => t0 + (x - s0) * scale;
}

const near = (a: number, b: number) => Math.abs(a - b) <= MAP_TOLERANCE;

/**
 * The map explains every pair, and the blocks that did not come back are ones ffsubsync drops:
 * those that would start before 0.
 */
function mapExplainsResult(pairs: readonly Pair[], map: TimeMap, missingBefore: SubtitleBlock | null): boolean {
  if (pairs.length === 0) return false;
  const fits = pairs.every(({ original, synced }) => near(map(original.startTime), synced.startTime) && near(map(original.endTime), synced.endTime));
  return fits && (missingBefore === null || map(missingBefore.startTime) < 0);
}

/** Every original moved: pairs take ffsubsync's times, the rest the map's; those mapped to end at or before 0 go. */
function retimeByMap(originals: readonly SubtitleBlock[], pairs: readonly Pair[], map: TimeMap): SubtitleBlock[] {
  const syncedOf = new Map(pairs.map(({ original, synced }) => [original, synced]));
  return originals.flatMap((block) => {
    const synced = syncedOf.get(block);
    if (synced) return [{ ...block, startTime: synced.startTime, endTime: synced.endTime }];
    const start = toMs(map(block.startTime));
    const end = toMs(map(block.endTime));
    if (end <= 0 && block.endTime > 0) return [];
    return [{ ...block, startTime: Math.max(0, start), endTime: Math.max(0, end) }];
  });
}

/**
 * The originals re-timed from what a sync gave back. ffsubsync leaves out blocks it would move
 * before 0, so the result is paired with the last expected blocks; when one shift and scale
 * explains every pair, every original moves by it. Otherwise, with equal counts the originals
 * take the new times by position, else the synced blocks stand, with the ids of originals that
 * start at the same millisecond.
 */
export function retimeFromSyncResult(originals: readonly SubtitleBlock[], synced: readonly SubtitleBlock[]): SubtitleBlock[] {
  const expected = expectedBlocks(originals);
  const missing = expected.length - synced.length;
  if (missing >= 0 && synced.length > 0) {
    const pairs = synced.map((block, i) => ({ original: expected[missing + i], synced: block }));
    const map = linearMap(pairs);
    if (mapExplainsResult(pairs, map, missing > 0 ? expected[missing - 1] : null)) return retimeByMap(originals, pairs, map);
  }
  if (originals.length === synced.length) {
    return originals.map((block, i) => ({ ...block, startTime: synced[i].startTime, endTime: synced[i].endTime }));
  }
  return reconcileBlockIds(originals, synced);
}

// ---- the run ----

/**
 * Syncs that wait for their id take turns: a sync sends its command only once the one before
 * it has learnt its id or been answered, so the first "starting" event a waiting sync sees is
 * its own.
 */
let idTurns: Promise<void> = Promise.resolve();

function takeIdTurn(): { turn: Promise<void>; done: () => void } {
  let done!: () => void;
  const mine = new Promise<void>((resolve) => (done = resolve));
  const turn = idTurns;
  idTurns = turn.then(() => mine);
  return { turn, done };
}

/** Resolves with the promise, or rejects with the abort error as soon as the signal fires. */
function untilAborted<T>(promise: Promise<T>, signal: AbortSignal | undefined): Promise<T> {
  if (!signal) return promise;
  if (signal.aborted) return Promise.reject(cancelledError());
  return new Promise<T>((resolve, reject) => {
    const abort = () => reject(cancelledError());
    signal.addEventListener("abort", abort, { once: true });
    promise.then(resolve, reject).finally(() => signal.removeEventListener("abort", abort));
  });
}

function sendCancel(syncId: string): void {
  commands.cancel_sync({ sync_id: syncId }).catch((error: unknown) => console.error("[sync] cancel_sync failed:", failureText(error)));
}

function syncCommand(blocks: readonly SubtitleBlock[], reference: SyncReference, options: Readonly<SyncOptions>): Promise<string> {
  const subtitle_content = toSyncSrt(blocks);
  const sent = syncOptionsArgument(options);
  if (reference.kind === "media") {
    return commands.sync_subtitles({ video_path: reference.path, audio_stream: reference.audioStream ?? 0, subtitle_content, options: sent });
  }
  return commands.sync_subtitles_with_reference({ reference_content: toSyncSrt(reference.blocks), subtitle_content, options: sent });
}

/**
 * The blocks re-timed against the reference. Rejects with the abort error when the signal
 * stopped the sync, with the back end's sentence, or with "The sync came back with no subtitles.".
 */
export async function syncSubtitles(
  blocks: readonly SubtitleBlock[],
  reference: SyncReference,
  options: Readonly<SyncOptions>,
  { label, onProgress, signal }: SyncRun,
): Promise<SubtitleBlock[]> {
  if (signal?.aborted) throw cancelledError();
  const { turn, done } = takeIdTurn();
  let syncId: string | null = null;
  let cancelAsked = false;
  let unlisten: Unlisten | null = null;
  const cancel = () => {
    cancelAsked = true;
    if (syncId !== null) sendCancel(syncId);
  };
  const follow = (payload: SyncProgressPayload) => {
    if (syncId === null && payload?.status === "starting" && typeof payload.sync_id === "string") {
      syncId = payload.sync_id;
      done();
      if (cancelAsked) sendCancel(syncId);
    }
    if (syncId !== null && payload?.sync_id === syncId) {
      onProgress?.({ percentage: Number(payload.percentage) || 0, message: typeof payload.message === "string" ? payload.message : "" });
    }
  };
  try {
    await untilAborted(turn, signal);
    unlisten = await listenEvent<SyncProgressPayload>(SYNC_PROGRESS_EVENT, follow);
    if (signal?.aborted) throw cancelledError();
    signal?.addEventListener("abort", cancel, { once: true });
    const { key, label: taskLabel } = taskNames.sync(label);
    const answer = await taskRegistry.run(key, taskLabel, () => syncCommand(blocks, reference, options).finally(done), cancel);
    const retimed = retimeFromSyncResult(blocks, parseSrt(answer, { formatting: true, keepLines: true }));
    if (retimed.length === 0) throw new Error(EMPTY_SYNC_RESULT);
    return retimed;
  } catch (error) {
    if (failureText(error).includes(SYNC_CANCELLED)) throw cancelledError();
    throw error;
  } finally {
    done();
    signal?.removeEventListener("abort", cancel);
    unlisten?.();
  }
}
