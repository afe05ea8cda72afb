// The Dubbing home screen's list: every project file read into an entry with its counts,
// newest first, the files that could not be read as errors. Each load has a number, and only
// the newest load's result is shown, so a slow older load never replaces a newer one.
import { failureText } from "../shell/bridge/bridge";
import { createStore, type ReadableStore } from "../shell/store";
import type { DubbingHost } from "./dubbingHost";
import { listDubbingProjectIds, loadDubbingProject } from "./projectStore";
import type { TtsOptions } from "./runOptions";
import { projectListEntry, type ProjectListEntry } from "./views";

export interface ProjectListState {
  entries: ProjectListEntry[];
  errors: string[];
  loading: boolean;
}

export class ProjectList implements ReadableStore<ProjectListState> {
  private readonly state = createStore<ProjectListState>({ entries: [], errors: [], loading: true });
  private loads = 0;

  readonly subscribe = this.state.subscribe;
  readonly getSnapshot = this.state.getSnapshot;

  constructor(private readonly host?: Pick<DubbingHost, "fileInfo">) {}

  async load(tts: TtsOptions | null): Promise<void> {
    const number = ++this.loads;
    const entries: ProjectListEntry[] = [];
    const errors: string[] = [];
    try {
      for (const id of await listDubbingProjectIds()) {
        try {
          const project = await loadDubbingProject(id);
          if (project) entries.push(await projectListEntry(project, tts, this.host));
        } catch (error) {
          errors.push(failureText(error));
        }
      }
      if (number !== this.loads) return;
      entries.sort((a, b) => b.project.updatedAt - a.project.updatedAt);
      this.state.set({ entries, errors, loading: false });
    } finally {
      if (number === this.loads && this.state.getSnapshot().loading) this.state.set({ ...this.state.getSnapshot(), loading: false });
    }
  }
}
