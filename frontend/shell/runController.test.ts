import { describe, expect, test, vi } from "vitest";
import { RunController, type RunWork } from "./runController";

const cancelledError = () => new DOMException("Cancelled", "AbortError");

/** A run the test ends by hand; it rejects with an abort error when its signal fires. */
function pending<R>() {
  let resolve!: (value: R) => void;
  let reject!: (error: unknown) => void;
  let signal!: AbortSignal;
  const work: RunWork<R> = (given) => {
    signal = given;
    return new Promise<R>((res, rej) => {
      resolve = res;
      reject = rej;
      given.addEventListener("abort", () => rej(cancelledError()));
    });
  };
  return { work, resolve: (value: R) => resolve(value), reject: (error: unknown) => reject(error), signal: () => signal };
}

function controller() {
  const reported: [string, unknown][] = [];
  const run = new RunController<string>("Tool failed", (title, error) => reported.push([title, error]));
  return { run, reported };
}

describe("RunController", () => {
  test.each([
    { order: "newer first", firstEnds: false },
    { order: "stale first", firstEnds: true },
  ])("a stale run's answer never replaces the newer run's ($order)", async ({ firstEnds }) => {
    const { run } = controller();
    const a = pending<string>();
    const b = pending<string>();
    const first = run.start(a.work);
    const second = run.start(b.work);
    expect(a.signal().aborted).toBe(true);
    if (firstEnds) {
      a.resolve("stale");
      await first;
      expect(run.getSnapshot()).toEqual({ result: null, isRunning: true });
    }
    b.resolve("newer");
    await second;
    a.resolve("stale");
    await first;
    expect(run.getSnapshot()).toEqual({ result: "newer", isRunning: false });
  });

  test.each([
    { name: "stop of the current run takes its after-stop value", stopSecond: true, expected: "kept by b" },
    { name: "a run ended by a newer start takes none", stopSecond: false, expected: null },
  ])("$name", async ({ stopSecond, expected }) => {
    const { run, reported } = controller();
    const a = pending<string>();
    const b = pending<string>();
    const afterA = vi.fn(() => "kept by a");
    const first = run.start(a.work, afterA);
    const second = run.start(b.work, () => "kept by b");
    await first;
    expect(afterA).not.toHaveBeenCalled();
    if (stopSecond) run.stop();
    else b.resolve("");
    await second;
    expect(run.getSnapshot().result).toBe(stopSecond ? expected : "");
    expect(run.getSnapshot().isRunning).toBe(false);
    expect(reported).toEqual([]);
  });

  test.each([
    { name: "no after-stop function", afterStop: undefined },
    { name: "an after-stop function answering nothing", afterStop: () => null },
  ])("a stop with $name leaves no result", async ({ afterStop }) => {
    const { run } = controller();
    const a = pending<string>();
    const done = run.start(a.work, afterStop);
    run.stop();
    await done;
    expect(run.getSnapshot()).toEqual({ result: null, isRunning: false });
  });

  test.each([
    { name: "a failure reaches the error box", fail: new Error("The service said no."), reported: true },
    { name: "a cancellation from inside the work is no failure", fail: cancelledError(), reported: false },
  ])("$name", async ({ fail, reported: shown }) => {
    const { run, reported } = controller();
    const a = pending<string>();
    const done = run.start(a.work, () => "after stop");
    a.reject(fail);
    await done;
    expect(reported).toEqual(shown ? [["Tool failed", fail]] : []);
    // Not stopped by the user: the after-stop value is not taken either.
    expect(run.getSnapshot()).toEqual({ result: null, isRunning: false });
  });

  test("another document clears the result, aborts the run and ignores its late answer and failure", async () => {
    const { run, reported } = controller();
    const a = pending<string>();
    await run.start(async () => "first");
    expect(run.getSnapshot().result).toBe("first");
    const generation = run.documentGeneration;
    const done = run.start(a.work, () => "after stop");
    run.documentChanged();
    expect(a.signal().aborted).toBe(true);
    expect(run.getSnapshot()).toEqual({ result: null, isRunning: false });
    expect(run.documentGeneration).toBe(generation + 1);
    await done;
    expect(run.getSnapshot()).toEqual({ result: null, isRunning: false });
    expect(reported).toEqual([]);
  });

  test("a failure of a run that was already replaced shows no error box", async () => {
    const { run, reported } = controller();
    let fail!: (error: unknown) => void;
    const first = run.start(() => new Promise<string>((_, reject) => (fail = reject)));
    const b = pending<string>();
    const second = run.start(b.work);
    fail(new Error("late"));
    await first;
    b.resolve("ok");
    await second;
    expect(reported).toEqual([]);
    expect(run.getSnapshot().result).toBe("ok");
  });

  test("the current run's reports show while it runs; a replaced run's reports are dropped; the end clears them", async () => {
    let reportA!: (progress: number) => void;
    const progress = new RunController<string, number>("Tool failed", () => undefined);
    const first = progress.start((signal, report) => {
      reportA = report;
      return new Promise<string>((_, reject) => signal.addEventListener("abort", () => reject(cancelledError())));
    });
    reportA(1);
    expect(progress.getSnapshot()).toEqual({ result: null, isRunning: true, progress: 1 });
    let finish!: (value: string) => void;
    let reportB!: (progress: number) => void;
    const second = progress.start((_, report) => {
      reportB = report;
      return new Promise<string>((resolve) => (finish = resolve));
    });
    expect(progress.getSnapshot()).toEqual({ result: null, isRunning: true });
    reportA(2);
    expect(progress.getSnapshot().progress).toBeUndefined();
    reportB(7);
    expect(progress.getSnapshot().progress).toBe(7);
    finish("done");
    await Promise.all([first, second]);
    reportB(8);
    expect(progress.getSnapshot()).toEqual({ result: "done", isRunning: false });
    expect(progress.stop()).toBe(false);
  });
});
