// The Workflows screen's own state (selection, notices, dialogs, the results area) and every
// flow the screen offers: new, open, import, save, save as, rename, duplicate, delete, export,
// run and retry, step edits and dropped files. One controller lives as long as the screen; the
// open workflow and the run live on in the editor store and the run controller.
import { failureText } from "../../shell/bridge/bridge";
import { dialogs, type FileDropEvent, type FileFilter } from "../../shell/bridge/pageServices";
import { askConfirm, showError, showMessage } from "../../shell/kit/dialogs";
import { createStore, type ReadableStore, type Store } from "../../shell/store";
import { getClock } from "../../shell/clock";
import { canAddStep, insertStep, removeStep, addDroppedPaths, dropNotice, type DroppedPath } from "../model/editing";
import type { WorkflowEditorStore } from "../model/editorStore";
import type { WorkflowScreenServices } from "./screenServices";
import type { WorkflowSummary } from "../model/workflowStore";
import { buildTemplate, type WorkflowTemplate } from "../model/templates";
import type { OnFileError, WorkflowConfig, WorkflowDefinition } from "../model/types";
import { connectPorts, newWorkflow, removeConnections, setNodeLabel, updateNodeConfig, type PortEnd } from "../model/workflowModel";

export type NoticeTone = "info" | "warning";

export interface ScreenNotice {
  tone: NoticeTone;
  text: string;
}

export type NameDialogMode = "saveAs" | "rename" | "duplicate";

export interface NameDialogState {
  mode: NameDialogMode;
  /** The saved workflow renamed or duplicated. */
  entry: WorkflowSummary | null;
  initialName: string;
}

export interface OpenDialogState {
  loading: boolean;
  entries: WorkflowSummary[];
  /** Why the list could not be made. */
  listError: string | null;
  /** Why the last open or import failed. */
  error: string | null;
}

export interface ScreenState {
  selectedId: string | null;
  notice: ScreenNotice | null;
  startErrors: string[];
  dropHover: boolean;
  templatesOpen: boolean;
  openDialog: OpenDialogState | null;
  nameDialog: NameDialogState | null;
  /** The step picker, adding after `afterId` (at the end without one). */
  picker: { afterId?: string } | null;
  resultsExpanded: boolean;
  saving: boolean;
  /** Grows each time the window regains the focus; the checks run again. */
  focusCount: number;
}

export const WORKFLOW_FILTER: FileFilter = { name: "Workflow", extensions: ["json"] };

export const TEXTS = {
  unsavedTitle: "Unsaved changes",
  unsavedQuestion: (name: string) => `“${name}” has changes that are not saved. Discard them?`,
  imported: "Imported as a new, unsaved workflow. Save it to keep it.",
  saved: (name: string) => `Saved “${name}”.`,
  savedAs: (name: string) => `Saved as “${name}”.`,
  saveFailed: "Could not save the workflow",
  saveFirstTitle: "Save first",
  saveFirst: "This workflow has unsaved changes. Save or discard them, then rename it.",
  listFailed: "Could not complete that",
  deleteTitle: "Delete this workflow?",
  deleteText: (name: string, open: boolean) =>
    open
      ? `“${name}” will be deleted from this computer (it stays open here as an unsaved copy). Files it has saved are not touched.`
      : `“${name}” will be deleted from this computer. Files it has saved are not touched.`,
  exportTitle: "Export the workflow",
  exportQuestion:
    "Leave out the files, folders and export folders chosen in it? Do this when sharing it: the other computer has none of them. Keep them for a copy of your own.",
  exported: (path: string) => `Exported to ${path}.`,
  exportFailed: "Could not export the workflow",
  startFailed: "Could not start the workflow",
  listingFailed: (error: string) => `The saved workflows could not be listed: ${error}`,
} as const;

function initialState(): ScreenState {
  return {
    selectedId: null,
    notice: null,
    startErrors: [],
    dropHover: false,
    templatesOpen: false,
    openDialog: null,
    nameDialog: null,
    picker: null,
    resultsExpanded: false,
    saving: false,
    focusCount: 0,
  };
}

export class WorkflowScreenController implements ReadableStore<ScreenState> {
  private readonly store: Store<ScreenState> = createStore(initialState());

  constructor(
    readonly services: WorkflowScreenServices,
    readonly editor: WorkflowEditorStore,
  ) {}

  getSnapshot = (): ScreenState => this.store.getSnapshot();
  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private patch(change: Partial<ScreenState>): void {
    this.store.set({ ...this.getSnapshot(), ...change });
  }

  private get definition(): WorkflowDefinition {
    return this.editor.getSnapshot().definition;
  }

  // ---- Screen state ----

  select = (nodeId: string | null): void => this.patch({ selectedId: nodeId });
  dismissNotice = (): void => this.patch({ notice: null });
  dismissStartErrors = (): void => this.patch({ startErrors: [] });
  toggleResults = (): void => this.patch({ resultsExpanded: !this.getSnapshot().resultsExpanded });
  private bumpChecks = (): void => this.patch({ focusCount: this.getSnapshot().focusCount + 1 });

  /**
   * The window has the focus again (or the screen has just opened): the checks run at once, and
   * again once the environment knows what may have changed meanwhile (a key, a model).
   */
  windowFocused = async (): Promise<void> => {
    this.bumpChecks();
    const { environment } = this.services;
    if (!environment.refresh) return;
    try {
      await environment.refresh();
    } catch (error) {
      console.error("[workflow] Could not bring the checks up to date:", failureText(error));
    }
    this.bumpChecks();
  };
  private notify(tone: NoticeTone, text: string): void {
    this.patch({ notice: { tone, text } });
  }

  // ---- Opening workflows ----

  /** Asks before unsaved changes are thrown away; true to go on. */
  private async guard(): Promise<boolean> {
    const { dirty, definition } = this.editor.getSnapshot();
    if (!dirty) return true;
    return askConfirm(TEXTS.unsavedTitle, TEXTS.unsavedQuestion(definition.name), "Discard");
  }

  /**
   * Shows another workflow. The current run goes when it belongs neither to the workflow open
   * now nor to the one being opened (a running run is never discarded).
   */
  private openDefinition(definition: WorkflowDefinition, options: { persisted: boolean; unsaved?: boolean }): void {
    const { runs } = this.services;
    if (this.definition.id !== definition.id && !runs.belongsTo(definition.id)) {
      runs.discard().catch((error: unknown) => console.error("[workflow] Could not discard the run:", failureText(error)));
    }
    this.editor.open(definition, options);
    this.patch({ selectedId: null, startErrors: [], notice: null });
  }

  openTemplates = (): void => this.patch({ templatesOpen: true });
  closeTemplates = (): void => this.patch({ templatesOpen: false });

  /** A template (or, with none, an empty workflow) as a new workflow. */
  chooseTemplate = async (template: WorkflowTemplate | null): Promise<void> => {
    if (!(await this.guard())) return;
    const now = new Date(getClock().now());
    let definition: WorkflowDefinition;
    try {
      definition = template ? buildTemplate(template, this.services.registry, now) : newWorkflow(undefined, now);
    } catch (error) {
      await showError(TEXTS.listFailed, error);
      return;
    }
    this.openDefinition(definition, { persisted: false });
    this.patch({ templatesOpen: false });
  };

  showOpenDialog = async (): Promise<void> => {
    this.patch({ openDialog: { loading: true, entries: [], listError: null, error: null } });
    await this.reloadList();
  };

  closeOpenDialog = (): void => this.patch({ openDialog: null });

  private async reloadList(): Promise<void> {
    const dialog = this.getSnapshot().openDialog;
    if (!dialog) return;
    try {
      const entries = await this.services.files.list();
      this.patchOpenDialog({ loading: false, entries, listError: null });
    } catch (error) {
      this.patchOpenDialog({ loading: false, entries: [], listError: TEXTS.listingFailed(failureText(error)) });
    }
  }

  private patchOpenDialog(change: Partial<OpenDialogState>): void {
    const dialog = this.getSnapshot().openDialog;
    if (dialog) this.patch({ openDialog: { ...dialog, ...change } });
  }

  openSaved = async (entry: WorkflowSummary): Promise<void> => {
    const { definition, dirty } = this.editor.getSnapshot();
    if (entry.id === definition.id && !dirty) {
      this.closeOpenDialog();
      return;
    }
    if (!(await this.guard())) return;
    let loaded;
    try {
      loaded = await this.services.files.load(entry.id);
    } catch (error) {
      loaded = { ok: false as const, error: failureText(error) };
    }
    if (!loaded.ok) {
      this.patchOpenDialog({ error: loaded.error });
      return;
    }
    this.openDefinition(loaded.definition, { persisted: true });
    this.closeOpenDialog();
    if (loaded.notes.length > 0) this.notify("info", loaded.notes.join(" "));
  };

  importFromFile = async (): Promise<void> => {
    let chosen: string[] | null;
    try {
      chosen = await dialogs.open({ title: "Import a workflow", filters: [{ ...WORKFLOW_FILTER, extensions: [...WORKFLOW_FILTER.extensions] }] });
    } catch (error) {
      console.error("Failed to choose a workflow file:", failureText(error));
      return;
    }
    const path = chosen?.[0];
    if (!path) return;
    if (!(await this.guard())) return;
    let imported;
    try {
      imported = await this.services.files.import(path);
    } catch (error) {
      imported = { ok: false as const, error: failureText(error) };
    }
    if (!imported.ok) {
      this.patchOpenDialog({ error: imported.error });
      return;
    }
    this.openDefinition(imported.definition, { persisted: false, unsaved: true });
    this.closeOpenDialog();
    // What the reading changed or left out is said with the import, as a warning.
    if (imported.notes.length > 0) this.notify("warning", [TEXTS.imported, ...imported.notes].join(" "));
    else this.notify("info", TEXTS.imported);
  };

  // ---- Saving ----

  /** Save is offered unless a save is under way or the saved workflow has no changes. */
  canSave(): boolean {
    const { persisted, dirty } = this.editor.getSnapshot();
    return !this.getSnapshot().saving && (!persisted || dirty);
  }

  save = async (): Promise<void> => {
    if (!this.canSave()) return;
    this.patch({ saving: true });
    try {
      const saved = await this.services.files.save(this.definition);
      this.editor.markSaved(saved);
      this.notify("info", TEXTS.saved(saved.name));
    } catch (error) {
      await showError(TEXTS.saveFailed, error);
    } finally {
      this.patch({ saving: false });
    }
  };

  askSaveAs = (): void => {
    this.patch({ nameDialog: { mode: "saveAs", entry: null, initialName: `${this.definition.name} (copy)` } });
  };

  askRename = async (entry: WorkflowSummary): Promise<void> => {
    if (await this.refuseRenameWhileDirty(entry)) return;
    this.patch({ nameDialog: { mode: "rename", entry, initialName: entry.name } });
  };

  askDuplicate = (entry: WorkflowSummary): void => {
    this.patch({ nameDialog: { mode: "duplicate", entry, initialName: `${entry.name} (copy)` } });
  };

  closeNameDialog = (): void => this.patch({ nameDialog: null });

  /** The name dialog's confirm: save as, rename or duplicate with the name. */
  confirmName = async (name: string): Promise<void> => {
    const dialog = this.getSnapshot().nameDialog;
    const trimmed = name.trim();
    if (!dialog || trimmed === "") return;
    this.closeNameDialog();
    if (dialog.mode === "saveAs") await this.saveAs(trimmed);
    else if (dialog.entry && dialog.mode === "rename") await this.rename(dialog.entry, trimmed);
    else if (dialog.entry) await this.duplicate(dialog.entry, trimmed);
  };

  private async saveAs(name: string): Promise<void> {
    this.patch({ saving: true });
    try {
      const current = this.definition;
      const saved = await this.services.files.saveAs(current, name);
      this.services.runs.rebind(current.id, saved.id);
      this.openDefinition(saved, { persisted: true });
      this.notify("info", TEXTS.savedAs(saved.name));
    } catch (error) {
      await showError(TEXTS.saveFailed, error);
    } finally {
      this.patch({ saving: false });
    }
  }

  private async refuseRenameWhileDirty(entry: WorkflowSummary): Promise<boolean> {
    const { definition, dirty } = this.editor.getSnapshot();
    if (entry.id !== definition.id || !dirty) return false;
    await showMessage(TEXTS.saveFirstTitle, TEXTS.saveFirst, "warning");
    return true;
  }

  private async loadOrThrow(id: string): Promise<WorkflowDefinition> {
    const loaded = await this.services.files.load(id);
    if (!loaded.ok) throw new Error(loaded.error);
    return loaded.definition;
  }

  private async rename(entry: WorkflowSummary, name: string): Promise<void> {
    try {
      const loaded = await this.loadOrThrow(entry.id);
      if (await this.refuseRenameWhileDirty(entry)) return;
      const saved = await this.services.files.save({ ...loaded, name });
      // The open workflow had no changes: it becomes the renamed one, saved.
      if (saved.id === this.definition.id) this.editor.open(saved, { persisted: true });
      await this.reloadList();
    } catch (error) {
      await showError(TEXTS.listFailed, error);
    }
  }

  private async duplicate(entry: WorkflowSummary, name: string): Promise<void> {
    try {
      await this.services.files.saveAs(await this.loadOrThrow(entry.id), name);
      await this.reloadList();
    } catch (error) {
      await showError(TEXTS.listFailed, error);
    }
  }

  deleteSaved = async (entry: WorkflowSummary): Promise<void> => {
    const isOpen = entry.id === this.definition.id;
    if (!(await askConfirm(TEXTS.deleteTitle, TEXTS.deleteText(entry.name, isOpen), "Delete"))) return;
    try {
      await this.services.files.delete(entry.id);
      if (isOpen && this.definition.id === entry.id) this.editor.open(this.definition, { persisted: false, unsaved: true });
      await this.reloadList();
    } catch (error) {
      await showError(TEXTS.listFailed, error);
    }
  };

  exportToFile = async (): Promise<void> => {
    const leaveOut = await askConfirm(TEXTS.exportTitle, TEXTS.exportQuestion, "Leave them out", "Keep them");
    const definition = this.definition;
    try {
      const path = await dialogs.save({
        title: "Export the workflow",
        defaultPath: `${definition.name}.json`,
        filters: [{ ...WORKFLOW_FILTER, extensions: [...WORKFLOW_FILTER.extensions] }],
      });
      if (!path) return;
      await this.services.files.export(definition, path, { stripPaths: leaveOut });
      this.notify("info", TEXTS.exported(path));
    } catch (error) {
      await showError(TEXTS.exportFailed, error);
    }
  };

  // ---- Running ----

  /** Starts the open workflow; a refusal lists the errors and selects the first step at fault. */
  run = async (options: { retryUnfinished?: boolean } = {}): Promise<void> => {
    const { runs } = this.services;
    if (runs.isRunning()) return;
    this.patch({ startErrors: [] });
    try {
      const result = await runs.start(this.definition, options);
      if (result.started) {
        this.patch({ resultsExpanded: true });
        return;
      }
      const errors = result.issues.filter((issue) => issue.severity === "error");
      const first = errors.find((issue) => issue.nodeId !== undefined);
      this.patch({ startErrors: errors.map((issue) => issue.message), ...(first ? { selectedId: first.nodeId } : {}) });
    } catch (error) {
      await showError(TEXTS.startFailed, error);
    }
  };

  stop = (): void => this.services.runs.cancel();

  // ---- Edits ----

  setName = (name: string): void => this.editor.update((definition) => ({ ...definition, name }));

  setOnFileError = (onFileError: OnFileError): void =>
    this.editor.update((definition) => ({ ...definition, execution: { ...definition.execution, onFileError } }));

  changeConfig = (nodeId: string, patch: WorkflowConfig): void =>
    this.editor.update((definition) => updateNodeConfig(definition, nodeId, patch));

  setLabel = (nodeId: string, label: string): void => this.editor.update((definition) => setNodeLabel(definition, nodeId, label));

  openPicker = (afterId?: string): void => this.patch({ picker: afterId === undefined ? {} : { afterId } });
  closePicker = (): void => this.patch({ picker: null });

  /** Adds the action's step where the picker was opened, unless it cannot go there. */
  addStep = (actionId: string): void => {
    const afterId = this.getSnapshot().picker?.afterId;
    const { registry } = this.services;
    const check = canAddStep(this.definition, registry, actionId, afterId);
    if (!check.ok) {
      this.patch({ picker: null, notice: { tone: "warning", text: check.reason } });
      return;
    }
    const inserted = insertStep(this.definition, registry, actionId, afterId);
    this.editor.update(() => inserted.definition);
    this.patch({ picker: null, selectedId: inserted.nodeId });
  };

  /** Removes the step and selects the one that took its place. */
  deleteStep = (nodeId: string): void => {
    const removed = removeStep(this.definition, this.services.registry, nodeId);
    this.editor.update(() => removed.definition);
    this.patch({ selectedId: removed.selectId ?? null });
  };

  /** Feeds the input from the chosen output, or from nothing. */
  connectInput = (nodeId: string, portId: string, from: PortEnd | null): void => {
    const definition = this.definition;
    const old = definition.connections.filter((connection) => connection.target === nodeId && connection.targetPort === portId);
    const cleared = removeConnections(definition, old.map((connection) => connection.id));
    if (from === null) {
      this.editor.update(() => cleared);
      return;
    }
    const connected = connectPorts(cleared, this.services.registry, from, { node: nodeId, port: portId });
    if (!connected.ok) {
      this.notify("warning", connected.reason);
      return;
    }
    this.editor.update(() => connected.definition);
  };

  // ---- Dropped files ----

  /** Files dragged over the window and dropped on it: the existing ones go into the inputs. */
  onFileDrop = async (event: FileDropEvent): Promise<void> => {
    if (event.type !== "drop") {
      this.patch({ dropHover: event.type !== "leave" });
      return;
    }
    this.patch({ dropHover: false });
    const checked = await Promise.all(event.paths.map((path) => this.droppedPath(path)));
    const dropped = checked.filter((entry): entry is DroppedPath => entry !== null);
    const outcome = addDroppedPaths(this.definition, this.services.registry, dropped, this.getSnapshot().selectedId ?? undefined);
    this.editor.update(() => outcome.definition);
    const notice = dropNotice(outcome);
    if (notice) this.notify(notice.tone, notice.text);
  };

  /** The path with whether it is a folder; null when it is not there or cannot be looked at. */
  private async droppedPath(path: string): Promise<DroppedPath | null> {
    try {
      const facts = await this.services.pathInfo(path);
      return facts.exists ? { path, isFolder: facts.isDirectory } : null;
    } catch {
      return null;
    }
  }
}
