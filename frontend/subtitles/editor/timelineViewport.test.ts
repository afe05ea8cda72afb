// @vitest-environment node
import { describe, expect, test } from "vitest";
import { pixelsPerSecond, timeAtX, ZOOM_STEP } from "./timelineGeometry";
import { TimelineViewport } from "./timelineViewport";

const wheel = (deltaY: number, ctrlKey = false) => ({ deltaX: 0, deltaY, deltaMode: 0, ctrlKey, metaKey: false });

/** A 100 s document in 1000 px, zoomed in twice and scrolled to 1000 px. */
function zoomedViewport(): TimelineViewport {
  const viewport = new TimelineViewport();
  viewport.measure(1000, 100);
  viewport.zoomIn(0);
  viewport.zoomIn(0);
  viewport.scrolled(1000);
  return viewport;
}

describe("the timeline's view", () => {
  test("Ctrl+wheel zooms at the cursor, keeping the time under it", () => {
    const viewport = zoomedViewport();
    const before = timeAtX(viewport.getSnapshot(), 300);
    expect(viewport.wheel(wheel(-100, true), 300, 0)).toBe(true);
    expect(pixelsPerSecond(viewport.getSnapshot())).toBeCloseTo(10 * ZOOM_STEP ** 3, 9);
    expect(timeAtX(viewport.getSnapshot(), 300)).toBeCloseTo(before, 9);
  });

  test("a plain wheel scrolls sideways, not past either end; a sideways wheel is left alone", () => {
    const viewport = zoomedViewport();
    expect(viewport.wheel(wheel(120), 300, 0)).toBe(true);
    expect(viewport.getSnapshot().scrollLeft).toBe(1120);
    viewport.wheel(wheel(10_000), 300, 0);
    expect(viewport.getSnapshot().scrollLeft).toBe(1250);
    viewport.wheel(wheel(-10_000), 300, 0);
    expect(viewport.getSnapshot().scrollLeft).toBe(0);
    expect(viewport.wheel({ ...wheel(5), deltaX: 40 }, 300, 0)).toBe(false);
  });

  test("a narrower view or a shorter document keeps the zoom and the scroll within bounds", () => {
    const viewport = zoomedViewport();
    viewport.measure(1000, 10);
    // 10 s in 1000 px is 100 px a second already: the zoom stops at 2 (200 px a second).
    expect(viewport.getSnapshot().zoom).toBe(2);
    expect(viewport.getSnapshot().scrollLeft).toBe(1000);
    viewport.measure(1000, 0);
    expect(viewport.getSnapshot()).toMatchObject({ zoom: 1, scrollLeft: 0 });
  });

  test("following the playhead moves the view only when it leaves the left 95 %", () => {
    const viewport = zoomedViewport();
    const seen: number[] = [];
    viewport.subscribe(() => seen.push(viewport.getSnapshot().scrollLeft));
    // 22.5 px a second from 44.4 s: the left 95 % end at 86.7 s.
    viewport.follow(50);
    viewport.follow(86);
    viewport.follow(40);
    viewport.follow(70);
    expect(seen).toEqual([40 * 22.5 - 50]);
  });
});
