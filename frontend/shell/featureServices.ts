// What the frame and the root use of features that other parts of the front end own: the
// dependency store's summary (sidebar status line and update badges), the application's own
// update check and its banner, the automatic tool updater, and the media lists of the
// Transcribe and Extract screens (open requests). Each owner puts its implementation in place
// with `provideFeature` when its module loads; until then the shell works with the defaults
// below, which report nothing known.
import { useSyncExternalStore, type ComponentType } from "react";

export interface DependencySummary {
  /** A status answer has been merged at least once. */
  checked: boolean;
  /** FFmpeg and FFprobe are both installed. */
  coreReady: boolean;
  /** Installed tools with a newer version known. */
  outdated: readonly string[];
}

export interface DependencySummarySource {
  getSummary(): DependencySummary;
  subscribe(listener: () => void): () => void;
}

export interface AppUpdateInfo {
  updateAvailable: true;
  latestVersion: string;
  downloadUrl: string;
  releaseNotes: string;
}

export interface AppUpdateService {
  /** Runs the check; forced, it bypasses the cache and answers the user in a message box. */
  checkForUpdates(force: boolean): Promise<void>;
  getInfo(): AppUpdateInfo | null;
  subscribe(listener: () => void): () => void;
}

/** A screen's list of media files: adding a path scans it and adds it (or marks it failed). */
export interface MediaListTarget {
  addPath(path: string): Promise<void>;
}

export interface FeatureServices {
  dependencySummary: DependencySummarySource;
  appUpdates: AppUpdateService;
  UpdateBanner: ComponentType<{ info: AppUpdateInfo }> | null;
  startDependencyAutoUpdater: () => void;
  transcribeList: MediaListTarget | null;
  extractList: MediaListTarget | null;
}

const UNKNOWN_SUMMARY: DependencySummary = { checked: false, coreReady: false, outdated: [] };
const noSubscription = () => () => {};

function defaults(): FeatureServices {
  return {
    dependencySummary: { getSummary: () => UNKNOWN_SUMMARY, subscribe: noSubscription },
    appUpdates: {
      checkForUpdates: async () => {
        console.warn("[UpdateCheck] No application update check is installed in this build.");
      },
      getInfo: () => null,
      subscribe: noSubscription,
    },
    UpdateBanner: null,
    startDependencyAutoUpdater: () => {},
    transcribeList: null,
    extractList: null,
  };
}

let services: FeatureServices = defaults();
const listeners = new Set<() => void>();

/** Puts a feature's implementation in place. */
export function provideFeature<K extends keyof FeatureServices>(key: K, value: FeatureServices[K]): void {
  services = { ...services, [key]: value };
  for (const listener of [...listeners]) listener();
}

export function getFeatures(): FeatureServices {
  return services;
}

/** Back to the defaults (tests). */
export function resetFeatures(): void {
  services = defaults();
  for (const listener of [...listeners]) listener();
}

function subscribeFeatures(listener: () => void): () => void {
  listeners.add(listener);
  return () => {
    listeners.delete(listener);
  };
}

export function useFeatures(): FeatureServices {
  return useSyncExternalStore(subscribeFeatures, getFeatures);
}

/** The dependency summary, following the store as checks and updates finish. */
export function useDependencySummary(): DependencySummary {
  const { dependencySummary } = useFeatures();
  return useSyncExternalStore(dependencySummary.subscribe, dependencySummary.getSummary);
}

/** The application update info, following the checker. */
export function useAppUpdateInfo(): AppUpdateInfo | null {
  const { appUpdates } = useFeatures();
  return useSyncExternalStore(appUpdates.subscribe, appUpdates.getInfo);
}
