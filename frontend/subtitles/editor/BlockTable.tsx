// The virtualised table of the listed blocks: 45-pixel rows estimated, 8 rows of overscan,
// the focused row scrolled into view, and the active block (the first under the playhead)
// highlighted and brought into view unless the user is typing in the table.
import { useCallback, useEffect, useMemo, useRef, useSyncExternalStore } from "react";
import { BLOCK_COLUMNS, BlockRow } from "./BlockRow";
import { blockIndexOf, positionOf } from "./blockIndex";
import { hintsFor } from "./blockHints";
import { isTextField } from "./editorKeys";
import type { EditorState, SubtitleEditorStore } from "./editorStore";
import { isSubtitleOnly } from "./documentRecord";
import { activeBlockId } from "./timelineDrawing";
import { useVirtualRows } from "../../shell/kit/useVirtualRows";

export interface BlockTableProps {
  editor: SubtitleEditorStore;
  state: EditorState;
}

export function BlockTable({ editor, state }: BlockTableProps) {
  const { blocks, listed, selection, document, textEditRequest } = state;
  const index = blockIndexOf(blocks);
  // The identifiers stay the same array while only texts change, so the rows' offsets are kept.
  const keys = useMemo(() => (listed === blocks ? index.ids : listed.map((block) => block.id)), [listed, blocks, index.ids]);
  const rows = useVirtualRows(keys);
  const readActive = useCallback(() => activeBlockId(index, editor.playhead.get()), [index, editor]);
  // Re-drawn only when the active block changes, not on every move of the playhead.
  const active = useSyncExternalStore(editor.playhead.subscribe, readActive);
  const tableRef = useRef<HTMLDivElement>(null);
  const reveal = useRef(rows.scrollToIndex);
  reveal.current = (index: number) => rows.scrollToIndex(index);
  const keysNow = useRef(keys);
  keysNow.current = keys;

  // Only a move of the focus (or a request to type in it) scrolls; measuring rows does not.
  useEffect(() => {
    if (selection.focus !== null) reveal.current(keysNow.current.indexOf(selection.focus));
  }, [selection.focus, textEditRequest]);

  useEffect(() => {
    if (active === null) return;
    const typing = isTextField(window.document.activeElement) && tableRef.current?.contains(window.document.activeElement);
    if (!typing) reveal.current(keysNow.current.indexOf(active));
  }, [active]);

  const dialect = document?.dialect ?? "html";
  const generation = document?.generation ?? -1;
  const playable = document !== null && !isSubtitleOnly(document.media);
  return (
    <div ref={tableRef} role="table" aria-label="Subtitles" aria-rowcount={listed.length} className="flex min-h-0 flex-1 flex-col">
      <div role="row" className={`${BLOCK_COLUMNS} shrink-0 border-b border-slate-200 bg-slate-50 px-3 py-1.5 text-xs font-semibold uppercase tracking-wider text-slate-500 dark:border-slate-700 dark:bg-slate-900 dark:text-slate-400`}>
        <div role="columnheader" className="text-right">
          #
        </div>
        <div role="columnheader" className="px-1.5">
          Start
        </div>
        <div role="columnheader" className="px-1.5">
          End
        </div>
        <div role="columnheader" className="px-1.5">
          Text
        </div>
        <div role="columnheader" />
      </div>
      <div ref={rows.scrollRef} onScroll={rows.onScroll} className="min-h-0 flex-1 overflow-y-auto" data-testid="block-rows">
        <div style={{ paddingTop: rows.padTop, paddingBottom: rows.padBottom }}>
          {listed.slice(rows.start, rows.end).map((block, i) => {
            // Only the drawn rows look up their place in the document and their hints, so an
            // edit costs the same at 100 blocks as at 10,000.
            const position = listed === blocks ? rows.start + i : positionOf(blocks, block);
            return (
              <BlockRow
                key={block.id}
                editor={editor}
                block={block}
                number={position + 1}
                selected={selection.ids.has(block.id)}
                focused={selection.focus === block.id}
                active={active === block.id}
                playable={playable}
                hints={hintsFor(block, blocks[position + 1]).join("\n")}
                dialect={dialect}
                generation={generation}
                editRequest={textEditRequest?.id === block.id ? textEditRequest.seq : 0}
                measure={rows.measure}
              />
            );
          })}
        </div>
      </div>
    </div>
  );
}
