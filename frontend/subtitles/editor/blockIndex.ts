// Look-ups by time over the document's blocks (sorted by start): the active block under the
// playhead and the blocks that reach into a stretch of time. Beside each block the index keeps
// the latest end among it and the blocks before it, so a long early block that spans later ones
// is found without walking the whole list.
//
// A list's index is built once and kept beside the list (the history holds its lists, so undo
// and redo find theirs again); a list that differs from another only in texts shares that
// list's times, so an edit of a text costs nothing here; a list made by replacing a stretch of
// another (a split, a merge, a new block, a delete) takes that list's index with the stretch
// replaced, so only the stretch's blocks are read.
import type { SubtitleBlock } from "../subtitleBlock";

export interface BlockIndex {
  blocks: readonly SubtitleBlock[];
  /** The blocks' identifiers, in order. */
  ids: readonly string[];
  /** The same arrays for every list with these identifiers and times: a change of them means a change of the times. */
  starts: readonly number[];
  ends: readonly number[];
  /** The latest end among the block and all before it. */
  reach: readonly number[];
}

export function buildBlockIndex(blocks: readonly SubtitleBlock[]): BlockIndex {
  const count = blocks.length;
  // Plain arrays filled in order: large typed arrays cost more to allocate than the whole splice.
  const ids: string[] = [];
  const starts: number[] = [];
  const ends: number[] = [];
  const reach: number[] = [];
  let latest = -Infinity;
  for (let i = 0; i < count; i++) {
    const block = blocks[i];
    ids.push(block.id);
    starts.push(block.startTime);
    ends.push(block.endTime);
    if (block.endTime > latest) latest = block.endTime;
    reach.push(latest);
  }
  return { blocks, ids, starts, ends, reach };
}

const kept = new WeakMap<readonly SubtitleBlock[], BlockIndex>();

/** The index of a list, built on the first call and kept while the list lives. */
export function blockIndexOf(blocks: readonly SubtitleBlock[]): BlockIndex {
  let index = kept.get(blocks);
  if (index === undefined) {
    index = buildBlockIndex(blocks);
    kept.set(blocks, index);
  }
  return index;
}

/**
 * Tells the index that `next` holds the blocks of `previous` in the same order with the same
 * identifiers and times (only texts differ): `next` shares its times instead of building them.
 */
export function shareBlockTimes(previous: readonly SubtitleBlock[], next: readonly SubtitleBlock[]): void {
  const index = kept.get(previous);
  if (index === undefined || kept.has(next) || next.length !== previous.length) return;
  kept.set(next, { ...index, blocks: next });
}

/**
 * The blocks with `removed` blocks from `at` on replaced by `inserted`. When the list's index is
 * kept, the new list's index is made from it: the arrays are copied around the stretch and the
 * running latest end is worked out again from `at` only until it meets the old one's.
 */
export function spliceBlocks(blocks: readonly SubtitleBlock[], at: number, removed: number, inserted: readonly SubtitleBlock[]): SubtitleBlock[] {
  const next = spliced(blocks, at, removed, inserted);
  const index = kept.get(blocks);
  if (index !== undefined) kept.set(next, splicedIndex(index, next, at, removed, inserted));
  return next;
}

/** A copy of `items` with `removed` entries from `at` replaced by `inserted`. */
function spliced<T>(items: readonly T[], at: number, removed: number, inserted: readonly T[]): T[] {
  return items.slice(0, at).concat(inserted, items.slice(at + removed));
}

function splicedIndex(index: BlockIndex, blocks: readonly SubtitleBlock[], at: number, removed: number, inserted: readonly SubtitleBlock[]): BlockIndex {
  const count = blocks.length;
  const after = at + inserted.length;
  const shift = inserted.length - removed;
  const ids = spliced(index.ids, at, removed, inserted.map((block) => block.id));
  const starts = spliced(index.starts, at, removed, inserted.map((block) => block.startTime));
  const ends = spliced(index.ends, at, removed, inserted.map((block) => block.endTime));
  const reach = index.reach.slice(0, at);
  let latest = at > 0 ? reach[at - 1] : -Infinity;
  for (let i = at; i < count; i++) {
    if (ends[i] > latest) latest = ends[i];
    // Past the stretch both running maxima take in the same ends: once they agree, they agree to the end.
    if (i >= after && latest === index.reach[i - shift]) return { blocks, ids, starts, ends, reach: reach.concat(index.reach.slice(i - shift)) };
    reach.push(latest);
  }
  return { blocks, ids, starts, ends, reach };
}

/** The position of the block with the identifier, or −1. */
export const positionOfId = (blocks: readonly SubtitleBlock[], id: string): number => blockIndexOf(blocks).ids.indexOf(id);

/** The number of blocks that start before `time` (or at it, with `inclusive`). */
function countStartingBefore(index: BlockIndex, time: number, inclusive: boolean): number {
  let low = 0;
  let high = index.starts.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    const start = index.starts[middle];
    if (start < time || (inclusive && start === time)) low = middle + 1;
    else high = middle;
  }
  return low;
}

/** The first block whose reach is after `time`: no block before it ends after `time`. */
function firstReachingPast(index: BlockIndex, time: number): number {
  let low = 0;
  let high = index.reach.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (index.reach[middle] > time) high = middle;
    else low = middle + 1;
  }
  return low;
}

/** The position of the first block that contains `time` (start ≤ time < end), or −1. */
export function activeBlockAt(index: BlockIndex, time: number): number {
  const started = countStartingBefore(index, time, true);
  const first = firstReachingPast(index, time);
  // Every block before `first` ends by `time`, and block `first` itself ends after it.
  return first < started ? first : -1;
}

/** The positions of the blocks that overlap the stretch `from` … `to` (start before `to`, end after `from`), in order. */
export function blocksInStretch(index: BlockIndex, from: number, to: number): number[] {
  const end = countStartingBefore(index, to, false);
  const found: number[] = [];
  for (let i = firstReachingPast(index, from); i < end; i++) {
    if (index.blocks[i].endTime > from) found.push(i);
  }
  return found;
}

/**
 * The positions of every block that contains `time` (start ≤ time < end), in order: walking
 * back from the last block that has started, while some block at or before it ends after `time`.
 */
export function activeBlocksAt(index: BlockIndex, time: number): number[] {
  const found: number[] = [];
  for (let i = countStartingBefore(index, time, true) - 1; i >= 0 && index.reach[i] > time; i--) {
    if (index.blocks[i].endTime > time) found.push(i);
  }
  return found.reverse();
}

/**
 * The position of the block in the blocks (sorted by start), or −1: a binary search by its
 * start, then among the blocks that start at the same time.
 */
export function positionOf(blocks: readonly SubtitleBlock[], block: SubtitleBlock): number {
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (blocks[middle].startTime < block.startTime) low = middle + 1;
    else high = middle;
  }
  for (let i = low; i < blocks.length && blocks[i].startTime === block.startTime; i++) if (blocks[i].id === block.id) return i;
  return -1;
}
