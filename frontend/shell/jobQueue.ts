// A keyed queue of jobs of one kind with a limit on how many run at once. It keeps each
// finished job's result by key, counts the jobs of the current batch and publishes a new
// snapshot on every change. The work itself is the runner's; the queue knows nothing of
// commands or files.
import { failureText, isCancellation } from "./bridge/bridge";
import { createStore, useStore, type Store } from "./store";

export interface Job {
  key: string;
}

export interface JobRunner<J extends Job, O> {
  /**
   * Does the job; resolves to its output or null; rejects to report failure, or with a
   * cancellation (`isCancellation`: a command that ended cancelled, or an abort) when stopped.
   */
  run(job: J, parallelism: number, signal: AbortSignal): Promise<O | null>;
  /** Asks the work behind a running job to stop. */
  cancel(job: J): unknown;
  /** Clears any progress display the runner keeps for the job. */
  forgetProgress(job: J): void;
}

export type JobResult<O> = { ok: true; output: O } | { ok: false; error: string };

export interface Batch {
  total: number;
  done: number;
  failed: number;
  active: boolean;
}

export interface JobQueueSnapshot<O> {
  queued: string[];
  running: string[];
  results: ReadonlyMap<string, JobResult<O>>;
  batch: Batch | null;
}

/** The limit as the queue uses it: whole, at least 1; anything that is not a number counts as 1. */
export function clampConcurrency(value: unknown): number {
  if (typeof value !== "number" || Number.isNaN(value) || value < 1) return 1;
  return Math.floor(value);
}

export class JobQueue<J extends Job, O = unknown> {
  private queue: J[] = [];
  private readonly running = new Map<string, { job: J; controller: AbortController }>();
  private readonly results = new Map<string, JobResult<O>>();
  private readonly skipped = new Set<string>();
  private readonly stopped = new Set<string>();
  private batch: Batch | null = null;
  private readonly snapshot: Store<JobQueueSnapshot<O>>;

  constructor(
    private readonly runner: JobRunner<J, O>,
    private readonly concurrency: () => number = () => 1,
  ) {
    this.snapshot = createStore(this.makeSnapshot());
  }

  /** Adds jobs at the end; keys already waiting or running are left out. */
  enqueue = (jobs: readonly J[]): void => {
    const added = jobs.filter((job) => !this.isWaiting(job.key) && !this.running.has(job.key));
    if (added.length === 0) return;
    for (const job of added) {
      this.results.delete(job.key);
      this.skipped.delete(job.key);
    }
    this.queue.push(...added);
    if (this.batch?.active) this.batch.total += added.length;
    else this.batch = { total: added.length, done: 0, failed: 0, active: true };
    this.pump();
  };

  /** Starts waiting jobs under the current limit (after the limit's setting changed). */
  refill = (): void => {
    this.pump();
  };

  /** Takes a job out of the queue and the results, and cancels it if it runs. */
  remove = (key: string): void => {
    this.removeKey(key);
    this.publish();
  };

  /** `remove` for every waiting, finished or running key that matches. */
  removeWhere = (predicate: (key: string) => boolean): void => {
    const keys = new Set([...this.queue.map((job) => job.key), ...this.results.keys(), ...this.running.keys()]);
    for (const key of keys) if (predicate(key)) this.removeKey(key);
    this.publish();
  };

  /** Empties the queue and cancels every running job. */
  stop = (): void => {
    this.lowerTotal(this.queue.length);
    this.queue = [];
    for (const [key, entry] of this.running) {
      this.stopped.add(key);
      this.cancelRunning(entry);
    }
    this.publish();
  };

  /** Forgets a batch that has ended; an active batch stays. */
  dismissBatch = (): void => {
    if (this.batch?.active) return;
    this.batch = null;
    this.publish();
  };

  getSnapshot = (): JobQueueSnapshot<O> => this.snapshot.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.snapshot.subscribe(listener);

  private isWaiting(key: string): boolean {
    return this.queue.some((job) => job.key === key);
  }

  private limit(): number {
    try {
      return clampConcurrency(this.concurrency());
    } catch (error) {
      console.error("[JobQueue] concurrency setting failed:", error);
      return 1;
    }
  }

  private pump(): void {
    const limit = this.limit();
    while (this.running.size < limit && this.queue.length > 0) {
      const job = this.queue.shift() as J;
      const controller = new AbortController();
      this.running.set(job.key, { job, controller });
      const parallelism = Math.min(limit, this.running.size + this.queue.length);
      void this.runJob(job, parallelism, controller.signal);
    }
    if (this.running.size === 0 && this.batch?.active) {
      this.batch.active = false;
      if (this.batch.total <= 0) this.batch = null;
    }
    this.publish();
  }

  private async runJob(job: J, parallelism: number, signal: AbortSignal): Promise<void> {
    const { key } = job;
    let pending: Promise<O | null>;
    try {
      pending = this.runner.run(job, parallelism, signal);
    } catch (reason) {
      pending = Promise.reject(reason);
    }
    // Awaiting always yields, so a job that fails at once still ends after `pump` returns.
    try {
      const output = await pending;
      if (this.skipped.delete(key)) {
        this.lowerTotal(1);
      } else {
        if (output !== null && output !== undefined) this.results.set(key, { ok: true, output });
        this.countDone(false);
      }
    } catch (reason) {
      this.finishFailed(job, failureText(reason), reason);
    } finally {
      this.stopped.delete(key);
      this.running.delete(key);
      this.pump();
    }
  }

  private finishFailed(job: J, message: string, reason: unknown): void {
    const { key } = job;
    try {
      this.runner.forgetProgress(job);
    } catch (error) {
      console.error(`[JobQueue] ${key}: clearing progress failed:`, error);
    }
    const removed = this.skipped.delete(key);
    if (isCancellation(reason)) {
      if (!removed && !this.stopped.has(key)) {
        // Cancelled from outside the queue (elsewhere in the page, or by the quit guard):
        // the jobs waiting behind it are dropped too.
        this.lowerTotal(this.queue.length);
        this.queue = [];
      }
      this.lowerTotal(1);
      return;
    }
    if (removed) {
      // Removed while it ran: the failure belongs to no listed job any more.
      this.lowerTotal(1);
      return;
    }
    console.error(`[JobQueue] ${key} failed:`, reason);
    this.results.set(key, { ok: false, error: message });
    this.countDone(true);
  }

  private removeKey(key: string): void {
    const before = this.queue.length;
    this.queue = this.queue.filter((job) => job.key !== key);
    this.lowerTotal(before - this.queue.length);
    this.results.delete(key);
    const entry = this.running.get(key);
    if (entry) {
      this.skipped.add(key);
      this.cancelRunning(entry);
    }
  }

  private cancelRunning(entry: { job: J; controller: AbortController }): void {
    entry.controller.abort();
    try {
      const answer = this.runner.cancel(entry.job);
      if (answer instanceof Promise) {
        answer.catch((error: unknown) => console.error(`[JobQueue] ${entry.job.key}: cancel failed:`, error));
      }
    } catch (error) {
      console.error(`[JobQueue] ${entry.job.key}: cancel failed:`, error);
    }
  }

  private lowerTotal(count: number): void {
    if (this.batch && count > 0) this.batch.total -= count;
  }

  private countDone(failed: boolean): void {
    if (!this.batch) return;
    this.batch.done += 1;
    if (failed) this.batch.failed += 1;
  }

  private makeSnapshot(): JobQueueSnapshot<O> {
    return {
      queued: this.queue.map((job) => job.key),
      running: [...this.running.keys()],
      results: new Map(this.results),
      batch: this.batch ? { ...this.batch } : null,
    };
  }

  private publish(): void {
    this.snapshot.set(this.makeSnapshot());
  }
}

/** Where one key stands in a queue: running, waiting (1 for the next), finished well or failed, or none of these. */
export type JobState<O> =
  | { kind: "idle" }
  | { kind: "running" }
  | { kind: "queued"; position: number }
  | { kind: "done"; output: O }
  | { kind: "failed"; error: string };

export function jobState<O>(snapshot: JobQueueSnapshot<O>, key: string): JobState<O> {
  if (snapshot.running.includes(key)) return { kind: "running" };
  const position = snapshot.queued.indexOf(key);
  if (position >= 0) return { kind: "queued", position: position + 1 };
  const result = snapshot.results.get(key);
  if (!result) return { kind: "idle" };
  return result.ok ? { kind: "done", output: result.output } : { kind: "failed", error: result.error };
}

/** A queue's snapshot, re-rendering on every change. */
export function useJobQueue<J extends Job, O>(queue: JobQueue<J, O>): JobQueueSnapshot<O> {
  return useStore(queue);
}
