// The application's one workflow run at a time: start refusals, the hand-over to a
// "Retry unfinished" run, the entry in the running-task list and the record in the history.
import { getClock } from "../../shell/clock";
import { taskRegistry as sharedTaskRegistry, type TaskRegistry } from "../../shell/taskRegistry";
import type { ActionRegistry } from "../model/actionRegistry";
import type { StepOutputs, WorkflowHost } from "../model/actionTypes";
import { randomId } from "../model/ids";
import { runRecordOf, type WorkflowRunHistory } from "./runRecord";
import type { RunMemory, RunSnapshot } from "./runTypes";
import type { WorkflowDefinition, WorkflowIssue } from "../model/types";
import { checkEnvironment, validateWorkflow } from "../model/validation";
import { WorkflowRunner } from "./workflowRunner";

export const WORKFLOW_RUN_TASK = "workflow-run";
export const ALREADY_RUNNING = "A workflow is already running.";
/** How long the running-task list's cancel waits for the run to end. */
export const CANCEL_WAIT_MS = 5000;

export type StartResult = { started: true } | { started: false; issues: WorkflowIssue[] };

export interface RunControllerOptions {
  registry: ActionRegistry;
  host: WorkflowHost;
  history: WorkflowRunHistory;
  tasks?: TaskRegistry;
  newRunId?: () => string;
}

export class WorkflowRunController {
  private readonly registry: ActionRegistry;
  private readonly host: WorkflowHost;
  private readonly history: WorkflowRunHistory;
  private readonly tasks: TaskRegistry;
  private readonly newRunId: () => string;
  private runner: WorkflowRunner | null = null;
  private definition: WorkflowDefinition | null = null;
  /** The workflow the run counts as, which "Save as" may change. */
  private workflowId: string | null = null;
  private starting = false;
  private unsubscribeRunner: (() => void) | null = null;
  private readonly listeners = new Set<() => void>();

  constructor(options: RunControllerOptions) {
    this.registry = options.registry;
    this.host = options.host;
    this.history = options.history;
    this.tasks = options.tasks ?? sharedTaskRegistry;
    this.newRunId = options.newRunId ?? (() => randomId("run"));
  }

  async start(definition: WorkflowDefinition, options: { retryUnfinished?: boolean } = {}): Promise<StartResult> {
    if (this.starting || this.isRunning()) throw new Error(ALREADY_RUNNING);
    this.starting = true;
    try {
      // The environment checks answer from what the host knows: the stored key may be new.
      await this.host.refresh().catch((error: unknown) => console.error("[workflow] Could not refresh the host:", error));
      const validation = validateWorkflow(definition, this.registry);
      const issues = [...validation.issues, ...checkEnvironment(definition, this.registry, this.host)];
      if (issues.some((issue) => issue.severity === "error")) return { started: false, issues };

      const copy = structuredClone(definition);
      const memory = await this.handOver(copy.id, options.retryUnfinished === true);
      const knownOutputs = await this.history.knownOutputs().catch(() => []);
      const runner = new WorkflowRunner({
        runId: this.newRunId(),
        definition: copy,
        registry: this.registry,
        host: this.host,
        memory,
        retryOnly: memory !== undefined,
        knownOutputs,
      });
      this.runner = runner;
      this.definition = copy;
      this.workflowId = copy.id;
      this.unsubscribeRunner = runner.subscribe(() => this.notify());
      const finished = runner.start();
      this.tasks.begin(WORKFLOW_RUN_TASK, `Running the workflow “${copy.name}”`, async () => {
        runner.cancel();
        await Promise.race([finished, getClock().sleep(CANCEL_WAIT_MS)]);
        return true;
      });
      void finished.then((snapshot) => this.recordAndEnd(copy, snapshot));
      this.notify();
      return { started: true };
    } finally {
      this.starting = false;
    }
  }

  /** A retry takes the previous run's memory and scratch folder; otherwise the previous run goes. */
  private async handOver(workflowId: string, retryUnfinished: boolean): Promise<RunMemory | undefined> {
    const previous = this.runner;
    this.unsubscribeRunner?.();
    this.unsubscribeRunner = null;
    if (!previous) return undefined;
    if (retryUnfinished && this.workflowId === workflowId) {
      const memory = { ...previous.memory(), workflowId };
      previous.releaseScratch();
      return memory;
    }
    this.runner = null;
    await previous.dispose();
    return undefined;
  }

  private async recordAndEnd(definition: WorkflowDefinition, snapshot: RunSnapshot): Promise<void> {
    try {
      await this.history.recordRun(definition.id, runRecordOf(snapshot, definition, this.registry, getClock().now()));
    } catch (error) {
      console.error("[workflow] Could not record the run:", error);
    }
    this.tasks.end(WORKFLOW_RUN_TASK);
    this.notify();
  }

  cancel(): void {
    this.runner?.cancel();
  }

  isRunning(): boolean {
    return this.runner?.getSnapshot().status === "running";
  }

  getSnapshot(): RunSnapshot | null {
    return this.runner?.getSnapshot() ?? null;
  }

  getRunDefinition(): WorkflowDefinition | null {
    return this.definition;
  }

  valueOf(jobKey: string, nodeId: string): StepOutputs | undefined {
    return this.runner?.valueOf(jobKey, nodeId);
  }

  /** Whether there is a run and it counts as the workflow's (after "Save as", as the new id's). */
  belongsTo(workflowId: string | null): boolean {
    return this.runner !== null && workflowId !== null && this.workflowId === workflowId;
  }

  /** A finished run of the workflow left files unfinished. */
  canRetry(workflowId: string): boolean {
    if (!this.runner || this.workflowId !== workflowId || this.isRunning()) return false;
    const { counts } = this.runner.getSnapshot();
    return counts.succeeded < counts.jobs;
  }

  /** After "Save as": the run of the old id counts as the new one's. */
  rebind(oldId: string, newId: string): void {
    if (this.workflowId !== oldId) return;
    this.workflowId = newId;
    this.notify();
  }

  /** Forgets the finished run and removes its scratch folder. */
  async discard(): Promise<void> {
    if (this.isRunning() || !this.runner) return;
    const runner = this.runner;
    this.unsubscribeRunner?.();
    this.unsubscribeRunner = null;
    this.runner = null;
    this.definition = null;
    this.workflowId = null;
    this.notify();
    await runner.dispose();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  private notify(): void {
    for (const listener of [...this.listeners]) listener();
  }
}
