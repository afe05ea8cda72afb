import { useEffect, useRef } from "react";
import { listenEvent } from "./bridge/bridge";

/** Listens to a back-end event while the component is mounted; the latest handler is called. */
export function useEvent<P = unknown>(name: string, handler: (payload: P) => void): void {
  const handlerRef = useRef(handler);
  handlerRef.current = handler;
  useEffect(() => {
    let stopped = false;
    let unlisten: (() => void) | null = null;
    listenEvent<P>(name, (payload) => handlerRef.current(payload)).then(
      (stop) => {
        if (stopped) stop();
        else unlisten = stop;
      },
      (error: unknown) => console.error(`[shell] Could not listen to "${name}":`, error),
    );
    return () => {
      stopped = true;
      unlisten?.();
    };
  }, [name]);
}
