// The open workflow as numbered cards in rows, joined by connectors that say whether a step
// uses the one before it, with "+" buttons to insert a step and one to add at the end. A long
// workflow draws only the rows in view of the scrolling page (and a few more); the rows left
// out keep their room, at their drawn height or an estimate.
import { memo, useCallback, useEffect, useLayoutEffect, useMemo, useRef, useState, type KeyboardEvent, type RefObject } from "react";
import { Icon, cx } from "../../shell/kit";
import type { ActionCategory } from "../model/actionTypes";
import {
  CARD_GAP,
  CARD_PITCH,
  CARD_WIDTH,
  END_SLOT,
  ROW_ESTIMATE,
  alsoUsesText,
  cardLabel,
  cardTooltip,
  rollUpView,
  rowWindow,
  stripRows,
  stripWidth,
  unlinkedTooltip,
  type RollUp,
  type StripCard,
} from "./stepStrip";

const CATEGORY_COLOUR: Record<ActionCategory, string> = {
  input: "bg-emerald-600",
  media: "bg-slate-500",
  transcription: "bg-slate-500",
  subtitles: "bg-blue-600",
  output: "bg-amber-500",
};
const UNKNOWN_COLOUR = "bg-slate-400";
const JOIN_HEIGHT = 36;

export interface WorkflowStepStripProps {
  cards: readonly StripCard[];
  selectedId: string | null;
  /** Node id to its roll-up of the run shown, when that run is this workflow's. */
  rollUps: ReadonlyMap<string, RollUp>;
  onSelect: (nodeId: string | null) => void;
  onInsertAfter: (nodeId: string) => void;
  onAddAtEnd: () => void;
}

/** The container's width, followed as it changes; null until it has been measured. */
function useWidth(): [RefObject<HTMLDivElement | null>, number | null] {
  const ref = useRef<HTMLDivElement>(null);
  const [width, setWidth] = useState<number | null>(null);
  useLayoutEffect(() => {
    const element = ref.current;
    if (!element) return;
    const measure = () => {
      const measured = element.getBoundingClientRect().width;
      setWidth(measured > 0 ? measured : null);
    };
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, []);
  return [ref, width];
}

/** The nearest ancestor that scrolls vertically. */
function scrollParent(element: HTMLElement): HTMLElement | null {
  for (let parent = element.parentElement; parent; parent = parent.parentElement) {
    const overflow = getComputedStyle(parent).overflowY;
    if (overflow === "auto" || overflow === "scroll") return parent;
  }
  return null;
}

/** The part of the strip the scrolling page shows: its top below the strip's top, and its height. */
interface StripView {
  top: number;
  height: number;
}

/** The key of a row: its last card's node id. */
const rowKey = (row: readonly StripCard[]): string => row[row.length - 1].node.id;

/**
 * The view of the strip, followed as the page scrolls or resizes; null without a scrolling
 * ancestor or layout. `reveal` scrolls the page so that a row's top is in the middle.
 */
function useStripView(containerRef: RefObject<HTMLDivElement | null>, drawnRows: (view: StripView) => string) {
  // Until the page has been looked at, the strip is taken to start at the top of a view as tall
  // as the window: a long strip first drawn whole would be dropped again before it is shown.
  const [view, setView] = useState<StripView | null>(() => ({ top: 0, height: window.innerHeight }));
  const scroller = useRef<HTMLElement | null>(null);
  const latest = useRef(drawnRows);
  latest.current = drawnRows;
  const shown = useRef("");
  const follow = useCallback(() => {
    const strip = containerRef.current;
    const parent = scroller.current;
    if (!strip || !parent || parent.clientHeight <= 0) return;
    const next = { top: parent.getBoundingClientRect().top - strip.getBoundingClientRect().top, height: parent.clientHeight };
    // Only a change of the rows to draw renders again, not every pixel of a scroll.
    const rows = latest.current(next);
    if (rows === shown.current) return;
    shown.current = rows;
    setView(next);
  }, [containerRef]);
  useLayoutEffect(() => {
    const strip = containerRef.current;
    const parent = strip ? scrollParent(strip) : null;
    scroller.current = parent;
    if (!parent || parent.clientHeight <= 0) setView(null);
    if (!parent) return;
    follow();
    parent.addEventListener("scroll", follow, { passive: true });
    const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(follow);
    observer?.observe(parent);
    return () => {
      parent.removeEventListener("scroll", follow);
      observer?.disconnect();
    };
  }, [containerRef, follow]);
  const reveal = useCallback(
    (rowTop: number) => {
      const strip = containerRef.current;
      const parent = scroller.current;
      if (!strip || !parent) return;
      const stripTop = strip.getBoundingClientRect().top - parent.getBoundingClientRect().top + parent.scrollTop;
      parent.scrollTop = Math.max(0, stripTop + rowTop - parent.clientHeight / 2);
      follow();
    },
    [containerRef, follow],
  );
  return { view, reveal };
}

export function WorkflowStepStrip({ cards, selectedId, rollUps, onSelect, onInsertAfter, onAddAtEnd }: WorkflowStepStripProps) {
  const [containerRef, measured] = useWidth();
  const width = stripWidth(measured);
  // The rows, their heights and the rows drawn follow the cards, the width, the heights measured
  // and the scrolling: a selection, which changes none of them, walks no row list.
  const rows = useMemo(() => stripRows(cards, width), [cards, width]);
  const buttons = useRef(new Map<string, HTMLButtonElement>());
  // Drawn rows' heights by row key; rows not drawn yet count as the estimate.
  const rowHeights = useRef(new Map<string, number>());
  const rowElements = useRef(new Map<string, HTMLDivElement>());
  const [measures, remeasured] = useState(0);
  const heights = useMemo(
    () => rows.map((row) => rowHeights.current.get(rowKey(row)) ?? ROW_ESTIMATE),
    // eslint-disable-next-line react-hooks/exhaustive-deps -- `measures` counts the changes to rowHeights
    [rows, measures],
  );
  const drawnRows = (view: StripView | null) => {
    const { from, to } = rowWindow(heights, view?.top ?? 0, view?.height ?? null);
    return `${from}-${to}`;
  };
  const { view, reveal } = useStripView(containerRef, drawnRows);
  const drawn = useMemo(() => rowWindow(heights, view?.top ?? 0, view?.height ?? null), [heights, view]);
  const latestRows = useRef({ rows, heights });
  latestRows.current = { rows, heights };

  // A drawn row whose height differs from the one counted moves the rows after it: count again.
  useLayoutEffect(() => {
    let changed = false;
    for (const [key, element] of rowElements.current) {
      const height = element.offsetHeight;
      if (height > 0 && rowHeights.current.get(key) !== height) {
        rowHeights.current.set(key, height);
        changed = true;
      }
    }
    if (changed) remeasured((count) => count + 1);
  });

  // The selected card is scrolled into view; one in a row not drawn is drawn first.
  const pendingReveal = useRef<string | null>(null);
  useEffect(() => {
    if (selectedId === null) return;
    const button = buttons.current.get(selectedId);
    if (button) {
      button.scrollIntoView?.({ block: "nearest", inline: "nearest" });
      return;
    }
    const { rows: allRows, heights: counted } = latestRows.current;
    const index = allRows.findIndex((row) => row.some((card) => card.node.id === selectedId));
    if (index < 0) return;
    pendingReveal.current = selectedId;
    reveal(counted.slice(0, index).reduce((total, height) => total + height, 0));
  }, [selectedId, reveal]);
  const registerRow = useCallback((key: string, element: HTMLDivElement | null) => {
    if (element) rowElements.current.set(key, element);
    else rowElements.current.delete(key);
  }, []);

  // The cards keep their callbacks from one render to the next, so a selection re-renders only
  // the two cards whose state changed, however long the strip.
  const latest = useRef({ cards, onSelect });
  latest.current = { cards, onSelect };
  const register = useCallback((nodeId: string, element: HTMLButtonElement | null) => {
    if (!element) {
      buttons.current.delete(nodeId);
      return;
    }
    buttons.current.set(nodeId, element);
    if (pendingReveal.current === nodeId) {
      pendingReveal.current = null;
      element.scrollIntoView?.({ block: "nearest", inline: "nearest" });
    }
  }, []);
  const select = useCallback((nodeId: string) => latest.current.onSelect(nodeId), []);
  const onKeyDown = useCallback((event: KeyboardEvent, index: number) => {
    const delta = event.key === "ArrowLeft" ? -1 : event.key === "ArrowRight" ? 1 : 0;
    const next = latest.current.cards[index + delta] as StripCard | undefined;
    if (delta === 0 || !next) return;
    event.preventDefault();
    latest.current.onSelect(next.node.id);
    buttons.current.get(next.node.id)?.focus();
  }, []);

  return (
    <div
      ref={containerRef}
      data-testid="step-strip"
      className="px-6 py-4"
      onClick={(event) => {
        if (!(event.target as HTMLElement).closest("button")) onSelect(null);
      }}
    >
      {drawn.before > 0 && <div style={{ height: drawn.before }} />}
      {rows.slice(drawn.from, drawn.to).map((row, place) => {
        const rowIndex = drawn.from + place;
        const key = rowKey(row);
        return (
          <StripRow
            key={key}
            rowKey={key}
            registerRow={registerRow}
            row={row}
            isLastRow={rowIndex === rows.length - 1}
            nextRowFirst={rows[rowIndex + 1]?.[0]}
            // Only the rows holding the selection are told of it, so the others skip rendering.
            selectedId={selectedId !== null && row.some((card) => card.node.id === selectedId) ? selectedId : null}
            rollUps={rollUps}
            register={register}
            onSelect={select}
            onKeyDown={onKeyDown}
            onInsertAfter={onInsertAfter}
            onAddAtEnd={onAddAtEnd}
          />
        );
      })}
      {drawn.after > 0 && <div style={{ height: drawn.after }} />}
    </div>
  );
}

interface StripRowProps {
  rowKey: string;
  registerRow: (key: string, element: HTMLDivElement | null) => void;
  row: readonly StripCard[];
  isLastRow: boolean;
  nextRowFirst: StripCard | undefined;
  selectedId: string | null;
  rollUps: ReadonlyMap<string, RollUp>;
  register: (nodeId: string, element: HTMLButtonElement | null) => void;
  onSelect: (nodeId: string) => void;
  onKeyDown: (event: KeyboardEvent, index: number) => void;
  onInsertAfter: (nodeId: string) => void;
  onAddAtEnd: () => void;
}

function sameCards(a: readonly StripCard[], b: readonly StripCard[]): boolean {
  return a.length === b.length && a.every((card, index) => card === b[index]);
}

/** One row of cards and the line down to the next. */
const StripRow = memo(
  function StripRow({ rowKey: key, registerRow, row, isLastRow, nextRowFirst, selectedId, rollUps, register, onSelect, onKeyDown, onInsertAfter, onAddAtEnd }: StripRowProps) {
    const last = row[row.length - 1];
    const rowRef = useCallback((element: HTMLDivElement | null) => registerRow(key, element), [registerRow, key]);
    return (
      <div ref={rowRef}>
        <div className="flex items-stretch" data-testid="strip-row">
          {row.map((card, place) => (
            <div key={card.node.id} className="flex items-stretch">
              {place > 0 && <Connector later={card} earlier={row[place - 1]} onInsertAfter={onInsertAfter} />}
              <Card
                card={card}
                index={card.number - 1}
                selected={card.node.id === selectedId}
                rollUp={rollUps.get(card.node.id) ?? null}
                register={register}
                onSelect={onSelect}
                onKeyDown={onKeyDown}
              />
            </div>
          ))}
          {isLastRow && (
            <div className="flex items-center justify-end" style={{ width: END_SLOT }}>
              <button
                type="button"
                aria-label="Add a step at the end"
                title="Add a step at the end"
                onClick={onAddAtEnd}
                className="flex h-12 w-12 items-center justify-center rounded-full border-2 border-dashed border-slate-400 text-slate-500 hover:border-blue-500 hover:text-blue-600 dark:border-slate-500"
              >
                <Icon name="add" className="text-[28px]" />
              </button>
            </div>
          )}
        </div>
        {nextRowFirst && <RowJoin from={last} to={nextRowFirst} fromPlace={row.length - 1} onInsertAfter={onInsertAfter} />}
      </div>
    );
  },
  (a, b) =>
    a.rowKey === b.rowKey &&
    a.registerRow === b.registerRow &&
    sameCards(a.row, b.row) &&
    a.isLastRow === b.isLastRow &&
    a.nextRowFirst === b.nextRowFirst &&
    a.selectedId === b.selectedId &&
    a.rollUps === b.rollUps &&
    a.register === b.register &&
    a.onSelect === b.onSelect &&
    a.onKeyDown === b.onKeyDown &&
    a.onInsertAfter === b.onInsertAfter &&
    a.onAddAtEnd === b.onAddAtEnd,
);

interface CardProps {
  card: StripCard;
  index: number;
  selected: boolean;
  rollUp: RollUp | null;
  register: (nodeId: string, element: HTMLButtonElement | null) => void;
  onSelect: (nodeId: string) => void;
  onKeyDown: (event: KeyboardEvent, index: number) => void;
}

const Card = memo(function Card({ card, index, selected, rollUp, register, onSelect, onKeyDown }: CardProps) {
  const also = alsoUsesText(card.alsoUses);
  const nodeId = card.node.id;
  const buttonRef = useCallback((element: HTMLButtonElement | null) => register(nodeId, element), [register, nodeId]);
  return (
    <button
      ref={buttonRef}
      type="button"
      data-testid="step-card"
      data-node={nodeId}
      aria-label={cardLabel(card)}
      aria-pressed={selected}
      title={cardTooltip(card)}
      onClick={() => onSelect(nodeId)}
      onKeyDown={(event) => onKeyDown(event, index)}
      style={{ width: CARD_WIDTH }}
      className={cx(
        "flex min-h-[112px] shrink-0 flex-col gap-1 rounded-lg border bg-white p-2.5 text-left shadow-sm transition-colors focus:outline-none focus-visible:ring-2 focus-visible:ring-blue-500 dark:bg-slate-800",
        selected ? "border-blue-500 ring-2 ring-blue-500/40" : "border-slate-200 hover:border-slate-400 dark:border-slate-700",
        card.issues.length > 0 && !selected && "border-amber-400 dark:border-amber-500",
      )}
    >
      <div className="flex items-center gap-1.5">
        <span className={cx("flex h-7 w-7 items-center justify-center rounded-md text-white", card.category ? CATEGORY_COLOUR[card.category] : UNKNOWN_COLOUR)}>
          <Icon name={card.icon} className="text-[18px]" />
        </span>
        <span className="ml-auto flex items-center gap-1">
          {rollUp && <RollUpMark rollUp={rollUp} />}
          {card.issues.length > 0 && (
            <span data-testid="card-warning">
              <Icon name="warning" className="text-[18px] text-amber-500" />
            </span>
          )}
        </span>
      </div>
      <div className="text-sm font-semibold leading-tight text-slate-900 dark:text-slate-100">
        <span className="mr-1 text-slate-400">{card.number}</span>
        {card.title}
      </div>
      {card.summary && (
        // A file-name pattern has no spaces to break at: let it break anywhere rather than be cut.
        <div className="line-clamp-3 text-xs text-slate-500 [overflow-wrap:anywhere] dark:text-slate-400">{card.summary}</div>
      )}
      {also && <div className="text-xs text-blue-700 dark:text-blue-300">{also}</div>}
    </button>
  );
});

function RollUpMark({ rollUp }: { rollUp: RollUp }) {
  const view = rollUpView(rollUp);
  const tone = rollUp.kind === "failed" ? "text-red-600" : rollUp.kind === "done" ? "text-emerald-600" : "text-slate-500";
  return (
    <span data-testid="roll-up" title={view.tooltip || undefined} className={cx("flex items-center gap-0.5 text-xs tabular-nums", tone)}>
      {view.icon && <Icon name={view.icon} spin={rollUp.kind === "running"} className="text-[16px]" />}
      {view.text}
    </span>
  );
}

const InsertButton = memo(function InsertButton({ after, onInsertAfter }: { after: StripCard; onInsertAfter: (nodeId: string) => void }) {
  if (!after.known) return null;
  return (
    <button
      type="button"
      aria-label={`Insert a step after step ${after.number}`}
      title={`Insert a step after step ${after.number}`}
      onClick={() => onInsertAfter(after.node.id)}
      className="relative z-10 flex h-5 w-5 items-center justify-center rounded-full border border-slate-300 bg-white text-slate-500 hover:border-blue-500 hover:text-blue-600 dark:border-slate-600 dark:bg-slate-900"
    >
      <Icon name="add" className="text-[14px]" />
    </button>
  );
});

const Connector = memo(function Connector({ earlier, later, onInsertAfter }: { earlier: StripCard; later: StripCard; onInsertAfter: (nodeId: string) => void }) {
  const solid = later.linked;
  return (
    <div
      data-testid="connector"
      data-linked={solid}
      title={solid ? undefined : unlinkedTooltip(later.number)}
      className="relative flex shrink-0 items-center justify-center"
      style={{ width: CARD_GAP }}
    >
      <div className={cx("absolute left-1 right-1.5 top-1/2 border-t-2", solid ? "border-slate-400" : "border-dashed border-slate-300 dark:border-slate-600")} />
      {solid && <div className="absolute right-0.5 top-1/2 h-0 w-0 -translate-y-1/2 border-y-[5px] border-l-[7px] border-y-transparent border-l-slate-400" />}
      <InsertButton after={earlier} onInsertAfter={onInsertAfter} />
    </div>
  );
});

/** The line from the end of one row down and back to the start of the next. */
const RowJoin = memo(function RowJoin({ from, to, fromPlace, onInsertAfter }: { from: StripCard; to: StripCard; fromPlace: number; onInsertAfter: (nodeId: string) => void }) {
  const solid = to.linked;
  const start = fromPlace * CARD_PITCH + CARD_WIDTH / 2;
  const end = CARD_WIDTH / 2;
  const middle = JOIN_HEIGHT / 2;
  return (
    <div
      data-testid="row-join"
      data-linked={solid}
      title={solid ? undefined : unlinkedTooltip(to.number)}
      className="relative"
      style={{ height: JOIN_HEIGHT, width: start + CARD_WIDTH / 2 }}
    >
      <svg aria-hidden="true" className="absolute inset-0 h-full w-full overflow-visible text-slate-400">
        <path
          d={`M ${start} 0 V ${middle} H ${end} V ${JOIN_HEIGHT}`}
          fill="none"
          stroke="currentColor"
          strokeWidth={2}
          strokeDasharray={solid ? undefined : "5 4"}
        />
      </svg>
      <div className="absolute -translate-x-1/2 -translate-y-1/2" style={{ left: (start + end) / 2, top: middle }}>
        <InsertButton after={from} onInsertAfter={onInsertAfter} />
      </div>
    </div>
  );
});
