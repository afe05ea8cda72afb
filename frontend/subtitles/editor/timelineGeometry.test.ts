// @vitest-environment node
import { describe, expect, test } from "vitest";
import {
  blockLayer,
  dragSpan,
  elementStretch,
  followScroll,
  gripAt,
  isDrag,
  maxZoom,
  pixelsPerSecond,
  timeAtX,
  wheelAction,
  zoomAnchor,
  zoomView,
  ZOOM_STEP,
  type DragGrip,
  type Span,
  type TimelineView,
  type WheelInput,
} from "./timelineGeometry";

/** A 100 s document in 1000 px: 10 px a second at zoom 1, 200 px a second at zoom 20. */
const view = (zoom = 1, scrollLeft = 0, duration = 100, width = 1000): TimelineView => ({ duration, width, zoom, scrollLeft });

const zoomSteps = (start: TimelineView, factor: number, times: number, anchorX: number) => {
  let current = start;
  for (let i = 0; i < times; i++) current = zoomView(current, factor, anchorX);
  return current;
};

describe("zoom", () => {
  test.each<[string, TimelineView, number, number, number]>([
    ["zooming out of the whole duration stays at the whole duration", view(1), 1 / ZOOM_STEP, 1, 10],
    ["one step in multiplies by 1.5", view(1), ZOOM_STEP, 1, 15],
    ["twenty steps in stop at 200 px a second", view(1), ZOOM_STEP, 20, 200],
    ["twenty steps out of the closest zoom stop at the whole duration", view(20), 1 / ZOOM_STEP, 20, 10],
    ["a clip shorter than the width at 200 px a second: the whole duration is the only zoom", view(1, 0, 2, 1000), ZOOM_STEP, 3, 500],
  ])("%s", (_, start, factor, times, pps) => {
    expect(pixelsPerSecond(zoomSteps(start, factor, times, 500))).toBeCloseTo(pps, 9);
  });

  test("the largest zoom is the one at 200 px a second, never below 1", () => {
    expect([maxZoom(100, 1000), maxZoom(7200, 1200), maxZoom(2, 1000), maxZoom(0, 1000)]).toEqual([20, 1200, 1, 1]);
  });

  test.each<[string, TimelineView, number, number]>([
    ["in, at the cursor in the middle", view(1), ZOOM_STEP, 500],
    ["in, at the cursor near the right edge", view(4, 1500), ZOOM_STEP, 900],
    ["out, at a cursor left of the middle", view(8, 3000), 1 / ZOOM_STEP, 120],
    ["in, to the closest zoom", view(18, 10_000), ZOOM_STEP, 333],
  ])("the time under the anchor stays under it: %s", (_, start, factor, anchorX) => {
    const before = timeAtX(start, anchorX);
    const after = zoomView(start, factor, anchorX);
    expect(after.zoom).not.toBe(start.zoom);
    expect(timeAtX(after, anchorX)).toBeCloseTo(before, 9);
  });

  test("zooming out where the anchor cannot stay keeps the view within the content", () => {
    // Scrolled to the end at zoom 2; out, anchored at the left edge (50 s), would scroll past the end.
    const after = zoomView(view(2, 1000), 1 / ZOOM_STEP, 0);
    expect(after.zoom).toBeCloseTo(2 / ZOOM_STEP, 9);
    expect(after.scrollLeft).toBeCloseTo(1000 * (2 / ZOOM_STEP) - 1000, 9);
  });

  test.each<[string, TimelineView, number | null, number, number]>([
    ["the cursor wins", view(2, 500), 120, 60, 120],
    ["without a cursor, the playhead when it is in view", view(2, 500), null, 60, 60 * 20 - 500],
    ["a playhead out of view gives the middle", view(2, 500), null, 90, 500],
    ["a playhead before the view gives the middle", view(2, 500), null, 10, 500],
  ])("zoom anchor: %s", (_, current, cursorX, playhead, anchor) => {
    expect(zoomAnchor(current, cursorX, playhead)).toBeCloseTo(anchor, 9);
  });
});

describe("the wheel", () => {
  const wheel = (change: Partial<WheelInput>): WheelInput => ({ deltaX: 0, deltaY: 0, deltaMode: 0, ctrlKey: false, metaKey: false, ...change });
  test.each<[string, WheelInput, ReturnType<typeof wheelAction>]>([
    ["Ctrl and up zooms in", wheel({ deltaY: -100, ctrlKey: true }), { kind: "zoom", factor: ZOOM_STEP }],
    ["Ctrl and down zooms out", wheel({ deltaY: 100, ctrlKey: true }), { kind: "zoom", factor: 1 / ZOOM_STEP }],
    ["Cmd and up zooms in", wheel({ deltaY: -3, metaKey: true }), { kind: "zoom", factor: ZOOM_STEP }],
    ["a plain vertical wheel scrolls sideways", wheel({ deltaY: 120 }), { kind: "scroll", by: 120 }],
    ["lines count 16 pixels", wheel({ deltaY: -3, deltaMode: 1 }), { kind: "scroll", by: -48 }],
    ["a page is the view's width", wheel({ deltaY: 1, deltaMode: 2 }), { kind: "scroll", by: 1000 }],
    ["a sideways wheel is left to the browser", wheel({ deltaX: 50, deltaY: 10 }), null],
    ["no vertical movement does nothing", wheel({ deltaX: 0, deltaY: 0, ctrlKey: true }), null],
  ])("%s", (_, input, action) => {
    expect(wheelAction(input, 1000)).toEqual(action);
  });
});

describe("following the playhead while playing", () => {
  test.each<[string, TimelineView, number, number | null]>([
    ["inside the left 95 %: the view stays", view(4), 23, null],
    ["at 95 % exactly: the view stays", view(4), 23.75, null],
    ["past 95 %: the playhead goes to 5 %", view(4), 24, 24 * 40 - 50],
    ["before the left edge (after a seek back): to 5 %", view(4, 2000), 10, 10 * 40 - 50],
    ["near the start the view cannot scroll before 0", view(4, 2000), 1, 0],
    ["near the end the view stops at the end", view(4, 0), 99, 3000],
    ["at the whole duration nothing can scroll", view(1), 99, null],
  ])("%s", (_, current, playhead, scrollLeft) => {
    const result = followScroll(current, playhead);
    if (scrollLeft === null) expect(result).toBeNull();
    else expect(result).toBeCloseTo(scrollLeft, 9);
  });
});

describe("which layer draws the blocks", () => {
  test.each<[number, string]>([
    [0, "coverage"],
    [0.17, "coverage"],
    [3.999, "coverage"],
    [4, "elements"],
    [200, "elements"],
  ])("%s px a second: %s", (pps, layer) => {
    expect(blockLayer(pps)).toBe(layer);
  });

  test("elements are drawn for the view and one width on each side", () => {
    // 40 px a second, scrolled to 20 s, 1000 px wide: 25 s in view.
    expect(elementStretch(view(4, 800))).toEqual({ from: -5, to: 70 });
  });
});

describe("dragging a block", () => {
  test.each<[string, number, number, DragGrip]>([
    ["the left 1.5 px take the start", 1.5, 80, "start"],
    ["the very left takes the start", 0, 80, "start"],
    ["just inside is the body", 1.6, 80, "move"],
    ["the right 1.5 px take the end", 78.5, 80, "end"],
    ["the middle moves the whole block", 40, 80, "move"],
  ])("grips: %s", (_, offsetX, width, grip) => {
    expect(gripAt(offsetX, width)).toBe(grip);
  });

  test.each<[string, number, number, boolean]>([
    ["no movement is a click", 0, 0, false],
    ["2 px is still a click", 2, 0, false],
    ["2 px each way (2.8 px) is still a click", 2, 2, false],
    ["3 px starts a drag", 3, 0, true],
    ["3 px back to the left starts a drag", -3, 0, true],
    ["3 px up and down counts too", 0, 3, true],
  ])("the 3 px threshold: %s", (_, dx, dy, dragging) => {
    expect(isDrag(dx, dy)).toBe(dragging);
  });

  const MIDDLE: Span = { start: 10, end: 12 };
  const AT_ZERO: Span = { start: 0, end: 2 };
  const AT_END: Span = { start: 98, end: 100 };
  test.each<[string, DragGrip, Span, number, Span]>([
    ["a move keeps the length", "move", MIDDLE, 5.5, { start: 15.5, end: 17.5 }],
    ["a move stops at 0", "move", MIDDLE, -20, { start: 0, end: 2 }],
    ["a move stops at the duration", "move", MIDDLE, 200, { start: 98, end: 100 }],
    ["a block at 0 moved left stays", "move", AT_ZERO, -1, AT_ZERO],
    ["a block at 0 moves right", "move", AT_ZERO, 1, { start: 1, end: 3 }],
    ["a block at the end moved right stays", "move", AT_END, 1, AT_END],
    ["a block at the end moves left", "move", AT_END, -1, { start: 97, end: 99 }],
    ["the start moves alone", "start", MIDDLE, -4, { start: 6, end: 12 }],
    ["the start stops at 0", "start", MIDDLE, -20, { start: 0, end: 12 }],
    ["the start of a block at 0 stays at 0", "start", AT_ZERO, -1, AT_ZERO],
    ["the start stops 0.1 s before the end", "start", MIDDLE, 5, { start: 11.9, end: 12 }],
    ["the end moves alone", "end", MIDDLE, 3, { start: 10, end: 15 }],
    ["the end stops 0.1 s after the start", "end", MIDDLE, -5, { start: 10, end: 10.1 }],
    ["the end stops at the duration", "end", MIDDLE, 500, { start: 10, end: 100 }],
    ["the end of a block at the end stays", "end", AT_END, 1, AT_END],
    ["the end of a block at the end moves in", "end", AT_END, -1.5, { start: 98, end: 98.5 }],
  ])("limits: %s", (_, grip, span, delta, expected) => {
    const result = dragSpan(grip, span, delta, 100);
    expect(result.start).toBeCloseTo(expected.start, 9);
    expect(result.end).toBeCloseTo(expected.end, 9);
  });
});
