// Files dragged onto the window, for a screen: its handler hears each drop while the screen is
// shown, and the answer says whether files are over the window now (for a drop overlay).
import { useEffect, useRef, useState } from "react";
import { failureText } from "./bridge/bridge";
import { fileDrops } from "./bridge/pageServices";

/** Calls `onDrop` with the paths of every drop while mounted; answers whether files are being dragged over. */
export function useFileDrops(onDrop: (paths: string[]) => void, logName: string): boolean {
  const [dragging, setDragging] = useState(false);
  const handler = useRef(onDrop);
  handler.current = onDrop;
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    fileDrops
      .listen((event) => {
        if (event.type === "drop") {
          setDragging(false);
          handler.current(event.paths);
        } else setDragging(event.type !== "leave");
      })
      .then(
        (stop) => (stopped ? stop() : (unlisten = stop)),
        (error: unknown) => console.error(`[${logName}] Could not listen for dropped files:`, failureText(error)),
      );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [logName]);
  return dragging;
}
