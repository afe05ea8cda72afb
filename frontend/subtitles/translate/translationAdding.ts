// Adding files to the Translate list: through the file dialog, a folder, or dropped on the
// window (videos are skipped and counted). The `loading` store is true while files are read.
import { dialogs } from "../../shell/bridge/pageServices";
import { showError, showMessage } from "../../shell/kit";
import { createStore, useStore } from "../../shell/store";
import { scanDirectoryForSubtitles } from "../../media/mediaCommands";
import { addTranslationFile } from "./translationFiles";
import { skippedVideosText, sortDroppedPaths, SUBTITLE_EXTENSIONS } from "./translateScreenModel";

const loadingStore = createStore(0);

export function useAddingFiles(): boolean {
  return useStore(loadingStore) > 0;
}

async function whileLoading<T>(work: () => Promise<T>): Promise<T> {
  loadingStore.set(loadingStore.getSnapshot() + 1);
  try {
    return await work();
  } finally {
    loadingStore.set(loadingStore.getSnapshot() - 1);
  }
}

async function addEach(paths: readonly string[], failureLog: string): Promise<void> {
  for (const path of paths) {
    try {
      await addTranslationFile(path);
    } catch (error) {
      console.error(failureLog, error);
    }
  }
}

/** Scans a folder and adds its subtitle files; answers false when the scan failed. */
async function addFolder(folder: string, reportEmpty: boolean): Promise<boolean> {
  let found: string[];
  try {
    found = await scanDirectoryForSubtitles(folder);
  } catch (error) {
    await showError("Failed to scan folder", error);
    return false;
  }
  if (found.length === 0 && reportEmpty) await showMessage("No subtitles found", "That folder contains no .srt, .vtt, .ass or .ssa files.", "warning");
  await addEach(found, "Failed to add subtitle from folder:");
  return true;
}

export async function addSubtitlesFromDialog(): Promise<void> {
  let chosen: string[] | null;
  try {
    chosen = await dialogs.open({ multiple: true, filters: [{ name: "Subtitles", extensions: [...SUBTITLE_EXTENSIONS] }] });
  } catch (error) {
    console.error("Failed to open subtitle file:", error);
    return;
  }
  if (!chosen || chosen.length === 0) return;
  await whileLoading(() => addEach(chosen, "Failed to open subtitle file:"));
}

export async function addFolderFromDialog(): Promise<void> {
  let chosen: string[] | null;
  try {
    chosen = await dialogs.open({ directory: true });
  } catch (error) {
    await showError("Failed to scan folder", error);
    return;
  }
  const folder = chosen?.[0];
  if (!folder) return;
  await whileLoading(() => addFolder(folder, true));
}

export async function addDroppedPaths(paths: readonly string[]): Promise<void> {
  const dropped = sortDroppedPaths(paths);
  await whileLoading(async () => {
    await addEach(dropped.subtitles, "Failed to open subtitle file:");
    for (const folder of dropped.folders) await addFolder(folder, true);
  });
  if (dropped.videos > 0) await showMessage("Videos are not translated here", skippedVideosText(dropped.videos), "warning");
}
