// The Translate screen's file list: the files, the focused one and the checked ones, kept in
// module memory so they outlive the screen, and stored so they outlive the program. The list's
// records go to local storage; their subtitles, which for a few feature-length files would
// overflow local storage, go to a JSON file in the application-data folder.
import { writeJsonAtomic } from "../../shell/atomicWrite";
import { files as hostFiles, paths } from "../../shell/bridge/pageServices";
import { getClock } from "../../shell/clock";
import { fileName } from "../../shell/kit/format";
import { languageFromFileName, UNDETERMINED_LANGUAGE } from "../../shell/languages";
import { createStore, useStore } from "../../shell/store";
import type { SubtitleBlock } from "../subtitleBlock";
import { parseSubtitleText } from "../subtitleParser";
import { readSubtitleText } from "../textEncoding";

export interface TranslationFile {
  id: string;
  path: string;
  fileName: string;
  sourceSubtitles: SubtitleBlock[];
  /** One block per source block, id "trans_" + the source block's id. */
  translatedSubtitles: SubtitleBlock[];
  sourceLanguage: string;
  /** Empty until chosen. */
  targetLanguage: string;
  contextNote: string;
  isWhisperGenerated: boolean;
}

export interface TranslationListState {
  files: readonly TranslationFile[];
  selectedId: string | null;
  checkedIds: readonly string[];
  /** The stored list has been read (or there was none). */
  restored: boolean;
}

export const STORAGE_KEYS = {
  files: "translation_files_v3",
  selectedId: "translation_selectedFileId",
  checkedIds: "translation_selectedFileIds",
} as const;

/** Keys of earlier versions of the screen, removed whenever the list is loaded. */
export const OLDER_STORAGE_KEYS = [
  "translation_files_v2",
  "translation_videoFile",
  "translation_sourceSubtitles",
  "translation_translatedSubtitles",
  "translation_loadedSubtitlePath",
  "translation_loadedSubtitleType",
  "translation_sourceLanguage",
  "translation_targetLanguage",
] as const;

/** The file in the application-data folder that holds the list's subtitles. */
export const SUBTITLES_FILE = "translation-subtitles.json";

export const SAVE_DELAY_MS = 500;

const EMPTY: TranslationListState = { files: [], selectedId: null, checkedIds: [], restored: false };

const store = createStore<TranslationListState>(EMPTY);

export const translationList = { getSnapshot: store.getSnapshot, subscribe: store.subscribe };

export function useTranslationList(): TranslationListState {
  return useStore(store);
}

// ---------------------------------------------------------------- storage

function readStored(key: string): unknown {
  try {
    const text = window.localStorage.getItem(key);
    return text === null ? null : JSON.parse(text);
  } catch (error) {
    console.error(`Failed to read ${key}:`, error);
    return null;
  }
}

function writeStored(key: string, value: unknown): void {
  try {
    if (value === null) window.localStorage.removeItem(key);
    else window.localStorage.setItem(key, JSON.stringify(value));
  } catch (error) {
    console.error(`Failed to save ${key}:`, error);
  }
}

function removeOlderKeys(): void {
  for (const key of OLDER_STORAGE_KEYS) {
    try {
      window.localStorage.removeItem(key);
    } catch (error) {
      console.error(`Failed to save ${key}:`, error);
    }
  }
}

async function subtitlesFilePath(): Promise<string> {
  return paths.join(await paths.appDataDir(), SUBTITLES_FILE);
}

type StoredSubtitles = Record<string, { sourceSubtitles: SubtitleBlock[]; translatedSubtitles: SubtitleBlock[] }>;

function withoutBlocks(file: TranslationFile): Omit<TranslationFile, "sourceSubtitles" | "translatedSubtitles"> {
  const { sourceSubtitles: _source, translatedSubtitles: _translated, ...record } = file;
  return record;
}

let saveTimer: ReturnType<typeof setTimeout> | null = null;
let savePending = false;

/** Writes the list now: its records to local storage, its subtitles to the application-data folder. */
export async function flushTranslationList(): Promise<void> {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  if (!savePending) return;
  savePending = false;
  const { files } = store.getSnapshot();
  writeStored(STORAGE_KEYS.files, files.length === 0 ? null : files.map(withoutBlocks));
  const subtitles: StoredSubtitles = {};
  for (const file of files) subtitles[file.id] = { sourceSubtitles: file.sourceSubtitles, translatedSubtitles: file.translatedSubtitles };
  try {
    const path = await subtitlesFilePath();
    await hostFiles.mkdir(paths.dirname(path), { recursive: true });
    await writeJsonAtomic(path, { files: subtitles });
  } catch (error) {
    console.error(`Failed to save ${SUBTITLES_FILE}:`, error);
  }
}

function scheduleListSave(): void {
  savePending = true;
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = setTimeout(() => void flushTranslationList(), SAVE_DELAY_MS);
}

function saveSelection(state: TranslationListState): void {
  writeStored(STORAGE_KEYS.selectedId, state.selectedId);
  writeStored(STORAGE_KEYS.checkedIds, state.checkedIds.length === 0 ? null : state.checkedIds);
}

/** Sets the state; a changed list is saved after a pause, a changed focus or check at once. */
function update(next: TranslationListState): void {
  const previous = store.getSnapshot();
  store.set(next);
  if (!next.restored) return;
  if (next.files !== previous.files) scheduleListSave();
  if (next.selectedId !== previous.selectedId || next.checkedIds !== previous.checkedIds) saveSelection(next);
}

// ---------------------------------------------------------------- restoring

async function readStoredSubtitles(): Promise<StoredSubtitles> {
  try {
    const path = await subtitlesFilePath();
    if (!(await hostFiles.exists(path))) return {};
    const value = JSON.parse(await hostFiles.readText(path)) as { files?: StoredSubtitles };
    return value && typeof value.files === "object" && value.files !== null ? value.files : {};
  } catch (error) {
    console.error(`Failed to read ${SUBTITLES_FILE}:`, error);
    return {};
  }
}

function blocksOf(value: unknown): SubtitleBlock[] {
  return Array.isArray(value) ? (value as SubtitleBlock[]) : [];
}

function restoredFile(record: Record<string, unknown>, subtitles: StoredSubtitles): TranslationFile | null {
  if (typeof record.id !== "string" || typeof record.path !== "string") return null;
  const stored = subtitles[record.id];
  return {
    id: record.id,
    path: record.path,
    fileName: typeof record.fileName === "string" ? record.fileName : fileName(record.path) || "subtitle.srt",
    // A list stored by an earlier version still carries its blocks.
    sourceSubtitles: blocksOf(record.sourceSubtitles ?? stored?.sourceSubtitles),
    translatedSubtitles: blocksOf(record.translatedSubtitles ?? stored?.translatedSubtitles),
    sourceLanguage: typeof record.sourceLanguage === "string" ? record.sourceLanguage : UNDETERMINED_LANGUAGE,
    targetLanguage: typeof record.targetLanguage === "string" ? record.targetLanguage : "",
    contextNote: typeof record.contextNote === "string" ? record.contextNote : "",
    isWhisperGenerated: record.isWhisperGenerated === true,
  };
}

let restoring: Promise<void> | null = null;

/** Reads the stored list once per page; later calls wait for the first. */
export function restoreTranslationList(): Promise<void> {
  restoring ??= (async () => {
    const records = readStored(STORAGE_KEYS.files);
    let files: TranslationFile[] = [];
    if (Array.isArray(records) && records.length > 0) {
      const needsFile = records.some((record) => record && typeof record === "object" && !("sourceSubtitles" in record));
      const subtitles = needsFile ? await readStoredSubtitles() : {};
      files = records.flatMap((record) => (record && typeof record === "object" ? [restoredFile(record as Record<string, unknown>, subtitles)] : [])).filter((file): file is TranslationFile => file !== null);
    }
    const current = store.getSnapshot();
    // Files added while the stored list was read come after it.
    const known = new Set(files.map((file) => file.path));
    files = [...files, ...current.files.filter((file) => !known.has(file.path))];
    const ids = new Set(files.map((file) => file.id));
    const storedChecks = readStored(STORAGE_KEYS.checkedIds);
    const checks = Array.isArray(storedChecks) ? storedChecks.filter((id): id is string => typeof id === "string" && ids.has(id)) : [];
    const storedFocus = readStored(STORAGE_KEYS.selectedId);
    const selectedId = typeof storedFocus === "string" && ids.has(storedFocus) ? storedFocus : (files[0]?.id ?? null);
    const checkedIds = checks.length > 0 ? checks : files.map((file) => file.id);
    removeOlderKeys();
    store.set({ files, selectedId, checkedIds, restored: true });
    // A list read from an earlier version moves its blocks to the subtitles file.
    if (files.length > 0 && (current.files.length > 0 || Array.isArray(records) && records.some((r) => r && typeof r === "object" && "sourceSubtitles" in r))) scheduleListSave();
  })();
  return restoring;
}

// ---------------------------------------------------------------- list operations

let counter = 0;

function newFileId(): string {
  counter += 1;
  return `file_${getClock().now()}_${counter}`;
}

/** Reads and adds a subtitle file, focused and checked; a path already in the list is skipped. Rejects when it cannot be read. */
export async function addTranslationFile(path: string): Promise<void> {
  if (store.getSnapshot().files.some((file) => file.path === path)) return;
  const { text } = await readSubtitleText(path);
  const blocks = parseSubtitleText(text, path);
  const state = store.getSnapshot();
  if (state.files.some((file) => file.path === path)) return;
  const language = languageFromFileName(path);
  const file: TranslationFile = {
    id: newFileId(),
    path,
    fileName: fileName(path) || "subtitle.srt",
    sourceSubtitles: blocks,
    translatedSubtitles: blocks.map((block) => ({ ...block, id: `trans_${block.id}`, text: "" })),
    sourceLanguage: language === "" ? UNDETERMINED_LANGUAGE : language,
    targetLanguage: "",
    contextNote: "",
    isWhisperGenerated: false,
  };
  update({ ...state, files: [...state.files, file], selectedId: file.id, checkedIds: [...state.checkedIds, file.id] });
}

export function focusFile(id: string): void {
  const state = store.getSnapshot();
  if (state.files.some((file) => file.id === id)) update({ ...state, selectedId: id });
}

export function toggleChecked(id: string): void {
  const state = store.getSnapshot();
  const checkedIds = state.checkedIds.includes(id) ? state.checkedIds.filter((checked) => checked !== id) : [...state.checkedIds, id];
  update({ ...state, checkedIds });
}

export function checkAll(): void {
  const state = store.getSnapshot();
  update({ ...state, checkedIds: state.files.map((file) => file.id) });
}

export function uncheckAll(): void {
  update({ ...store.getSnapshot(), checkedIds: [] });
}

export function removeAll(): void {
  update({ ...store.getSnapshot(), files: [], selectedId: null, checkedIds: [] });
}

export function removeFile(id: string): void {
  const state = store.getSnapshot();
  const files = state.files.filter((file) => file.id !== id);
  const selectedId = state.selectedId === id ? (files[0]?.id ?? null) : state.selectedId;
  update({ ...state, files, selectedId, checkedIds: state.checkedIds.filter((checked) => checked !== id) });
}

/** Changes one file's record. */
export function updateFile(id: string, change: Partial<Omit<TranslationFile, "id">> | ((file: TranslationFile) => Partial<Omit<TranslationFile, "id">>)): void {
  const state = store.getSnapshot();
  if (!state.files.some((file) => file.id === id)) return;
  const files = state.files.map((file) => (file.id === id ? { ...file, ...(typeof change === "function" ? change(file) : change) } : file));
  update({ ...state, files });
}

/** Changes the record of every checked file. */
export function updateCheckedFiles(change: Partial<Omit<TranslationFile, "id">>): void {
  const state = store.getSnapshot();
  const checked = new Set(state.checkedIds);
  update({ ...state, files: state.files.map((file) => (checked.has(file.id) ? { ...file, ...change } : file)) });
}

export function findFile(id: string): TranslationFile | undefined {
  return store.getSnapshot().files.find((file) => file.id === id);
}

/** The checked files in list order. */
export function checkedFiles(state: TranslationListState = store.getSnapshot()): TranslationFile[] {
  const checked = new Set(state.checkedIds);
  return state.files.filter((file) => checked.has(file.id));
}

/** Forgets the list and the pending save (tests; a page reload). */
export function resetTranslationList(): void {
  if (saveTimer !== null) clearTimeout(saveTimer);
  saveTimer = null;
  savePending = false;
  restoring = null;
  store.set(EMPTY);
}
