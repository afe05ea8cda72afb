// @vitest-environment node
import { describe, expect, test } from "vitest";
import type { SubtitleBlock } from "../subtitleBlock";
import { buildBlockIndex } from "./blockIndex";
import { manualFrames } from "./editorTestSupport";
import { COVERAGE_OPACITY, coverageRects, drawCoverage, drawWaveform, frameThrottle, type Canvas2D } from "./timelineDrawing";
import { waveformFrom } from "./waveformBars";

const block = (id: string, startTime: number, endTime: number): SubtitleBlock => ({ id, index: 0, startTime, endTime, text: "" });

/** A context that keeps the rectangles of each fill with the alpha and colour it was filled with. */
function recordingContext() {
  const rects: { x: number; y: number; width: number; height: number; alpha: number; style: unknown }[] = [];
  let path: { x: number; y: number; width: number; height: number }[] = [];
  let fills = 0;
  const context: Canvas2D = {
    fillStyle: "",
    globalAlpha: 1,
    clearRect: () => undefined,
    beginPath: () => {
      path = [];
    },
    rect: (x, y, width, height) => void path.push({ x, y, width, height }),
    fill() {
      fills++;
      for (const rect of path) rects.push({ ...rect, alpha: this.globalAlpha, style: this.fillStyle });
    },
  };
  return { context, rects, fills: () => fills };
}

describe("the coverage canvas", () => {
  // 2 px a second: a 500 s document at zoom 1 in 1000 px.
  const view = { duration: 500, width: 1000, zoom: 1, scrollLeft: 0 };
  const index = buildBlockIndex([block("a", 10, 20), block("b", 30, 30.2), block("c", 100, 110), block("d", 600, 610)]);

  test("blocks in view become rectangles: unselected at 0.35 first, selected at 0.9 on top; blocks out of view are left out", () => {
    expect(coverageRects(index, view, new Set(["a"]))).toEqual([
      // 0.2 s is 0.4 px: still one pixel wide.
      { x: 60, width: 1, opacity: COVERAGE_OPACITY.unselected },
      { x: 200, width: 20, opacity: COVERAGE_OPACITY.unselected },
      { x: 20, width: 20, opacity: COVERAGE_OPACITY.selected },
    ]);
  });

  test("a scrolled view draws from its left edge; the rectangles fill the lane in device pixels", () => {
    // 4 px a second from 15 s: "a" (10–20 s) reaches into the view from its left.
    const rects = coverageRects(index, { ...view, zoom: 2, scrollLeft: 60 }, new Set());
    expect(rects.map((rect) => rect.x)).toEqual([-20, 60, 340]);
    const { context, rects: drawn, fills } = recordingContext();
    drawCoverage(context, [...rects, { x: 500, width: 4, opacity: COVERAGE_OPACITY.selected }], 36, 2, "blue");
    expect(drawn.map(({ x, y, width, height, alpha }) => [x, y, width, height, alpha])).toEqual([
      [-40, 0, 80, 72, 0.35],
      [120, 0, 2, 72, 0.35],
      [680, 0, 80, 72, 0.35],
      [1000, 0, 8, 72, 0.9],
    ]);
    expect(fills()).toBe(2);
  });
});

describe("the coverage of a whole film in view", () => {
  // 10,000 blocks of 2.5 s every 2.7 s in 1280 px: about 0.13 px each, 0.01 px apart.
  const blocks = Array.from({ length: 10000 }, (_, i) => block(`b${i}`, i * 2.7, i * 2.7 + 2.5));
  const view = { duration: 27001, width: 1280, zoom: 1, scrollLeft: 0 };

  test.each<[string, number, ReadonlySet<string>, number]>([
    ["nothing selected: one rectangle over all of it", 1, new Set(), 1],
    ["one block selected: the faint run and the selected block", 1, new Set(["b5000"]), 2],
    ["at two device pixels to the pixel as well", 2, new Set(["b5000"]), 2],
  ])("%s", (_, ratio, selected, count) => {
    const rects = coverageRects(buildBlockIndex(blocks), view, selected, ratio);
    expect(rects).toHaveLength(count);
    expect(rects[0]).toMatchObject({ x: 0, opacity: COVERAGE_OPACITY.unselected });
    // To the last block, drawn a pixel wide.
    expect(rects[0].width).toBeCloseTo(9999 * 2.7 * (1280 / 27001) + 1, 6);
    if (count === 2) expect(rects[1]).toMatchObject({ x: 5000 * 2.7 * (1280 / 27001), width: 1, opacity: COVERAGE_OPACITY.selected });
  });

  test("blocks a device pixel or more apart keep their own rectangles", () => {
    // 1 px a second: gaps of exactly 1 px and of 0.5 px.
    const index = buildBlockIndex([block("a", 0, 10), block("b", 11, 20), block("c", 20.5, 30)]);
    const rects = coverageRects(index, { duration: 100, width: 100, zoom: 1, scrollLeft: 0 }, new Set(), 1);
    expect(rects.map(({ x, width }) => [x, width])).toEqual([
      [0, 10],
      [11, 19],
    ]);
    const sharp = coverageRects(index, { duration: 100, width: 100, zoom: 1, scrollLeft: 0 }, new Set(), 4);
    expect(sharp.map(({ x, width }) => [x, width])).toEqual([
      [0, 10],
      [11, 9],
      [20.5, 9.5],
    ]);
  });
});

describe("the waveform canvas", () => {
  // 1 s of speech (peak 200), 1 s of silence, 1 s of speech (255); 100 peaks a second.
  const waveform = waveformFrom({ peaksPerSecond: 100, peaks: [...Array<number>(100).fill(200), ...Array<number>(100).fill(0), ...Array<number>(100).fill(255)] });

  test("one bar per device-pixel column: tall over speech, flat over the gap, none past the end", () => {
    const { context, rects, fills } = recordingContext();
    // 10 px a second at ratio 2: 20 columns a second; 3 s of audio in 4 s of columns.
    drawWaveform(context, waveform, { duration: 4, width: 40, zoom: 1, scrollLeft: 0 }, { columns: 80, height: 72, ratio: 2 }, "teal");
    expect(rects).toHaveLength(60);
    expect(rects.map((rect) => rect.x)).toEqual(Array.from({ length: 60 }, (_, i) => i));
    const reach = (from: number, to: number) => new Set(rects.slice(from, to).map((rect) => +(rect.height / 2).toFixed(4)));
    expect(reach(0, 20)).toEqual(new Set([+((200 / 255) * 36 * 0.9).toFixed(4)]));
    expect(reach(20, 40)).toEqual(new Set([0.5]));
    expect(reach(40, 60)).toEqual(new Set([32.4]));
    // Mirrored about the middle, in one fill.
    expect(rects.every((rect) => Math.abs(rect.y + rect.height / 2 - 36) < 1e-9)).toBe(true);
    expect(fills()).toBe(1);
  });

  test("a scrolled view draws the columns of its own time", () => {
    const { context, rects } = recordingContext();
    // Scrolled to 1.5 s: the first half second is silent, the next is speech.
    drawWaveform(context, waveform, { duration: 3, width: 10, zoom: 3, scrollLeft: 15 }, { columns: 10, height: 72, ratio: 1 }, "teal");
    expect(rects.map((rect) => rect.height)).toEqual([1, 1, 1, 1, 1, 64.8, 64.8, 64.8, 64.8, 64.8]);
  });
});

describe("drawing at most once per animation frame", () => {
  test("many requests in one frame draw once; a later request draws again; a cancelled one never", () => {
    const { frames, runFrame, pending } = manualFrames();
    let draws = 0;
    const throttle = frameThrottle(() => draws++, frames);
    throttle.schedule();
    throttle.schedule();
    throttle.schedule();
    expect(pending()).toBe(1);
    runFrame();
    expect(draws).toBe(1);
    throttle.schedule();
    runFrame();
    expect(draws).toBe(2);
    throttle.schedule();
    throttle.cancel();
    runFrame();
    expect(draws).toBe(2);
  });
});
