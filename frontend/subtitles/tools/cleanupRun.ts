// The Clean Up tool's runs: every change of the file or the options cleans again, and only the
// run asked for last may show its outcome; answers of earlier runs are dropped.
import { failureText } from "../../shell/bridge/bridge";
import { createStore, type ReadableStore } from "../../shell/store";
import { runCleanup, type CleanupOptions, type CleanupResult } from "../cleanupService";
import type { SubtitleBlock } from "../subtitleBlock";

export interface CleanupRunState {
  result: CleanupResult | null;
  /** The failure of the last run, in the back end's words. */
  error: string | null;
}

const NOTHING: CleanupRunState = { result: null, error: null };

export class CleanupRun implements ReadableStore<CleanupRunState> {
  private readonly store = createStore<CleanupRunState>(NOTHING);
  private latest = 0;

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  constructor(private readonly clean: typeof runCleanup = runCleanup) {}

  /** Clears the outcome and, with blocks, cleans them; settles when this run is over. */
  async run(blocks: readonly SubtitleBlock[] | null, options: Readonly<CleanupOptions>): Promise<void> {
    const ticket = ++this.latest;
    this.store.set(NOTHING);
    if (blocks === null) return;
    try {
      const result = await this.clean(blocks, options);
      if (ticket === this.latest) this.store.set({ result, error: null });
    } catch (error) {
      if (ticket === this.latest) this.store.set({ result: null, error: failureText(error) });
    }
  }

  /** Drops the outcome of any run still on its way. */
  stop(): void {
    this.latest++;
  }
}
