// Dubbing projects on disk: "<id>.json" (the record) and the folder "<id>/" (its audio) in the
// application-data folder "dubbing_projects". Every load, save and removal runs on one queue
// for the whole page, in the order asked for, so a load never sees half of an earlier save and
// two saves of one project land in order.
import { createSerialQueue, writeJsonAtomic } from "../shell/atomicWrite";
import { files, paths } from "../shell/bridge/pageServices";
import { fileName } from "../shell/kit/format";
import { readCueDocument, type Cue } from "../subtitles/cueDocument";
import { readSubtitleText } from "../subtitles/textEncoding";
import { DUBBING_SCHEMA_VERSION, type DubbingProject } from "./project";

export const DUBBING_PROJECTS_FOLDER = "dubbing_projects";

export const INVALID_ID_MESSAGE = "This dubbing project has an invalid id.";
export const DAMAGED_FILE_MESSAGE = "This dubbing project file is damaged and cannot be read.";
export const NOT_A_PROJECT_MESSAGE = "This file is not a dubbing project.";
export const RUN_ACTIVE_MESSAGE = "This project is being dubbed. Stop the run before deleting it.";

export const formatMessage = (stored: unknown): string =>
  `This dubbing project was saved by a different version of the app (format ${String(stored)}; this version opens format ${DUBBING_SCHEMA_VERSION}). Update the app to open it.`;

export const noSubtitlesMessage = (name: string): string =>
  `No subtitles found in ${name}. Dubbing reads SubRip, WebVTT and SubStation files.`;

/** A subtitle cue as dubbing reads it (the subtitle reader's own record). */
export type DubbingCue = Cue;

/** What the store asks of the run's job store, which is bound later because it uses this store. */
export interface ActiveRuns {
  isRunning(projectId: string): boolean;
}

let activeRuns: ActiveRuns | null = null;

/** Connects the job store whose running projects cannot be deleted; null disconnects it. */
export function bindActiveRuns(runs: ActiveRuns | null): void {
  activeRuns = runs;
}

const queue = createSerialQueue();

const JSON_EXTENSION = ".json";
const VALID_ID = /^[A-Za-z0-9_-]+$/;

/** Rejects an id that is not one or more of letters, digits, "_" and "-". */
export function checkProjectId(id: string): void {
  if (typeof id !== "string" || !VALID_ID.test(id)) throw new Error(INVALID_ID_MESSAGE);
}

/** The projects folder, made with its parents first. */
export async function dubbingProjectsDir(): Promise<string> {
  const folder = paths.join(await paths.appDataDir(), DUBBING_PROJECTS_FOLDER);
  await files.mkdir(folder, { recursive: true });
  return folder;
}

export async function projectFilePath(id: string): Promise<string> {
  checkProjectId(id);
  return paths.join(await dubbingProjectsDir(), `${id}${JSON_EXTENSION}`);
}

/** The project's folder, made with its parents. */
export async function dubbingProjectDir(id: string): Promise<string> {
  checkProjectId(id);
  const folder = paths.join(await dubbingProjectsDir(), id);
  await files.mkdir(folder, { recursive: true });
  return folder;
}

/** The record a project file holds; beyond its id and format nothing is checked. */
export function parseDubbingProject(text: string): DubbingProject {
  let value: unknown;
  try {
    value = JSON.parse(text);
  } catch {
    throw new Error(DAMAGED_FILE_MESSAGE);
  }
  if (value === null || typeof value !== "object" || Array.isArray(value)) throw new Error(NOT_A_PROJECT_MESSAGE);
  const record = value as Record<string, unknown>;
  if (typeof record.id !== "string") throw new Error(NOT_A_PROJECT_MESSAGE);
  if (record.schemaVersion !== DUBBING_SCHEMA_VERSION) throw new Error(formatMessage(record.schemaVersion));
  return record as unknown as DubbingProject;
}

/** The project, or null when it has no file. */
export async function loadDubbingProject(id: string): Promise<DubbingProject | null> {
  checkProjectId(id);
  return queue(async () => {
    const path = await projectFilePath(id);
    if (!(await files.exists(path))) return null;
    return parseDubbingProject(await files.readText(path));
  });
}

/**
 * Writes the record as it is (`updatedAt` untouched). The file name comes from the record's
 * own id, so an id edited by hand into a path is refused before anything is written.
 */
export async function saveDubbingProject(project: DubbingProject): Promise<void> {
  checkProjectId(project.id);
  return queue(async () => writeJsonAtomic(await projectFilePath(project.id), project));
}

/** The ids of the project files, in the listing's order; an unreadable folder lists nothing. */
export async function listDubbingProjectIds(): Promise<string[]> {
  try {
    const entries = await files.readDir(await dubbingProjectsDir());
    return entries.filter((entry) => entry.isFile && entry.name.endsWith(JSON_EXTENSION)).map((entry) => entry.name.slice(0, -JSON_EXTENSION.length));
  } catch {
    return [];
  }
}

/** Removes the project's folder and file, whichever exist; refused while a run works on it. */
export async function deleteDubbingProject(id: string): Promise<void> {
  checkProjectId(id);
  if (activeRuns?.isRunning(id)) throw new Error(RUN_ACTIVE_MESSAGE);
  return queue(async () => {
    const folder = await dubbingProjectsDir();
    const projectFolder = paths.join(folder, id);
    if (await files.exists(projectFolder)) await files.remove(projectFolder, { recursive: true });
    const path = paths.join(folder, `${id}${JSON_EXTENSION}`);
    if (await files.exists(path)) await files.remove(path);
  });
}

/** The cues of a subtitle file in file order, its encoding detected. */
export async function readSubtitleCues(path: string): Promise<DubbingCue[]> {
  const { text } = await readSubtitleText(path);
  const document = readCueDocument(text, path);
  if (document === null || document.cues.length === 0) throw new Error(noSubtitlesMessage(fileName(path)));
  return document.cues;
}
