// The table's selection: a set of blocks, the anchor of range selections and the focused
// block. Ranges and moves follow the order of the listed rows.

export interface Selection {
  readonly ids: ReadonlySet<string>;
  readonly anchor: string | null;
  readonly focus: string | null;
}

export const EMPTY_SELECTION: Selection = { ids: new Set(), anchor: null, focus: null };

export interface ClickModifiers {
  /** Ctrl or Cmd: the block is added or taken away. */
  toggle?: boolean;
  /** Shift: the rows from the anchor to the block. */
  range?: boolean;
}

export function selectOnly(id: string): Selection {
  return { ids: new Set([id]), anchor: id, focus: id };
}

export function selectIds(ids: readonly string[]): Selection {
  if (ids.length === 0) return EMPTY_SELECTION;
  return { ids: new Set(ids), anchor: ids[0], focus: ids[ids.length - 1] };
}

function rangeBetween(listed: readonly string[], from: string, to: string): Set<string> {
  const a = listed.indexOf(from);
  const b = listed.indexOf(to);
  if (a < 0 || b < 0) return new Set([to]);
  return new Set(listed.slice(Math.min(a, b), Math.max(a, b) + 1));
}

/** A click on a row: replaces the selection, or toggles the block, or selects the range from the anchor. */
export function clickRow(selection: Selection, listed: readonly string[], id: string, modifiers: ClickModifiers = {}): Selection {
  if (modifiers.range && selection.anchor !== null) {
    return { ids: rangeBetween(listed, selection.anchor, id), anchor: selection.anchor, focus: id };
  }
  if (modifiers.toggle) {
    const ids = new Set(selection.ids);
    if (ids.has(id)) ids.delete(id);
    else ids.add(id);
    return { ids, anchor: id, focus: id };
  }
  return selectOnly(id);
}

/** Up or Down: the focus moves one row (from none, to the first or last row); Shift extends the range. */
export function moveFocus(selection: Selection, listed: readonly string[], delta: number, extend = false): Selection {
  if (listed.length === 0) return selection;
  const current = selection.focus === null ? -1 : listed.indexOf(selection.focus);
  const next = current < 0 ? (delta > 0 ? 0 : listed.length - 1) : Math.min(listed.length - 1, Math.max(0, current + delta));
  const id = listed[next];
  if (extend && selection.anchor !== null && listed.includes(selection.anchor)) {
    return { ids: rangeBetween(listed, selection.anchor, id), anchor: selection.anchor, focus: id };
  }
  return selectOnly(id);
}

export function selectAll(listed: readonly string[]): Selection {
  if (listed.length === 0) return EMPTY_SELECTION;
  return { ids: new Set(listed), anchor: listed[0], focus: listed[listed.length - 1] };
}

/**
 * The selection without blocks that are no longer listed; the same selection when nothing went.
 * One pass over the rows, looking up only the few selected identifiers.
 */
export function keepListed(selection: Selection, listed: readonly { readonly id: string }[]): Selection {
  const wanted = new Set(selection.ids);
  if (selection.anchor !== null) wanted.add(selection.anchor);
  if (selection.focus !== null) wanted.add(selection.focus);
  if (wanted.size === 0) return selection;
  const present = new Set<string>();
  for (const { id } of listed) {
    if (!wanted.has(id)) continue;
    present.add(id);
    if (present.size === wanted.size) return selection;
  }
  return {
    ids: new Set([...selection.ids].filter((id) => present.has(id))),
    anchor: selection.anchor !== null && present.has(selection.anchor) ? selection.anchor : null,
    focus: selection.focus !== null && present.has(selection.focus) ? selection.focus : null,
  };
}
