// The editing operations on a document's blocks. Each takes the blocks sorted by start and
// answers the changed list (still sorted) with the blocks to select, or null when it refuses or
// changes nothing, so that a refused or empty change never reaches the history. Times are kept
// to the millisecond.
import {
  applyFormatting,
  isFormattingSet,
  plainSubtitleText,
  splitFormattedText,
  type FormattingDialect,
  type FormattingProperty,
} from "../formatting";
import { newBlockId, type SubtitleBlock } from "../subtitleBlock";
import { parseTypedTime } from "../subtitleTimes";
import { blockIndexOf, positionOfId, spliceBlocks } from "./blockIndex";

export type Blocks = readonly SubtitleBlock[];

export interface EditResult {
  blocks: Blocks;
  /** The blocks to select afterwards; the selection stays as it is when absent. */
  select?: readonly string[];
  /** Only texts changed: the blocks keep their order, identifiers and times. */
  textsOnly?: true;
}

export type TimeField = "start" | "end";

/** Gap kept between a new block and its neighbours, in seconds. */
export const NEW_BLOCK_GAP = 0.05;
export const NEW_BLOCK_LENGTH = 2;
export const NEW_BLOCK_MIN_LENGTH = 0.5;
/** Blocks shorter than this are not split. */
export const SPLIT_MIN_LENGTH = 0.4;
/** The playhead is the cut only this far inside both ends. */
export const SPLIT_EDGE = 0.2;

export const roundMs = (seconds: number): number => Math.round(seconds * 1000) / 1000;
const ms = (seconds: number): number => Math.round(seconds * 1000);

function isSortedByStart(blocks: Blocks): boolean {
  for (let i = 1; i < blocks.length; i++) if (blocks[i].startTime < blocks[i - 1].startTime) return false;
  return true;
}

/** The blocks in order of start; equal starts keep their order. The same list when already sorted. */
export function sortByStart(blocks: Blocks): Blocks {
  if (isSortedByStart(blocks)) return blocks;
  return blocks
    .map((block, i) => ({ block, i }))
    .sort((a, b) => a.block.startTime - b.block.startTime || a.i - b.i)
    .map(({ block }) => block);
}

/** Where a block starting at `start` goes: before the first block that starts after it. */
export function insertionIndex(blocks: Blocks, start: number): number {
  let low = 0;
  let high = blocks.length;
  while (low < high) {
    const middle = (low + high) >> 1;
    if (blocks[middle].startTime > start) high = middle;
    else low = middle + 1;
  }
  return low;
}

function insertSorted(blocks: Blocks, block: SubtitleBlock): SubtitleBlock[] {
  return spliceBlocks(blocks, insertionIndex(blocks, block.startTime), 0, [block]);
}

function replaceBlock(blocks: Blocks, index: number, block: SubtitleBlock): Blocks {
  const next = [...blocks];
  next[index] = block;
  return block.startTime === blocks[index].startTime ? next : sortByStart(next);
}

/** The positions of the chosen blocks, in order: looked up one by one for a few, else in one pass. */
function chosenPositions(blocks: Blocks, ids: ReadonlySet<string>): number[] {
  const positions: number[] = [];
  if (ids.size <= 64) {
    for (const id of ids) {
      const position = positionOfId(blocks, id);
      if (position >= 0) positions.push(position);
    }
    return positions.sort((a, b) => a - b);
  }
  const all = blockIndexOf(blocks).ids;
  for (let i = 0; i < all.length; i++) if (ids.has(all[i])) positions.push(i);
  return positions;
}

/** The blocks from `from` up to `to` (excluded) other than those at the positions (ascending, all inside the stretch). */
function othersIn(blocks: Blocks, positions: readonly number[], from: number, to: number): SubtitleBlock[] {
  const kept: SubtitleBlock[][] = [];
  let next = from;
  for (const position of positions) {
    kept.push(blocks.slice(next, position));
    next = position + 1;
  }
  kept.push(blocks.slice(next, to));
  return ([] as SubtitleBlock[]).concat(...kept);
}

/**
 * New times for one block. When only the start changes and reaches the end, the end follows
 * so that the duration stays; a result whose end is not after its start is refused.
 */
export function setBlockTimes(blocks: Blocks, id: string, change: { start?: number; end?: number }): EditResult | null {
  const index = positionOfId(blocks, id);
  if (index < 0) return null;
  const block = blocks[index];
  const start = change.start === undefined ? block.startTime : roundMs(change.start);
  let end = change.end === undefined ? block.endTime : roundMs(change.end);
  if (change.end === undefined && ms(start) >= ms(block.endTime)) end = roundMs(start + (block.endTime - block.startTime));
  if (!Number.isFinite(start) || !Number.isFinite(end) || start < 0 || ms(end) <= ms(start)) return null;
  if (start === block.startTime && end === block.endTime) return null;
  return { blocks: replaceBlock(blocks, index, { ...block, startTime: start, endTime: end }) };
}

/** A typed start or end time (`parseTypedTime`); a time that cannot be read is refused. */
export function setTypedTime(blocks: Blocks, id: string, field: TimeField, typed: string): EditResult | null {
  const seconds = parseTypedTime(typed);
  if (seconds === null) return null;
  return setBlockTimes(blocks, id, field === "start" ? { start: seconds } : { end: seconds });
}

/** A start or end moved by `delta` seconds, not below 0. */
export function nudgeTime(blocks: Blocks, id: string, field: TimeField, delta: number): EditResult | null {
  const block = blocks[positionOfId(blocks, id)];
  if (!block) return null;
  const value = Math.max(0, roundMs((field === "start" ? block.startTime : block.endTime) + delta));
  return setBlockTimes(blocks, id, field === "start" ? { start: value } : { end: value });
}

export function setBlockText(blocks: Blocks, id: string, text: string): EditResult | null {
  const index = positionOfId(blocks, id);
  if (index < 0 || blocks[index].text === text) return null;
  return { blocks: replaceBlock(blocks, index, { ...blocks[index], text }), textsOnly: true };
}

/**
 * A new empty block at `at`: or, when `at` lies inside blocks, 0.05 s after the latest end
 * among them. It lasts 2 s, but ends at most 0.05 s before the next block and lasts at least
 * 0.5 s. It is selected.
 */
export function newBlockAt(blocks: Blocks, at: number): EditResult {
  let start = roundMs(Math.max(0, at));
  let latestEnd: number | null = null;
  for (const block of blocks) {
    if (block.startTime > start) break;
    if (start < block.endTime && (latestEnd === null || block.endTime > latestEnd)) latestEnd = block.endTime;
  }
  if (latestEnd !== null) start = roundMs(latestEnd + NEW_BLOCK_GAP);
  const position = insertionIndex(blocks, start);
  let end = start + NEW_BLOCK_LENGTH;
  if (position < blocks.length) end = Math.min(end, blocks[position].startTime - NEW_BLOCK_GAP);
  end = roundMs(Math.max(end, start + NEW_BLOCK_MIN_LENGTH));
  const block: SubtitleBlock = { id: newBlockId(), index: position + 1, startTime: start, endTime: end, text: "" };
  return { blocks: insertSorted(blocks, block), select: [block.id] };
}

/** A new block placed as `newBlockAt` the end of the given block. */
export function insertAfter(blocks: Blocks, id: string): EditResult | null {
  const block = blocks[positionOfId(blocks, id)];
  return block ? newBlockAt(blocks, block.endTime) : null;
}

/** Leading and trailing white space of the visible text removed; formatting kept. */
export function trimFormatted(text: string): string {
  const characters = [...plainSubtitleText(text)];
  let lead = 0;
  while (lead < characters.length && /\s/u.test(characters[lead])) lead++;
  let trail = 0;
  while (trail < characters.length - lead && /\s/u.test(characters[characters.length - 1 - trail])) trail++;
  if (lead === 0 && trail === 0) return text;
  if (lead === characters.length) return "";
  let out = text;
  if (trail > 0) out = splitFormattedText(out, characters.length - trail)[0];
  if (lead > 0) out = splitFormattedText(out, lead)[1];
  return out;
}

/**
 * The text in two at the line break nearest to `share` of its visible length, or without line
 * breaks at the nearest space; the break itself is dropped and both halves trimmed. A text with
 * neither stays whole in the first half.
 */
export function splitTextAt(text: string, share: number): [string, string] {
  const characters = [...plainSubtitleText(text)];
  const target = share * characters.length;
  const nearest = (isBreak: (character: string) => boolean): number => {
    let best = -1;
    characters.forEach((character, i) => {
      if (isBreak(character) && (best < 0 || Math.abs(i - target) < Math.abs(best - target))) best = i;
    });
    return best;
  };
  let cut = nearest((character) => character === "\n");
  if (cut < 0) cut = nearest((character) => character === " ");
  if (cut < 0) return [text, ""];
  return [trimFormatted(splitFormattedText(text, cut)[0]), trimFormatted(splitFormattedText(text, cut + 1)[1])];
}

/**
 * One block in two at the playhead when it lies at least 0.2 s inside both ends, else in the
 * middle; blocks shorter than 0.4 s are refused. The second half is a new block.
 */
export function splitBlock(blocks: Blocks, id: string, playhead: number): EditResult | null {
  const index = positionOfId(blocks, id);
  if (index < 0) return null;
  const block = blocks[index];
  const length = block.endTime - block.startTime;
  if (ms(length) < ms(SPLIT_MIN_LENGTH)) return null;
  const inside = ms(playhead - block.startTime) >= ms(SPLIT_EDGE) && ms(block.endTime - playhead) >= ms(SPLIT_EDGE);
  const cut = roundMs(inside ? playhead : block.startTime + length / 2);
  const [first, second] = splitTextAt(block.text, (cut - block.startTime) / length);
  const head: SubtitleBlock = { ...block, endTime: cut, text: first };
  const tail: SubtitleBlock = { id: newBlockId(), index: block.index + 1, startTime: cut, endTime: block.endTime, text: second };
  // The tail goes after every block that starts by the cut: those between the two halves stay there.
  const tailAt = insertionIndex(blocks, cut);
  return { blocks: spliceBlocks(blocks, index, tailAt - index, [head, ...blocks.slice(index + 1, tailAt), tail]), select: [head.id] };
}

/**
 * Two or more blocks as one: the first one's identifier and index, its start, the latest end,
 * and the texts joined with single spaces; placed before the first block that starts after it.
 */
export function mergeBlocks(blocks: Blocks, ids: ReadonlySet<string>): EditResult | null {
  const positions = chosenPositions(blocks, ids);
  if (positions.length < 2) return null;
  const chosen = positions.map((position) => blocks[position]);
  const first = chosen[0];
  const merged: SubtitleBlock = {
    ...first,
    endTime: Math.max(...chosen.map((block) => block.endTime)),
    text: chosen
      .map((block) => block.text.trim())
      .filter((text) => text !== "")
      .join(" "),
  };
  // Only the stretch from the first chosen block to the last (or past it, to the blocks that
  // start with the first) changes: the merged block goes after the others there that start by its start.
  const from = positions[0];
  const to = Math.max(positions[positions.length - 1] + 1, insertionIndex(blocks, first.startTime));
  const others = othersIn(blocks, positions, from, to);
  const mergedAt = insertionIndex(others, first.startTime);
  return { blocks: spliceBlocks(blocks, from, to - from, [...others.slice(0, mergedAt), merged, ...others.slice(mergedAt)]), select: [merged.id] };
}

export function deleteBlocks(blocks: Blocks, ids: ReadonlySet<string>): EditResult | null {
  const positions = chosenPositions(blocks, ids);
  if (positions.length === 0) return null;
  const from = positions[0];
  const to = positions[positions.length - 1] + 1;
  return { blocks: spliceBlocks(blocks, from, to - from, othersIn(blocks, positions, from, to)), select: [] };
}

/** The start at the playhead while it is before the end; otherwise the block moves there whole. */
export function startAtPlayhead(blocks: Blocks, id: string, playhead: number): EditResult | null {
  const block = blocks[positionOfId(blocks, id)];
  if (!block) return null;
  if (ms(playhead) < ms(block.endTime)) return setBlockTimes(blocks, id, { start: playhead, end: block.endTime });
  return setBlockTimes(blocks, id, { start: playhead, end: playhead + (block.endTime - block.startTime) });
}

/** The end at the playhead, only when the playhead is after the start. */
export function endAtPlayhead(blocks: Blocks, id: string, playhead: number): EditResult | null {
  const block = blocks[positionOfId(blocks, id)];
  if (!block || ms(playhead) <= ms(block.startTime)) return null;
  return setBlockTimes(blocks, id, { end: playhead });
}

/**
 * The chosen blocks moved by `offset` seconds, keeping their spacing; the offset is limited so
 * that the earliest of them does not start before 0.
 */
export function shiftBlocks(blocks: Blocks, ids: ReadonlySet<string>, offset: number): EditResult | null {
  const chosen = blocks.filter((block) => ids.has(block.id));
  if (chosen.length === 0 || !Number.isFinite(offset)) return null;
  const earliest = Math.min(...chosen.map((block) => block.startTime));
  const applied = Math.max(offset, -earliest);
  if (ms(applied) === 0) return null;
  const moved = blocks.map((block) =>
    ids.has(block.id) ? { ...block, startTime: Math.max(0, roundMs(block.startTime + applied)), endTime: roundMs(block.endTime + applied) } : block,
  );
  return { blocks: sortByStart(moved) };
}

const wholeText = (text: string) => ({ start: 0, end: text.length });

/**
 * A style switched on for every chosen block, or off when every chosen block that has visible
 * text already carries it throughout.
 */
export function toggleStyle(blocks: Blocks, ids: ReadonlySet<string>, property: FormattingProperty, dialect: FormattingDialect): EditResult | null {
  const chosen = chosenPositions(blocks, ids)
    .map((position) => blocks[position])
    .filter((block) => plainSubtitleText(block.text).trim() !== "");
  if (chosen.length === 0) return null;
  const on = !chosen.every((block) => isFormattingSet(block.text, dialect, property, wholeText(block.text)));
  return restyle(blocks, ids, (text) => applyFormatting(text, dialect, { [property]: on }, wholeText(text)));
}

/** A colour ("#rrggbb") on the whole text of every chosen block; null removes colours. */
export function setColour(blocks: Blocks, ids: ReadonlySet<string>, colour: string | null, dialect: FormattingDialect): EditResult | null {
  return restyle(blocks, ids, (text) => applyFormatting(text, dialect, { colour }, wholeText(text)));
}

function restyle(blocks: Blocks, ids: ReadonlySet<string>, change: (text: string) => string): EditResult | null {
  let next: SubtitleBlock[] | null = null;
  for (const position of chosenPositions(blocks, ids)) {
    const block = blocks[position];
    const text = change(block.text);
    if (text === block.text) continue;
    next ??= [...blocks];
    next[position] = { ...block, text };
  }
  return next ? { blocks: next, textsOnly: true } : null;
}

/** The characters of a text cell's selection (all of them when nothing is selected) with the style toggled. */
export function toggleStyleInText(text: string, dialect: FormattingDialect, property: FormattingProperty, range: { start: number; end: number }): string {
  const chosen = range.start === range.end ? wholeText(text) : range;
  const on = !isFormattingSet(text, dialect, property, chosen);
  return applyFormatting(text, dialect, { [property]: on }, chosen);
}

/** The characters of a text cell's selection (all of them when nothing is selected) in the colour; null removes it. */
export function colourInText(text: string, dialect: FormattingDialect, colour: string | null, range: { start: number; end: number }): string {
  return applyFormatting(text, dialect, { colour }, range.start === range.end ? wholeText(text) : range);
}
