// Whether the editor shows its video panel: kept in the page's local storage, so it stays as
// the user left it across runs. "false" hides the panel; anything else, or nothing, shows it.
import { useCallback, useState } from "react";

export const SHOW_VIDEO_KEY = "subtitleEditor_showVideo";

export function readShowVideo(): boolean {
  return globalThis.localStorage?.getItem(SHOW_VIDEO_KEY) !== "false";
}

export function writeShowVideo(show: boolean): void {
  globalThis.localStorage?.setItem(SHOW_VIDEO_KEY, show ? "true" : "false");
}

/** The setting in a component: the value, and a setter that also stores it. */
export function useShowVideo(): [boolean, (show: boolean) => void] {
  const [show, setShow] = useState(readShowVideo);
  const change = useCallback((next: boolean) => {
    writeShowVideo(next);
    setShow(next);
  }, []);
  return [show, change];
}
