import { afterEach, describe, expect, it, vi } from "vitest";
import { setClock } from "../../shell/clock";
import { ManualClock } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { ALREADY_RUNNING, WORKFLOW_RUN_TASK, WorkflowRunController } from "./runController";
import { Gate, MemoryHistory, RunKit, subtitleWorkflow, testNode, testWorkflow, until } from "./runnerTestKit";

afterEach(() => setClock(null));

function setUp() {
  const kit = new RunKit();
  const history = new MemoryHistory();
  const tasks = new TaskRegistry();
  let n = 0;
  const controller = new WorkflowRunController({ registry: kit.registry, host: kit.host, history, tasks, newRunId: () => `run-${++n}` });
  return { kit, history, tasks, controller };
}

describe("WorkflowRunController", () => {
  it("refuses a second start while a run is going, and lists the running task", async () => {
    const { kit, tasks, controller, history } = setUp();
    const gate = new Gate();
    kit.behaviours.set("test.transcribe", gate.behaviour());
    expect(await controller.start(subtitleWorkflow(["/f/1.mkv"]))).toEqual({ started: true });
    expect(tasks.getTasks().get(WORKFLOW_RUN_TASK)?.label).toBe("Running the workflow “Test”");
    await expect(controller.start(subtitleWorkflow(["/f/2.mkv"]))).rejects.toThrow(ALREADY_RUNNING);
    await until(() => gate.held().length === 1, "the transcription");
    gate.release("1.mkv");
    await until(() => history.records.length === 1, "the record");
    expect(tasks.getTasks().has(WORKFLOW_RUN_TASK)).toBe(false);
    expect(controller.isRunning()).toBe(false);
    expect(history.records[0]).toMatchObject({ workflowId: "wf-run", record: { runId: "run-1", status: "completed", outputs: ["/f/1.srt"] } });
  });

  it("answers the validation issues, then the environment issues, without starting", async () => {
    const { kit, controller } = setUp();
    kit.host.problems = ["FFmpeg is not installed. Install it in Settings → Dependencies."];
    const result = await controller.start(testWorkflow([testNode("tr", "test.transcribe")], []));
    expect(result.started).toBe(false);
    const issues = result.started ? [] : result.issues;
    expect(issues.at(-1)).toMatchObject({ code: "environment", message: "Transcribe: FFmpeg is not installed. Install it in Settings → Dependencies." });
    expect(issues.slice(0, -1).every((issue) => issue.code !== "environment")).toBe(true);
    expect(issues.some((issue) => issue.code === "no-input")).toBe(true);
    expect(controller.getSnapshot()).toBeNull();
  });

  it("asks the host to refresh before the environment checks (a key added since counts)", async () => {
    const { kit, controller, history } = setUp();
    kit.host.problems = ["Translation needs a DeepSeek key. Add yours in Settings → AI Providers."];
    kit.host.onRefresh = () => (kit.host.problems = []);
    expect(await controller.start(subtitleWorkflow(["/f/1.mkv"]))).toEqual({ started: true });
    await until(() => history.records.length === 1, "the record");
  });

  it("records failures with the scrubbed error, and says on the console when the record cannot be written", async () => {
    const { kit, history, controller } = setUp();
    kit.host.secretList = ["key-123456"];
    kit.behaviours.set("test.transcribe", async () => {
      throw new Error("Rejected key-123456");
    });
    await controller.start(subtitleWorkflow(["/f/1.mkv"]));
    await until(() => history.records.length === 1, "the record");
    expect(history.records[0].record.failures).toEqual([{ file: "1.mkv", step: "Transcribe", message: "Rejected [hidden]" }]);
    expect(JSON.stringify(history.records[0])).not.toContain("key-123456");

    const error = vi.spyOn(console, "error").mockImplementation(() => undefined);
    history.failWith = new Error("disk full");
    await controller.start(subtitleWorkflow(["/f/1.mkv"]));
    await until(() => error.mock.calls.length === 1, "the console line");
    expect(error).toHaveBeenCalledWith("[workflow] Could not record the run:", history.failWith);
  });

  it("hands memory and scratch folder to a retry, follows a rebind, and discards", async () => {
    const { kit, history, controller } = setUp();
    kit.behaviours.set("test.export", async (context, produce) => {
      if (context.job.label === "2.mkv") throw new Error("Disk full.");
      return produce();
    });
    const definition = subtitleWorkflow(["/f/1.mkv", "/f/2.mkv"]);
    await controller.start(definition);
    await until(() => history.records.length === 1, "the first record");
    const scratch = kit.host.created[0];
    expect(kit.host.scratchExists(scratch)).toBe(true);
    expect(controller.canRetry("wf-run")).toBe(true);

    controller.rebind("wf-run", "wf-saved");
    expect(controller.canRetry("wf-run")).toBe(false);
    expect(controller.canRetry("wf-saved")).toBe(true);
    kit.behaviours.clear();
    kit.executions.clear();
    kit.host.files.set("/f/1.srt", { size: 1, modified: 1 });
    await controller.start({ ...definition, id: "wf-saved" }, { retryUnfinished: true });
    await until(() => history.records.length === 2, "the retry's record");
    expect(kit.host.created).toEqual([scratch]);
    expect(kit.host.scratchExists(scratch)).toBe(false);
    expect(kit.ran("test.transcribe", "1.mkv") + kit.ran("test.transcribe", "2.mkv")).toBe(0);
    expect(kit.ran("test.export", "2.mkv")).toBe(1);
    expect(controller.getSnapshot()?.logs.map((entry) => entry.message)).toContain("1 file was already finished and left as it was.");
    expect(controller.canRetry("wf-saved")).toBe(false);

    kit.behaviours.set("test.export", async () => {
      throw new Error("Disk full.");
    });
    await controller.start(definition);
    await until(() => history.records.length === 3, "the third record");
    const kept = kit.host.created[1];
    expect(kit.host.scratchExists(kept)).toBe(true);
    await controller.discard();
    expect(kit.host.scratchExists(kept)).toBe(false);
    expect(controller.getSnapshot()).toBeNull();
  });

  it("removes the previous run's folder when the next run is not a retry", async () => {
    const { kit, history, controller } = setUp();
    kit.behaviours.set("test.export", async () => {
      throw new Error("Disk full.");
    });
    await controller.start(subtitleWorkflow(["/f/1.mkv"]));
    await until(() => history.records.length === 1, "the record");
    const first = kit.host.created[0];
    await controller.start(subtitleWorkflow(["/f/1.mkv"]));
    expect(kit.host.scratchExists(first)).toBe(false);
    expect(kit.host.created).toHaveLength(2);
  });

  it("its running-task cancel waits for the run to end, or 5 seconds", async () => {
    const clock = new ManualClock();
    setClock(clock);
    const { kit, tasks, controller } = setUp();
    kit.behaviours.set("test.transcribe", () => new Promise(() => undefined));
    await controller.start(subtitleWorkflow(["/f/1.mkv"]));
    await until(() => kit.ran("test.transcribe", "1.mkv") === 1, "the transcription");
    let answer: unknown = "none";
    void Promise.resolve(tasks.getTasks().get(WORKFLOW_RUN_TASK)?.onCancel?.()).then((value) => (answer = value));
    await clock.advance(4999);
    expect(answer).toBe("none");
    expect(controller.getSnapshot()?.stopping).toBe(true);
    await clock.advance(1);
    expect(answer).toBe(true);
  });
});
