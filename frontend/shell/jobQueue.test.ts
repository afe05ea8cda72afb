import { afterEach, beforeEach, describe, expect, test, vi } from "vitest";
import { CommandError } from "./bridge/bridge";
import { JobQueue, clampConcurrency, type Job, type JobRunner } from "./jobQueue";

interface TestJob extends Job {
  key: string;
}

interface Started {
  job: TestJob;
  parallelism: number;
  signal: AbortSignal;
  resolve: (output: string | null) => void;
  reject: (reason: unknown) => void;
}

/** How a job's command answers when its work was cancelled. */
const cancelledFailure = () => new CommandError("transcribe_video", "Transcription cancelled", "cancelled");

/** A runner whose jobs end only when the test says so. */
function makeRunner() {
  const started: Started[] = [];
  const cancelled: string[] = [];
  const forgotten: string[] = [];
  const runner: JobRunner<TestJob, string> = {
    run: (job, parallelism, signal) =>
      new Promise<string | null>((resolve, reject) => started.push({ job, parallelism, signal, resolve, reject })),
    cancel: (job) => {
      cancelled.push(job.key);
    },
    forgetProgress: (job) => {
      forgotten.push(job.key);
    },
  };
  const find = (key: string) => {
    const found = [...started].reverse().find((s) => s.job.key === key);
    if (!found) throw new Error(`${key} never started`);
    return found;
  };
  return { runner, started, cancelled, forgotten, find };
}

const jobs = (...keys: string[]): TestJob[] => keys.map((key) => ({ key }));
const flush = async () => {
  for (let i = 0; i < 10; i++) await Promise.resolve();
};

let errorSpy: ReturnType<typeof vi.spyOn>;
beforeEach(() => {
  errorSpy = vi.spyOn(console, "error").mockImplementation(() => undefined);
});
afterEach(() => {
  errorSpy.mockRestore();
});

describe("enqueue", () => {
  test.each([
    { name: "a waiting key", keys: ["a", "b"], again: ["b"] },
    { name: "a running key", keys: ["a"], again: ["a"] },
  ])("enqueuing $name changes nothing and publishes nothing", ({ keys, again }) => {
    const { runner, started } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs(...keys));
    const before = queue.getSnapshot();
    const listener = vi.fn();
    queue.subscribe(listener);

    queue.enqueue(jobs(...again));

    expect(listener).not.toHaveBeenCalled();
    expect(queue.getSnapshot()).toBe(before);
    expect(started).toHaveLength(1);
    expect(before.batch?.total).toBe(keys.length);
  });

  test("a key with a stored result is cleared and run again", async () => {
    const { runner, started, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a"));
    find("a").resolve("first.srt");
    await flush();
    expect(queue.getSnapshot().results.get("a")).toEqual({ ok: true, output: "first.srt" });

    queue.enqueue(jobs("a"));

    expect(queue.getSnapshot().results.has("a")).toBe(false);
    expect(queue.getSnapshot().running).toEqual(["a"]);
    expect(started).toHaveLength(2);
    expect(queue.getSnapshot().batch).toEqual({ total: 1, done: 0, failed: 0, active: true });
  });

  test("a job that resolves to null is counted done but keeps no result", async () => {
    const { runner, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a"));
    find("a").resolve(null);
    await flush();
    expect(queue.getSnapshot().results.size).toBe(0);
    expect(queue.getSnapshot().batch).toEqual({ total: 1, done: 1, failed: 0, active: false });
  });
});

describe("concurrency", () => {
  test.each([
    { limit: 0, running: 1 },
    { limit: -2, running: 1 },
    { limit: Number.NaN, running: 1 },
    { limit: "3" as unknown as number, running: 1 },
    { limit: undefined as unknown as number, running: 1 },
    { limit: 1, running: 1 },
    { limit: 2.7, running: 2 },
    { limit: 3, running: 3 },
    { limit: 10, running: 5 },
  ])("a limit of $limit runs $running of five jobs at once", ({ limit, running }) => {
    const { runner } = makeRunner();
    const queue = new JobQueue(runner, () => limit);
    queue.enqueue(jobs("a", "b", "c", "d", "e"));
    expect(queue.getSnapshot().running).toHaveLength(running);
    expect(queue.getSnapshot().queued).toHaveLength(5 - running);
    expect(clampConcurrency(limit)).toBe(running === 5 ? 10 : running);
  });

  test("three jobs under a limit of two all start with parallelism 2", async () => {
    const { runner, started, find } = makeRunner();
    const queue = new JobQueue(runner, () => 2);
    queue.enqueue(jobs("a", "b", "c"));
    expect(started.map((s) => [s.job.key, s.parallelism])).toEqual([
      ["a", 2],
      ["b", 2],
    ]);
    find("a").resolve("x");
    await flush();
    expect(started.map((s) => [s.job.key, s.parallelism])).toEqual([
      ["a", 2],
      ["b", 2],
      ["c", 2],
    ]);
  });

  test("the limit is read at every pump: raising it and refilling starts more", () => {
    const { runner, started } = makeRunner();
    let limit = 1;
    const queue = new JobQueue(runner, () => limit);
    queue.enqueue(jobs("a", "b", "c"));
    expect(started).toHaveLength(1);
    limit = 3;
    queue.refill();
    expect(started.map((s) => s.job.key)).toEqual(["a", "b", "c"]);
    expect(started[2].parallelism).toBe(3);
  });

  test("a limit function that throws counts as 1", () => {
    const { runner } = makeRunner();
    const queue = new JobQueue(runner, () => {
      throw new Error("setting unreadable");
    });
    queue.enqueue(jobs("a", "b"));
    expect(queue.getSnapshot().running).toEqual(["a"]);
  });
});

type Outcome = { kind: "output"; value: string } | { kind: "null" } | { kind: "error"; reason: unknown };
const settle = (s: Started, outcome: Outcome) => {
  if (outcome.kind === "output") s.resolve(outcome.value);
  else if (outcome.kind === "null") s.resolve(null);
  else s.reject(outcome.reason);
};

describe("remove", () => {
  test.each<{ name: string; outcome: Outcome }>([
    { name: "finishes with an output", outcome: { kind: "output", value: "out.srt" } },
    { name: "finishes with null", outcome: { kind: "null" } },
    { name: "ends cancelled", outcome: { kind: "error", reason: cancelledFailure() } },
    { name: "fails with another error", outcome: { kind: "error", reason: new Error("FFmpeg crashed") } },
  ])("a running job removed that then $name keeps no result and leaves the queue going", async ({ outcome }) => {
    const { runner, started, cancelled, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b"));
    const a = find("a");

    queue.remove("a");
    expect(a.signal.aborted).toBe(true);
    expect(cancelled).toEqual(["a"]);
    settle(a, outcome);
    await flush();

    expect(queue.getSnapshot().results.has("a")).toBe(false);
    expect(queue.getSnapshot().running).toEqual(["b"]);
    expect(started.map((s) => s.job.key)).toEqual(["a", "b"]);
    expect(queue.getSnapshot().batch).toEqual({ total: 1, done: 0, failed: 0, active: true });
    find("b").resolve("b.srt");
    await flush();
    expect(queue.getSnapshot().batch).toEqual({ total: 1, done: 1, failed: 0, active: false });
    expect([...queue.getSnapshot().results.keys()]).toEqual(["b"]);
  });

  test("removing a waiting job takes it out of the queue and the batch", () => {
    const { runner } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b", "c"));
    queue.remove("b");
    expect(queue.getSnapshot().queued).toEqual(["c"]);
    expect(queue.getSnapshot().batch?.total).toBe(2);
  });

  test("removing a finished job deletes its result", async () => {
    const { runner, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a"));
    find("a").reject(new Error("no audio"));
    await flush();
    expect(queue.getSnapshot().results.get("a")).toEqual({ ok: false, error: "no audio" });
    queue.remove("a");
    expect(queue.getSnapshot().results.size).toBe(0);
  });

  test("a batch whose every job was removed disappears once nothing runs", async () => {
    const { runner, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b"));
    queue.remove("b");
    queue.remove("a");
    find("a").reject(cancelledFailure());
    await flush();
    expect(queue.getSnapshot().batch).toBeNull();
  });

  test("removeWhere matches waiting, running and finished keys", async () => {
    const { runner, cancelled, find } = makeRunner();
    const queue = new JobQueue(runner, () => 2);
    queue.enqueue(jobs("/v/one.mp4", "/w/two.mp4"));
    find("/v/one.mp4").resolve("one.srt");
    await flush();
    queue.enqueue(jobs("/v/three.mp4", "/v/four.mp4", "/w/five.mp4"));
    // Running: two, three. Waiting: four, five. Finished: one.
    queue.removeWhere((key) => key.startsWith("/v/"));
    const snap = queue.getSnapshot();
    expect(cancelled).toEqual(["/v/three.mp4"]);
    expect(snap.queued).toEqual(["/w/five.mp4"]);
    expect(snap.results.size).toBe(0);
  });
});

describe("cancellation", () => {
  test("a cancel from outside the queue drops the waiting jobs and stores nothing", async () => {
    const { runner, started, forgotten, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b", "c"));
    expect(queue.getSnapshot().batch?.total).toBe(3);

    find("a").reject(cancelledFailure());
    await flush();

    const snap = queue.getSnapshot();
    expect(snap.queued).toEqual([]);
    expect(snap.running).toEqual([]);
    expect(snap.results.size).toBe(0);
    expect(snap.batch).toBeNull();
    expect(started).toHaveLength(1);
    expect(forgotten).toEqual(["a"]);
  });

  test("an outside cancel keeps the counts of jobs already finished", async () => {
    const { runner, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b", "c"));
    find("a").resolve("a.srt");
    await flush();
    find("b").reject(new DOMException("Cancelled", "AbortError"));
    await flush();
    expect(queue.getSnapshot().batch).toEqual({ total: 1, done: 1, failed: 0, active: false });
    expect([...queue.getSnapshot().results.keys()]).toEqual(["a"]);
  });

  test("stop empties the queue, cancels what runs and leaves a cancelled job uncounted", async () => {
    const { runner, cancelled, find } = makeRunner();
    const queue = new JobQueue(runner, () => 2);
    queue.enqueue(jobs("a", "b", "c", "d"));
    queue.stop();
    expect(cancelled).toEqual(["a", "b"]);
    expect(queue.getSnapshot().queued).toEqual([]);
    find("a").reject(cancelledFailure());
    find("b").resolve("b.srt");
    await flush();
    expect(queue.getSnapshot().batch).toEqual({ total: 1, done: 1, failed: 0, active: false });
    expect([...queue.getSnapshot().results.keys()]).toEqual(["b"]);
  });

  test("a runner whose cancel rejects does not break the queue", async () => {
    const { runner, find } = makeRunner();
    runner.cancel = () => Promise.reject(new Error("back end gone"));
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b"));
    queue.remove("a");
    find("a").reject(cancelledFailure());
    await flush();
    expect(queue.getSnapshot().running).toEqual(["b"]);
  });
});

describe("failures and the batch", () => {
  test.each([
    { reason: new Error("Whisper failed: out of memory"), stored: "Whisper failed: out of memory" },
    // Only the ending tells a cancellation: a failure in those words is still a failure.
    { reason: new CommandError("transcribe_video", "Transcription cancelled"), stored: "Transcription cancelled" },
    { reason: new Error("Transcription cancelled"), stored: "Transcription cancelled" },
    { reason: "plain sentence", stored: "plain sentence" },
    { reason: 42, stored: "42" },
    { reason: { message: "object with a message" }, stored: "object with a message" },
    { reason: undefined, stored: "Unknown error" },
    { reason: null, stored: "Unknown error" },
    { reason: "", stored: "Unknown error" },
    { reason: new Error(""), stored: "Unknown error" },
  ])("a failure of $reason is stored as $stored", async ({ reason, stored }) => {
    const { runner, forgotten, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b"));
    find("a").reject(reason);
    await flush();
    expect(queue.getSnapshot().results.get("a")).toEqual({ ok: false, error: stored });
    expect(queue.getSnapshot().running).toEqual(["b"]);
    expect(forgotten).toEqual(["a"]);
    expect(errorSpy).toHaveBeenCalledWith("[JobQueue] a failed:", reason);
  });

  test("a job that throws before returning a promise is a failure like any other", async () => {
    const { runner } = makeRunner();
    runner.run = () => {
      throw new Error("bad arguments");
    };
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a", "b"));
    await flush();
    expect(queue.getSnapshot().results.get("b")).toEqual({ ok: false, error: "bad arguments" });
    expect(queue.getSnapshot().batch).toEqual({ total: 2, done: 2, failed: 2, active: false });
  });

  test("a batch grows while it runs, ends inactive and stays until dismissed", async () => {
    const { runner, find } = makeRunner();
    const queue = new JobQueue(runner);
    queue.enqueue(jobs("a"));
    queue.enqueue(jobs("b"));
    expect(queue.getSnapshot().batch).toEqual({ total: 2, done: 0, failed: 0, active: true });

    queue.dismissBatch();
    expect(queue.getSnapshot().batch?.active).toBe(true);

    find("a").resolve("a.srt");
    await flush();
    find("b").reject(new Error("boom"));
    await flush();
    expect(queue.getSnapshot().batch).toEqual({ total: 2, done: 2, failed: 1, active: false });

    queue.enqueue(jobs("c"));
    expect(queue.getSnapshot().batch).toEqual({ total: 1, done: 0, failed: 0, active: true });
    find("c").resolve("c.srt");
    await flush();
    queue.dismissBatch();
    expect(queue.getSnapshot().batch).toBeNull();
    expect([...queue.getSnapshot().results.keys()]).toEqual(["a", "b", "c"]);
  });

  test("a snapshot is a new object after every change and the same between changes", async () => {
    const { runner, find } = makeRunner();
    const queue = new JobQueue(runner);
    const first = queue.getSnapshot();
    expect(queue.getSnapshot()).toBe(first);
    queue.enqueue(jobs("a"));
    const second = queue.getSnapshot();
    expect(second).not.toBe(first);
    expect(second.queued).toEqual([]);
    expect(second.running).toEqual(["a"]);
    find("a").resolve("a.srt");
    await flush();
    expect(queue.getSnapshot()).not.toBe(second);
    // Earlier snapshots are copies, untouched by later changes.
    expect(second.results.size).toBe(0);
    expect(second.batch).toEqual({ total: 1, done: 0, failed: 0, active: true });
  });
});
