// The text cell that has the cursor, if any: the formatting buttons apply to its selected
// characters instead of to the selected blocks.

export interface CharacterSelection {
  start: number;
  end: number;
}

export interface TextCellHandle {
  /** Rewrites the cell's text from its current text and selection, and applies it. */
  restyle(change: (text: string, selection: CharacterSelection) => string): void;
}

let current: TextCellHandle | null = null;

export const textCellFocus = {
  current: (): TextCellHandle | null => current,
  enter: (handle: TextCellHandle): void => {
    current = handle;
  },
  leave: (handle: TextCellHandle): void => {
    if (current === handle) current = null;
  },
};
