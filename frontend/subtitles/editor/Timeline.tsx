// The timeline under the table: the waveform, the blocks (one coverage canvas when zoomed far
// out, draggable elements from 4 pixels a second on) and the playhead, in a view that scrolls
// sideways. Clicking the background seeks; Ctrl+wheel zooms at the cursor.
import { memo, useEffect, useLayoutEffect, useMemo, useRef, useState, type PointerEvent } from "react";
import { cx } from "../../shell/kit";
import { useStore } from "../../shell/store";
import { cuePlainText } from "../formatting";
import type { Blocks } from "./blockEdits";
import { blockIndexOf, blocksInStretch, type BlockIndex } from "./blockIndex";
import type { SubtitleEditorStore } from "./editorStore";
import { pageFrames, type WaveformState } from "./editorPlayer";
import type { PlaybackClock } from "./playbackClock";
import { coverageRects, drawCoverage, drawWaveform, frameThrottle } from "./timelineDrawing";
import { blockLayer, contentWidth, dragSpan, elementStretch, gripAt, isDrag, pixelsPerSecond, type DragGrip, type Span, type TimelineView } from "./timelineGeometry";
import type { TimelineViewport } from "./timelineViewport";

export const COVERAGE_HINT = "Zoom in to edit lines here";

const WAVEFORM_COLOUR = "rgb(14, 165, 233)";
const COVERAGE_COLOUR = "rgb(37, 99, 235)";

/** A canvas the size of its box in device pixels, painted at most once per animation frame after `inputs` change. */
function useFramePaint(paint: (canvas: HTMLCanvasElement, context: CanvasRenderingContext2D, ratio: number) => void, inputs: readonly unknown[]) {
  const ref = useRef<HTMLCanvasElement>(null);
  const latest = useRef(paint);
  latest.current = paint;
  const throttle = useMemo(
    () =>
      frameThrottle(() => {
        const canvas = ref.current;
        const context = canvas?.getContext("2d");
        if (!canvas || !context) return;
        const ratio = window.devicePixelRatio || 1;
        const width = Math.round(canvas.clientWidth * ratio);
        const height = Math.round(canvas.clientHeight * ratio);
        if (canvas.width !== width) canvas.width = width;
        if (canvas.height !== height) canvas.height = height;
        context.clearRect(0, 0, width, height);
        latest.current(canvas, context, ratio);
      }, pageFrames),
    [],
  );
  // eslint-disable-next-line react-hooks/exhaustive-deps
  useEffect(() => throttle.schedule(), inputs);
  useEffect(() => () => throttle.cancel(), [throttle]);
  return ref;
}

const WaveformCanvas = memo(function WaveformCanvas({ waveform, view }: { waveform: WaveformState; view: TimelineView }) {
  const ref = useFramePaint(
    (canvas, context, ratio) => {
      if (waveform.phase === "ready") drawWaveform(context, waveform.waveform, view, { columns: canvas.width, height: canvas.height, ratio }, WAVEFORM_COLOUR);
    },
    [waveform, view],
  );
  return <canvas ref={ref} aria-hidden="true" data-testid="waveform-canvas" className="pointer-events-none absolute inset-x-0 top-0 h-[72px] w-full [@media(max-height:800px)]:h-[36px]" />;
});

const CoverageCanvas = memo(function CoverageCanvas({ index, view, selected }: { index: BlockIndex; view: TimelineView; selected: ReadonlySet<string> }) {
  const ref = useFramePaint(
    (canvas, context, ratio) => drawCoverage(context, coverageRects(index, view, selected, ratio), canvas.clientHeight, ratio, COVERAGE_COLOUR),
    // The times, not the list: an edit of a text keeps them and draws nothing again.
    [index.starts, view, selected],
  );
  return <canvas ref={ref} aria-hidden="true" data-testid="coverage-canvas" className="pointer-events-none absolute inset-x-0 top-[76px] [@media(max-height:800px)]:top-[40px] h-9 w-full" />;
});

function Playhead({ clock, pps }: { clock: PlaybackClock; pps: number }) {
  const ref = useRef<HTMLDivElement>(null);
  useLayoutEffect(() => {
    const place = () => {
      if (ref.current) ref.current.style.transform = `translateX(${clock.get() * pps}px)`;
    };
    place();
    return clock.subscribe(place);
  }, [clock, pps]);
  return <div ref={ref} data-testid="playhead" className="pointer-events-none absolute inset-y-0 left-0 w-0.5 -ml-px bg-red-500" />;
}

interface Drag {
  id: string;
  grip: DragGrip;
  x: number;
  y: number;
  span: Span;
  dragging: boolean;
  preview: Span;
}

interface BlockElementsProps {
  editor: SubtitleEditorStore;
  index: BlockIndex;
  view: TimelineView;
  selected: ReadonlySet<string>;
}

/** The blocks of the view and one width on each side, as elements that drag by their body or their edges. */
function BlockElements({ editor, index, view, selected }: BlockElementsProps) {
  const drag = useRef<Drag | null>(null);
  const [preview, setPreview] = useState<{ id: string; span: Span } | null>(null);
  const pps = pixelsPerSecond(view);
  const stretch = elementStretch(view);
  const positions = blocksInStretch(index, stretch.from, stretch.to);

  const press = (event: PointerEvent<HTMLDivElement>, id: string, span: Span) => {
    if (event.button !== 0) return;
    event.stopPropagation();
    const box = event.currentTarget.getBoundingClientRect();
    event.currentTarget.setPointerCapture?.(event.pointerId);
    drag.current = { id, grip: gripAt(event.clientX - box.left, box.width), x: event.clientX, y: event.clientY, span, dragging: false, preview: span };
  };
  const move = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    if (!current) return;
    const dx = event.clientX - current.x;
    if (!current.dragging && !isDrag(dx, event.clientY - current.y)) return;
    current.dragging = true;
    current.preview = dragSpan(current.grip, current.span, dx / pps, view.duration);
    setPreview({ id: current.id, span: current.preview });
  };
  const release = (event: PointerEvent<HTMLDivElement>) => {
    const current = drag.current;
    drag.current = null;
    setPreview(null);
    if (!current) return;
    if (current.dragging) {
      editor.setBlockSpan(current.id, current.preview.start, current.preview.end);
      return;
    }
    editor.clickBlock(current.id, { toggle: event.ctrlKey || event.metaKey, range: event.shiftKey });
    editor.player.seek(current.span.start);
  };
  const abandon = () => {
    drag.current = null;
    setPreview(null);
  };

  return (
    <div className="absolute inset-x-0 top-[76px] [@media(max-height:800px)]:top-[40px] h-9">
      {positions.map((position) => {
        const block = index.blocks[position];
        const span = preview?.id === block.id ? preview.span : { start: block.startTime, end: block.endTime };
        const label = cuePlainText(block.text).trim() || `Block ${position + 1}`;
        const isSelected = selected.has(block.id);
        return (
          <div
            key={block.id}
            data-timeline-block={block.id}
            title={label}
            onPointerDown={(event) => press(event, block.id, { start: block.startTime, end: block.endTime })}
            onPointerMove={move}
            onPointerUp={release}
            onPointerCancel={abandon}
            style={{ left: span.start * pps, width: Math.max(1, (span.end - span.start) * pps) }}
            className={cx(
              "absolute inset-y-0 cursor-grab overflow-hidden whitespace-nowrap rounded-sm border px-1 text-[11px] leading-[34px]",
              isSelected ? "border-blue-700 bg-blue-600 text-white" : "border-blue-300 bg-blue-100 text-blue-950 dark:border-blue-700 dark:bg-blue-900/70 dark:text-blue-50",
              preview?.id === block.id && "cursor-grabbing opacity-90",
            )}
          >
            <span aria-hidden="true" className="absolute inset-y-0 left-0 w-[1.5px] cursor-ew-resize" />
            {label}
            <span aria-hidden="true" className="absolute inset-y-0 right-0 w-[1.5px] cursor-ew-resize" />
          </div>
        );
      })}
    </div>
  );
}

export interface TimelineProps {
  editor: SubtitleEditorStore;
  blocks: Blocks;
  selected: ReadonlySet<string>;
  waveform: WaveformState;
  playing: boolean;
  viewport: TimelineViewport;
}

export function Timeline({ editor, blocks, selected, waveform, playing, viewport }: TimelineProps) {
  const view = useStore(viewport);
  const scrollRef = useRef<HTMLDivElement>(null);
  const contentRef = useRef<HTMLDivElement>(null);
  const duration = editor.duration();
  const index = blockIndexOf(blocks);
  const pps = pixelsPerSecond(view);
  const layer = blockLayer(pps);

  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const measure = () => viewport.measure(element.clientWidth, duration);
    measure();
    if (typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(measure);
    observer.observe(element);
    return () => observer.disconnect();
  }, [viewport, duration]);

  // The element follows the view when zooming or following moved it.
  useLayoutEffect(() => {
    const element = scrollRef.current;
    if (element && Math.abs(element.scrollLeft - view.scrollLeft) >= 1) element.scrollLeft = view.scrollLeft;
  }, [view.scrollLeft, view.zoom]);

  useEffect(() => {
    const element = scrollRef.current;
    if (!element) return;
    const onWheel = (event: WheelEvent) => {
      const box = element.getBoundingClientRect();
      if (viewport.wheel(event, event.clientX - box.left, editor.playhead.get())) event.preventDefault();
    };
    element.addEventListener("wheel", onWheel, { passive: false });
    return () => element.removeEventListener("wheel", onWheel);
  }, [viewport, editor]);

  useEffect(() => {
    if (!playing) return;
    const follow = () => viewport.follow(editor.playhead.get());
    follow();
    return editor.playhead.subscribe(follow);
  }, [playing, viewport, editor]);

  const seekHere = (event: PointerEvent<HTMLDivElement>) => {
    const content = contentRef.current;
    if (event.button !== 0 || !content || pps <= 0) return;
    editor.player.seek((event.clientX - content.getBoundingClientRect().left) / pps);
  };

  return (
    <div className="relative h-32 shrink-0 select-none [@media(max-height:800px)]:h-20 bg-slate-50 dark:bg-slate-900" data-testid="timeline">
      <WaveformCanvas waveform={waveform} view={view} />
      {layer === "coverage" && <CoverageCanvas index={index} view={view} selected={selected} />}
      <div ref={scrollRef} className="absolute inset-0 overflow-x-auto overflow-y-hidden" onScroll={(event) => viewport.scrolled(event.currentTarget.scrollLeft)} data-testid="timeline-scroller">
        <div ref={contentRef} className="relative h-full cursor-text" style={{ width: contentWidth(view) }} onPointerDown={seekHere}>
          {layer === "elements" && <BlockElements editor={editor} index={index} view={view} selected={selected} />}
          <Playhead clock={editor.playhead} pps={pps} />
        </div>
      </div>
      {layer === "coverage" && blocks.length > 0 && (
        <div className="pointer-events-none absolute inset-x-0 top-[76px] [@media(max-height:800px)]:top-[40px] flex h-9 items-center justify-center text-xs font-medium text-slate-600 dark:text-slate-300">
          <span className="rounded bg-white/80 px-2 py-0.5 dark:bg-slate-950/70">{COVERAGE_HINT}</span>
        </div>
      )}
    </div>
  );
}
