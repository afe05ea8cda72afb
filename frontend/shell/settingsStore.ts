// The user's small settings in local storage, and the older "app-settings.json" in the
// application-data folder, whose values other features take over and then remove.
import { writeJsonAtomic } from "./atomicWrite";
import { files, paths } from "./bridge/pageServices";

export const PERSISTENT_SETTINGS_FILE = "app-settings.json";

/** The stored string, or `fallback` when the key is missing, empty or storage fails. */
export function readSetting(key: string, fallback: string): string {
  try {
    const value = window.localStorage.getItem(key);
    return value === null || value === "" ? fallback : value;
  } catch {
    return fallback;
  }
}

/** Stores the string; a storage failure is ignored. */
export function writeSetting(key: string, value: string): void {
  try {
    window.localStorage.setItem(key, value);
  } catch {
    // Storage full or unavailable: the setting lasts for this page only.
  }
}

export type PersistentSettings = Record<string, unknown>;

let persistentSettings: PersistentSettings | null = null;
// Set when the file exists but could not be read: writing then would replace values that
// were never loaded, so removals stay in memory.
let unreadable = false;
let loading: Promise<void> | null = null;
let settingsPath: Promise<string> | null = null;

function resolveSettingsPath(): Promise<string> {
  if (!settingsPath) {
    settingsPath = paths.appDataDir().then((dir) => paths.join(dir, PERSISTENT_SETTINGS_FILE));
    settingsPath.catch(() => {
      settingsPath = null;
    });
  }
  return settingsPath;
}

async function readFileObject(): Promise<PersistentSettings> {
  const path = await resolveSettingsPath();
  if (!(await files.exists(path))) return {};
  const text = await files.readText(path);
  try {
    const parsed: unknown = JSON.parse(text);
    if (parsed !== null && typeof parsed === "object" && !Array.isArray(parsed)) return parsed as PersistentSettings;
  } catch {
    // A broken file reads as empty; the next write replaces it.
  }
  return {};
}

function ensureLoaded(): Promise<void> {
  if (!loading) {
    loading = readFileObject().then(
      (object) => {
        persistentSettings = object;
      },
      (error: unknown) => {
        persistentSettings = {};
        unreadable = true;
        throw error;
      },
    );
  }
  return loading;
}

/** Loads "app-settings.json" once; the root awaits it before it renders. */
export async function initPersistentStore(): Promise<void> {
  try {
    await ensureLoaded();
  } catch (error) {
    console.error("[persistentStore] init failed:", error);
  }
}

/** A copy of the file's object; empty when the file is missing, unreadable or not JSON. */
export async function readPersistentSettings(): Promise<PersistentSettings> {
  try {
    await ensureLoaded();
  } catch {
    // Already reported by the first loader; the empty object stands.
  }
  return { ...(persistentSettings ?? {}) };
}

/** Removes the key from local storage and from "app-settings.json", then writes the file. */
export async function removePersistentSetting(key: string): Promise<void> {
  try {
    window.localStorage.removeItem(key);
  } catch {
    // Storage unavailable: nothing to remove there.
  }
  try {
    await ensureLoaded();
  } catch {
    // Unreadable file: it is replaced by what remains in memory.
  }
  const settings = persistentSettings ?? {};
  delete settings[key];
  persistentSettings = settings;
  if (unreadable) {
    console.error(`[persistentStore] Failed to write ${PERSISTENT_SETTINGS_FILE}:`, "the file could not be read, so it is left as it is");
    return;
  }
  try {
    const path = await resolveSettingsPath();
    await files.mkdir(paths.dirname(path), { recursive: true });
    await writeJsonAtomic(path, settings);
  } catch (error) {
    console.error(`[persistentStore] Failed to write ${PERSISTENT_SETTINGS_FILE}:`, error);
  }
}

/** Forgets the loaded copy and the resolved path (tests). */
export function resetPersistentStore(): void {
  persistentSettings = null;
  unreadable = false;
  loading = null;
  settingsPath = null;
}
