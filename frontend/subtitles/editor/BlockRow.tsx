// One row of the table: number, start, end, text, hints and the row's own actions. Rows are
// memoised: a row draws again only when its block, its number, its selection or its hints
// change, and a new number (every row after a split or merge has one) draws only the row's
// frame and number: its cells are memoised apart.
import { memo, useLayoutEffect, useRef, type MouseEvent } from "react";
import { cx, Icon, IconButton } from "../../shell/kit";
import type { FormattingDialect } from "../formatting";
import type { SubtitleBlock } from "../subtitleBlock";
import { isTextField } from "./editorKeys";
import type { SubtitleEditorStore } from "./editorStore";
import { TextCell } from "./TextCell";
import { TimeCell } from "./TimeCell";

export interface BlockRowProps {
  editor: SubtitleEditorStore;
  block: SubtitleBlock;
  /** The block's place in the document, from 1. */
  number: number;
  selected: boolean;
  focused: boolean;
  /** The block under the playhead. */
  active: boolean;
  /** The document has a video: the row offers "Play from here". */
  playable: boolean;
  /** The block's hints, one per line; empty without any. */
  hints: string;
  dialect: FormattingDialect;
  generation: number;
  editRequest: number;
  measure: (key: string, element: HTMLElement | null) => void;
}

export const BLOCK_COLUMNS = "grid grid-cols-[3.5rem_8rem_8rem_minmax(0,1fr)_6rem] items-start gap-x-1";

export const BlockRow = memo(function BlockRow({ editor, block, number, selected, focused, active, playable, hints, dialect, generation, editRequest, measure }: BlockRowProps) {
  const rowRef = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    measure(block.id, rowRef.current);
  });
  useLayoutEffect(() => () => measure(block.id, null), [block.id, measure]);

  const onMouseDown = (event: MouseEvent<HTMLDivElement>) => {
    const toggle = event.ctrlKey || event.metaKey;
    // A plain click into a cell selects through the cell's focus; Shift there selects text.
    if (isTextField(event.target) && !toggle) return;
    if ((event.target as HTMLElement).closest("button")) return;
    editor.clickBlock(block.id, { toggle, range: event.shiftKey });
  };

  return (
    <div
      ref={rowRef}
      role="row"
      aria-selected={selected}
      aria-current={active || undefined}
      data-block-id={block.id}
      onMouseDown={onMouseDown}
      className={cx(
        BLOCK_COLUMNS,
        "border-b border-slate-100 px-3 py-1.5 dark:border-slate-800",
        selected ? "bg-blue-50 dark:bg-blue-950/40" : active ? "bg-amber-50 dark:bg-amber-950/30" : "hover:bg-slate-50 dark:hover:bg-slate-800/40",
        focused ? "shadow-[inset_3px_0_0_0_rgb(37,99,235)]" : active && "shadow-[inset_3px_0_0_0_rgb(245,158,11)]",
      )}
    >
      {/* A cell of fixed size that lays out alone: a new number does not lay the row out again. */}
      <div role="cell" className="h-7 pt-1.5 text-right font-mono text-xs tabular-nums text-slate-400 [contain:size_layout]">
        {number}
      </div>
      <RowCells editor={editor} block={block} playable={playable} hints={hints} dialect={dialect} generation={generation} editRequest={editRequest} />
    </div>
  );
});

type RowCellsProps = Pick<BlockRowProps, "editor" | "block" | "playable" | "hints" | "dialect" | "generation" | "editRequest">;

/** The row's cells after its number. */
const RowCells = memo(function RowCells({ editor, block, playable, hints, dialect, generation, editRequest }: RowCellsProps) {
  return (
    <>
      <div role="cell">
        <TimeCell editor={editor} blockId={block.id} field="start" value={block.startTime} generation={generation} />
      </div>
      <div role="cell">
        <TimeCell editor={editor} blockId={block.id} field="end" value={block.endTime} generation={generation} />
      </div>
      <div role="cell" className="min-w-0">
        <TextCell editor={editor} blockId={block.id} text={block.text} dialect={dialect} generation={generation} editRequest={editRequest} />
        {hints !== "" &&
          hints.split("\n").map((hint) => (
            <div key={hint} className="mt-0.5 flex items-center gap-1 px-1.5 text-xs text-amber-700 dark:text-amber-400">
              <Icon name="warning" className="text-[14px]" />
              <span>{hint}</span>
            </div>
          ))}
      </div>
      <div role="cell" className="flex items-center justify-end gap-0.5">
        {playable && <IconButton icon="play_arrow" size="sm" label="Play from here" onClick={() => editor.player.playFrom(block.startTime)} />}
        <IconButton icon="add_row_below" size="sm" label="Insert a subtitle after this one" onClick={() => editor.insertAfter(block.id)} />
        <IconButton icon="delete" size="sm" tone="danger" label="Delete this subtitle" onClick={() => editor.deleteBlock(block.id)} />
      </div>
    </>
  );
});
