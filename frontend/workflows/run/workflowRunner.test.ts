import { afterEach, describe, expect, it } from "vitest";
import { setClock } from "../../shell/clock";
import { ManualClock } from "../../shell/bridge/mockBridge";
import { NothingToDo } from "../model/errors";
import { Gate, RunKit, subtitleWorkflow, testNode, testWorkflow, until } from "./runnerTestKit";
import type { RunMemory, RunSnapshot } from "./runTypes";
import type { WorkflowDefinition } from "../model/types";
import type { OutputFileValue } from "../model/portValues";
import { countsLine, currentStep, jobStatusView, jobSteps, skippedFiles, stepsLine } from "./resultsView";
import { rollUp } from "../screen/stepStrip";
import { MAX_LOG_ENTRIES, scrubSecrets, STOP_ASKED, WorkflowRunner } from "./workflowRunner";

afterEach(() => setClock(null));

function runnerFor(kit: RunKit, definition: WorkflowDefinition, extra: { memory?: RunMemory; knownOutputs?: string[] } = {}) {
  return new WorkflowRunner({
    runId: "run-1",
    definition,
    registry: kit.registry,
    host: kit.host,
    memory: extra.memory,
    retryOnly: extra.memory !== undefined,
    knownOutputs: extra.knownOutputs ?? [],
  });
}

function job(snapshot: RunSnapshot, label: string) {
  const found = snapshot.jobs.find((entry) => entry.label === label);
  if (!found) throw new Error(`no job ${label}`);
  return found;
}

const THREE = ["/films/a.mkv", "/films/b.mkv", "/films/c.mkv"];

describe("WorkflowRunner: jobs and tasks", () => {
  it("makes one job per file of a folder, each with a task for every step it reaches", async () => {
    const kit = new RunKit();
    kit.host.folders.set("/films/", THREE);
    const runner = runnerFor(kit, subtitleWorkflow(["/films/"]));
    const snapshot = await runner.start();
    expect(snapshot.status).toBe("completed");
    expect(snapshot.jobs.map((entry) => [entry.label, entry.number, Object.keys(entry.tasks).sort(), entry.status])).toEqual([
      ["a.mkv", 1, ["ex", "in", "mk", "tr"], "succeeded"],
      ["b.mkv", 2, ["ex", "in", "mk", "tr"], "succeeded"],
      ["c.mkv", 3, ["ex", "in", "mk", "tr"], "succeeded"],
    ]);
    expect(snapshot.logs[0].message).toBe("3 files to process.");
    expect(snapshot.outputs.map((output) => output.path)).toEqual(["/films/a.srt", "/films/b.srt", "/films/c.srt"]);
    expect(snapshot.counts).toEqual({ jobs: 3, succeeded: 3, failed: 0, cancelled: 0, pending: 0 });
    expect(runner.start()).toBe(runner.start());
  });

  it("drops a file listed twice", async () => {
    const kit = new RunKit();
    const snapshot = await runnerFor(kit, subtitleWorkflow(["/films/a.mkv", "/FILMS/A.MKV"])).start();
    expect(snapshot.jobs).toHaveLength(1);
  });

  it("starts a step fed by two branches only when both have finished", async () => {
    const kit = new RunKit();
    const gate = new Gate();
    kit.behaviours.set("test.translate", gate.behaviour());
    const definition = testWorkflow(
      [
        testNode("in", "test.input", { paths: ["/films/a.mkv"] }),
        testNode("tr", "test.transcribe"),
        testNode("tl", "test.translate"),
        testNode("mg", "test.merge"),
        testNode("mk", "test.makeFile"),
        testNode("ex", "test.export"),
      ],
      ["in.media->tr.media", "tr.subtitles->tl.subtitles", "tr.subtitles->mg.a", "tl.subtitles->mg.b", "mg.subtitles->mk.subtitles", "mk.file->ex.file"],
    );
    const runner = runnerFor(kit, definition);
    const done = runner.start();
    await until(() => gate.held().length === 1, "the translation");
    expect(job(runner.getSnapshot(), "a.mkv").tasks.tr.status).toBe("succeeded");
    expect(job(runner.getSnapshot(), "a.mkv").tasks.mg.status).toBe("pending");
    expect(kit.ran("test.merge", "a.mkv")).toBe(0);
    gate.release("a.mkv");
    const snapshot = await done;
    expect(job(snapshot, "a.mkv").tasks.mg.status).toBe("succeeded");
    expect(kit.ran("test.merge", "a.mkv")).toBe(1);
  });
});

describe("WorkflowRunner: failures, stops and cancels", () => {
  it("skips the steps after a failed Transcribe, naming it, and lets other files go on", async () => {
    const kit = new RunKit();
    kit.behaviours.set("test.transcribe", async (context, produce) => {
      if (context.job.label === "b.mkv") throw new Error("The model crashed.");
      return produce();
    });
    const snapshot = await runnerFor(kit, subtitleWorkflow(THREE)).start();
    const failed = job(snapshot, "b.mkv");
    expect(failed.status).toBe("failed");
    expect(failed.tasks.tr).toMatchObject({ status: "failed", error: "The model crashed." });
    expect(failed.tasks.mk).toMatchObject({ status: "skipped", skippedBecause: "Transcribe failed.", notNeeded: false });
    expect(failed.tasks.ex).toMatchObject({ status: "skipped", skippedBecause: "Create subtitle file did not finish." });
    expect(snapshot.status).toBe("completed-with-errors");
    expect(snapshot.logs.some((entry) => entry.level === "error" && entry.message === "Transcribe failed: The model crashed.")).toBe(true);
  });

  it("with 'stop', lets begun files finish and cancels those not started", async () => {
    const kit = new RunKit();
    kit.host.limitsTable.whisper = 2;
    const gate = new Gate();
    kit.behaviours.set("test.transcribe", gate.behaviour());
    const runner = runnerFor(kit, subtitleWorkflow(["/f/1.mkv", "/f/2.mkv", "/f/3.mkv", "/f/4.mkv"], "stop"));
    const done = runner.start();
    await until(() => gate.held().length === 2, "two transcriptions");
    gate.fail("1.mkv", new Error("Broken file."));
    await until(() => runner.getSnapshot().stopping, "the stop");
    gate.release("2.mkv");
    const snapshot = await done;
    expect(job(snapshot, "1.mkv").status).toBe("failed");
    expect(job(snapshot, "2.mkv").status).toBe("succeeded");
    for (const label of ["3.mkv", "4.mkv"]) {
      const stopped = job(snapshot, label);
      expect(stopped.status).toBe("cancelled");
      for (const nodeId of ["tr", "mk", "ex"]) {
        expect(stopped.tasks[nodeId]).toMatchObject({
          status: "cancelled",
          skippedBecause: "Not started: a file failed and this workflow is set to stop at the first error.",
        });
      }
    }
    expect(snapshot.status).toBe("completed-with-errors");
  });

  it("cancelling with two files running stops them, cancels the rest and ends 'cancelled'", async () => {
    const kit = new RunKit();
    kit.host.limitsTable.whisper = 2;
    const gate = new Gate();
    const held = gate.behaviour();
    kit.behaviours.set("test.transcribe", (context, produce) => (context.job.label === "1.mkv" ? Promise.resolve(produce()) : held(context, produce)));
    const runner = runnerFor(kit, subtitleWorkflow(["/f/1.mkv", "/f/2.mkv", "/f/3.mkv", "/f/4.mkv"]));
    const done = runner.start();
    await until(() => gate.held().length === 2 && job(runner.getSnapshot(), "1.mkv").status === "succeeded", "two running");
    runner.cancel();
    const snapshot = await done;
    expect(snapshot.status).toBe("cancelled");
    expect(job(snapshot, "1.mkv").status).toBe("succeeded");
    for (const label of ["2.mkv", "3.mkv"]) {
      expect(job(snapshot, label).tasks.tr).toMatchObject({ status: "cancelled", skippedBecause: "Stopped." });
      expect(job(snapshot, label).tasks.mk).toMatchObject({ status: "cancelled", skippedBecause: "The run was stopped before this started." });
    }
    expect(job(snapshot, "4.mkv").tasks.tr).toMatchObject({ status: "cancelled", skippedBecause: "The run was stopped before this started." });
    expect(snapshot.counts).toMatchObject({ succeeded: 1, cancelled: 3, pending: 0 });
    expect(snapshot.outputs.map((output) => output.path)).toEqual(["/f/1.srt"]);
  });

  it("skips the rest of a branch as not needed when a step has nothing to do, and the file succeeds", async () => {
    const kit = new RunKit();
    kit.behaviours.set("test.transcribe", async () => {
      throw new NothingToDo("The file has no speech.");
    });
    const snapshot = await runnerFor(kit, subtitleWorkflow(["/f/1.mkv"])).start();
    const only = job(snapshot, "1.mkv");
    expect(only.status).toBe("succeeded");
    for (const nodeId of ["tr", "mk", "ex"]) {
      expect(only.tasks[nodeId]).toMatchObject({ status: "skipped", notNeeded: true, skippedBecause: "The file has no speech." });
    }
    expect(snapshot.logs.map((entry) => entry.message)).toContain("Transcribe: The file has no speech.");
    expect(snapshot.status).toBe("completed");
  });

  it.each([
    ["an output missing", async () => ({})],
    ["an output of the wrong type", async () => ({ file: { type: "subtitles", blocks: [], language: "en", origin: "file", sourcePath: "" } })],
  ] as const)("fails a step that returns %s", async (_name, behaviour) => {
    const kit = new RunKit();
    kit.behaviours.set("test.makeFile", behaviour as never);
    const snapshot = await runnerFor(kit, subtitleWorkflow(["/f/1.mkv"])).start();
    expect(job(snapshot, "1.mkv").tasks.mk).toMatchObject({
      status: "failed",
      error: "Create subtitle file did not produce its 'Subtitle file' output.",
    });
    expect(snapshot.status).toBe("failed");
  });

  it.each([
    ["every entry skipped", ["!/f/notes.txt"], "None of the inputs could be used. See the skipped list for the reasons."],
    ["nothing added", [], "There are no files to process. Add files or a folder to the input node."],
  ])("fails a run without usable input: %s", async (_name, paths, sentence) => {
    const kit = new RunKit();
    const snapshot = await runnerFor(kit, subtitleWorkflow(paths)).start();
    expect(snapshot.status).toBe("failed");
    expect(snapshot.error).toBe(sentence);
    expect(snapshot.logs.at(-1)).toMatchObject({ level: "error", message: sentence });
    expect(kit.host.removed).toEqual(kit.host.created);
  });

  it("fails with the validation's sentences when the workflow has errors", async () => {
    const kit = new RunKit();
    const snapshot = await runnerFor(kit, testWorkflow([testNode("tr", "test.transcribe")], [])).start();
    expect(snapshot.status).toBe("failed");
    expect(snapshot.error).toContain("Add an input node to say which files to process.");
    expect(snapshot.logs[0].message).toMatch(/^The run could not continue: /);
    expect(kit.host.created).toEqual([]);
  });
});

describe("WorkflowRunner: capacity", () => {
  it("never runs more than 8 tasks, nor more of a class than its limit", async () => {
    const kit = new RunKit();
    kit.host.limitsTable = { light: 8, media: 2, whisper: 3, network: 2, compute: 1 };
    const slow = async (_context: unknown, produce: () => never) => {
      for (let i = 0; i < 3; i++) await new Promise((resolve) => setTimeout(resolve, 0));
      return produce();
    };
    for (const id of ["test.media", "test.compute", "test.transcribe", "test.translate", "test.makeFile", "test.export"]) {
      kit.behaviours.set(id, slow as never);
    }
    const paths = Array.from({ length: 24 }, (_, i) => `/f/${i}.mkv`);
    const definition = testWorkflow(
      [
        testNode("in", "test.input", { paths }),
        testNode("au", "test.media"),
        testNode("ms", "test.compute"),
        testNode("tr", "test.transcribe"),
        testNode("tl", "test.translate"),
        testNode("mk", "test.makeFile"),
        testNode("ex", "test.export"),
      ],
      ["in.media->au.media", "au.audio->ms.audio", "in.media->tr.media", "tr.subtitles->tl.subtitles", "tl.subtitles->mk.subtitles", "mk.file->ex.file"],
    );
    const snapshot = await runnerFor(kit, definition).start();
    expect(snapshot.status).toBe("completed");
    const peaks = Object.fromEntries(kit.host.peaks);
    expect(peaks).toEqual({ total: 8, media: 2, compute: 1, whisper: 3, network: 2, light: expect.any(Number) });
    expect(peaks.light).toBeLessThanOrEqual(8);
    const whisper = kit.parallelSeen.filter((entry) => entry.action === "test.transcribe").map((entry) => entry.parallel);
    expect(whisper[0]).toBe(3);
    expect(Math.max(...whisper)).toBe(3);
  });

  it.each([
    [3, 2, [2, 2]],
    [1, 2, [1, 1]],
    [2, 3, [2, 2, 1]],
  ])("tells a step of limit %i over %i files how many may run at once", async (limit, files, expected) => {
    const kit = new RunKit();
    kit.host.limitsTable.whisper = limit;
    const gate = new Gate();
    kit.behaviours.set("test.transcribe", gate.behaviour());
    const paths = Array.from({ length: files }, (_, i) => `/f/${i}.mkv`);
    const runner = runnerFor(kit, subtitleWorkflow(paths));
    const done = runner.start();
    for (let i = 0; i < files; i++) {
      await until(() => gate.held().length > 0, "a transcription");
      gate.release(gate.held()[0]);
    }
    await done;
    expect(kit.parallelSeen.filter((entry) => entry.action === "test.transcribe").map((entry) => entry.parallel)).toEqual(expected);
  });
});

describe("WorkflowRunner: retry", () => {
  async function firstRun(kit: RunKit, definition: WorkflowDefinition) {
    kit.behaviours.set("test.transcribe", async (context, produce) => {
      if (context.job.label === "c.mkv") throw new Error("No audio.");
      return produce();
    });
    kit.behaviours.set("test.export", async (context, produce) => {
      if (context.job.label === "b.mkv") throw new Error("Disk full.");
      return produce();
    });
    const runner = runnerFor(kit, definition);
    const snapshot = await runner.start();
    for (const path of snapshot.outputs.map((output) => output.path)) kit.host.files.set(path, { size: 1, modified: 1 });
    kit.behaviours.clear();
    kit.executions.clear();
    return runner;
  }

  it("carries finished files, reuses finished steps and reruns the rest in the same scratch folder", async () => {
    const kit = new RunKit();
    for (const path of THREE) kit.host.files.set(path, { size: 10, modified: 5 });
    const definition = subtitleWorkflow(THREE);
    const first = await firstRun(kit, definition);
    const scratch = kit.host.created[0];
    expect(first.getSnapshot().status).toBe("completed-with-errors");
    expect(kit.host.scratchExists(scratch)).toBe(true);

    const memory = first.memory();
    first.releaseScratch();
    const retry = runnerFor(kit, structuredClone(definition), { memory });
    const snapshot = await retry.start();

    expect(kit.host.created).toEqual([scratch]);
    expect(snapshot.status).toBe("completed");
    expect(kit.host.scratchExists(scratch)).toBe(false);
    const messages = snapshot.logs.map((entry) => entry.message);
    expect(messages).toContain("1 file was already finished and left as it was.");
    expect(Object.values(job(snapshot, "a.mkv").tasks).every((task) => task.cached && task.status === "succeeded")).toBe(true);
    expect(messages.filter((message) => message.endsWith("reused the result from the earlier run."))).toEqual([
      "Files: reused the result from the earlier run.",
      "Files: reused the result from the earlier run.",
      "Transcribe: reused the result from the earlier run.",
      "Create subtitle file: reused the result from the earlier run.",
    ]);
    expect([kit.ran("test.transcribe", "b.mkv"), kit.ran("test.makeFile", "b.mkv"), kit.ran("test.export", "b.mkv")]).toEqual([0, 0, 1]);
    expect([kit.ran("test.transcribe", "c.mkv"), kit.ran("test.export", "c.mkv")]).toEqual([1, 1]);
    expect(kit.ran("test.transcribe", "a.mkv")).toBe(0);
  });

  it.each([
    ["a changed setting", (definition: WorkflowDefinition) => (definition.nodes[2].config = { setting: 2 }), [0, 1, 1]],
    ["a changed source file", (_definition: WorkflowDefinition, kit: RunKit) => kit.host.files.set("/films/b.mkv", { size: 11, modified: 6 }), [1, 1, 1]],
  ] as const)("reruns from the step that %s touches", async (_name, change, expected) => {
    const kit = new RunKit();
    for (const path of THREE) kit.host.files.set(path, { size: 10, modified: 5 });
    const definition = subtitleWorkflow(THREE);
    const first = await firstRun(kit, definition);
    const changed = structuredClone(definition);
    change(changed, kit);
    const snapshot = await runnerFor(kit, changed, { memory: first.memory() }).start();
    expect(snapshot.status).toBe("completed");
    expect([kit.ran("test.transcribe", "b.mkv"), kit.ran("test.makeFile", "b.mkv"), kit.ran("test.export", "b.mkv")]).toEqual(expected);
  });

  it("does not carry a finished file whose saved file is gone", async () => {
    const kit = new RunKit();
    for (const path of THREE) kit.host.files.set(path, { size: 10, modified: 5 });
    const first = await firstRun(kit, subtitleWorkflow(THREE));
    kit.host.files.delete("/films/a.srt");
    const snapshot = await runnerFor(kit, subtitleWorkflow(THREE), { memory: first.memory() }).start();
    expect(job(snapshot, "a.mkv").tasks.ex.cached).toBe(false);
    expect(kit.ran("test.export", "a.mkv")).toBe(1);
    expect(kit.ran("test.makeFile", "a.mkv")).toBe(0);
  });

  it.each([
    ["found through a folder is skipped", ["/films/"], 1],
    ["added directly is processed", ["/films/a.mkv", "/films/old.srt.mkv"], 2],
  ])("a file an earlier run saved, %s", async (_name, paths, jobs) => {
    const kit = new RunKit();
    kit.host.folders.set("/films/", ["/films/a.mkv", "/films/old.srt.mkv"]);
    const snapshot = await runnerFor(kit, subtitleWorkflow(paths), { knownOutputs: ["/FILMS/old.srt.mkv"] }).start();
    expect(snapshot.jobs).toHaveLength(jobs);
    const skippedLine = snapshot.logs.some((entry) => entry.message === "Skipped old.srt.mkv: a file this workflow wrote earlier.");
    expect(skippedLine).toBe(jobs === 1);
  });
});

describe("WorkflowRunner: scrubbing, log and listeners", () => {
  it.each([
    ["a 6-character key", "k3y-ab", true],
    ["a 5-character key", "k3yab", false],
  ])("%s in errors, messages and log lines", async (_name, secret, hidden) => {
    const kit = new RunKit();
    kit.host.secretList = [secret];
    kit.behaviours.set("test.transcribe", async (context) => {
      context.progress(0.5, `Sending ${secret}`);
      context.log(`Using key ${secret}`);
      throw new Error(`The service refused ${secret}.`);
    });
    const snapshot = await runnerFor(kit, subtitleWorkflow(["/f/1.mkv"])).start();
    const text = JSON.stringify(snapshot);
    expect(text.includes(secret)).toBe(!hidden);
    if (hidden) {
      expect(job(snapshot, "1.mkv").tasks.tr.error).toBe("The service refused [hidden].");
      expect(job(snapshot, "1.mkv").tasks.tr.message).toBe("Sending [hidden]");
      expect(snapshot.logs.map((entry) => entry.message)).toContain("Using key [hidden]");
    }
  });

  it("scrubs the run error", async () => {
    const kit = new RunKit();
    kit.host.secretList = ["sk-secret-1"];
    kit.registry.register({
      ...kit.registry.get("test.input")!,
      id: "test.badInput",
      expand: async () => {
        throw new Error("Listing failed for key sk-secret-1");
      },
    });
    const snapshot = await runnerFor(kit, withInput(subtitleWorkflow([]), "test.badInput")).start();
    expect(snapshot.error).toBe("Listing failed for key [hidden]");
    expect(snapshot.logs.at(-1)?.message).toBe("The run could not continue: Listing failed for key [hidden]");
  });

  it("replaces every occurrence and leaves short secrets", () => {
    expect(scrubSecrets("abcdef and abcdef, abc", ["abcdef", "abc"])).toBe("[hidden] and [hidden], abc");
  });

  it("keeps the newest 2,000 log entries", async () => {
    const kit = new RunKit();
    kit.behaviours.set("test.transcribe", async (context, produce) => {
      for (let i = 0; i < 2100; i++) context.log(`line ${i}`);
      return produce();
    });
    const snapshot = await runnerFor(kit, subtitleWorkflow(["/f/1.mkv"])).start();
    expect(snapshot.logs).toHaveLength(MAX_LOG_ENTRIES);
    expect(snapshot.logs[0].message).toBe("line 100");
    expect(snapshot.logs.at(-1)?.message).toBe("line 2099");
  });

  it("tells listeners at most once per 80 ms, and at once when the run ends", async () => {
    const clock = new ManualClock();
    setClock(clock);
    const kit = new RunKit();
    kit.behaviours.set("test.transcribe", async (context, produce) => {
      for (let i = 1; i <= 30; i++) {
        await clock.sleep(10);
        context.progress(i / 30);
      }
      return produce();
    });
    const runner = runnerFor(kit, subtitleWorkflow(["/f/1.mkv", "/f/2.mkv"]));
    const calls: { time: number; status: string }[] = [];
    runner.subscribe(() => calls.push({ time: clock.now(), status: runner.getSnapshot().status }));
    let finished = false;
    const done = runner.start().then(() => (finished = true));
    while (!finished) await clock.advance(5);
    await done;
    const times = calls.map((call) => call.time);
    for (let i = 1; i < times.length - 1; i++) expect(times[i] - times[i - 1]).toBeGreaterThanOrEqual(80);
    expect(calls.length).toBeGreaterThan(3);
    expect(calls.at(-1)?.status).toBe("completed");
    expect(calls.filter((call) => call.status === "completed")).toHaveLength(1);
  });

  it("keeps one snapshot until something changes", async () => {
    const kit = new RunKit();
    const runner = runnerFor(kit, subtitleWorkflow(["/f/1.mkv"]));
    const final = await runner.start();
    expect(runner.getSnapshot()).toBe(final);
    expect(runner.valueOf("in|/f/1.mkv", "ex")?.saved).toMatchObject({ type: "output-file", path: "/f/1.srt" });
  });
});

function withInput(definition: WorkflowDefinition, type: string): WorkflowDefinition {
  return { ...definition, nodes: definition.nodes.map((entry) => (entry.id === "in" ? { ...entry, type } : entry)) };
}

describe("WorkflowRunner: what a stop, a skip and shared names leave in the results", () => {
  const FILES = ["/f/1.mkv", "/f/2.mkv", "/f/3.mkv", "/f/4.mkv", "/f/5.mkv"];
  const ORDER = subtitleWorkflow(FILES).nodes;

  /** Holds every Transcribe, lets the first `finished` files through, then stops the run. */
  async function stopAfter(finished: number) {
    const kit = new RunKit();
    const gate = new Gate();
    kit.behaviours.set("test.transcribe", gate.behaviour());
    const runner = runnerFor(kit, subtitleWorkflow(FILES));
    const done = runner.start();
    for (let i = 1; i <= finished; i++) {
      await until(() => gate.held().includes(`${i}.mkv`), `file ${i}`);
      gate.release(`${i}.mkv`);
      await until(() => job(runner.getSnapshot(), `${i}.mkv`).status === "succeeded", `file ${i} to finish`);
    }
    await until(() => gate.held().length === 1, "the next transcription");
    runner.cancel();
    return done;
  }

  it.each([
    { finished: 0, under: "1.mkv" },
    { finished: 2, under: "3.mkv" },
    { finished: 4, under: "5.mkv" },
  ])("stopped after $finished of 5 files: each step counts only those, the others show where they stopped", async ({ finished, under }) => {
    const snapshot = await stopAfter(finished);
    expect(snapshot.status).toBe("cancelled");
    // The input step read every file; the steps after it finished only for the files that got through.
    expect(rollUp(snapshot.jobs, "in")).toEqual({ kind: "done" });
    for (const nodeId of ["tr", "mk", "ex"]) {
      expect(rollUp(snapshot.jobs, nodeId)).toEqual({ kind: "partial", finished, total: 5, stopped: 5 - finished, skipped: 0 });
    }
    const unfinished = snapshot.jobs.filter((entry) => entry.status !== "succeeded");
    expect(unfinished).toHaveLength(5 - finished);
    for (const entry of unfinished) {
      expect(currentStep(jobSteps(entry, ORDER))?.node.id).toBe("tr");
      expect(stepsLine(entry)).toBe("1/4 steps");
    }
    for (const entry of snapshot.jobs.filter((candidate) => candidate.status === "succeeded")) expect(stepsLine(entry)).toBe("4/4 steps");

    const lines = snapshot.logs.map((entry) => ({ file: snapshot.jobs.find((candidate) => candidate.key === entry.jobKey)?.label ?? null, message: entry.message }));
    expect(lines).toContainEqual({ file: null, message: STOP_ASKED });
    const perFile = lines.filter((line) => line.message === "Not finished: stopped during Transcribe." || line.message === "Not started.");
    expect(perFile).toEqual(
      unfinished.map((entry) => ({
        file: entry.label,
        message: entry.label === under ? "Not finished: stopped during Transcribe." : "Not started.",
      })),
    );
    expect(lines.at(-1)).toEqual({ file: null, message: `${finished} of 5 files finished; ${5 - finished} not finished.` });
  });

  it("a file whose every saved file already existed reads as skipped, with the reason, and not as done", async () => {
    const kit = new RunKit();
    kit.behaviours.set("test.export", async (context, produce) => {
      const saved = produce().saved as OutputFileValue;
      return { saved: { ...saved, skipped: context.job.label !== "a.mkv" } };
    });
    const snapshot = await runnerFor(kit, subtitleWorkflow(["/films/a.mkv", "/films/b.mkv", "/films/c.mkv"])).start();
    const skipped = skippedFiles(snapshot);
    expect([...skipped.keys()]).toEqual(["in|/films/b.mkv", "in|/films/c.mkv"]);
    expect(skipped.get("in|/films/b.mkv")).toBe("Nothing written: b.srt already existed, and “If the file exists” says to leave it.");
    expect(snapshot.jobs.map((entry) => jobStatusView(entry, skipped.get(entry.key)).word)).toEqual(["Done", "Skipped", "Skipped"]);
    expect(countsLine(snapshot.counts, skipped.size)).toBe("1 done · 0 failed · 2 skipped");
  });

  it("files of one name from different folders carry enough of their folder to tell them apart", async () => {
    const kit = new RunKit();
    kit.behaviours.set("test.transcribe", async (context, produce) => {
      context.log("Transcribed.");
      return produce();
    });
    const snapshot = await runnerFor(kit, subtitleWorkflow(["/tv/season 1/film one.mkv", "/tv/season 2/film one.mkv", "/tv/other.mkv"])).start();
    expect(snapshot.jobs.map((entry) => entry.label)).toEqual(["season 1/film one.mkv", "season 2/film one.mkv", "other.mkv"]);
    const labels = new Map(snapshot.jobs.map((entry) => [entry.key, entry.label]));
    const logged = snapshot.logs.filter((entry) => entry.message === "Transcribed.").map((entry) => labels.get(entry.jobKey ?? ""));
    expect(logged).toEqual(["season 1/film one.mkv", "season 2/film one.mkv", "other.mkv"]);
  });
});
