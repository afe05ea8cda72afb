// The feature registry: what the feature folders contribute to the shell, put together once.
// Each feature folder exports a `Feature` (its screens, its sections of the General settings
// page, the services the frame and the root use, and the work it starts with the page); the
// composition file app/features.ts lists them, and app/main.tsx installs and starts that list
// before the first screen renders. The shell reads the result here and never imports a
// feature itself. Until a service is contributed the shell works with the defaults below,
// which report nothing known.
import type { ComponentType, ReactNode } from "react";
import type { SidebarType } from "./frame/navigation";
import { createStore, useStore } from "./store";

/** One screen: its path, the title its frame shows, the sidebar beside it and the screen itself. */
export interface ScreenRoute {
  path: string;
  title: string;
  nav: SidebarType;
  /** The screen; a placeholder page while it is not built. */
  element?: ReactNode;
}

/** A section of the General settings page. */
export interface SettingsSection {
  title: string;
  description?: string;
  Content: ComponentType;
}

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

/** What the frame, the root and the shell's own screens use of the features. */
export interface FeatureServices {
  /** The sidebar's status line and update badges. */
  dependencySummary: DependencySummarySource;
  /** Help > Check for Updates, About's button and the banner's info. */
  appUpdates: AppUpdateService;
  /** The banner the root shows while an application update is available. */
  UpdateBanner: ComponentType<{ info: AppUpdateInfo }> | null;
  /** Started once when the root first mounts. */
  startDependencyAutoUpdater: () => void;
  /** The Transcribe and Extract lists, for videos from open requests. */
  transcribeList: MediaListTarget | null;
  extractList: MediaListTarget | null;
  /** A transcription model's name as the Dashboard shows it. */
  modelLabel: (model: string) => string;
}

/** What one feature folder contributes; every part is optional. */
export interface Feature {
  /** The feature's folder name, for the errors of a composition that does not fit together. */
  name: string;
  routes?: readonly ScreenRoute[];
  /** Shown on the General settings page in the order of the composition, before Appearance. */
  settingsSections?: readonly SettingsSection[];
  /** Each service may come from one feature only. */
  services?: Partial<FeatureServices>;
  /** The feature's page-wide work (listeners, runners, checks), started once before the first screen. */
  start?: () => void;
}

export interface ComposedFeatures {
  /** The features' screens; the shell adds its own and the placeholders. */
  routes: readonly ScreenRoute[];
  settingsSections: readonly SettingsSection[];
  services: FeatureServices;
}

const UNKNOWN_SUMMARY: DependencySummary = { checked: false, coreReady: false, outdated: [] };
const noSubscription = () => () => {};

function defaultServices(): FeatureServices {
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
    modelLabel: (model) => model,
  };
}

/**
 * Puts the features together. Throws when two features claim the same screen path or the same
 * service: a composition that does not fit together fails when the page loads and in the tests,
 * not on the screen.
 */
export function composeFeatures(features: readonly Feature[]): ComposedFeatures {
  const routes: ScreenRoute[] = [];
  const routeOwners = new Map<string, string>();
  const settingsSections: SettingsSection[] = [];
  const services = defaultServices();
  const serviceOwners = new Map<string, string>();
  for (const feature of features) {
    for (const route of feature.routes ?? []) {
      const owner = routeOwners.get(route.path);
      if (owner !== undefined) throw new Error(`The screen ${route.path} is contributed by both ${owner} and ${feature.name}.`);
      routeOwners.set(route.path, feature.name);
      routes.push(route);
    }
    settingsSections.push(...(feature.settingsSections ?? []));
    for (const [key, value] of Object.entries(feature.services ?? {})) {
      const owner = serviceOwners.get(key);
      if (owner !== undefined) throw new Error(`The service ${key} is contributed by both ${owner} and ${feature.name}.`);
      serviceOwners.set(key, feature.name);
      Object.assign(services, { [key]: value });
    }
  }
  return { routes, settingsSections, services };
}

const installed = createStore<ComposedFeatures>(composeFeatures([]));

/** Makes the features the page's own (the composition at start-up; tests with their own lists). */
export function installFeatures(features: readonly Feature[]): void {
  installed.set(composeFeatures(features));
}

/** Starts each feature's page-wide work, in the order of the list. */
export function startFeatures(features: readonly Feature[]): void {
  for (const feature of features) feature.start?.();
}

/** Back to no features (tests). */
export function resetFeatures(): void {
  installFeatures([]);
}

export function getFeatures(): ComposedFeatures {
  return installed.getSnapshot();
}

export function useFeatures(): ComposedFeatures {
  return useStore(installed);
}

/** The dependency summary, following the store as checks and updates finish. */
export function useDependencySummary(): DependencySummary {
  const { dependencySummary } = useFeatures().services;
  return useStore({ subscribe: dependencySummary.subscribe, getSnapshot: dependencySummary.getSummary });
}

/** The application update info, following the checker. */
export function useAppUpdateInfo(): AppUpdateInfo | null {
  const { appUpdates } = useFeatures().services;
  return useStore({ subscribe: appUpdates.subscribe, getSnapshot: appUpdates.getInfo });
}
