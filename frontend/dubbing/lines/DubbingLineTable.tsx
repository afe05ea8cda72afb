// The dubbing line table: a sticky header and a virtualised list of measured rows (96 px
// estimated, 6 rows beyond each edge of the view).
import { useMemo } from "react";
import { useVirtualRows } from "../../shell/kit/useVirtualRows";
import type { LineRow } from "../views";
import { DubbingLineRow, type LineCallbacks, type SpeakerOption } from "./DubbingLineRow";

export const LINE_ROW_ESTIMATE = 96;
export const LINE_ROW_OVERSCAN = 6;

export interface DubbingLineTableProps {
  rows: readonly LineRow[];
  selected: ReadonlySet<string>;
  playingKey: string | null;
  speakerOptions: readonly SpeakerOption[];
  canPlayOriginal: boolean;
  canSample: boolean;
  callbacks: LineCallbacks;
  className?: string;
}

const HEADINGS: readonly [string, string][] = [
  ["Line", "w-20 shrink-0"],
  ["Original line", "min-w-[6rem] flex-1"],
  ["Translation", "min-w-[6rem] flex-1"],
  ["Speaker", "w-28 shrink-0"],
  ["Timing", "w-24 shrink-0"],
  ["State", "w-24 shrink-0"],
];

export function DubbingLineTable({ rows, selected, playingKey, speakerOptions, canPlayOriginal, canSample, callbacks, className }: DubbingLineTableProps) {
  const keys = useMemo(() => rows.map((row, index) => row.segment.id || String(index)), [rows]);
  const list = useVirtualRows(keys, { estimate: LINE_ROW_ESTIMATE, overscan: LINE_ROW_OVERSCAN, screensAhead: 0 });
  return (
    <div ref={list.scrollRef} onScroll={list.onScroll} className={className ?? "min-h-0 flex-1 overflow-auto"} role="table" aria-label="Lines">
      {/* The text columns keep a readable width; a narrow window scrolls the table sideways. */}
      <div className="min-w-[46rem]">
      <div role="row" className="sticky top-0 z-10 flex gap-2 border-b border-slate-200 bg-white px-2 py-1.5 text-[11px] font-semibold uppercase text-slate-500 dark:border-slate-800 dark:bg-slate-900">
        {HEADINGS.map(([title, width]) => (
          <div key={title} role="columnheader" className={width}>
            {title}
          </div>
        ))}
        <div role="columnheader" className="w-24 shrink-0">
          <span className="sr-only">Actions</span>
        </div>
      </div>
      <div style={{ paddingTop: list.padTop, paddingBottom: list.padBottom }}>
        {rows.slice(list.start, list.end).map((row, offset) => {
          const key = keys[list.start + offset];
          const id = row.segment.id;
          return (
            <div key={key} ref={(element) => list.measure(key, element)} role="row">
              <DubbingLineRow
                row={row}
                selected={selected.has(id)}
                playingOriginal={playingKey === `orig:${id}`}
                playingDub={playingKey === `dub:${id}`}
                speakerOptions={speakerOptions}
                canPlayOriginal={canPlayOriginal}
                canSample={canSample}
                callbacks={callbacks}
              />
            </div>
          );
        })}
      </div>
      </div>
    </div>
  );
}
