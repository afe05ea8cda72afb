// The hook every screen uses to read the dependency store and act through it, and the
// summary the frame shows (sidebar status line, update badges).
import { useEffect } from "react";
import type { DependencySummary, DependencySummarySource } from "../shell/featureRegistry";
import { useStore } from "../shell/store";
import { dependencyStore, modelProgressKey, outdatedDependencies, type DependencyInfo, type DependencyMap, type DependencyState, type DependencyStore, type ProgressEntry, type UpdateStatus } from "./store";
import type { DependencyId } from "./catalogues";

export interface DependenciesView {
  dependencies: DependencyMap;
  whisperInfo: DependencyInfo | null;
  isCoreReady: boolean;
  missingCoreDependencies: string[];
  isCoreDependenciesChecked: boolean;
  isModelsChecked: boolean;
  updateStatus: UpdateStatus;
  outdated: DependencyId[];
  getDownloadProgress: (key: string) => ProgressEntry | null;
  modelProgressKey: (name: string) => string;
  installedModels: readonly string[];
  refresh: () => Promise<void>;
  checkInstalledModels: () => Promise<void>;
  install: DependencyStore["install"];
  checkForUpdates: (force?: boolean) => Promise<void>;
  cancelInstall: (id: string) => Promise<void>;
  remove: (id: string) => Promise<void>;
  downloadWhisperModel: (name: string) => Promise<void>;
  deleteModel: (name: string) => Promise<void>;
  dismissProgress: (key: string) => void;
}

const CORE_TOOLS: readonly { id: DependencyId; title: string }[] = [
  { id: "ffmpeg", title: "FFmpeg" },
  { id: "ffprobe", title: "FFprobe" },
];

export function missingCore(dependencies: DependencyMap): string[] {
  return CORE_TOOLS.filter(({ id }) => !dependencies[id]?.installed).map(({ title }) => title);
}

/** What a screen sees of a store state, with the store's actions. */
export function dependenciesView(state: DependencyState, store: DependencyStore): DependenciesView {
  const missing = missingCore(state.dependencies);
  return {
    dependencies: state.dependencies,
    whisperInfo: state.dependencies.whisper,
    isCoreReady: missing.length === 0,
    missingCoreDependencies: missing,
    isCoreDependenciesChecked: state.checked,
    isModelsChecked: state.modelsChecked,
    updateStatus: state.updateStatus,
    outdated: outdatedDependencies(state.dependencies),
    getDownloadProgress: (key) => state.progress.get(key) ?? null,
    modelProgressKey,
    installedModels: state.models,
    refresh: store.refresh,
    checkInstalledModels: store.refreshModels,
    install: store.install,
    checkForUpdates: store.checkForUpdates,
    cancelInstall: store.cancelInstall,
    remove: store.remove,
    downloadWhisperModel: store.installModel,
    deleteModel: store.removeModel,
    dismissProgress: store.dismissProgress,
  };
}

/** The store, re-rendering on every change; with `checkModels` the installed models are listed once. */
export function useDependencies(options: { checkModels?: boolean } = {}, store: DependencyStore = dependencyStore): DependenciesView {
  const state = useStore({ subscribe: store.subscribe, getSnapshot: store.getState });
  const wantModels = options.checkModels === true && !state.modelsChecked;
  useEffect(() => {
    if (wantModels) void store.refreshModels();
  }, [wantModels, store]);
  return dependenciesView(state, store);
}

let summary: { state: DependencyState; value: DependencySummary } | null = null;

function currentSummary(): DependencySummary {
  const state = dependencyStore.getState();
  if (summary?.state !== state) {
    summary = {
      state,
      value: { checked: state.checked, coreReady: missingCore(state.dependencies).length === 0, outdated: outdatedDependencies(state.dependencies) },
    };
  }
  return summary.value;
}

/** The page store's summary for the frame; the same object until the store changes. */
export const dependencySummarySource: DependencySummarySource = { getSummary: currentSummary, subscribe: dependencyStore.subscribe };
