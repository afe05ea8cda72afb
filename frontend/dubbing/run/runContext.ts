// One run's working copy of its project: every stage reads the current copy, commits its
// changes through it (each change saved in order on the run's own chain), reports progress and
// adds warnings. Edits the user makes during the run go through the same copy and chain.
import { createSerialQueue } from "../../shell/atomicWrite";
import { cancelledError } from "../../subtitles/ai/cancellation";
import type { DubbingHost } from "../dubbingHost";
import type { HostProgress } from "../hostRequests";
import { projectFiles, type DubbingProject, type ProjectFiles } from "../project";
import type { DubbingRun, RunOptions } from "./runState";

export type ProjectEdit = (project: DubbingProject) => DubbingProject;

export class DubbingRunContext {
  project: DubbingProject;
  state: DubbingRun;
  projectDir = "";
  files: ProjectFiles = projectFiles("");
  private readonly queue = createSerialQueue();
  /** The last save asked for; the chain's end. */
  private saving: Promise<void> = Promise.resolve();

  constructor(
    project: DubbingProject,
    readonly host: DubbingHost,
    readonly options: RunOptions,
    readonly signal: AbortSignal,
    private readonly publish: (run: DubbingRun) => void,
    state: DubbingRun,
  ) {
    this.project = project;
    this.state = { ...state, project };
  }

  /** Knows the project folder from now on. */
  setProjectDir(folder: string): void {
    this.projectDir = folder;
    this.files = projectFiles(folder);
  }

  set(fields: Partial<DubbingRun>): void {
    this.state = { ...this.state, ...fields, project: this.project };
    this.publish(this.state);
  }

  progress(report: HostProgress): void {
    this.set({ progress: report });
  }

  throwIfAborted(): void {
    if (this.signal.aborted) throw cancelledError();
  }

  /** Runs the edit on the copy; a changed copy is published and its save chained after the others. */
  apply(edit: ProjectEdit): void {
    const next = edit(this.project);
    if (next === this.project) return;
    this.project = next;
    this.set({});
    this.saving = this.queue(() => this.host.saveProject(next));
    this.saving.catch(() => undefined);
  }

  /** `apply`, then the wait for its save; fails when the last save failed. */
  async commit(edit: ProjectEdit): Promise<void> {
    this.apply(edit);
    await this.stageFinished();
  }

  warn(text: string): void {
    if (this.state.warnings.includes(text)) return;
    this.set({ warnings: [...this.state.warnings, text] });
  }

  /** Waits for every save asked for so far; fails when the last one failed. */
  async stageFinished(): Promise<void> {
    await this.saving;
  }
}
