// The arithmetic of the editor's timeline: the zoom between the whole duration and 200 pixels a
// second with the point under the cursor kept in place, sideways scrolling, following the
// playhead, which layer draws the blocks, and the limits of a block dragged by its body or its
// edges. The components only measure, draw and call these.

/** The closest zoom: one second takes this many pixels. */
export const MAX_PIXELS_PER_SECOND = 200;
/** Each zoom step multiplies or divides the zoom by this. */
export const ZOOM_STEP = 1.5;
/** Below this many pixels a second the blocks are one coverage canvas; from it on, draggable elements. */
export const BLOCK_ELEMENTS_FROM = 4;
/** While playing, the view scrolls when the playhead passes this share of the width... */
export const FOLLOW_RIGHT_EDGE = 0.95;
/** ...and puts it at this share. */
export const FOLLOW_TO = 0.05;
/** A press becomes a drag after this many pixels of movement. */
export const DRAG_THRESHOLD_PX = 3;
/** The grab zone of a block's start and end edges. */
export const EDGE_GRAB_PX = 1.5;
/** The shortest block a drag of one edge leaves. */
export const MIN_BLOCK_SECONDS = 0.1;

/** What the timeline shows: `zoom` 1 fits the whole duration into `width` pixels. */
export interface TimelineView {
  duration: number;
  width: number;
  zoom: number;
  scrollLeft: number;
}

const clamp = (value: number, low: number, high: number): number => Math.min(high, Math.max(low, value));

/** The largest zoom: the one at which a second takes 200 pixels (never below 1). */
export function maxZoom(duration: number, width: number): number {
  if (!(duration > 0) || !(width > 0)) return 1;
  return Math.max(1, (MAX_PIXELS_PER_SECOND * duration) / width);
}

export function pixelsPerSecond(view: TimelineView): number {
  if (!(view.duration > 0) || !(view.width > 0)) return 0;
  return (view.zoom * view.width) / view.duration;
}

/** The width of the whole duration at the view's zoom. */
export function contentWidth(view: TimelineView): number {
  return view.duration > 0 && view.width > 0 ? view.width * view.zoom : 0;
}

export function clampScroll(view: TimelineView, scrollLeft: number): number {
  return clamp(scrollLeft, 0, Math.max(0, contentWidth(view) - view.width));
}

/** The view with its zoom and scroll kept within bounds (after a change of duration or width). */
export function fitView(view: TimelineView): TimelineView {
  const zoom = clamp(Number.isFinite(view.zoom) ? view.zoom : 1, 1, maxZoom(view.duration, view.width));
  const fitted = { ...view, zoom };
  return { ...fitted, scrollLeft: clampScroll(fitted, view.scrollLeft) };
}

/** The time at a horizontal position in the viewport. */
export function timeAtX(view: TimelineView, x: number): number {
  const pps = pixelsPerSecond(view);
  return pps > 0 ? clamp((view.scrollLeft + x) / pps, 0, view.duration) : 0;
}

/** The viewport position of a time (negative or beyond the width when out of view). */
export function xOfTime(view: TimelineView, seconds: number): number {
  return seconds * pixelsPerSecond(view) - view.scrollLeft;
}

/**
 * Where a zoom step stays in place: the cursor when the wheel zooms, else the playhead when it is
 * in view, else the middle.
 */
export function zoomAnchor(view: TimelineView, cursorX: number | null, playhead: number): number {
  if (cursorX !== null) return clamp(cursorX, 0, view.width);
  const x = xOfTime(view, playhead);
  return x >= 0 && x <= view.width ? x : view.width / 2;
}

/** The zoom multiplied by `factor` within its bounds, the time at `anchorX` staying at `anchorX`. */
export function zoomView(view: TimelineView, factor: number, anchorX: number): TimelineView {
  const pps = pixelsPerSecond(view);
  if (pps <= 0) return view;
  const zoom = clamp(view.zoom * factor, 1, maxZoom(view.duration, view.width));
  if (zoom === view.zoom) return view;
  const anchorTime = (view.scrollLeft + anchorX) / pps;
  const next = { ...view, zoom };
  return { ...next, scrollLeft: clampScroll(next, anchorTime * pixelsPerSecond(next) - anchorX) };
}

export const canZoomIn = (view: TimelineView): boolean => view.zoom < maxZoom(view.duration, view.width);
export const canZoomOut = (view: TimelineView): boolean => view.zoom > 1;

/** While playing: the new scroll position when the playhead left the left edge … 95 % range, else null. */
export function followScroll(view: TimelineView, playhead: number): number | null {
  const x = xOfTime(view, playhead);
  if (x >= 0 && x <= view.width * FOLLOW_RIGHT_EDGE) return null;
  const scrollLeft = clampScroll(view, playhead * pixelsPerSecond(view) - view.width * FOLLOW_TO);
  return scrollLeft === view.scrollLeft ? null : scrollLeft;
}

export interface WheelInput {
  deltaX: number;
  deltaY: number;
  /** Line or page deltas are turned into pixels first. */
  deltaMode: number;
  ctrlKey: boolean;
  metaKey: boolean;
}

export type WheelAction = { kind: "zoom"; factor: number } | { kind: "scroll"; by: number } | null;

const LINE_PIXELS = 16;

/** Ctrl+wheel zooms (up: in); a plain vertical wheel scrolls sideways; sideways wheels are left to the browser. */
export function wheelAction(wheel: WheelInput, viewWidth: number): WheelAction {
  if (wheel.deltaY === 0) return null;
  if (wheel.ctrlKey || wheel.metaKey) return { kind: "zoom", factor: wheel.deltaY < 0 ? ZOOM_STEP : 1 / ZOOM_STEP };
  if (Math.abs(wheel.deltaX) >= Math.abs(wheel.deltaY)) return null;
  const unit = wheel.deltaMode === 1 ? LINE_PIXELS : wheel.deltaMode === 2 ? viewWidth : 1;
  return { kind: "scroll", by: wheel.deltaY * unit };
}

export type BlockLayer = "coverage" | "elements";

/** Below 4 pixels a second the blocks are one canvas; from 4 on they are elements. */
export const blockLayer = (pps: number): BlockLayer => (pps < BLOCK_ELEMENTS_FROM ? "coverage" : "elements");

/** The stretch of time whose blocks are drawn as elements: the view and one width on each side. */
export function elementStretch(view: TimelineView): { from: number; to: number } {
  const pps = pixelsPerSecond(view);
  if (pps <= 0) return { from: 0, to: 0 };
  return { from: (view.scrollLeft - view.width) / pps, to: (view.scrollLeft + 2 * view.width) / pps };
}

// ---- dragging blocks ----------------------------------------------------------------------------

export type DragGrip = "move" | "start" | "end";

/** What a press on a block grabs: its 1.5-pixel edges, else the whole block. */
export function gripAt(offsetX: number, blockWidth: number): DragGrip {
  if (offsetX <= EDGE_GRAB_PX) return "start";
  if (offsetX >= blockWidth - EDGE_GRAB_PX) return "end";
  return "move";
}

/** A press moved this far (in pixels) has become a drag. */
export const isDrag = (dx: number, dy: number): boolean => Math.hypot(dx, dy) >= DRAG_THRESHOLD_PX;

export interface Span {
  start: number;
  end: number;
}

/**
 * The block's times after a drag of `deltaSeconds`: a move keeps the length within 0 … duration;
 * the start stays between 0 and end − 0.1 s; the end between start + 0.1 s and the duration.
 */
export function dragSpan(grip: DragGrip, span: Span, deltaSeconds: number, duration: number): Span {
  const length = span.end - span.start;
  if (grip === "move") {
    const start = clamp(span.start + deltaSeconds, 0, Math.max(0, duration - length));
    return { start, end: start + length };
  }
  if (grip === "start") return { start: clamp(span.start + deltaSeconds, 0, Math.max(0, span.end - MIN_BLOCK_SECONDS)), end: span.end };
  const end = clamp(span.end + deltaSeconds, span.start + MIN_BLOCK_SECONDS, Math.max(span.start + MIN_BLOCK_SECONDS, duration));
  return { start: span.start, end };
}
