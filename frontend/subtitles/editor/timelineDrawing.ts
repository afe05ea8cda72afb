// What the timeline's two canvases draw: the waveform bars of the columns in view, and below
// 4 pixels a second the blocks as coverage (unselected faint, selected strong). Both canvases
// follow the device pixel ratio and draw at most once per animation frame.
import { activeBlockAt, blocksInStretch, type BlockIndex } from "./blockIndex";
import type { FrameScheduler } from "./editorPlayer";
import { pixelsPerSecond, type TimelineView } from "./timelineGeometry";
import { barHeight, columnPeaks, NO_PEAK, type Waveform } from "./waveformBars";

export const COVERAGE_OPACITY = { unselected: 0.35, selected: 0.9 } as const;

/**
 * The parts of a 2D context the timeline draws with. Rectangles go into one path filled once:
 * a fill per rectangle costs a draw call each, which a canvas rendered without a GPU pays for
 * on every frame.
 */
export interface Canvas2D {
  fillStyle: string | CanvasGradient | CanvasPattern;
  globalAlpha: number;
  clearRect(x: number, y: number, width: number, height: number): void;
  beginPath(): void;
  rect(x: number, y: number, width: number, height: number): void;
  fill(): void;
}

export interface CoverageRect {
  x: number;
  width: number;
  opacity: number;
}

/**
 * The blocks in view as rectangles in viewport pixels, unselected first so that selected ones
 * lie on top. Blocks of one kind less than a device pixel apart (`ratio` device pixels to the
 * pixel) share a rectangle, so a whole film in view costs a rectangle per column at most.
 */
export function coverageRects(index: BlockIndex, view: TimelineView, selected: ReadonlySet<string>, ratio = 1): CoverageRect[] {
  const pps = pixelsPerSecond(view);
  if (pps <= 0) return [];
  const faint: CoverageRect[] = [];
  const strong: CoverageRect[] = [];
  const joinGap = 1 / ratio;
  for (const position of blocksInStretch(index, view.scrollLeft / pps, (view.scrollLeft + view.width) / pps)) {
    const isSelected = selected.size > 0 && selected.has(index.ids[position]);
    const layer = isSelected ? strong : faint;
    const x = index.starts[position] * pps - view.scrollLeft;
    const width = Math.max(1, (index.ends[position] - index.starts[position]) * pps);
    const last = layer[layer.length - 1];
    if (last !== undefined && x < last.x + last.width + joinGap) last.width = Math.max(last.width, x + width - last.x);
    else layer.push({ x, width, opacity: isSelected ? COVERAGE_OPACITY.selected : COVERAGE_OPACITY.unselected });
  }
  return [...faint, ...strong];
}

export function drawCoverage(context: Canvas2D, rects: readonly CoverageRect[], cssHeight: number, ratio: number, colour: string): void {
  context.fillStyle = colour;
  for (const opacity of [COVERAGE_OPACITY.unselected, COVERAGE_OPACITY.selected]) {
    const layer = rects.filter((rect) => rect.opacity === opacity);
    if (layer.length === 0) continue;
    context.globalAlpha = opacity;
    context.beginPath();
    for (const rect of layer) context.rect(rect.x * ratio, 0, rect.width * ratio, cssHeight * ratio);
    context.fill();
  }
  context.globalAlpha = 1;
}

/** One bar per device-pixel column of the view, mirrored about the middle. */
export function drawWaveform(context: Canvas2D, waveform: Waveform, view: TimelineView, size: { columns: number; height: number; ratio: number }, colour: string): void {
  const pps = pixelsPerSecond(view);
  if (pps <= 0) return;
  const peaks = columnPeaks(waveform, view.scrollLeft / pps, 1 / (pps * size.ratio), size.columns);
  const middle = size.height / 2;
  context.fillStyle = colour;
  context.beginPath();
  for (let column = 0; column < peaks.length; column++) {
    if (peaks[column] === NO_PEAK) continue;
    const reach = barHeight(peaks[column], middle);
    context.rect(column, middle - reach, 1, reach * 2);
  }
  context.fill();
}

/** A drawing that runs at most once per animation frame however often it is asked for. */
export function frameThrottle(run: () => void, frames: FrameScheduler): { schedule: () => void; cancel: () => void } {
  let pending: number | null = null;
  return {
    schedule: () => {
      if (pending !== null) return;
      pending = frames.request(() => {
        pending = null;
        run();
      });
    },
    cancel: () => {
      if (pending !== null) frames.cancel(pending);
      pending = null;
    },
  };
}

/** The active block's identifier at the playhead, or null. */
export function activeBlockId(index: BlockIndex, playhead: number): string | null {
  const position = activeBlockAt(index, playhead);
  return position < 0 ? null : index.blocks[position].id;
}
