// One cancellable run at a time for a tool that works on an opened document: the run's result,
// whether it is running, a start that hands the work an abort signal, and a stop. Only the
// current run may set a result or end "running"; opening another document drops the result
// and aborts the run. A run the user stopped may still leave a result (what was done before
// the stop); a failure that is not a cancellation is shown in an error box under the tool's
// failure title.
import { showError } from "../../shell/kit";
import { createStore, type ReadableStore } from "../../shell/store";

export interface RunState<R> {
  result: R | null;
  isRunning: boolean;
}

/** The work of one run; it should end (best with an abort error) once the signal fires. */
export type RunWork<R> = (signal: AbortSignal) => Promise<R>;
/** What a run stopped by the user leaves; nothing (null or undefined) leaves no result. */
export type AfterStop<R> = () => R | null | undefined;
/** Shows a failure to the user: the title and the error. */
export type FailureReporter = (title: string, error: unknown) => unknown;

const IDLE: RunState<never> = { result: null, isRunning: false };

/** An abort error of any origin (the page's own, a fetch's, the engine's "Cancelled"). */
export function isAbortError(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}

export class RunController<R> implements ReadableStore<RunState<R>> {
  private readonly store = createStore<RunState<R>>(IDLE);
  private current: AbortController | null = null;
  private stoppedByUser: AbortController | null = null;
  private documents = 0;

  readonly subscribe = this.store.subscribe;
  readonly getSnapshot = this.store.getSnapshot;

  constructor(
    readonly errorTitle: string,
    private readonly reportFailure: FailureReporter = showError,
  ) {}

  /** Counts document changes; a caller that awaited something before `start` compares it. */
  get documentGeneration(): number {
    return this.documents;
  }

  /**
   * Runs the work: the result is cleared and running set; the work's answer becomes the result
   * unless the run was aborted. A run still going is aborted first. Settles when the run ends.
   */
  async start(work: RunWork<R>, afterStop?: AfterStop<R>): Promise<void> {
    this.current?.abort();
    const controller = new AbortController();
    this.current = controller;
    this.stoppedByUser = null;
    this.store.set({ result: null, isRunning: true });
    let result: R | null = null;
    try {
      const value = await work(controller.signal);
      if (!controller.signal.aborted) result = value;
    } catch (error) {
      // An error that arrives once the run was aborted is part of the stop, not a failure.
      if (isAbortError(error) || controller.signal.aborted) {
        if (this.stoppedByUser === controller && this.current === controller) result = afterStop?.() ?? null;
      } else if (this.current === controller) {
        void this.reportFailure(this.errorTitle, error);
      }
    }
    if (this.current !== controller) return;
    this.current = null;
    this.store.set({ result, isRunning: false });
  }

  /** Stops the current run at the user's request; its after-stop value may become the result. */
  stop(): void {
    if (this.current === null) return;
    this.stoppedByUser = this.current;
    this.current.abort();
  }

  /** Another document was opened (or it was closed): the result goes and a run is aborted. */
  documentChanged(): void {
    this.documents++;
    const running = this.current;
    this.current = null;
    this.stoppedByUser = null;
    running?.abort();
    this.store.set(IDLE);
  }
}
