// The arithmetic of a virtualised list: row offsets from measured or estimated heights, the
// rows to draw for a scroll position (with some rows of overscan on each side), and the scroll
// position that brings a row into view.

/** The subtitle editor's figures; other lists give their own. */
export const ROW_HEIGHT_ESTIMATE = 45;
export const ROW_OVERSCAN = 8;

/** Offsets of the rows' tops, with the total height last (count + 1 entries). */
export function rowOffsets(count: number, heightOf: (index: number) => number): Float64Array {
  const offsets = new Float64Array(count + 1);
  for (let i = 0; i < count; i++) offsets[i + 1] = offsets[i] + heightOf(i);
  return offsets;
}

/** The row that holds the vertical position `y` (the last row for positions past the end). */
export function rowAt(offsets: Float64Array, y: number): number {
  const count = offsets.length - 1;
  if (count <= 0) return 0;
  let low = 0;
  let high = count - 1;
  while (low < high) {
    const middle = (low + high + 1) >> 1;
    if (offsets[middle] <= y) low = middle;
    else high = middle - 1;
  }
  return low;
}

/** The rows to draw, `start` included and `end` not. */
export function visibleRange(offsets: Float64Array, scrollTop: number, viewportHeight: number, overscan = ROW_OVERSCAN): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const first = rowAt(offsets, Math.max(0, scrollTop));
  const last = rowAt(offsets, Math.max(0, scrollTop + Math.max(0, viewportHeight) - 1));
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + 1 + overscan) };
}

/** The scroll position that shows the whole row with the least movement, or null when it is in view. */
export function scrollToReveal(offsets: Float64Array, index: number, scrollTop: number, viewportHeight: number): number | null {
  if (index < 0 || index >= offsets.length - 1) return null;
  const top = offsets[index];
  const bottom = offsets[index + 1];
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewportHeight) return Math.max(0, bottom - viewportHeight);
  return null;
}
