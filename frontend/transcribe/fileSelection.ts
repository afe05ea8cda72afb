// Which files of a media list are checked. A file is checked when it first appears in the
// list and unchecked when it leaves; the user toggles the rest. It follows the list for the
// whole page, so files added while the screen is closed are checked too.
import type { MediaFileList } from "../media/mediaFileList";
import { createStore, useStore } from "../shell/store";

export class FileSelection {
  private readonly store = createStore<ReadonlySet<string>>(new Set());
  private known = new Set<string>();

  constructor(private readonly list: MediaFileList) {
    this.sync();
    list.subscribe(this.sync);
  }

  getChecked = (): ReadonlySet<string> => this.store.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private get checked(): ReadonlySet<string> {
    return this.store.getSnapshot();
  }

  /** Checks or unchecks files; only files whose probe is ready can be checked. */
  setChecked = (paths: readonly string[], on: boolean): void => {
    const ready = new Set(this.list.getFiles().filter((file) => file.status === "ready").map((file) => file.info.path));
    const next = new Set(this.checked);
    for (const path of paths) {
      if (!on) next.delete(path);
      else if (ready.has(path)) next.add(path);
    }
    this.replace(next);
  };

  private sync = (): void => {
    const paths = new Set(this.list.getFiles().map((file) => file.info.path));
    const next = new Set([...this.checked].filter((path) => paths.has(path)));
    for (const path of paths) if (!this.known.has(path)) next.add(path);
    this.known = paths;
    if (next.size !== this.checked.size || [...next].some((path) => !this.checked.has(path))) this.replace(next);
  };

  private replace(next: ReadonlySet<string>): void {
    this.store.set(next);
  }
}

export function useFileSelection(selection: FileSelection): ReadonlySet<string> {
  return useStore({ subscribe: selection.subscribe, getSnapshot: selection.getChecked });
}
