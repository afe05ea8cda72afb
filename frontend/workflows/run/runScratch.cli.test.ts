// A run's scratch folder on the real back end (quillora-cli): there while the run goes, gone
// after a run in which every file succeeded, kept after a failed one for "Retry unfinished",
// which takes it over.
import { existsSync, mkdirSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterAll, beforeAll, beforeEach, expect, it } from "vitest";
import { CliBridge } from "../../shell/bridge/cliBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { WorkflowRunController } from "./runController";
import { Gate, MemoryHistory, RunKit, subtitleWorkflow } from "./runnerTestKit";
import { AppWorkflowHost } from "../host/workflowHost";

let bridge: CliBridge;
let carried = false;

beforeAll(async () => {
  bridge = (await CliBridge.start()).install();
  carried = await bridge.hasCommand("create_workflow_scratch", { run_id: "../probe" });
});

afterAll(async () => {
  bridge.uninstall();
  await bridge.close();
});

beforeEach((context) => {
  if (!carried) context.skip();
});

/** Waits, in real time, until the condition holds. */
async function waitFor(condition: () => boolean, what: string): Promise<void> {
  const deadline = Date.now() + 15_000;
  while (!condition()) {
    if (Date.now() > deadline) throw new Error(`Gave up waiting for ${what}.\n${bridge.log}`);
    await new Promise((resolve) => setTimeout(resolve, 10));
  }
}

function setUp(runIds: string[]) {
  const kit = new RunKit();
  const history = new MemoryHistory();
  const gate = new Gate();
  kit.behaviours.set("test.transcribe", gate.behaviour());
  const controller = new WorkflowRunController({
    registry: kit.registry,
    host: new AppWorkflowHost(),
    history,
    tasks: new TaskRegistry(),
    newRunId: () => runIds.shift() ?? "run-extra",
  });
  const input = join(bridge.folders.home, "videos", `${runIds[0]}.mkv`);
  mkdirSync(join(input, ".."), { recursive: true });
  writeFileSync(input, "not really a video");
  const scratch = (runId: string) => join(bridge.folders.appData, "temp", `workflow-${runId}`);
  return { gate, history, controller, workflow: subtitleWorkflow([input]), label: `${runIds[0]}.mkv`, scratch };
}

it("is there during a run and gone after a run in which every file succeeded", { timeout: 30_000 }, async () => {
  const { gate, history, controller, workflow, label, scratch } = setUp(["run-ok"]);
  expect(await controller.start(workflow)).toEqual({ started: true });
  await waitFor(() => gate.held().length === 1, "the step to start");
  expect(existsSync(scratch("run-ok"))).toBe(true);
  gate.release(label);
  await waitFor(() => history.records.length === 1, "the run to end");
  expect(history.records[0].record.status).toBe("completed");
  expect(existsSync(scratch("run-ok"))).toBe(false);
});

it("stays after a failed run and is taken over by Retry unfinished, then goes", { timeout: 30_000 }, async () => {
  const { gate, history, controller, workflow, label, scratch } = setUp(["run-failed", "run-retry"]);
  await controller.start(workflow);
  await waitFor(() => gate.held().length === 1, "the step to start");
  gate.fail(label, new Error("The speech engine stopped."));
  await waitFor(() => history.records.length === 1, "the failed run to end");
  expect(history.records[0].record.status).toBe("failed");
  expect(existsSync(scratch("run-failed"))).toBe(true);

  expect(controller.canRetry(workflow.id)).toBe(true);
  expect(await controller.start(workflow, { retryUnfinished: true })).toEqual({ started: true });
  await waitFor(() => gate.held().length === 1, "the retried step to start");
  expect(existsSync(scratch("run-failed"))).toBe(true);
  expect(existsSync(scratch("run-retry"))).toBe(false);
  gate.release(label);
  await waitFor(() => history.records.length === 2, "the retry to end");
  expect(history.records[1].record.status).toBe("completed");
  expect(existsSync(scratch("run-failed"))).toBe(false);
});
