// The sermon projects in the application-data folder "sermon_projects": one file "{id}.json"
// per project and "index.json" with their summaries. The index is a cache of the files: a list
// compares it with the folder and rebuilds it when they disagree. Listing, saving, updating
// and deleting run one at a time on one queue; every file is written whole (".tmp" + rename).
import { createSerialQueue, writeJsonAtomic } from "../../shell/atomicWrite";
import { failureText } from "../../shell/bridge/bridge";
import { files, paths } from "../../shell/bridge/pageServices";
import { getClock } from "../../shell/clock";
import { createStore, type ReadableStore } from "../../shell/store";
import { isSermonId, nowIso, projectSummary, readIndex, readSermonProject, type SermonProject, type SermonSummary } from "./sermonRecords";

export const SERMON_PROJECTS_FOLDER = "sermon_projects";
export const SERMON_INDEX_FILE = "index.json";

const JSON_EXTENSION = ".json";

const projectPath = (folder: string, id: string): string => paths.join(folder, `${id}${JSON_EXTENSION}`);

export type ProjectChange = (project: SermonProject) => SermonProject;

/** Newest `modifiedAt` first (the ISO times compared as text). */
function newestFirst(summaries: SermonSummary[]): SermonSummary[] {
  return summaries.sort((a, b) => (a.modifiedAt < b.modifiedAt ? 1 : a.modifiedAt > b.modifiedAt ? -1 : 0));
}

function sameIds(index: readonly SermonSummary[], ids: readonly string[]): boolean {
  const listed = new Set(index.map((entry) => entry.id));
  const present = new Set(ids);
  return listed.size === present.size && [...present].every((id) => listed.has(id));
}

export class SermonProjectStore {
  private readonly queue = createSerialQueue();
  private readonly changes = createStore(0);

  /** Counts the saves and deletions, so lists can follow them. */
  readonly revision: ReadableStore<number> = { getSnapshot: this.changes.getSnapshot, subscribe: this.changes.subscribe };

  private changed(): void {
    this.changes.set(this.changes.getSnapshot() + 1);
  }

  /** The folder, made with its parents when missing (also when removed while the program runs). */
  private async ensureFolder(): Promise<string> {
    const folder = paths.join(await paths.appDataDir(), SERMON_PROJECTS_FOLDER);
    await files.mkdir(folder, { recursive: true });
    return folder;
  }

  /** The index's entries; null when it cannot be read or is not a list. */
  private async readIndexFile(folder: string): Promise<SermonSummary[] | null> {
    try {
      return readIndex(JSON.parse(await files.readText(paths.join(folder, SERMON_INDEX_FILE))));
    } catch {
      return null;
    }
  }

  private writeIndexFile(folder: string, summaries: readonly SermonSummary[]): Promise<void> {
    return writeJsonAtomic(paths.join(folder, SERMON_INDEX_FILE), summaries);
  }

  /** The ids of the project files in the folder; files named otherwise are no project of ours. */
  private async projectIds(folder: string): Promise<string[]> {
    return (await files.readDir(folder))
      .filter((entry) => entry.isFile && entry.name.endsWith(JSON_EXTENSION) && !entry.name.endsWith(SERMON_INDEX_FILE))
      .map((entry) => entry.name.slice(0, -JSON_EXTENSION.length))
      .filter(isSermonId);
  }

  private async readProjectFile(folder: string, id: string): Promise<SermonProject> {
    return readSermonProject(JSON.parse(await files.readText(projectPath(folder, id))), id);
  }

  private async rebuildIndex(folder: string, ids: readonly string[]): Promise<SermonSummary[]> {
    const summaries: SermonSummary[] = [];
    for (const id of ids) {
      try {
        summaries.push(projectSummary(await this.readProjectFile(folder, id)));
      } catch (error) {
        console.warn(`[sermonProjectStore] Skipping unreadable project ${projectPath(folder, id)}:`, failureText(error));
      }
    }
    await this.writeIndexFile(folder, summaries);
    return summaries;
  }

  /** The summaries, newest first; the index is rebuilt when it does not match the folder's files. */
  listProjects = (): Promise<SermonSummary[]> =>
    this.queue(async () => {
      const folder = await this.ensureFolder();
      const ids = await this.projectIds(folder);
      const index = await this.readIndexFile(folder);
      return newestFirst(index !== null && sameIds(index, ids) ? index : await this.rebuildIndex(folder, ids));
    });

  /** The project, or null when there is none under that id (or the id is not a sermon id). */
  loadProject = async (id: string): Promise<SermonProject | null> => {
    if (!isSermonId(id)) return null;
    let path = id;
    try {
      const folder = await this.ensureFolder();
      path = projectPath(folder, id);
      if (!(await files.exists(path))) return null;
      return await this.readProjectFile(folder, id);
    } catch (error) {
      console.warn(`[sermonProjectStore] Could not read project ${path}:`, failureText(error));
      return null;
    }
  };

  private async write(project: SermonProject): Promise<void> {
    if (!isSermonId(project.id)) throw new Error(`"${project.id}" is not a sermon project id.`);
    const folder = await this.ensureFolder();
    await writeJsonAtomic(projectPath(folder, project.id), project);
    const index = (await this.readIndexFile(folder)) ?? [];
    await this.writeIndexFile(folder, [...index.filter((entry) => entry.id !== project.id), projectSummary(project)]);
    this.changed();
  }

  /** Writes the project's file, then its summary into the index. */
  saveProject = (project: SermonProject): Promise<void> => this.queue(() => this.write(project));

  /** Applies the change to the stored project and saves it with `modifiedAt` now; false when there is no such project. */
  updateProject = (id: string, change: ProjectChange): Promise<boolean> =>
    this.queue(async () => {
      const project = await this.loadProject(id);
      if (project === null) return false;
      await this.write({ ...change(project), id, modifiedAt: nowIso(getClock().now()) });
      return true;
    });

  /** Removes the project's file and its index entry. */
  deleteProject = (id: string): Promise<void> =>
    this.queue(async () => {
      if (!isSermonId(id)) return;
      const folder = await this.ensureFolder();
      const path = projectPath(folder, id);
      if (await files.exists(path)) await files.remove(path);
      const index = await this.readIndexFile(folder);
      if (index !== null) await this.writeIndexFile(folder, index.filter((entry) => entry.id !== id));
      this.changed();
    });

  /** How many projects use the profile. */
  countProjectsOfProfile = async (profileId: string): Promise<number> =>
    (await this.listProjects()).filter((summary) => summary.churchProfileId === profileId).length;
}

/** The page's one store of sermon projects. */
export const sermonProjectStore = new SermonProjectStore();
