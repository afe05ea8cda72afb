// The page's copy of the voice library listing. Every change of the library goes through
// `change`, which reloads the listing afterwards, so every view shows the library after it.
// Several loads may be in flight at once; the one started last decides the state.
import { useEffect } from "react";
import { failureText } from "../shell/bridge/bridge";
import { createStore, useStore } from "../shell/store";
import { voiceLibraryList, type LibraryView } from "./voiceLibraryClient";

export interface VoiceLibraryState {
  /** The last listing, or null before the first successful load. */
  library: LibraryView | null;
  /** The failure of the last load, or null. */
  error: string | null;
  loading: boolean;
}

export class VoiceLibraryStore {
  private readonly state = createStore<VoiceLibraryState>({ library: null, error: null, loading: false });
  private loadNumber = 0;
  private everLoaded = false;

  getState = (): VoiceLibraryState => this.state.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);

  /** Whether a load was started since this store was made. */
  loadStarted = (): boolean => this.everLoaded;

  /** Loads the listing; an answer (or failure) of a load that a later one overtook is dropped. */
  refresh = async (): Promise<void> => {
    this.everLoaded = true;
    const number = ++this.loadNumber;
    this.update({ loading: true });
    try {
      const library = await voiceLibraryList();
      if (number === this.loadNumber) this.update({ library, error: null, loading: false });
    } catch (error) {
      if (number === this.loadNumber) this.update({ error: failureText(error), loading: false });
    }
  };

  /** Runs a change of the library, reloads the listing however it ended, then passes its result or failure on. */
  change = async <T>(action: () => Promise<T>): Promise<T> => {
    try {
      return await action();
    } finally {
      await this.refresh();
    }
  };

  private update(part: Partial<VoiceLibraryState>): void {
    this.state.set({ ...this.state.getSnapshot(), ...part });
  }
}

/** The store every voice view of the page shares. */
export const voiceLibraryStore = new VoiceLibraryStore();

/** The library state for a view; the first view shown since the page started loads the listing. */
export function useVoiceLibrary(store: VoiceLibraryStore = voiceLibraryStore): VoiceLibraryState {
  const state = useStore({ subscribe: store.subscribe, getSnapshot: store.getState });
  useEffect(() => {
    if (!store.loadStarted()) void store.refresh();
  }, [store]);
  return state;
}
