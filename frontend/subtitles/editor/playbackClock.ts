// The editor's playback position: one observable number of seconds. The player moves it; the
// few parts that draw the playhead or act at it read it here, so that the position never becomes
// state of the whole screen.
import { createStore, useStore } from "../../shell/store";

export interface PlaybackClock {
  /** The position in seconds. */
  get(): number;
  /** Calls the listener on every change of the position; answers the unsubscribe. */
  subscribe(listener: () => void): () => void;
}

export interface SettablePlaybackClock extends PlaybackClock {
  /** Moves the position; a negative or unreadable value counts as 0, an equal one changes nothing. */
  set(seconds: number): void;
}

export function createPlaybackClock(initial = 0): SettablePlaybackClock {
  const position = createStore(clampPosition(initial));
  return {
    get: position.getSnapshot,
    subscribe: position.subscribe,
    set: (seconds) => {
      const next = clampPosition(seconds);
      if (next !== position.getSnapshot()) position.set(next);
    },
  };
}

function clampPosition(seconds: number): number {
  return Number.isFinite(seconds) && seconds > 0 ? seconds : 0;
}

/** The position in a component that draws it, re-rendering on every change. */
export function usePlaybackPosition(clock: PlaybackClock): number {
  return useStore({ subscribe: clock.subscribe, getSnapshot: clock.get });
}
