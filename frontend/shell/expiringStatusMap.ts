// Status entries by key that go away on their own a while after they are finished: the
// progress stores of long jobs keep a finished entry on screen for a moment, then drop it.
// Removals wait on the page clock, so tests move time by hand.
import { getClock } from "./clock";
import { createStore, type ReadableStore } from "./store";

export class ExpiringStatusMap<K, V> implements ReadableStore<ReadonlyMap<K, V>> {
  private readonly entries = createStore<ReadonlyMap<K, V>>(new Map());
  // The pending removal of a key: a wake-up removes only while its token is still the key's.
  private readonly pending = new Map<K, number>();
  private nextToken = 0;

  /** The current entries; a new map after every change. */
  getAll = (): ReadonlyMap<K, V> => this.entries.getSnapshot();
  getSnapshot = this.getAll;

  get = (key: K): V | undefined => this.entries.getSnapshot().get(key);

  subscribe = (listener: () => void): (() => void) => this.entries.subscribe(listener);

  /** Replaces the key's entry; a removal scheduled for the key is called off. */
  set = (key: K, entry: V): void => {
    this.pending.delete(key);
    const next = new Map(this.entries.getSnapshot());
    next.set(key, entry);
    this.entries.set(next);
  };

  /** Removes the key's entry now (and any removal scheduled for it). */
  drop = (key: K): void => {
    this.pending.delete(key);
    if (!this.entries.getSnapshot().has(key)) return;
    const next = new Map(this.entries.getSnapshot());
    next.delete(key);
    this.entries.set(next);
  };

  /** Removes the key's entry after `ms`, unless a later `set` or `dropAfter` of the key comes first. */
  dropAfter = (key: K, ms: number): void => {
    const token = ++this.nextToken;
    this.pending.set(key, token);
    void getClock()
      .sleep(ms)
      .then(() => {
        if (this.pending.get(key) === token) this.drop(key);
      });
  };
}
