// A screen whose code is loaded the first time it is shown, so the page's first screen parses
// only what it needs. The root shows the screen's frame while its code arrives.
import { createElement, lazy, type ComponentType, type ReactNode } from "react";

/** The element of a screen loaded on first use: `lazyScreen(() => import("./X").then((m) => m.X))`. */
export function lazyScreen(load: () => Promise<ComponentType>): ReactNode {
  return createElement(lazy(async () => ({ default: await load() })));
}
