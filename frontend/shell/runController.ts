// The one way a screen runs a long job: one cancellable run at a time, its state in a store the
// screen reads (running, the work's last progress report, the result), a start that hands the
// work an abort signal and a progress reporter, and a stop. Only the current run may set a
// result, report progress or end "running". A tool that works on an opened document also
// calls `documentChanged` when another one opens, which drops the result and aborts the run.
// A run the user stopped may still leave a result (what was done before the stop); a failure
// that is not a cancellation is shown in an error box under the controller's failure title.
import { showError } from "./kit";
import { createStore, type ReadableStore } from "./store";

export interface RunState<R, P = never> {
  result: R | null;
  isRunning: boolean;
  /** The running work's last report; none before its first one and once the run has ended. */
  progress?: P;
}

/**
 * The work of one run; it should end (best with an abort error) once the signal fires. What it
 * reports becomes the state's `progress` while the run is the current one.
 */
export type RunWork<R, P = never> = (signal: AbortSignal, report: (progress: P) => void) => Promise<R>;
/** What a run stopped by the user leaves; nothing (null or undefined) leaves no result. */
export type AfterStop<R> = () => R | null | undefined;
/** Shows a failure to the user: the title and the error. */
export type FailureReporter = (title: string, error: unknown) => unknown;

const IDLE: RunState<never> = { result: null, isRunning: false };

/** An abort error of any origin (the page's own, a fetch's, the engine's "Cancelled"). */
export function isAbortError(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}

export class RunController<R, P = never> implements ReadableStore<RunState<R, P>> {
  private readonly store = createStore<RunState<R, P>>(IDLE);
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
  async start(work: RunWork<R, P>, afterStop?: AfterStop<R>): Promise<void> {
    this.current?.abort();
    const controller = new AbortController();
    this.current = controller;
    this.stoppedByUser = null;
    this.store.set({ result: null, isRunning: true });
    let result: R | null = null;
    const report = (progress: P): void => {
      if (this.current === controller) this.store.set({ result: null, isRunning: true, progress });
    };
    try {
      const value = await work(controller.signal, report);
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

  get isRunning(): boolean {
    return this.store.getSnapshot().isRunning;
  }

  /** Stops the current run at the user's request; its after-stop value may become the result. Answers whether one ran. */
  stop(): boolean {
    if (this.current === null) return false;
    this.stoppedByUser = this.current;
    this.current.abort();
    return true;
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
