// The arithmetic of a virtualised list: row offsets from measured or estimated heights (made
// once, then changed only where the keys or a row's height changed), the rows to draw for a
// scroll position (with some rows of overscan on each side), and the scroll position that
// brings a row into view.

/** The subtitle editor's figures; other lists give their own. */
export const ROW_HEIGHT_ESTIMATE = 45;
export const ROW_OVERSCAN = 8;

/**
 * Offsets of the rows' tops, with the total height last (count + 1 entries). Plain arrays: a
 * large typed array costs more to allocate than summing the heights.
 */
export function rowOffsets(count: number, heightOf: (index: number) => number): number[] {
  const offsets = [0];
  for (let i = 0; i < count; i++) offsets.push(offsets[i] + heightOf(i));
  return offsets;
}

/**
 * The offsets after the rows' keys changed from `before` to `after`: the rows before the first
 * changed key and after the last keep their heights (those after move by the change's
 * difference), so only the changed stretch is summed anew.
 */
export function spliceRowOffsets(offsets: readonly number[], before: readonly string[], after: readonly string[], heightOf: (index: number) => number): number[] {
  const shortest = Math.min(before.length, after.length);
  let head = 0;
  while (head < shortest && before[head] === after[head]) head++;
  let tail = 0;
  while (tail < shortest - head && before[before.length - 1 - tail] === after[after.length - 1 - tail]) tail++;
  const next = offsets.slice(0, head + 1);
  const changedEnd = after.length - tail;
  for (let i = head; i < changedEnd; i++) next.push(next[i] + heightOf(i));
  const shift = next[changedEnd] - offsets[before.length - tail];
  for (let i = 1; i <= tail; i++) next.push(offsets[before.length - tail + i] + shift);
  return next;
}

/** The offsets with the rows at the positions (ascending, each once) at their heights now: each change moves the rows below it. */
export function withRowHeights(offsets: readonly number[], positions: readonly number[], heightOf: (index: number) => number): number[] {
  const next = offsets.slice();
  const count = offsets.length - 1;
  let shift = 0;
  let changed = 0;
  for (let i = positions[0] ?? count; i < count; i++) {
    if (positions[changed] === i) {
      shift += heightOf(i) - (offsets[i + 1] - offsets[i]);
      changed++;
    }
    next[i + 1] = offsets[i + 1] + shift;
  }
  return next;
}

/**
 * The positions of the keys (ascending), looked for among the rows `near.start` … `near.end`
 * first (where the drawn rows are) and in the whole list only for those not found there; keys
 * not in the list are left out.
 */
export function positionsOfKeys(keys: readonly string[], wanted: ReadonlySet<string>, near: { start: number; end: number }): number[] {
  const positions: number[] = [];
  const found = new Set<string>();
  for (let i = Math.max(0, near.start); i < Math.min(keys.length, near.end) && found.size < wanted.size; i++) {
    if (wanted.has(keys[i])) {
      positions.push(i);
      found.add(keys[i]);
    }
  }
  for (const key of wanted) {
    if (found.has(key)) continue;
    const position = keys.indexOf(key);
    if (position >= 0) positions.push(position);
  }
  return positions.sort((a, b) => a - b);
}

/** The row that holds the vertical position `y` (the last row for positions past the end). */
export function rowAt(offsets: readonly number[], y: number): number {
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
export function visibleRange(offsets: readonly number[], scrollTop: number, viewportHeight: number, overscan = ROW_OVERSCAN): { start: number; end: number } {
  const count = offsets.length - 1;
  if (count <= 0) return { start: 0, end: 0 };
  const first = rowAt(offsets, Math.max(0, scrollTop));
  const last = rowAt(offsets, Math.max(0, scrollTop + Math.max(0, viewportHeight) - 1));
  return { start: Math.max(0, first - overscan), end: Math.min(count, last + 1 + overscan) };
}

/** The scroll position that shows the whole row with the least movement, or null when it is in view. */
export function scrollToReveal(offsets: readonly number[], index: number, scrollTop: number, viewportHeight: number): number | null {
  if (index < 0 || index >= offsets.length - 1) return null;
  const top = offsets[index];
  const bottom = offsets[index + 1];
  if (top < scrollTop) return top;
  if (bottom > scrollTop + viewportHeight) return Math.max(0, bottom - viewportHeight);
  return null;
}
