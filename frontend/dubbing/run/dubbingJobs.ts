// The dubbing runs of the page: at most one per project, each taking its project from wherever
// it stands through the stages, publishing its state for the screens, taking the user's edits
// into its working copy, and listed as running work so the quit guard can stop it.
import { failureText } from "../../shell/bridge/bridge";
import { createStore, type ReadableStore } from "../../shell/store";
import { taskRegistry } from "../../shell/taskRegistry";
import { taskNames } from "../../shell/taskNames";
import type { DubbingHost } from "../dubbingHost";
import { IDLE_PROGRESS } from "../hostRequests";
import { bindActiveRuns } from "../projectStore";
import { dialogueStage, mediaStage, referencesStage, separateStage, speakersStage, translateStage, type StageCheck } from "./preparationStages";
import { DubbingRunContext, type ProjectEdit } from "./runContext";
import { firstRunState, stagesFor, STAGE_LABELS, type DubbingRun, type DubbingStage, type RunOptions, type StageStatus } from "./runState";
import { exportStage, generateStage, mixStage } from "./speakingStages";

export const PROJECT_GONE_MESSAGE = "This dubbing project no longer exists.";

const STAGE_CHECKS: Readonly<Record<DubbingStage, StageCheck>> = {
  media: mediaStage,
  dialogue: dialogueStage,
  separate: separateStage,
  speakers: speakersStage,
  references: referencesStage,
  translate: translateStage,
  generate: generateStage,
  mix: mixStage,
  export: exportStage,
};

interface ActiveRun {
  controller: AbortController;
  context: DubbingRunContext | null;
  /** Edits that arrived before the project was loaded, in order. */
  queued: ProjectEdit[];
  completion: Promise<DubbingRun>;
}

function markStage(context: DubbingRunContext, stage: DubbingStage, status: StageStatus): void {
  context.set({
    stages: context.state.stages.map((entry) => (entry.stage === stage ? { stage, status } : entry)),
    stage: status === "running" ? stage : null,
    progress: status === "running" ? { fraction: null, label: STAGE_LABELS[stage] } : IDLE_PROGRESS,
    lines: null,
  });
}

async function runStages(context: DubbingRunContext, stages: readonly DubbingStage[]): Promise<void> {
  for (const stage of stages) {
    context.throwIfAborted();
    const job = await STAGE_CHECKS[stage](context);
    if (job) {
      markStage(context, stage, "running");
      await job();
      await context.stageFinished();
    }
    markStage(context, stage, "done");
  }
}

export class DubbingJobStore implements ReadableStore<ReadonlyMap<string, DubbingRun>> {
  private readonly runs = createStore<ReadonlyMap<string, DubbingRun>>(new Map());
  private readonly active = new Map<string, ActiveRun>();

  readonly subscribe = this.runs.subscribe;
  readonly getSnapshot = this.runs.getSnapshot;

  getRun = (projectId: string): DubbingRun | null => this.runs.getSnapshot().get(projectId) ?? null;

  isRunning = (projectId: string): boolean => this.active.has(projectId);

  /** Starts a run, or answers the completion of the one under way. The completion never fails. */
  start(projectId: string, host: DubbingHost, options: RunOptions): Promise<DubbingRun> {
    const running = this.active.get(projectId);
    if (running) return running.completion;
    const entry: ActiveRun = { controller: new AbortController(), context: null, queued: [], completion: Promise.resolve(null as unknown as DubbingRun) };
    this.active.set(projectId, entry);
    const first = firstRunState(projectId, stagesFor(options));
    this.publish(first);
    const { key, label } = taskNames.dubbing(projectId);
    entry.completion = taskRegistry.run(key, label, () => this.work(entry, projectId, host, options, first), () => this.stop(projectId));
    return entry.completion;
  }

  /** Asks the run to stop; false without a run or when it is already stopping. */
  stop = (projectId: string): boolean => {
    const entry = this.active.get(projectId);
    if (!entry || entry.controller.signal.aborted) return false;
    entry.controller.abort();
    if (entry.context) entry.context.set({ status: "stopping" });
    else this.publish({ ...(this.getRun(projectId) as DubbingRun), status: "stopping" });
    return true;
  };

  /** Hands the edit to the project's run (at once, or as soon as it has loaded); false without a run. */
  applyEdit(projectId: string, edit: ProjectEdit): boolean {
    const entry = this.active.get(projectId);
    if (!entry) return false;
    if (entry.context) entry.context.apply(edit);
    else entry.queued.push(edit);
    return true;
  }

  /** Forgets the state of a run that has ended. */
  dismiss(projectId: string): void {
    if (this.active.has(projectId) || !this.runs.getSnapshot().has(projectId)) return;
    const next = new Map(this.runs.getSnapshot());
    next.delete(projectId);
    this.runs.set(next);
  }

  private publish(run: DubbingRun): void {
    this.runs.set(new Map(this.runs.getSnapshot()).set(run.projectId, run));
  }

  private async work(entry: ActiveRun, projectId: string, host: DubbingHost, options: RunOptions, first: DubbingRun): Promise<DubbingRun> {
    const signal = entry.controller.signal;
    let final: DubbingRun;
    try {
      const context = await this.load(entry, projectId, host, options);
      final = await this.finish(context, () => runStages(context, stagesFor(options)));
    } catch (error) {
      final = { ...first, status: signal.aborted ? "stopped" : "failed", error: signal.aborted ? null : failureText(error) };
      this.publish(final);
    }
    this.active.delete(projectId);
    this.runs.set(new Map(this.runs.getSnapshot()));
    return final;
  }

  private async load(entry: ActiveRun, projectId: string, host: DubbingHost, options: RunOptions): Promise<DubbingRunContext> {
    const project = await host.loadProject(projectId);
    if (!project) throw new Error(PROJECT_GONE_MESSAGE);
    const context = new DubbingRunContext(project, host, options, entry.controller.signal, (run) => this.publish(run), this.getRun(projectId) as DubbingRun);
    entry.context = context;
    for (const edit of entry.queued.splice(0)) context.apply(edit);
    context.setProjectDir(await host.projectDir(projectId));
    context.set({});
    return context;
  }

  private async finish(context: DubbingRunContext, stages: () => Promise<void>): Promise<DubbingRun> {
    try {
      await stages();
      context.set({ status: "finished", stage: null, lines: null, progress: IDLE_PROGRESS });
    } catch (error) {
      await context.stageFinished().catch(() => undefined);
      // The stage that was cut short did not finish: it shows as still to do, like those after it.
      const ended = { stage: null, progress: IDLE_PROGRESS, stages: context.state.stages.map((entry) => (entry.status === "running" ? { ...entry, status: "pending" as const } : entry)) };
      if (context.signal.aborted) context.set({ ...ended, status: "stopped" });
      else context.set({ ...ended, status: "failed", error: failureText(error) });
    }
    return context.state;
  }
}

/** The page's one store of dubbing runs. */
export const dubbingJobs = new DubbingJobStore();
bindActiveRuns(dubbingJobs);
