// A block's text in the table. Edits apply when the cell is left (or its row goes away);
// Ctrl+B, I and U, and the toolbar's formatting while the cell has the cursor, change the
// selected characters, all of them when nothing is selected.
import { memo, useEffect, useLayoutEffect, useRef, useState, type KeyboardEvent } from "react";
import type { FormattingDialect, FormattingProperty } from "../formatting";
import { toggleStyleInText } from "./blockEdits";
import type { SubtitleEditorStore } from "./editorStore";
import { textCellFocus, type CharacterSelection, type TextCellHandle } from "./textCellFocus";

export interface TextCellProps {
  editor: SubtitleEditorStore;
  blockId: string;
  text: string;
  dialect: FormattingDialect;
  generation: number;
  /** Changes when the cursor is asked into this cell (Enter on the focused row). */
  editRequest: number;
}

const FORMAT_KEYS: Record<string, FormattingProperty> = { b: "bold", i: "italic", u: "underline" };

// Memoised: a row drawn again for its number or its selection leaves its cells alone.
export const TextCell = memo(function TextCell({ editor, blockId, text, dialect, generation, editRequest }: TextCellProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const areaRef = useRef<HTMLTextAreaElement>(null);
  const pending = useRef<string | null>(null);
  pending.current = draft;
  const restoreSelection = useRef<CharacterSelection | null>(null);
  const latestGeneration = useRef(generation);
  latestGeneration.current = generation;
  const value = draft ?? text;

  const commit = () => {
    const typed = pending.current;
    pending.current = null;
    if (typed !== null && typed !== text) editor.setText(blockId, typed, generation);
    editor.noteTyping(blockId, false, generation);
  };
  const commitOnUnmount = useRef(commit);
  commitOnUnmount.current = commit;
  useEffect(() => () => commitOnUnmount.current(), []);

  // The handle the toolbar uses while this cell has the cursor.
  const handle = useRef<TextCellHandle | null>(null);
  handle.current ??= {
    restyle: (change) => {
      const area = areaRef.current;
      if (!area) return;
      const selection = { start: area.selectionStart, end: area.selectionEnd };
      const next = change(area.value, selection);
      restoreSelection.current = selection;
      pending.current = null;
      setDraft(null);
      editor.setText(blockId, next, latestGeneration.current);
      editor.noteTyping(blockId, false, latestGeneration.current);
    },
  };
  useEffect(() => () => textCellFocus.leave(handle.current!), []);

  useLayoutEffect(() => {
    const area = areaRef.current;
    const selection = restoreSelection.current;
    if (!area || !selection) return;
    restoreSelection.current = null;
    area.setSelectionRange(Math.min(selection.start, area.value.length), Math.min(selection.end, area.value.length));
  });

  useEffect(() => {
    if (editRequest === 0) return;
    const area = areaRef.current;
    if (!area) return;
    area.focus();
    area.setSelectionRange(area.value.length, area.value.length);
  }, [editRequest]);

  const onKeyDown = (event: KeyboardEvent<HTMLTextAreaElement>) => {
    const property = FORMAT_KEYS[event.key.toLowerCase()];
    if (property && (event.ctrlKey || event.metaKey) && !event.altKey && !event.shiftKey) {
      event.preventDefault();
      handle.current!.restyle((current, selection) => toggleStyleInText(current, dialect, property, selection));
    }
  };

  // The box grows with its whole text, wrapped lines included: a hidden copy of the text with
  // the same type and padding shares the box's grid cell and gives the cell its height.
  return (
    <div className="grid">
      <div aria-hidden="true" className={`${CELL_TEXT} invisible col-start-1 row-start-1 whitespace-pre-wrap break-words`}>
        {`${value} `}
      </div>
      <textarea
        ref={areaRef}
        aria-label="Text"
        rows={1}
        value={value}
        onFocus={() => {
          textCellFocus.enter(handle.current!);
          editor.focusBlock(blockId);
        }}
        onChange={(event) => {
          setDraft(event.target.value);
          editor.noteTyping(blockId, event.target.value !== text, generation);
        }}
        onBlur={() => {
          textCellFocus.leave(handle.current!);
          commit();
          setDraft(null);
        }}
        onKeyDown={onKeyDown}
        className={`${CELL_TEXT} col-start-1 row-start-1 block w-full resize-none overflow-hidden rounded bg-transparent text-slate-900 hover:border-slate-300 focus:border-blue-500 focus:bg-white focus:outline-none dark:text-slate-100 dark:hover:border-slate-600 dark:focus:bg-slate-900`}
      />
    </div>
  );
});

/** What the text box and its hidden copy share, so that both wrap the same. */
const CELL_TEXT = "min-w-0 border border-transparent px-1.5 py-1 text-sm leading-5";
