// A screen's list of media files: ordered entries identified by their path, with listeners.
// The lists live at module level for the whole page, so scans and the work on the files go on
// while the user is on other screens. Also the list's plain rules: adding paths, search,
// the running work of a file and the short form of a scan error.
import { failureText } from "../shell/bridge/bridge";
import { createStore } from "../shell/store";
import type { TaskMap } from "../shell/taskRegistry";
import { isVideoPath, scanningPlaceholder, type VideoFile } from "./mediaKinds";
import { scanDirectoryForVideos, scanVideoFile } from "./mediaCommands";

export class MediaFileList {
  private readonly store = createStore<readonly VideoFile[]>([]);

  getFiles = (): readonly VideoFile[] => this.store.getSnapshot();

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  private get files(): readonly VideoFile[] {
    return this.store.getSnapshot();
  }

  has = (path: string): boolean => this.files.some((file) => file.info.path === path);

  /** Replaces the entry with the same path in place, else appends. */
  addFile = (entry: VideoFile): void => {
    const at = this.files.findIndex((file) => file.info.path === entry.info.path);
    this.replace(at < 0 ? [...this.files, entry] : this.files.map((file, i) => (i === at ? entry : file)));
  };

  /** Sets an entry's status to "scanning", or appends a placeholder for the path. */
  markScanning = (path: string): void => {
    if (this.has(path)) this.updateFile(path, { status: "scanning", scanError: undefined });
    else this.replace([...this.files, scanningPlaceholder(path)]);
  };

  removeFile = (path: string): void => {
    if (this.has(path)) this.replace(this.files.filter((file) => file.info.path !== path));
  };

  updateFile = (path: string, change: Partial<VideoFile>): void => {
    if (!this.has(path)) return;
    this.replace(this.files.map((file) => (file.info.path === path ? { ...file, ...change } : file)));
  };

  clear = (): void => {
    this.replace([]);
  };

  private replace(next: readonly VideoFile[]): void {
    this.store.set(next);
  }
}

/** Probes one file into the list; a failure marks its entry with the error. */
export async function scanIntoList(list: MediaFileList, path: string): Promise<void> {
  list.markScanning(path);
  try {
    list.addFile({ ...(await scanVideoFile(path)), scanError: undefined });
  } catch (error) {
    const text = failureText(error);
    console.error("Failed to scan video file:", text);
    list.updateFile(path, { status: "error", scanError: text });
  }
}

/** Adds paths one after another: a video is scanned, anything else is searched as a folder for videos. */
export async function addPathsToList(list: MediaFileList, paths: readonly string[]): Promise<void> {
  for (const path of paths) {
    if (isVideoPath(path)) {
      await scanIntoList(list, path);
      continue;
    }
    let found: string[];
    try {
      found = await scanDirectoryForVideos(path);
    } catch (error) {
      console.error("Skipping dropped path that is neither a video nor a folder:", failureText(error));
      continue;
    }
    for (const video of found) await scanIntoList(list, video);
  }
}

/** The entries whose file name or path contains the trimmed query, case ignored; all for an empty query. */
export function filterFiles(files: readonly VideoFile[], query: string): VideoFile[] {
  const wanted = query.trim().toLowerCase();
  if (wanted === "") return [...files];
  return files.filter((file) => file.info.filename.toLowerCase().includes(wanted) || file.info.path.toLowerCase().includes(wanted));
}

/** The registry keys of a file's running work: "extract:{path}:…" for the Extract list, else "{prefix}:{path}". */
export function fileTaskKeys(tasks: TaskMap, prefix: string, path: string): string[] {
  const keys = [...tasks.keys()];
  if (prefix === "extract") return keys.filter((key) => key.startsWith(`extract:${path}:`));
  return keys.filter((key) => key === `${prefix}:${path}`);
}

/**
 * The last non-empty line of a scan error; when it reads "{something with a path}: {reason}",
 * the reason alone.
 */
export function scanErrorLastLine(error: string): string {
  const lines = error.split(/\r?\n/).map((line) => line.trim()).filter((line) => line !== "");
  const last = lines.at(-1) ?? "";
  const cut = last.lastIndexOf(": ");
  if (cut >= 0) {
    const before = last.slice(0, cut);
    if (before.includes("/") || before.includes("\\")) return last.slice(cut + 2);
  }
  return last;
}
