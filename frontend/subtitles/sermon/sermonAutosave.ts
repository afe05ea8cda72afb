// The workspace's autosave: a change is written 800 ms after the last one, one write at a
// time; a failed write is tried again 5 s later until one succeeds. While changes are unsaved
// the task registry holds "sermon-unsaved:{id}", whose cancel action writes them at once.
import { failureText } from "../../shell/bridge/bridge";
import { getClock } from "../../shell/clock";
import { createStore, type ReadableStore } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry, type TaskRegistry } from "../../shell/taskRegistry";
import type { SermonProject } from "./sermonRecords";

export const AUTOSAVE_DELAY_MS = 800;
export const AUTOSAVE_RETRY_MS = 5000;

export type AutosaveStatus = "saved" | "pending" | "saving" | "failed";

export const AUTOSAVE_STATUS_TEXT: Record<AutosaveStatus, string> = {
  saved: "All changes saved",
  pending: "Saving…",
  saving: "Saving…",
  failed: "Save failed — retrying",
};

export interface SermonAutosaveOptions {
  sermonId: string;
  save: (project: SermonProject) => Promise<void>;
  tasks?: TaskRegistry;
}

export class SermonAutosave {
  private readonly sermonId: string;
  private readonly save: (project: SermonProject) => Promise<void>;
  private readonly tasks: TaskRegistry;
  private readonly state = createStore<AutosaveStatus>("saved");
  /** The latest version not written yet. */
  private pending: SermonProject | null = null;
  private writing: Promise<boolean> | null = null;
  /** Only the newest scheduled write fires; older timers see a newer ticket and do nothing. */
  private ticket = 0;
  private taskOpen = false;
  private failure: unknown = null;

  readonly status: ReadableStore<AutosaveStatus> = { getSnapshot: () => this.state.getSnapshot(), subscribe: (listener) => this.state.subscribe(listener) };

  constructor(options: SermonAutosaveOptions) {
    this.sermonId = options.sermonId;
    this.save = options.save;
    this.tasks = options.tasks ?? taskRegistry;
  }

  /** Why the last write failed; null after a write succeeded. */
  lastError = (): unknown => this.failure;

  /** Whether a version is waiting to be written. */
  hasUnsavedChanges = (): boolean => this.pending !== null;

  /** The version waiting to be written, if any. */
  unsavedProject = (): SermonProject | null => this.pending;

  /** Takes the new version and writes it 800 ms after the last change. */
  change = (project: SermonProject): void => {
    this.pending = project;
    this.openTask();
    // "Save failed — retrying" stays until a write succeeds.
    if (this.state.getSnapshot() === "saved") this.setStatus("pending");
    this.schedule(AUTOSAVE_DELAY_MS);
  };

  /**
   * Writes what is unsaved now, after the write still running. Answers whether everything is
   * saved; after a failure the retries go on.
   */
  flush = async (): Promise<boolean> => {
    this.ticket++;
    while (this.pending !== null) {
      if (!(await this.writeNow())) {
        // A change that arrived during the write is written next; a failure waits for its retry.
        if (this.state.getSnapshot() === "failed") return false;
      }
    }
    return true;
  };

  private schedule(delay: number): void {
    const ticket = ++this.ticket;
    void getClock()
      .sleep(delay)
      .then(() => {
        if (ticket === this.ticket) void this.writeNow();
      });
  }

  private async writeNow(): Promise<boolean> {
    while (this.writing) await this.writing;
    const project = this.pending;
    if (project === null) return true;
    this.setStatus("saving");
    this.writing = this.write(project);
    try {
      return await this.writing;
    } finally {
      this.writing = null;
    }
  }

  private async write(project: SermonProject): Promise<boolean> {
    try {
      await this.save(project);
    } catch (error) {
      this.failure = error;
      console.warn("[autosave] Save failed:", failureText(error));
      this.setStatus("failed");
      this.schedule(AUTOSAVE_RETRY_MS);
      return false;
    }
    this.failure = null;
    if (this.pending === project) {
      this.pending = null;
      this.setStatus("saved");
      this.closeTask();
      return true;
    }
    // A newer change arrived while this one was written; its own timer writes it.
    this.setStatus("pending");
    return false;
  }

  private setStatus(status: AutosaveStatus): void {
    if (this.state.getSnapshot() !== status) this.state.set(status);
  }

  private openTask(): void {
    if (this.taskOpen) return;
    this.taskOpen = true;
    const task = taskNames.sermonUnsaved(this.sermonId);
    this.tasks.begin(task.key, task.label, () => this.flush());
  }

  private closeTask(): void {
    if (!this.taskOpen) return;
    this.taskOpen = false;
    this.tasks.end(taskNames.sermonUnsaved(this.sermonId).key);
  }
}
