// Undo and redo over whole document states, with the point at which the document was last
// saved. The saved point is kept as the number of earlier states at the time of the save, and
// only while that state can still be reached by undo or redo: once it cannot (it fell off the
// end of the history, or a new change followed an undo past it) the document stays changed
// until the next save, so a changed document never reads as saved.

/** Earlier states kept; the oldest is dropped beyond this. */
export const HISTORY_LIMIT = 100;

export interface EditHistory<T> {
  /** Earlier states, oldest first. */
  readonly past: readonly T[];
  readonly present: T;
  /** Undone states, the next redo first. */
  readonly future: readonly T[];
  /** The number of earlier states when the saved state was the present; null once it cannot be reached. */
  readonly savedDepth: number | null;
}

/** A history with only the present; `saved` false for a document that holds unsaved edits already. */
export function startHistory<T>(present: T, saved = true): EditHistory<T> {
  return { past: [], present, future: [], savedDepth: saved ? 0 : null };
}

/** The history after a change to `next`; the same history when `next` is the present itself. */
export function recordChange<T>(history: EditHistory<T>, next: T): EditHistory<T> {
  if (next === history.present) return history;
  let savedDepth = history.savedDepth;
  // The saved state was among the undone ones, which the change throws away.
  if (savedDepth !== null && savedDepth > history.past.length) savedDepth = null;
  let past = [...history.past, history.present];
  if (past.length > HISTORY_LIMIT) {
    past = past.slice(past.length - HISTORY_LIMIT);
    if (savedDepth !== null) savedDepth = savedDepth === 0 ? null : savedDepth - 1;
  }
  return { past, present: next, future: [], savedDepth };
}

export const canUndo = <T>(history: EditHistory<T>): boolean => history.past.length > 0;
export const canRedo = <T>(history: EditHistory<T>): boolean => history.future.length > 0;

export function undo<T>(history: EditHistory<T>): EditHistory<T> {
  if (!canUndo(history)) return history;
  return {
    past: history.past.slice(0, -1),
    present: history.past[history.past.length - 1],
    future: [history.present, ...history.future],
    savedDepth: history.savedDepth,
  };
}

export function redo<T>(history: EditHistory<T>): EditHistory<T> {
  if (!canRedo(history)) return history;
  return {
    past: [...history.past, history.present],
    present: history.future[0],
    future: history.future.slice(1),
    savedDepth: history.savedDepth,
  };
}

/**
 * The history with `written` as the saved state: the present, or the state the history holds
 * for it when changes came in while it was being written; unreachable when it holds it nowhere.
 */
export function markSaved<T>(history: EditHistory<T>, written: T = history.present): EditHistory<T> {
  let savedDepth: number | null = null;
  if (written === history.present) savedDepth = history.past.length;
  else {
    const earlier = history.past.lastIndexOf(written);
    if (earlier >= 0) savedDepth = earlier;
    else {
      const later = history.future.indexOf(written);
      if (later >= 0) savedDepth = history.past.length + 1 + later;
    }
  }
  return { ...history, savedDepth };
}

/** True while the present is not the saved state. */
export function isDirty<T>(history: EditHistory<T>): boolean {
  return history.savedDepth === null || history.savedDepth !== history.past.length;
}
