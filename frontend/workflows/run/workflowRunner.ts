// One run of a workflow: the input steps become jobs (one per file), every job gets a task for
// each step its file reaches, and a scheduler starts ready tasks within the run's and each
// resource class's limits until every task is settled. Everything runs on the page's single
// thread; counters change only between awaits.
import { getClock } from "../../shell/clock";
import { formatCount } from "../../shell/kit/format";
import { canonicalJson, stableHash } from "../../shell/stableHash";
import type { ActionRegistry } from "../model/actionRegistry";
import { normalisePath } from "../model/actionRules";
import type {
  ActionDefinition,
  ExecuteContext,
  ExpandContext,
  InputItem,
  JobInfo,
  LogLevel,
  ResourceClass,
  StepOutputs,
  WorkflowHost,
} from "../model/actionTypes";
import { NothingToDo, WorkflowInvalidError } from "../model/errors";
import { analyseGraph, stepOrder, type GraphAnalysis } from "../model/graph";
import type {
  JobState,
  JobStatus,
  RememberedStep,
  RunLogEntry,
  RunMemory,
  RunOutput,
  RunSnapshot,
  RunStatus,
  TaskState,
  TaskStatus,
} from "./runTypes";
import type { WorkflowConnection, WorkflowDefinition, WorkflowNode } from "../model/types";
import { validateWorkflow } from "../model/validation";
import { distinctLabels } from "./jobLabels";
import { mergeWithDefaults } from "../model/workflowModel";

/** Tasks of one run running at once, whatever their class. */
export const MAX_RUNNING_TASKS = 8;
/** Files the scheduler looks at in one pass. */
export const SCHEDULER_WINDOW = 48;
/** Listeners hear of changes at most this often. */
export const NOTIFY_INTERVAL_MS = 80;
export const MAX_LOG_ENTRIES = 2000;

const HIDDEN = "[hidden]";
export const STOP_ASKED = "Stop asked: no new file will start, and the steps under way are asked to stop.";
const MIN_SECRET_LENGTH = 6;

export interface RunRequest {
  /** "run-" and a random id. */
  runId: string;
  /** A copy the run alone holds. */
  definition: WorkflowDefinition;
  registry: ActionRegistry;
  host: WorkflowHost;
  /** The finished work of the previous run of the same workflow. */
  memory?: RunMemory;
  /** "Retry unfinished": files the memory finished whole are carried over. */
  retryOnly: boolean;
  /** Paths of every file a recorded run saved. */
  knownOutputs: readonly string[];
}

interface Job {
  info: JobInfo;
  item: InputItem;
  sourceNode: WorkflowNode;
  sourceFingerprint: string;
  tasks: Map<string, Task>;
  values: Map<string, StepOutputs>;
  temps: string[];
  carried: boolean;
  begun: boolean;
  state: JobState;
}

interface Task {
  job: Job;
  node: WorkflowNode;
  action: ActionDefinition;
  config: Record<string, unknown>;
  order: number;
  fingerprint: string;
  state: TaskState;
}

type Halt = "cancel" | "error" | null;

/** Each secret of at least six characters replaced by "[hidden]"; shorter ones are left. */
export function scrubSecrets(text: string, secrets: readonly string[]): string {
  let scrubbed = text;
  for (const secret of secrets) {
    if (secret.length >= MIN_SECRET_LENGTH) scrubbed = scrubbed.split(secret).join(HIDDEN);
  }
  return scrubbed;
}

function errorMessage(error: unknown): string {
  if (error instanceof Error) return error.message;
  return typeof error === "string" ? error : String(error);
}

function isAbort(error: unknown): boolean {
  return typeof error === "object" && error !== null && (error as { name?: unknown }).name === "AbortError";
}

/** The last part of a path, either separator. */
function fileName(path: string): string {
  const parts = path.split(/[/\\]/);
  return parts[parts.length - 1] || path;
}

function isSettled(status: TaskStatus): boolean {
  return status !== "pending" && status !== "running";
}

function newTaskState(nodeId: string): TaskState {
  return {
    nodeId,
    status: "pending",
    progress: null,
    cached: false,
    startedAt: null,
    finishedAt: null,
    message: null,
    summary: null,
    error: null,
    skippedBecause: null,
    notNeeded: false,
  };
}

export class WorkflowRunner {
  readonly runId: string;
  readonly request: RunRequest;
  private readonly controller = new AbortController();
  private readonly host: WorkflowHost;
  private status: RunStatus = "running";
  private error: string | null = null;
  private startedAt: number;
  private finishedAt: number | null = null;
  private logs: RunLogEntry[] = [];
  private skippedInputs: { path: string; reason: string }[] = [];
  private jobs: Job[] = [];
  private jobsByKey = new Map<string, Job>();
  private tasks: Task[] = [];
  private scratchDir: string | null = null;
  private ownsScratch = false;
  private inputKeys = new Set<string>();
  /** Normalised output path to the job that claimed it. */
  private claimed = new Map<string, string>();
  private runningByResource = new Map<ResourceClass, number>();
  private runningTotal = 0;
  private halted: Halt = null;
  private firstOpen = 0;
  private layoutKey = "";
  private secrets: string[] = [];
  private analysis: GraphAnalysis | null = null;

  private startPromise: Promise<RunSnapshot> | null = null;
  private settledAll: (() => void) | null = null;
  private pumping = false;
  private pumpAgain = false;

  private listeners = new Set<() => void>();
  private snapshot: RunSnapshot | null = null;
  private notifyPending = false;
  private lastNotified = Number.NEGATIVE_INFINITY;

  /** The most files one scheduler pass looked at; a measure of the scheduler's work. */
  mostJobsInOnePass = 0;

  constructor(request: RunRequest) {
    this.runId = request.runId;
    this.request = request;
    this.host = request.host;
    this.startedAt = getClock().now();
  }

  /** Runs once; later calls answer the same promise. Resolves with the final snapshot. */
  start(): Promise<RunSnapshot> {
    this.startPromise ??= this.run();
    return this.startPromise;
  }

  /** Stops the run: nothing new starts, running steps are asked to stop. */
  cancel(): void {
    if (this.status !== "running" || this.halted === "cancel") return;
    this.halted = "cancel";
    this.log("warn", STOP_ASKED);
    this.changed();
    this.controller.abort();
    this.pump();
  }

  subscribe(listener: () => void): () => void {
    this.listeners.add(listener);
    return () => this.listeners.delete(listener);
  }

  getSnapshot(): RunSnapshot {
    this.snapshot ??= this.buildSnapshot();
    return this.snapshot;
  }

  /** The values a step produced for a file. */
  valueOf(jobKey: string, nodeId: string): StepOutputs | undefined {
    return this.jobsByKey.get(jobKey)?.values.get(nodeId);
  }

  /** The finished work of this run, for a later "Retry unfinished". */
  memory(): RunMemory {
    const jobs: RunMemory["jobs"] = {};
    for (const job of this.jobs) {
      const nodes: Record<string, RememberedStep> = {};
      for (const task of job.tasks.values()) {
        const { state } = task;
        const values = job.values.get(task.node.id);
        if (state.status === "succeeded" && task.fingerprint && values) {
          nodes[task.node.id] = { fingerprint: task.fingerprint, outputs: values, summary: state.summary };
        } else if (state.status === "skipped" && state.notNeeded) {
          nodes[task.node.id] = { fingerprint: task.fingerprint, outputs: {}, summary: state.skippedBecause, notNeeded: true };
        }
      }
      jobs[job.info.key] = { sourceFingerprint: job.sourceFingerprint, nodes };
    }
    return { workflowId: this.request.definition.id, scratchDir: this.ownsScratch ? this.scratchDir : null, jobs };
  }

  /** Gives up the scratch folder and has it removed, when the run still owns it. */
  async dispose(): Promise<void> {
    if (!this.ownsScratch || this.scratchDir === null) return;
    this.ownsScratch = false;
    await this.host.removeScratch(this.scratchDir).catch(() => undefined);
  }

  /** Gives up the scratch folder without removing it: a retry run takes it over. */
  releaseScratch(): void {
    this.ownsScratch = false;
  }

  private async run(): Promise<RunSnapshot> {
    this.startedAt = getClock().now();
    try {
      this.secrets = this.host.secrets();
      await this.execute();
    } catch (error) {
      if (this.status === "running") {
        if (this.controller.signal.aborted && isAbort(error)) {
          await this.finish("cancelled");
        } else {
          this.error = this.scrub(errorMessage(error));
          this.log("error", `The run could not continue: ${this.error}`);
          await this.finish("failed");
        }
      }
    }
    return this.getSnapshot();
  }

  private async execute(): Promise<void> {
    const { definition, registry, memory } = this.request;
    const validation = validateWorkflow(definition, registry);
    if (!validation.valid) throw new WorkflowInvalidError(validation.issues);
    this.analysis = analyseGraph(definition, registry);

    if (memory && memory.workflowId === definition.id && memory.scratchDir) {
      this.scratchDir = memory.scratchDir;
    } else {
      this.scratchDir = await this.host.createScratch(this.runId);
    }
    this.ownsScratch = true;

    await this.expandInputs();
    if (this.jobs.length === 0) {
      this.error =
        this.skippedInputs.length > 0
          ? "None of the inputs could be used. See the skipped list for the reasons."
          : "There are no files to process. Add files or a folder to the input node.";
      this.log("error", this.error);
      await this.finish("failed");
      return;
    }

    this.relabelSameNames();
    const count = this.jobs.length;
    this.log("info", count === 1 ? "1 file to process." : `${count} files to process.`);
    this.buildTasks();
    await this.carryFinishedJobs();
    this.changed();
    await new Promise<void>((resolve) => {
      this.settledAll = resolve;
      this.pump();
    });
    await this.finish(this.controller.signal.aborted ? "cancelled" : this.overallStatus());
  }

  // ---- inputs ----

  private expandContext(): ExpandContext {
    return {
      host: this.host,
      signal: this.controller.signal,
      log: (message, level = "info") => this.log(level, message),
    };
  }

  private earlierOutputs(): Set<string> {
    const paths = new Set(this.request.knownOutputs.map(normalisePath));
    const memory = this.sameWorkflowMemory();
    for (const job of Object.values(memory?.jobs ?? {})) {
      for (const step of Object.values(job.nodes)) {
        for (const value of Object.values(step.outputs)) {
          if (value.type === "output-file" && !value.skipped) paths.add(normalisePath(value.path));
        }
      }
    }
    return paths;
  }

  private async expandInputs(): Promise<void> {
    const { definition, registry } = this.request;
    const earlier = this.earlierOutputs();
    for (const node of definition.nodes) {
      const action = registry.get(node.type);
      if (!action?.expand || this.analysis?.cyclic.has(node.id)) continue;
      const result = await action.expand(mergeWithDefaults(action, node.config), this.expandContext());
      for (const skipped of result.skipped) {
        const reason = this.scrub(skipped.reason);
        this.skippedInputs.push({ path: skipped.path, reason });
        this.log("warn", `Skipped ${fileName(skipped.path)}: ${reason}`);
      }
      for (const item of result.items) {
        const path = normalisePath(item.path);
        if (item.viaFolder && earlier.has(path)) {
          this.log("info", `Skipped ${fileName(item.path)}: a file this workflow wrote earlier.`);
          continue;
        }
        const key = `${node.id}|${normalisePath(item.key)}`;
        if (this.jobsByKey.has(key)) continue;
        this.inputKeys.add(path);
        const job = this.newJob(key, item, node, await this.sourceFingerprint(item.path));
        this.jobs.push(job);
        this.jobsByKey.set(key, job);
      }
    }
  }

  private async sourceFingerprint(path: string): Promise<string> {
    try {
      const facts = await this.host.pathInfo(path);
      return `${facts.size}:${facts.modified}`;
    } catch {
      return "unknown";
    }
  }

  private newJob(key: string, item: InputItem, sourceNode: WorkflowNode, sourceFingerprint: string): Job {
    const info: JobInfo = { key, number: this.jobs.length + 1, label: item.label, sourcePath: item.path, relativeDir: item.relativeDir };
    return {
      info,
      item,
      sourceNode,
      sourceFingerprint,
      tasks: new Map(),
      values: new Map(),
      temps: [],
      carried: false,
      begun: false,
      state: { key, number: info.number, label: info.label, sourcePath: item.path, sourceNodeId: sourceNode.id, status: "pending", tasks: {} },
    };
  }

  // ---- tasks ----

  private buildTasks(): void {
    const { definition, registry } = this.request;
    const analysis = this.analysis as GraphAnalysis;
    this.layoutKey = canonicalJson(this.host.subtitleLayout());
    const orderOf = new Map(stepOrder(definition).map((node, index) => [node.id, index]));
    for (const job of this.jobs) {
      for (const node of analysis.order) {
        const action = registry.get(node.type);
        if (!action || !analysis.sources.get(node.id)?.has(job.sourceNode.id)) continue;
        const task: Task = {
          job,
          node,
          action,
          config: mergeWithDefaults(action, node.config),
          order: orderOf.get(node.id) ?? 0,
          fingerprint: "",
          state: newTaskState(node.id),
        };
        task.fingerprint = this.fingerprintOf(task);
        job.tasks.set(node.id, task);
        job.state.tasks[node.id] = task.state;
        this.tasks.push(task);
      }
    }
    this.tasks.sort((a, b) => a.job.info.number - b.job.info.number || a.order - b.order);
  }

  private incoming(node: WorkflowNode): WorkflowConnection[] {
    return this.analysis?.incoming.get(node.id) ?? [];
  }

  private fingerprintOf(task: Task): string {
    const links = this.incoming(task.node)
      .map((link) => `${link.targetPort}=${link.sourcePort}@${task.job.tasks.get(link.source)?.fingerprint ?? ""}`)
      .sort();
    const isSource = task.action.expand !== undefined;
    return stableHash(
      canonicalJson([
        task.action.id,
        task.action.version,
        task.config,
        links,
        isSource ? task.job.sourceFingerprint : "",
        task.action.usesLayout ? this.layoutKey : "",
      ]),
    );
  }

  private sameWorkflowMemory(): RunMemory | undefined {
    const memory = this.request.memory;
    return memory && memory.workflowId === this.request.definition.id ? memory : undefined;
  }

  /** Whether every file a remembered step made is still there. */
  private async outputsExist(step: RememberedStep): Promise<boolean> {
    for (const value of Object.values(step.outputs)) {
      const mustExist = value.type === "audio-asset" || (value.type === "output-file" && !value.skipped);
      if (mustExist && !(await this.host.exists(value.path).catch(() => false))) return false;
    }
    return true;
  }

  private async carryFinishedJobs(): Promise<void> {
    const memory = this.sameWorkflowMemory();
    if (!memory || !this.request.retryOnly) return;
    let carried = 0;
    for (const job of this.jobs) {
      const remembered = memory.jobs[job.info.key];
      if (!remembered || remembered.sourceFingerprint !== job.sourceFingerprint) continue;
      const steps = [...job.tasks.keys()].map((nodeId) => remembered.nodes[nodeId]);
      if (steps.some((step) => step === undefined)) continue;
      let complete = true;
      for (const step of steps) {
        if (!(await this.outputsExist(step))) {
          complete = false;
          break;
        }
      }
      if (!complete) continue;
      for (const task of job.tasks.values()) this.takeOver(task, remembered.nodes[task.node.id]);
      job.carried = true;
      job.state.status = "succeeded";
      carried++;
    }
    if (carried === 1) this.log("info", "1 file was already finished and left as it was.");
    if (carried > 1) this.log("info", `${carried} files were already finished and left as they were.`);
  }

  /** Settles a task with what the earlier run left for it. */
  private takeOver(task: Task, step: RememberedStep): void {
    task.fingerprint = step.fingerprint;
    task.state.cached = true;
    if (step.notNeeded) {
      this.settle(task, "skipped", { skippedBecause: step.summary ?? "Nothing to do.", notNeeded: true });
      return;
    }
    task.job.values.set(task.node.id, step.outputs);
    task.state.summary = step.summary;
    task.state.progress = 1;
    this.settle(task, "succeeded");
  }

  // ---- scheduling ----

  private stepName(node: WorkflowNode): string {
    return node.label || this.request.registry.get(node.type)?.title || node.type;
  }

  private pump(): void {
    if (this.pumping) {
      this.pumpAgain = true;
      return;
    }
    this.pumping = true;
    try {
      do {
        this.pumpAgain = false;
        if (this.pass()) this.pumpAgain = true;
      } while (this.pumpAgain);
    } finally {
      this.pumping = false;
    }
    if (this.firstOpen >= this.tasks.length && this.settledAll) {
      const done = this.settledAll;
      this.settledAll = null;
      done();
    }
  }

  /** One walk over the open tasks; answers whether anything changed. */
  private pass(): boolean {
    while (this.firstOpen < this.tasks.length && isSettled(this.tasks[this.firstOpen].state.status)) this.firstOpen++;
    let changed = false;
    const seen = new Set<Job>();
    for (let i = this.firstOpen; i < this.tasks.length; i++) {
      const task = this.tasks[i];
      if (isSettled(task.state.status)) continue;
      if (!seen.has(task.job)) {
        if (this.halted === null && seen.size >= SCHEDULER_WINDOW) break;
        seen.add(task.job);
      }
      if (task.state.status === "pending" && this.decide(task)) changed = true;
    }
    this.mostJobsInOnePass = Math.max(this.mostJobsInOnePass, seen.size);
    return changed;
  }

  /** Settles, starts or leaves a pending task; answers whether it changed. */
  private decide(task: Task): boolean {
    if (this.halted === "cancel") {
      this.settleAndUpdate(task, "cancelled", { skippedBecause: "The run was stopped before this started." });
      return true;
    }
    if (this.halted === "error" && !task.job.begun) {
      this.settleAndUpdate(task, "cancelled", {
        skippedBecause: "Not started: a file failed and this workflow is set to stop at the first error.",
      });
      return true;
    }
    for (const link of this.incoming(task.node)) {
      const source = task.job.tasks.get(link.source);
      if (!source) continue;
      const { status } = source.state;
      if (status === "pending" || status === "running") return false;
      if (status === "succeeded") continue;
      if (status === "skipped" && source.state.notNeeded) {
        this.settleAndUpdate(task, "skipped", { skippedBecause: source.state.skippedBecause ?? "Nothing to do.", notNeeded: true });
      } else {
        const name = this.stepName(source.node);
        this.settleAndUpdate(task, "skipped", { skippedBecause: status === "failed" ? `${name} failed.` : `${name} did not finish.` });
      }
      return true;
    }
    if (!this.hasCapacity(task.action.resource)) return false;
    this.startTask(task);
    return true;
  }

  private hasCapacity(resource: ResourceClass): boolean {
    if (this.runningTotal >= MAX_RUNNING_TASKS) return false;
    const limit = Math.max(1, this.host.limits()[resource] ?? 1);
    return (this.runningByResource.get(resource) ?? 0) < limit;
  }

  /** How many steps of the class could usefully run at once now. */
  private parallelFor(resource: ResourceClass): number {
    const limit = Math.max(1, this.host.limits()[resource] ?? 1);
    const waiting = new Set<Job>();
    for (let i = this.firstOpen; i < this.tasks.length && waiting.size < limit; i++) {
      const task = this.tasks[i];
      if (task.action.resource === resource && !isSettled(task.state.status)) waiting.add(task.job);
    }
    return Math.max(1, waiting.size);
  }

  private startTask(task: Task): void {
    const resource = task.action.resource;
    this.runningTotal++;
    this.runningByResource.set(resource, (this.runningByResource.get(resource) ?? 0) + 1);
    task.state.status = "running";
    task.state.startedAt = getClock().now();
    task.state.progress = null;
    if (task.action.expand === undefined) task.job.begun = true;
    if (task.job.state.status === "pending") task.job.state.status = "running";
    this.changed();
    void this.runTask(task);
  }

  private async runTask(task: Task): Promise<void> {
    const resource = task.action.resource;
    try {
      await this.workOn(task);
    } catch (error) {
      this.failTask(task, error);
    } finally {
      this.runningTotal--;
      this.runningByResource.set(resource, (this.runningByResource.get(resource) ?? 1) - 1);
      this.updateJob(task.job);
      this.changed();
      this.pump();
    }
  }

  private async workOn(task: Task): Promise<void> {
    const inputs = this.gatherInputs(task);
    if (await this.reuse(task)) return;
    const values =
      task.action.expand !== undefined
        ? await task.job.item.load(this.expandContext())
        : await (task.action.execute as NonNullable<ActionDefinition["execute"]>)(this.executeContext(task, inputs));
    for (const output of task.action.outputs) {
      if (values?.[output.id]?.type !== output.type) {
        throw new Error(`${task.action.title} did not produce its '${output.label}' output.`);
      }
    }
    task.job.values.set(task.node.id, values);
    const summary = task.action.describe?.(values);
    task.state.summary = summary === undefined ? null : this.scrub(summary);
    task.state.progress = 1;
    this.settle(task, "succeeded");
  }

  private gatherInputs(task: Task): ExecuteContext["inputs"] {
    const inputs: ExecuteContext["inputs"] = {};
    for (const link of this.incoming(task.node)) {
      const value = task.job.values.get(link.source)?.[link.sourcePort];
      if (value === undefined) {
        const source = task.job.tasks.get(link.source);
        throw new Error(`${source ? this.stepName(source.node) : "An earlier step"} produced no '${link.sourcePort}'.`);
      }
      inputs[link.targetPort] = value;
    }
    return inputs;
  }

  /** Takes the earlier run's result for the step when it is still valid; answers whether it did. */
  private async reuse(task: Task): Promise<boolean> {
    const step = this.sameWorkflowMemory()?.jobs[task.job.info.key]?.nodes[task.node.id];
    if (!step || step.fingerprint !== task.fingerprint || !(await this.outputsExist(step))) return false;
    task.state.cached = true;
    if (step.notNeeded) {
      this.settle(task, "skipped", { skippedBecause: step.summary ?? "Nothing to do.", notNeeded: true });
      return true;
    }
    task.job.values.set(task.node.id, step.outputs);
    task.state.summary = step.summary;
    task.state.progress = 1;
    this.log("info", `${this.stepName(task.node)}: reused the result from the earlier run.`, task);
    this.settle(task, "succeeded");
    return true;
  }

  private failTask(task: Task, error: unknown): void {
    if (this.controller.signal.aborted || isAbort(error)) {
      this.settle(task, "cancelled", { skippedBecause: "Stopped." });
      return;
    }
    const message = this.scrub(errorMessage(error));
    const step = this.stepName(task.node);
    if (error instanceof NothingToDo) {
      this.log("info", `${step}: ${message}`, task);
      this.settle(task, "skipped", { skippedBecause: message, notNeeded: true });
      return;
    }
    this.log("error", `${step} failed: ${message}`, task);
    this.settle(task, "failed", { error: message });
    if (this.request.definition.execution.onFileError === "stop" && this.halted === null) this.halted = "error";
  }

  private executeContext(task: Task, inputs: ExecuteContext["inputs"]): ExecuteContext {
    const { job } = task;
    return {
      config: task.config,
      inputs,
      job: job.info,
      nodeId: task.node.id,
      signal: this.controller.signal,
      scratchDir: this.scratchDir ?? "",
      parallel: this.parallelFor(task.action.resource),
      host: this.host,
      run: {
        isInputPath: (path) => this.inputKeys.has(normalisePath(path)),
        claimOutput: (path) => {
          const key = normalisePath(path);
          const owner = this.claimed.get(key);
          if (owner !== undefined && owner !== job.info.key) return false;
          this.claimed.set(key, job.info.key);
          return true;
        },
        isOutputPath: (path) => this.claimed.has(normalisePath(path)),
        registerTemp: (path) => {
          job.temps.push(path);
        },
        requestStop: (message) => this.requestStop(message),
      },
      progress: (fraction, message) => {
        if (task.state.status !== "running") return;
        task.state.progress = fraction === undefined || fraction === null || Number.isNaN(fraction) ? null : Math.min(1, Math.max(0, fraction));
        if (message !== undefined) task.state.message = this.scrub(message);
        this.changed();
      },
      log: (message, level = "info") => this.log(level, message, task),
    };
  }

  private requestStop(message: string): void {
    if (this.halted !== null) return;
    this.halted = "error";
    this.log("error", `${this.scrub(message)} No new files will be started.`);
    this.pump();
  }

  // ---- settling ----

  private settle(task: Task, status: TaskStatus, detail: { skippedBecause?: string; notNeeded?: boolean; error?: string } = {}): void {
    const { state } = task;
    state.status = status;
    state.finishedAt = getClock().now();
    if (detail.skippedBecause !== undefined) state.skippedBecause = this.scrub(detail.skippedBecause);
    if (detail.notNeeded) state.notNeeded = true;
    if (detail.error !== undefined) state.error = detail.error;
    this.changed();
  }

  private settleAndUpdate(task: Task, status: TaskStatus, detail: Parameters<WorkflowRunner["settle"]>[2]): void {
    this.settle(task, status, detail);
    this.updateJob(task.job);
  }

  private updateJob(job: Job): void {
    const before = job.state.status;
    const tasks = [...job.tasks.values()].map((task) => task.state);
    let next: JobStatus;
    if (tasks.some((task) => !isSettled(task.status))) {
      next = tasks.some((task) => task.status !== "pending") ? "running" : before;
    } else if (tasks.every((task) => task.status === "succeeded" || (task.status === "skipped" && task.notNeeded))) {
      next = "succeeded";
    } else if (tasks.some((task) => task.status === "failed" || (task.status === "skipped" && !task.notNeeded))) {
      next = "failed";
    } else {
      next = "cancelled";
    }
    job.state.status = next;
    if (next === "succeeded" && before !== "succeeded" && !job.carried) this.removeTemps(job);
  }

  private removeTemps(job: Job): void {
    const temps = job.temps.splice(0);
    for (const path of temps) void this.host.removeScratch(path).catch(() => undefined);
  }

  private overallStatus(): RunStatus {
    const failed = this.jobs.some((job) => job.state.status === "failed");
    const succeeded = this.jobs.filter((job) => job.state.status === "succeeded").length;
    if (!failed && succeeded === this.jobs.length) return "completed";
    if (succeeded === 0) return failed ? "failed" : "cancelled";
    return "completed-with-errors";
  }

  /** Files that share a name get as much of their folder as tells them apart. */
  private relabelSameNames(): void {
    const labels = distinctLabels(this.jobs.map((job) => ({ label: job.info.label, path: job.info.sourcePath })));
    this.jobs.forEach((job, index) => {
      job.info.label = labels[index];
      job.state.label = labels[index];
    });
  }

  /** One warning per file the run leaves unfinished, then the stop's tally. */
  private logUnfinished(): void {
    const unfinished = this.jobs.filter((job) => job.state.status === "cancelled");
    if (unfinished.length === 0) return;
    for (const job of unfinished) {
      const stoppedIn = this.stepStoppedIn(job);
      const message = stoppedIn ? `Not finished: stopped during ${this.stepName(stoppedIn.node)}.` : "Not started.";
      this.log("warn", message, stoppedIn ?? undefined, job);
    }
    const done = this.jobs.filter((job) => job.state.status === "succeeded").length;
    const total = this.jobs.length;
    this.log("warn", `${done.toLocaleString()} of ${formatCount(total, "file")} finished; ${unfinished.length.toLocaleString()} not finished.`);
  }

  /** The step of the file that was under way when the run stopped, when one was. */
  private stepStoppedIn(job: Job): Task | null {
    for (const task of job.tasks.values()) {
      if (task.state.status === "cancelled" && task.state.startedAt !== null) return task;
    }
    return null;
  }

  private async finish(status: RunStatus): Promise<void> {
    this.logUnfinished();
    this.status = status;
    this.finishedAt = getClock().now();
    const everyJobDone = this.jobs.every((job) => job.state.status === "succeeded");
    if (everyJobDone && this.ownsScratch && this.scratchDir !== null) {
      this.ownsScratch = false;
      await this.host.removeScratch(this.scratchDir).catch(() => undefined);
    }
    this.snapshot = null;
    this.notifyNow();
  }

  // ---- log, scrubbing and listeners ----

  private scrub(text: string): string {
    return scrubSecrets(text, this.secrets);
  }

  private log(level: LogLevel, message: string, task?: Task, job: Job | undefined = task?.job): void {
    const entry: RunLogEntry = { time: getClock().now(), level, message: this.scrub(message) };
    if (job) entry.jobKey = job.info.key;
    if (task) entry.nodeId = task.node.id;
    this.logs.push(entry);
    if (this.logs.length > MAX_LOG_ENTRIES) this.logs.splice(0, this.logs.length - MAX_LOG_ENTRIES);
    this.changed();
  }

  /** Marks the snapshot stale and tells listeners within the next interval. */
  private changed(): void {
    this.snapshot = null;
    if (this.notifyPending) return;
    this.notifyPending = true;
    const wait = Math.max(0, this.lastNotified + NOTIFY_INTERVAL_MS - getClock().now());
    void getClock()
      .sleep(wait)
      .then(() => {
        if (this.notifyPending) this.notifyNow();
      });
  }

  private notifyNow(): void {
    this.notifyPending = false;
    this.lastNotified = getClock().now();
    for (const listener of [...this.listeners]) listener();
  }

  private buildSnapshot(): RunSnapshot {
    const { definition } = this.request;
    const jobs = this.jobs.map((job) => ({
      ...job.state,
      tasks: Object.fromEntries(Object.entries(job.state.tasks).map(([id, task]) => [id, { ...task }])),
    }));
    const outputs: RunOutput[] = [];
    for (const job of this.jobs) {
      for (const [nodeId, values] of job.values) {
        for (const value of Object.values(values)) {
          if (value.type === "output-file") {
            outputs.push({ jobKey: job.info.key, nodeId, path: value.path, kind: value.kind, skipped: value.skipped });
          }
        }
      }
    }
    const count = (status: JobStatus) => jobs.filter((job) => job.status === status).length;
    return {
      runId: this.runId,
      workflowId: definition.id,
      workflowName: definition.name,
      status: this.status,
      startedAt: this.startedAt,
      finishedAt: this.finishedAt,
      stopping: this.status === "running" && this.halted !== null,
      error: this.error,
      jobs,
      logs: [...this.logs],
      outputs,
      skippedInputs: this.skippedInputs.map((entry) => ({ ...entry })),
      counts: {
        jobs: jobs.length,
        succeeded: count("succeeded"),
        failed: count("failed"),
        cancelled: count("cancelled"),
        pending: count("pending") + count("running"),
      },
    };
  }
}
