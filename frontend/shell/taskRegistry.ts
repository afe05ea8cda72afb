// The app-wide list of work in progress: long jobs and unsaved changes, each under a key
// with a label and, where the work can be stopped, a cancel action. The quit guard, the
// automatic tool updater and the media lists read it.
import { createStore, useStore } from "./store";

export type CancelAction = () => unknown;

export interface TaskEntry {
  label: string;
  /** Stops the work; may return a promise; `false` means it found nothing to stop. */
  onCancel?: CancelAction;
}

export type TaskMap = ReadonlyMap<string, TaskEntry>;

export class TaskRegistry {
  private readonly tasks = createStore<TaskMap>(new Map());
  private readonly refCounts = new Map<string, number>();

  /** Registers, awaits the work and unregisters however it ends; passes on its result or failure. */
  run = async <T>(key: string, label: string, work: Promise<T> | (() => Promise<T>), onCancel?: CancelAction): Promise<T> => {
    this.begin(key, label, onCancel);
    try {
      return await (typeof work === "function" ? work() : work);
    } finally {
      this.end(key);
    }
  };

  /** Opens a registration; the latest label and cancel action under a key win. */
  begin = (key: string, label: string, onCancel?: CancelAction): void => {
    this.refCounts.set(key, (this.refCounts.get(key) ?? 0) + 1);
    const next = new Map(this.tasks.getSnapshot());
    next.set(key, onCancel ? { label, onCancel } : { label });
    this.tasks.set(next);
  };

  /** Closes one registration; the entry goes when the last one closes. Extra ends are ignored. */
  end = (key: string): void => {
    const count = this.refCounts.get(key);
    if (count === undefined) return;
    if (count > 1) {
      this.refCounts.set(key, count - 1);
      return;
    }
    this.refCounts.delete(key);
    const next = new Map(this.tasks.getSnapshot());
    next.delete(key);
    this.tasks.set(next);
  };

  /** The current entries, in the order their keys were first registered; a new map after every change. */
  getTasks = (): TaskMap => this.tasks.getSnapshot();

  /** Keys whose text starts with `prefix` (a file's running work, for instance). */
  keysWithPrefix = (prefix: string): string[] => [...this.tasks.getSnapshot().keys()].filter((key) => key.startsWith(prefix));

  subscribe = (listener: () => void): (() => void) => this.tasks.subscribe(listener);
}

/** The page's one registry. */
export const taskRegistry = new TaskRegistry();

/** The registry's entries, re-rendering on every change. */
export function useTasks(registry: TaskRegistry = taskRegistry): TaskMap {
  return useStore({ subscribe: registry.subscribe, getSnapshot: registry.getTasks });
}
