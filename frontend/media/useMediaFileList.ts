// The hook a media screen uses: its list's files, adding by dialog, folder or drop, search,
// and removal that asks first when the file has running work.
import { useCallback, useMemo, useState } from "react";
import { failureText } from "../shell/bridge/bridge";
import { dialogs } from "../shell/bridge/pageServices";
import { useStore } from "../shell/store";
import { useFileDrops } from "../shell/useFileDrops";
import { taskRegistry } from "../shell/taskRegistry";
import { videoExtensions, type VideoFile } from "./mediaKinds";
import { addPathsToList, fileTaskKeys, filterFiles, type MediaFileList } from "./mediaFileList";

export interface PendingRemoval {
  /** The files to remove: one, or every file the search shows. */
  paths: string[];
  all: boolean;
  /** Labels of the running work that removing them stops. */
  labels: string[];
}

export interface MediaFileListView {
  files: readonly VideoFile[];
  filteredFiles: VideoFile[];
  isDragging: boolean;
  searchQuery: string;
  setSearchQuery: (query: string) => void;
  selectFiles: () => Promise<void>;
  selectFolder: () => Promise<void>;
  requestRemove: (path: string) => void;
  requestRemoveAll: () => void;
  pendingRemoval: PendingRemoval | null;
  confirmRemoval: () => void;
  cancelRemoval: () => void;
}

export function useMediaFileList(list: MediaFileList, taskPrefix: string, onRemove: (path: string) => void): MediaFileListView {
  const files = useStore({ subscribe: list.subscribe, getSnapshot: list.getFiles });
  const [searchQuery, setSearchQuery] = useState("");
  const [pendingRemoval, setPendingRemoval] = useState<PendingRemoval | null>(null);
  const filteredFiles = useMemo(() => filterFiles(files, searchQuery), [files, searchQuery]);

  const isDragging = useFileDrops((paths) => void addPathsToList(list, paths), "MediaFileList");

  const selectFiles = useCallback(async () => {
    try {
      const chosen = await dialogs.open({ multiple: true, filters: [{ name: "Video Files", extensions: [...videoExtensions] }] });
      if (chosen && chosen.length > 0) await addPathsToList(list, chosen);
    } catch (error) {
      console.error("Failed to select files:", failureText(error));
    }
  }, [list]);

  const selectFolder = useCallback(async () => {
    try {
      const chosen = await dialogs.open({ directory: true });
      if (chosen && chosen.length > 0) await addPathsToList(list, chosen.slice(0, 1));
    } catch (error) {
      console.error("Failed to select a folder:", failureText(error));
    }
  }, [list]);

  const removeNow = useCallback(
    (paths: readonly string[]) => {
      for (const path of paths) {
        onRemove(path);
        list.removeFile(path);
      }
    },
    [list, onRemove],
  );

  const ask = useCallback(
    (paths: string[], all: boolean) => {
      const tasks = taskRegistry.getTasks();
      const labels = paths.flatMap((path) => fileTaskKeys(tasks, taskPrefix, path).map((key) => tasks.get(key)?.label ?? key));
      if (labels.length === 0) removeNow(paths);
      else setPendingRemoval({ paths, all, labels });
    },
    [removeNow, taskPrefix],
  );

  const requestRemove = useCallback((path: string) => ask([path], false), [ask]);
  const requestRemoveAll = useCallback(() => ask(filteredFiles.map((file) => file.info.path), true), [ask, filteredFiles]);

  const confirmRemoval = useCallback(() => {
    if (pendingRemoval) removeNow(pendingRemoval.paths);
    setPendingRemoval(null);
  }, [pendingRemoval, removeNow]);
  const cancelRemoval = useCallback(() => setPendingRemoval(null), []);

  return {
    files,
    filteredFiles,
    isDragging,
    searchQuery,
    setSearchQuery,
    selectFiles,
    selectFolder,
    requestRemove,
    requestRemoveAll,
    pendingRemoval,
    confirmRemoval,
    cancelRemoval,
  };
}
