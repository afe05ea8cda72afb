// One open sermon workspace: the project in memory, its Church Profile and recording checks,
// the user's edits (each stamped and handed to the autosave), and the results of the sermon's
// jobs, applied and written at once while the workspace is open.
import { failureText } from "../../shell/bridge/bridge";
import { baseName } from "../../shell/bridge/pageServices";
import { getClock } from "../../shell/clock";
import { commands } from "../../shell/commands";
import { createStore, type ReadableStore } from "../../shell/store";
import type { TaskRegistry } from "../../shell/taskRegistry";
import { churchProfileStore } from "./churchProfileStore";
import { SermonAutosave } from "./sermonAutosave";
import { sermonJobs, type SermonJobs } from "./sermonJobs";
import { sermonProjectStore, type ProjectChange } from "./sermonProjectStore";
import { nowIso, type ChurchProfile, type CleanupMode, type ExportPreferences, type SermonProject } from "./sermonRecords";

export type WorkspacePhase = "loading" | "missing" | "ready";

export interface WorkspaceState {
  phase: WorkspacePhase;
  project: SermonProject | null;
  profile: ChurchProfile | null;
  /** The project names a Church Profile that no longer exists. */
  profileMissing: boolean;
  /** No file at the recording's path. */
  recordingMissing: boolean;
  /** The transcript list shows the translation (only while there is one). */
  showTranslation: boolean;
  targetLanguage: string;
}

export interface WorkspaceServices {
  loadProject: (id: string) => Promise<SermonProject | null>;
  saveProject: (project: SermonProject) => Promise<void>;
  loadProfile: (id: string) => Promise<ChurchProfile | null>;
  recordingExists: (path: string) => Promise<boolean>;
  jobs: SermonJobs;
  tasks?: TaskRegistry;
}

/** Whether a file is at the path; a failed check counts as present, so nothing is flagged on a guess. */
async function fileExists(path: string): Promise<boolean> {
  try {
    const info = await commands.path_info({ path });
    return info.exists && info.is_file;
  } catch {
    return true;
  }
}

export const DEFAULT_WORKSPACE_SERVICES: WorkspaceServices = {
  loadProject: sermonProjectStore.loadProject,
  saveProject: sermonProjectStore.saveProject,
  loadProfile: churchProfileStore.loadProfile,
  recordingExists: fileExists,
  jobs: sermonJobs,
};

/** The translation's target at first: the existing translation's language, else Spanish for English sermons and English for others. */
export function defaultTargetLanguage(project: SermonProject): string {
  if (project.translation) return project.translation.targetLanguage;
  return project.sermonLanguage === "en" ? "es" : "en";
}

// Autosaves that still hold unsaved changes outlive their workspace (their retries go on); a
// workspace opened again on the sermon takes the autosave over with its unsaved version.
const liveAutosaves = new Map<string, SermonAutosave>();

export class SermonWorkspaceSession {
  readonly sermonId: string;
  private readonly services: WorkspaceServices;
  private readonly state = createStore<WorkspaceState>({
    phase: "loading",
    project: null,
    profile: null,
    profileMissing: false,
    recordingMissing: false,
    showTranslation: false,
    targetLanguage: "es",
  });
  private autosave: SermonAutosave | null = null;
  private detach: (() => void) | null = null;
  private closed = false;

  readonly view: ReadableStore<WorkspaceState> = { getSnapshot: () => this.state.getSnapshot(), subscribe: (listener) => this.state.subscribe(listener) };

  constructor(sermonId: string, services: WorkspaceServices = DEFAULT_WORKSPACE_SERVICES) {
    this.sermonId = sermonId;
    this.services = services;
  }

  getState = (): WorkspaceState => this.state.getSnapshot();

  /** The autosave's status, once the project is loaded. */
  autosaveStatus = () => this.autosave?.status ?? null;

  private patch(change: Partial<WorkspaceState>): void {
    this.state.set({ ...this.state.getSnapshot(), ...change });
  }

  /** Loads the project, its profile and the recording's presence, and attaches to the job manager. */
  open = async (): Promise<void> => {
    const carried = liveAutosaves.get(this.sermonId);
    const project = carried?.unsavedProject() ?? (await this.services.loadProject(this.sermonId));
    if (this.closed) return;
    if (project === null) {
      this.patch({ phase: "missing" });
      return;
    }
    this.autosave = carried ?? new SermonAutosave({ sermonId: this.sermonId, save: this.services.saveProject, tasks: this.services.tasks });
    liveAutosaves.set(this.sermonId, this.autosave);
    this.detach = this.services.jobs.attach(this.sermonId, this.applyJobUpdate);
    this.patch({ phase: "ready", project, targetLanguage: defaultTargetLanguage(project) });
    const [profile, recordingExists] = await Promise.all([
      project.churchProfileId ? this.services.loadProfile(project.churchProfileId) : Promise.resolve(null),
      project.media.path ? this.services.recordingExists(project.media.path) : Promise.resolve(false),
    ]);
    if (this.closed) return;
    this.patch({ profile, profileMissing: profile === null, recordingMissing: !recordingExists });
  };

  /** Replaces the project with the change, stamped now, and hands it to the autosave; `flush` writes it at once. */
  change = (change: ProjectChange, options: { flush?: boolean } = {}): Promise<boolean> => {
    const { project } = this.state.getSnapshot();
    if (project === null || this.autosave === null) return Promise.resolve(false);
    const changed = change(project);
    if (changed === project) return Promise.resolve(true);
    const next: SermonProject = { ...changed, id: project.id, modifiedAt: nowIso(getClock().now()) };
    const showTranslation = this.state.getSnapshot().showTranslation && next.translation !== null;
    this.patch({ project: next, showTranslation });
    this.autosave.change(next);
    return options.flush ? this.autosave.flush() : Promise.resolve(true);
  };

  /** A job's result: applied to the open project and written at once. */
  applyJobUpdate = async (update: ProjectChange): Promise<void> => {
    await this.change(update, { flush: true });
  };

  /** Edits the shown text: the translation's segment while it is shown, else the transcript's (which marks a translation outdated). */
  editSegment = (segmentId: string, text: string): void => {
    const editTranslation = this.state.getSnapshot().showTranslation;
    void this.change((project) => editSegmentText(project, segmentId, text, editTranslation));
  };

  /** Renames the sermon; a blank title is refused (false). */
  rename = async (title: string): Promise<boolean> => {
    const trimmed = title.trim();
    if (trimmed === "") return false;
    await this.change((project) => ({ ...project, title: trimmed }), { flush: true });
    return true;
  };

  /** Points the sermon at another recording file. */
  relink = async (path: string): Promise<void> => {
    await this.change((project) => ({ ...project, media: { ...project.media, path, filename: baseName(path) } }), { flush: true });
    this.patch({ recordingMissing: !(await this.services.recordingExists(path)) });
  };

  setCleanupMode = (mode: CleanupMode): void => {
    void this.change((project) => ({ ...project, cleanupMode: mode }));
  };

  setExportPreferences = (preferences: ExportPreferences): void => {
    void this.change((project) => ({ ...project, exportPreferences: preferences }));
  };

  setShowTranslation = (show: boolean): void => {
    this.patch({ showTranslation: show && this.state.getSnapshot().project?.translation != null });
  };

  setTargetLanguage = (language: string): void => {
    this.patch({ targetLanguage: language });
  };

  /** Detaches from the job manager and writes what is unsaved; a failed write keeps retrying on its own. */
  close = async (): Promise<void> => {
    this.closed = true;
    this.detach?.();
    this.detach = null;
    const autosave = this.autosave;
    if (!autosave) return;
    const saved = await autosave.flush();
    if (!saved) console.warn("[SermonWorkspace] Final save failed, retrying:", failureText(autosave.lastError()));
    if (!autosave.hasUnsavedChanges() && liveAutosaves.get(this.sermonId) === autosave) liveAutosaves.delete(this.sermonId);
  };
}

/** The project with one segment's text replaced; an edit of the transcript marks an existing translation outdated. */
export function editSegmentText(project: SermonProject, segmentId: string, text: string, inTranslation: boolean): SermonProject {
  const replace = (segments: SermonProject["segments"]) => segments.map((segment) => (segment.id === segmentId ? { ...segment, text } : segment));
  if (inTranslation && project.translation) {
    return { ...project, translation: { ...project.translation, segments: replace(project.translation.segments) } };
  }
  const before = project.segments.find((segment) => segment.id === segmentId);
  if (!before || before.text === text) return project;
  return {
    ...project,
    segments: replace(project.segments),
    translation: project.translation ? { ...project.translation, outdated: true } : null,
  };
}
