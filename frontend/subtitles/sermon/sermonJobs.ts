// The job manager of Sermon Mode: per sermon at most one job of each kind (transcription,
// translation, AI reference detection) and nothing beside a transcription. A job registers in
// the task registry, reports progress, and ends with an update of the project and notices.
// The update goes to the workspace open on the sermon, else to the stored project, so jobs
// keep running when the user leaves the workspace.
import { failureText } from "../../shell/bridge/bridge";
import { createStore, useStore } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry, type CancelAction, type TaskRegistry } from "../../shell/taskRegistry";
import { sermonProjectStore, type ProjectChange } from "./sermonProjectStore";

export type SermonJobKind = "transcribe" | "translate" | "detect";

export const JOB_KIND_LABELS: Record<SermonJobKind, string> = {
  transcribe: "Transcription",
  translate: "Translation",
  detect: "AI reference detection",
};

/** The workspace's button that stops a running job of the kind. */
export const JOB_CANCEL_LABELS: Record<SermonJobKind, string> = {
  transcribe: "Cancel transcription",
  translate: "Cancel translation",
  detect: "Cancel detection",
};

export interface JobProgress {
  /** 0 to 100, or null when unknown. */
  percent: number | null;
  label: string;
}

export type NoticeTone = "success" | "info" | "warning" | "danger";

export interface JobNotice {
  tone: NoticeTone;
  text: string;
}

export interface SermonNotice extends JobNotice {
  id: number;
  sermonId: string;
}

/** What a job's work hands back: a change of the project and notices for the user. */
export interface JobResult {
  update?: ProjectChange;
  notices?: JobNotice[];
}

export interface JobContext {
  signal: AbortSignal;
  setProgress: (progress: JobProgress) => void;
}

export type JobWork = (context: JobContext) => Promise<JobResult | void>;

/** Applies a job's change to the open workspace's project (and saves it). */
export type ProjectApplier = (update: ProjectChange) => void | Promise<void>;

export interface SermonJob {
  sermonId: string;
  kind: SermonJobKind;
  label: string;
  progress: JobProgress;
}

/** Thrown by a job's work that stopped because the user cancelled it. */
export class JobCancelledError extends Error {
  constructor() {
    super("The job was cancelled.");
    this.name = "JobCancelledError";
  }
}

export const STARTING_PROGRESS: JobProgress = { percent: null, label: "Starting…" };

interface RunningJob extends SermonJob {
  controller: AbortController;
  onCancel?: CancelAction;
  done: Promise<void>;
}

interface State {
  jobs: ReadonlyMap<string, SermonJob>;
  notices: readonly SermonNotice[];
}

export interface SermonJobsOptions {
  tasks?: TaskRegistry;
  /** Where a result goes when no workspace is open on its sermon. */
  updateProject?: (id: string, change: ProjectChange) => Promise<boolean>;
}

const jobKey = (sermonId: string, kind: SermonJobKind): string => `${sermonId}:${kind}`;

const isCancellation = (error: unknown, signal: AbortSignal): boolean =>
  signal.aborted || error instanceof JobCancelledError || (error instanceof Error && error.name === "AbortError");

export class SermonJobs {
  private readonly tasks: TaskRegistry;
  private readonly updateProject: (id: string, change: ProjectChange) => Promise<boolean>;
  private readonly running = new Map<string, RunningJob>();
  private readonly appliers = new Map<string, ProjectApplier>();
  private readonly state = createStore<State>({ jobs: new Map(), notices: [] });
  private nextNotice = 1;

  constructor(options: SermonJobsOptions = {}) {
    this.tasks = options.tasks ?? taskRegistry;
    this.updateProject = options.updateProject ?? sermonProjectStore.updateProject;
  }

  subscribe = (listener: () => void): (() => void) => this.state.subscribe(listener);

  /** Every running job, keyed "{sermonId}:{kind}"; a new map after every change. */
  getJobs = (): ReadonlyMap<string, SermonJob> => this.state.getSnapshot().jobs;

  /** The notices not dismissed yet, oldest first; a new list after every change. */
  getNotices = (): readonly SermonNotice[] => this.state.getSnapshot().notices;

  getJob = (sermonId: string, kind: SermonJobKind): SermonJob | undefined => this.getJobs().get(jobKey(sermonId, kind));

  /** Whether any job of the sermon runs. */
  isBusy = (sermonId: string): boolean => [...this.getJobs().values()].some((job) => job.sermonId === sermonId);

  /** Why a job of the kind cannot start now, or null when it can. */
  blockedReason = (sermonId: string, kind: SermonJobKind): string | null => {
    if (this.getJob(sermonId, kind)) return `${JOB_KIND_LABELS[kind]} is already running.`;
    if (kind === "transcribe" && this.isBusy(sermonId)) return "Wait for the running job to finish, or cancel it, before transcribing again.";
    if (kind !== "transcribe" && this.getJob(sermonId, "transcribe")) return "Wait for transcription to finish first.";
    return null;
  };

  /**
   * Starts the work unless it is blocked (then the reason becomes a warning notice). Answers
   * whether it started.
   */
  run = (sermonId: string, kind: SermonJobKind, label: string, work: JobWork, onCancel?: CancelAction): boolean => {
    const reason = this.blockedReason(sermonId, kind);
    if (reason !== null) {
      this.addNotice(sermonId, { tone: "warning", text: reason });
      return false;
    }
    const controller = new AbortController();
    const job: RunningJob = { sermonId, kind, label, progress: STARTING_PROGRESS, controller, onCancel, done: Promise.resolve() };
    const key = jobKey(sermonId, kind);
    this.running.set(key, job);
    this.publishJobs();
    const task = taskNames.sermonJob(sermonId, kind, label);
    this.tasks.begin(task.key, task.label, () => this.cancel(sermonId, kind));
    const setProgress = (progress: JobProgress) => {
      if (this.running.get(key) !== job) return;
      job.progress = progress;
      this.publishJobs();
    };
    job.done = this.execute(job, work, setProgress).finally(() => {
      this.running.delete(key);
      this.tasks.end(task.key);
      this.publishJobs();
    });
    return true;
  };

  private async execute(job: RunningJob, work: JobWork, setProgress: (progress: JobProgress) => void): Promise<void> {
    const { signal } = job.controller;
    let result: JobResult | void;
    try {
      result = await work({ signal, setProgress });
    } catch (error) {
      if (isCancellation(error, signal)) this.addNotice(job.sermonId, { tone: "info", text: `${job.label} cancelled.` });
      else this.addNotice(job.sermonId, { tone: "danger", text: `${job.label} failed: ${failureText(error)}` });
      return;
    }
    if (result?.update) {
      try {
        await this.deliver(job.sermonId, result.update);
      } catch (error) {
        this.addNotice(job.sermonId, { tone: "danger", text: `${job.label} failed: ${failureText(error)}` });
        return;
      }
    }
    for (const notice of result?.notices ?? []) this.addNotice(job.sermonId, notice);
  }

  private async deliver(sermonId: string, update: ProjectChange): Promise<void> {
    const applier = this.appliers.get(sermonId);
    if (applier) {
      await applier(update);
      return;
    }
    if (!(await this.updateProject(sermonId, update))) console.warn(`[sermonJobs] Project ${sermonId} was deleted before its job finished.`);
  }

  /** Stops the job: aborts its signal and calls its cancel action. Answers whether there was a job and the action did not refuse. */
  cancel = async (sermonId: string, kind: SermonJobKind): Promise<boolean> => {
    const job = this.running.get(jobKey(sermonId, kind));
    if (!job) return false;
    job.controller.abort();
    if (!job.onCancel) return true;
    try {
      return (await job.onCancel()) !== false;
    } catch (error) {
      console.warn(`[sermonJobs] Cancelling ${job.label} failed:`, failureText(error));
      return false;
    }
  };

  /** Makes the applier receive the sermon's job results until the returned function is called. */
  attach = (sermonId: string, applier: ProjectApplier): (() => void) => {
    this.appliers.set(sermonId, applier);
    return () => {
      if (this.appliers.get(sermonId) === applier) this.appliers.delete(sermonId);
    };
  };

  /** Settles when the job of the kind (if one runs) has ended and its result is delivered. */
  whenDone = (sermonId: string, kind: SermonJobKind): Promise<void> => this.running.get(jobKey(sermonId, kind))?.done ?? Promise.resolve();

  addNotice = (sermonId: string, notice: JobNotice): void => {
    const state = this.state.getSnapshot();
    this.state.set({ ...state, notices: [...state.notices, { ...notice, id: this.nextNotice++, sermonId }] });
  };

  dismissNotice = (id: number): void => {
    const state = this.state.getSnapshot();
    this.state.set({ ...state, notices: state.notices.filter((notice) => notice.id !== id) });
  };

  private publishJobs(): void {
    const jobs = new Map<string, SermonJob>();
    for (const [key, job] of this.running) jobs.set(key, { sermonId: job.sermonId, kind: job.kind, label: job.label, progress: job.progress });
    this.state.set({ ...this.state.getSnapshot(), jobs });
  }
}

/** The page's one job manager. */
export const sermonJobs = new SermonJobs();

/** The running jobs, re-rendering on every change. */
export function useSermonJobs(manager: SermonJobs = sermonJobs): ReadonlyMap<string, SermonJob> {
  return useStore({ subscribe: manager.subscribe, getSnapshot: manager.getJobs });
}

/** The notices, re-rendering on every change. */
export function useSermonNotices(manager: SermonJobs = sermonJobs): readonly SermonNotice[] {
  return useStore({ subscribe: manager.subscribe, getSnapshot: manager.getNotices });
}
