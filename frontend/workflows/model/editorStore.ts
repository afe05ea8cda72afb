// The workflow open on the Workflows screen, kept at page level so that leaving the screen
// loses no edit. It knows whether the workflow has changes since it was opened or saved (by
// its file text without the time stamp, so a new time alone changes nothing) and, while it
// has, lists those changes in the running-task registry for the quit dialog.
import { getClock } from "../../shell/clock";
import { createStore, type ReadableStore, type Store } from "../../shell/store";
import { taskNames } from "../../shell/taskNames";
import { taskRegistry as sharedTaskRegistry, type TaskRegistry } from "../../shell/taskRegistry";
import type { WorkflowDefinition } from "./types";
import { serializeWorkflow } from "./workflowFile";
import { newWorkflow } from "./workflowModel";

export interface EditorSnapshot {
  definition: WorkflowDefinition;
  /** Differs from the workflow as it was opened or last saved. */
  dirty: boolean;
  /** Saved on this computer under its id. */
  persisted: boolean;
}

export interface OpenOptions {
  persisted: boolean;
  /** Counts as changed from the start (an import, or a deleted workflow kept open). */
  unsaved?: boolean;
}

/** The workflow's file text with `updatedAt` blanked: equal keys, equal workflows. */
export function definitionKey(definition: WorkflowDefinition): string {
  return serializeWorkflow({ ...definition, updatedAt: "" });
}

export interface EditorStoreOptions {
  tasks?: TaskRegistry;
}

export class WorkflowEditorStore implements ReadableStore<EditorSnapshot> {
  private readonly tasks: TaskRegistry;
  private readonly store: Store<EditorSnapshot>;
  private savedKey: string;
  /** The "workflow-unsaved" entry is open. */
  private listed = false;

  constructor(options: EditorStoreOptions = {}) {
    this.tasks = options.tasks ?? sharedTaskRegistry;
    const definition = newWorkflow(undefined, new Date(getClock().now()));
    this.savedKey = definitionKey(definition);
    this.store = createStore<EditorSnapshot>({ definition, dirty: false, persisted: false });
  }

  getSnapshot = (): EditorSnapshot => this.store.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  /** Applies an edit; a real change stamps the time, a result equal to the workflow keeps it. */
  update = (edit: (definition: WorkflowDefinition) => WorkflowDefinition): void => {
    const current = this.getSnapshot();
    const edited = edit(current.definition);
    if (edited === current.definition) return;
    const key = definitionKey(edited);
    const unchanged = key === definitionKey(current.definition);
    const definition = {
      ...edited,
      updatedAt: unchanged ? current.definition.updatedAt : new Date(getClock().now()).toISOString(),
    };
    this.set({ definition, dirty: key !== this.savedKey, persisted: current.persisted }, false);
  };

  /** Shows another workflow; it is clean unless `unsaved` says it has changes from the start. */
  open = (definition: WorkflowDefinition, options: OpenOptions): void => {
    this.savedKey = options.unsaved ? "" : definitionKey(definition);
    this.set({ definition, dirty: options.unsaved === true, persisted: options.persisted }, true);
  };

  /**
   * The workflow was saved as `saved`. The open one takes the saved form (a trimmed name, a new
   * name) unless it has changed in other ways meanwhile; then it stays changed.
   */
  markSaved = (saved: WorkflowDefinition): void => {
    this.savedKey = definitionKey(saved);
    const current = this.getSnapshot().definition;
    const sameApartFromName = current.id === saved.id && definitionKey({ ...current, name: saved.name }) === this.savedKey;
    const definition = sameApartFromName ? saved : current;
    this.set({ definition, dirty: definitionKey(definition) !== this.savedKey, persisted: true }, false);
  };

  private set(next: EditorSnapshot, reopened: boolean): void {
    this.store.set(next);
    this.followUnsaved(next, reopened);
  }

  /** Lists unsaved changes under the name the workflow had when they began. */
  private followUnsaved(next: EditorSnapshot, reopened: boolean): void {
    if (this.listed && (!next.dirty || reopened)) {
      this.tasks.end(taskNames.workflowUnsaved("").key);
      this.listed = false;
    }
    if (next.dirty && !this.listed) {
      const { key, label } = taskNames.workflowUnsaved(next.definition.name);
      this.tasks.begin(key, label);
      this.listed = true;
    }
  }
}

/** The page's one open workflow. */
export const workflowEditor = new WorkflowEditorStore();
