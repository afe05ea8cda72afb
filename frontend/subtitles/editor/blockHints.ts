// The warnings shown beside a block: an overlap with the next block, and more characters per
// second than a viewer can read.
import type { SubtitleBlock } from "../subtitleBlock";
import { codePointLength } from "../textLength";
import { blockPlainText } from "./findReplace";

/** Above this many characters per second a block is hard to read in time. */
export const MAX_READING_SPEED = 25;

const noHints: readonly string[] = [];

/** One block's hints; `next` is the block after it in the document. */
export function hintsFor(block: SubtitleBlock, next: SubtitleBlock | undefined): readonly string[] {
  const hints: string[] = [];
  if (next && next.startTime < block.endTime) {
    hints.push(`Overlaps the next subtitle by ${(block.endTime - next.startTime).toFixed(2)} s`);
  }
  const duration = block.endTime - block.startTime;
  const characters = codePointLength(blockPlainText(block).replace(/\s+/gu, " ").trim());
  if (duration > 0 && characters / duration > MAX_READING_SPEED) {
    hints.push(`Hard to read in time: ${Number((characters / duration).toFixed(1))} characters per second`);
  }
  return hints.length === 0 ? noHints : hints;
}

/** The hints of every block, by identifier; blocks without any are left out. */
export function documentHints(blocks: readonly SubtitleBlock[]): ReadonlyMap<string, readonly string[]> {
  const hints = new Map<string, readonly string[]>();
  blocks.forEach((block, i) => {
    const found = hintsFor(block, blocks[i + 1]);
    if (found.length > 0) hints.set(block.id, found);
  });
  return hints;
}
