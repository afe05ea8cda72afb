// The one store primitive of the front end: a value, the listeners that follow it, and a
// setter that replaces the value and tells every listener. Stores hold one of these instead of
// a listener set of their own; screens read them through `useStore` (useSyncExternalStore).
import { useSyncExternalStore } from "react";

export type Unsubscribe = () => void;

/** What a screen needs to follow a value: React's useSyncExternalStore pair. */
export interface ReadableStore<T> {
  /** The current value; the same object until the next `set`. */
  getSnapshot: () => T;
  subscribe: (listener: () => void) => Unsubscribe;
}

export interface Store<T> extends ReadableStore<T> {
  /** Replaces the value and calls every listener, also when the new value equals the old. */
  set: (next: T) => void;
}

export function createStore<T>(initial: T): Store<T> {
  let value = initial;
  const listeners = new Set<() => void>();
  return {
    getSnapshot: () => value,
    subscribe: (listener) => {
      listeners.add(listener);
      return () => {
        listeners.delete(listener);
      };
    },
    set: (next) => {
      value = next;
      // A listener that subscribes or unsubscribes while being told changes only later rounds.
      for (const listener of [...listeners]) listener();
    },
  };
}

/** The store's value in a component, re-rendering after every `set`. */
export function useStore<T>(store: ReadableStore<T>): T {
  return useSyncExternalStore(store.subscribe, store.getSnapshot);
}
