// A start or end time in the table: typed times apply when the cell is left (or with Enter),
// Up and Down step by 0.1 s (Shift: 1 s) at once, Escape brings the stored value back.
import { memo, useEffect, useRef, useState, type KeyboardEvent } from "react";
import { cx } from "../../shell/kit";
import { formatSrtTime, parseTypedTime } from "../subtitleTimes";
import { roundMs, type TimeField } from "./blockEdits";
import type { SubtitleEditorStore } from "./editorStore";

export interface TimeCellProps {
  editor: SubtitleEditorStore;
  blockId: string;
  field: TimeField;
  value: number;
  generation: number;
}

// Memoised: a row drawn again for its number or its selection leaves its cells alone.
export const TimeCell = memo(function TimeCell({ editor, blockId, field, value, generation }: TimeCellProps) {
  const [draft, setDraft] = useState<string | null>(null);
  const pending = useRef<string | null>(null);
  pending.current = draft;
  const stored = formatSrtTime(value);

  const commit = () => {
    const typed = pending.current;
    pending.current = null;
    if (typed !== null && typed !== stored) editor.setTime(blockId, field, typed, generation);
  };

  // A row that scrolls away or is replaced takes its typed time with it into the document.
  const commitOnUnmount = useRef(commit);
  commitOnUnmount.current = commit;
  useEffect(() => () => commitOnUnmount.current(), []);

  const onKeyDown = (event: KeyboardEvent<HTMLInputElement>) => {
    if (event.key === "ArrowUp" || event.key === "ArrowDown") {
      event.preventDefault();
      const base = parseTypedTime(draft ?? stored) ?? value;
      const step = (event.shiftKey ? 1 : 0.1) * (event.key === "ArrowUp" ? 1 : -1);
      const next = Math.max(0, roundMs(base + step));
      pending.current = null;
      editor.setTimeValue(blockId, field, next);
      setDraft(null);
    } else if (event.key === "Enter") {
      event.preventDefault();
      event.currentTarget.blur();
    } else if (event.key === "Escape") {
      event.preventDefault();
      event.stopPropagation();
      pending.current = null;
      setDraft(null);
    }
  };

  return (
    <input
      type="text"
      aria-label={field === "start" ? "Start" : "End"}
      spellCheck={false}
      value={draft ?? stored}
      onFocus={() => editor.focusBlock(blockId)}
      onChange={(event) => setDraft(event.target.value)}
      onBlur={() => {
        commit();
        setDraft(null);
      }}
      onKeyDown={onKeyDown}
      className={cx(
        "h-7 w-[7.5rem] rounded border border-transparent bg-transparent px-1.5 font-mono text-xs tabular-nums text-slate-800 hover:border-slate-300 focus:border-blue-500 focus:bg-white focus:outline-none dark:text-slate-200 dark:hover:border-slate-600 dark:focus:bg-slate-900",
      )}
    />
  );
});
