// The timeline's view as a small store: its measured width, the duration, the zoom and the
// scroll position. The component reports its size and scrolling and writes the scroll position
// back when an action here changed it.
import { createStore } from "../../shell/store";
import { clampScroll, fitView, followScroll, wheelAction, zoomAnchor, zoomView, ZOOM_STEP, type TimelineView, type WheelInput } from "./timelineGeometry";

export class TimelineViewport {
  private readonly view = createStore<TimelineView>({ duration: 0, width: 0, zoom: 1, scrollLeft: 0 });

  getSnapshot = (): TimelineView => this.view.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.view.subscribe(listener);

  private set(next: TimelineView): void {
    const now = this.view.getSnapshot();
    if (next.duration !== now.duration || next.width !== now.width || next.zoom !== now.zoom || next.scrollLeft !== now.scrollLeft) this.view.set(next);
  }

  /** A new width or duration keeps the zoom and the scroll position within their bounds. */
  measure = (width: number, duration: number): void => this.set(fitView({ ...this.view.getSnapshot(), width, duration }));

  /** The element was scrolled (by the user or by this store). */
  scrolled = (scrollLeft: number): void => {
    const view = this.view.getSnapshot();
    this.set({ ...view, scrollLeft: clampScroll(view, scrollLeft) });
  };

  /** A zoom button: the playhead stays in place when it is in view, else the middle. */
  zoomIn = (playhead: number): void => this.zoomBy(ZOOM_STEP, null, playhead);
  zoomOut = (playhead: number): void => this.zoomBy(1 / ZOOM_STEP, null, playhead);

  zoomBy = (factor: number, cursorX: number | null, playhead: number): void => {
    const view = this.view.getSnapshot();
    this.set(zoomView(view, factor, zoomAnchor(view, cursorX, playhead)));
  };

  /** A wheel turn over the timeline; answers whether the timeline took it. */
  wheel = (input: WheelInput, cursorX: number, playhead: number): boolean => {
    const view = this.view.getSnapshot();
    const action = wheelAction(input, view.width);
    if (action === null) return false;
    if (action.kind === "zoom") this.zoomBy(action.factor, cursorX, playhead);
    else this.scrolled(view.scrollLeft + action.by);
    return true;
  };

  /** While playing: keeps the playhead in view. */
  follow = (playhead: number): void => {
    const view = this.view.getSnapshot();
    const scrollLeft = followScroll(view, playhead);
    if (scrollLeft !== null) this.set({ ...view, scrollLeft });
  };
}
