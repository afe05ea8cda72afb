// A virtualised list in a scrolling element: only the rows in view and some overscan are
// drawn; the heights of drawn rows are measured and the others estimated. The offsets are made
// once and then changed where the keys changed (an edit of a long list inserts or removes a
// few rows) and where a row's measured height changed. So that a fast scroll never shows an
// empty stretch, the rows follow a scroll before the next paint, and a list may ask for
// screens of rows drawn ahead on each side besides the overscan rows.
import { useCallback, useLayoutEffect, useMemo, useRef, useState, type RefObject } from "react";
import { flushSync } from "react-dom";
import { positionsOfKeys, ROW_HEIGHT_ESTIMATE, ROW_OVERSCAN, rowOffsets, scrollToReveal, spliceRowOffsets, visibleRange, withRowHeights } from "./virtualRows";

export interface VirtualRows {
  scrollRef: RefObject<HTMLDivElement | null>;
  onScroll: () => void;
  /** The rows to draw, `start` included and `end` not. */
  start: number;
  end: number;
  /** Space above the first drawn row and below the last one. */
  padTop: number;
  padBottom: number;
  /** Reports a drawn row's element (or null when it goes) so that its height is known. */
  measure: (key: string, element: HTMLElement | null) => void;
  /** Scrolls the least needed to show the row. */
  scrollToIndex: (index: number) => void;
}

function viewportHeight(element: HTMLElement | null): number {
  // Before the first layout (or without one, in tests) the window's height stands in.
  return element?.clientHeight || (typeof window === "undefined" ? 0 : window.innerHeight);
}

export interface VirtualRowOptions {
  /** Height of a row not measured yet, in pixels. */
  estimate?: number;
  /** Rows drawn beyond each edge of the visible area. */
  overscan?: number;
  /** Viewport heights of rows drawn ahead on each side besides the overscan. */
  screensAhead?: number;
}

export function useVirtualRows(keys: readonly string[], { estimate = ROW_HEIGHT_ESTIMATE, overscan = ROW_OVERSCAN, screensAhead = 1 }: VirtualRowOptions = {}): VirtualRows {
  const scrollRef = useRef<HTMLDivElement>(null);
  const heights = useRef(new Map<string, number>());
  const observers = useRef(new Map<string, { element: HTMLElement; observer: ResizeObserver | null }>());
  const [version, setVersion] = useState(0);
  const [scrollTop, setScrollTop] = useState(0);
  const [viewport, setViewport] = useState(0);
  const bumpPending = useRef(false);
  /** The offsets last made, with the keys and estimate they were made for. */
  const made = useRef<{ keys: readonly string[]; estimate: number; offsets: readonly number[] } | null>(null);
  /** Keys whose height changed since the offsets were made. */
  const remeasured = useRef(new Set<string>());
  const drawn = useRef({ start: 0, end: 0 });

  useLayoutEffect(() => {
    const element = scrollRef.current;
    setViewport(viewportHeight(element));
    if (!element || typeof ResizeObserver === "undefined") return;
    const observer = new ResizeObserver(() => setViewport(viewportHeight(element)));
    observer.observe(element);
    return () => observer.disconnect();
  }, []);

  useLayoutEffect(
    () => () => {
      for (const { observer } of observers.current.values()) observer?.disconnect();
    },
    [],
  );

  const offsets = useMemo(() => {
    const heightOf = (i: number) => heights.current.get(keys[i]) ?? estimate;
    const last = made.current;
    let next: readonly number[];
    if (last === null || last.estimate !== estimate) next = rowOffsets(keys.length, heightOf);
    else {
      next = last.keys === keys ? last.offsets : spliceRowOffsets(last.offsets, last.keys, keys, heightOf);
      if (remeasured.current.size > 0) next = withRowHeights(next, positionsOfKeys(keys, remeasured.current, drawn.current), heightOf);
    }
    remeasured.current.clear();
    made.current = { keys, estimate, offsets: next };
    return next;
    // `version` counts new measurements.
  }, [keys, version, estimate]);

  const record = useCallback((key: string, element: HTMLElement) => {
    const height = element.getBoundingClientRect().height;
    if (height <= 0 || Math.abs((heights.current.get(key) ?? -1) - height) < 0.5) return;
    heights.current.set(key, height);
    remeasured.current.add(key);
    if (bumpPending.current) return;
    bumpPending.current = true;
    queueMicrotask(() => {
      bumpPending.current = false;
      setVersion((v) => v + 1);
    });
  }, []);

  const measure = useCallback(
    (key: string, element: HTMLElement | null) => {
      const known = observers.current.get(key);
      if (known && known.element !== element) {
        known.observer?.disconnect();
        observers.current.delete(key);
      }
      if (!element) return;
      record(key, element);
      if (!observers.current.has(key)) {
        const observer = typeof ResizeObserver === "undefined" ? null : new ResizeObserver(() => record(key, element));
        observer?.observe(element);
        observers.current.set(key, { element, observer });
      }
    },
    [record],
  );

  const onScroll = useCallback(() => {
    const top = scrollRef.current?.scrollTop ?? 0;
    flushSync(() => setScrollTop(top));
  }, []);

  const scrollToIndex = useCallback(
    (index: number) => {
      const element = scrollRef.current;
      if (!element) return;
      const top = scrollToReveal(offsets, index, element.scrollTop, viewportHeight(element));
      if (top === null) return;
      element.scrollTop = top;
      setScrollTop(top);
    },
    [offsets],
  );

  const ahead = viewport * screensAhead;
  const { start, end } = visibleRange(offsets, scrollTop - ahead, viewport + 2 * ahead, overscan);
  drawn.current = { start, end };
  const total = offsets[offsets.length - 1];
  return { scrollRef, onScroll, start, end, padTop: offsets[start] ?? 0, padBottom: total - (offsets[end] ?? total), measure, scrollToIndex };
}
