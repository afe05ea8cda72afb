// The page's one view of the installed tools and models: their status as the back end reports
// it, the progress of every running install or model download, and the state of the tool
// update check. Screens read it through `useDependencies` and act through it; nothing throws
// out of it into a screen: failures become log lines or "error" progress entries.
import { failureText, isCancellation, listenEvent } from "../shell/bridge/bridge";
import { invoke, type CommandName } from "../shell/commands";
import { createStore } from "../shell/store";
import type { DependencyInfo, UpdateCheck } from "../shell/wireTypes.generated";
import { taskRegistry, type TaskRegistry } from "../shell/taskRegistry";
import { DEPENDENCY_IDS, SpeechEngineCatalogue, findToolEntry, type DependencyId } from "./catalogues";

/**
 * A tool's status as the back end answers it. `source` is where an installed tool's program
 * comes from (the app's own copy, or one found on the system's PATH); `not_installable` why
 * this build cannot install the tool here, null when it can.
 */
export type { DependencyInfo, UpdateCheck };

export type DependencyMap = Readonly<Record<DependencyId, DependencyInfo | null>>;

export interface ProgressEntry {
  dependency: string;
  /** "downloading" or "extracting" while it runs; "error" for a failure that waits to be dismissed. */
  status: string;
  percentage: number;
  message: string;
}

export interface UpdateStatus {
  checking: boolean;
  /** Seconds since the Unix epoch of the last check that counted, or null. */
  checkedAt: number | null;
  /** Keys whose lookup failed. */
  failed: readonly string[];
  error: string | null;
}



/** The command that installs each tool; FFprobe comes with FFmpeg. */
export const INSTALL_COMMANDS: Readonly<Partial<Record<DependencyId, CommandName>>> = {
  ffmpeg: "download_ffmpeg",
  whisper: "download_whisper",
  ffsubsync: "download_ffsubsync",
  mkvextract: "download_mkvextract",
  ytdlp: "download_ytdlp",
  qwen3asr: "download_qwen3asr",
  parakeet: "download_parakeet",
  diarization: "download_diarization",
  "dubbing-runtime": "download_dubbing_runtime",
};

const RUNNING_STATUSES = new Set(["downloading", "extracting"]);

export function isRunningStatus(status: string): boolean {
  return RUNNING_STATUSES.has(status);
}

/** The progress key of a Whisper model download, as the back end reports and cancels it. */
export function modelProgressKey(name: string): string {
  return `whisper-${name}`;
}

export function emptyDependencies(): DependencyMap {
  return Object.fromEntries(DEPENDENCY_IDS.map((id) => [id, null])) as Record<DependencyId, DependencyInfo | null>;
}

/**
 * The new entry, keeping what an earlier detailed answer found where a fast answer carries
 * nothing: version and variant, and the update while the new entry has no version.
 */
export function carryDetails(previous: DependencyInfo | null, next: DependencyInfo | null): DependencyInfo | null {
  if (!next || !previous || !next.installed || !previous.installed) return next;
  return {
    ...next,
    version: next.version ?? previous.version,
    variant: next.variant ?? previous.variant,
    update: next.version === null || next.version === undefined ? previous.update : next.update,
  };
}

/** A status answer merged over the previous map: every id, null where the answer lacks it. */
export function mergeStatus(previous: DependencyMap, answer: Readonly<Record<string, DependencyInfo>>): DependencyMap {
  const merged = {} as Record<DependencyId, DependencyInfo | null>;
  for (const id of DEPENDENCY_IDS) {
    const entry = Object.prototype.hasOwnProperty.call(answer, id) ? answer[id] : null;
    merged[id] = carryDetails(previous[id], entry ?? null);
  }
  return merged;
}

/** The ids, in catalogue order, that are installed, supported and have a newer version known. */
export function outdatedDependencies(dependencies: DependencyMap): DependencyId[] {
  return DEPENDENCY_IDS.filter((id) => {
    const info = dependencies[id];
    return info !== null && info.installed && info.supported && !!info.update;
  });
}

/** "Checked 3 minutes ago" and the like, for a check time in seconds and now in milliseconds. */
export function formatCheckedAgo(checkedAt: number | null, nowMs: number): string {
  if (checkedAt === null) return "Not checked yet";
  const minutes = Math.floor((nowMs - checkedAt * 1000) / 60_000);
  const unit = (n: number, word: string) => `Checked ${n} ${word}${n === 1 ? "" : "s"} ago`;
  if (minutes < 1) return "Checked just now";
  if (minutes < 60) return unit(minutes, "minute");
  const hours = Math.floor(minutes / 60);
  if (hours < 24) return unit(hours, "hour");
  return unit(Math.floor(hours / 24), "day");
}

export interface DependencyState {
  dependencies: DependencyMap;
  progress: ReadonlyMap<string, ProgressEntry>;
  models: readonly string[];
  checked: boolean;
  modelsChecked: boolean;
  updateStatus: UpdateStatus;
}

export interface InstallOptions {
  variant?: string;
  /** A background update: not listed in the task registry, failures say "Automatic update failed". */
  background?: boolean;
}

export class DependencyStore {
  private readonly store = createStore<DependencyState>({
    dependencies: emptyDependencies(),
    progress: new Map(),
    models: [],
    checked: false,
    modelsChecked: false,
    updateStatus: { checking: false, checkedAt: null, failed: [], error: null },
  });
  private readonly inFlight = new Map<string, Promise<void>>();
  private readonly queued = new Map<string, Promise<void>>();
  private initialized = false;

  constructor(private readonly tasks: TaskRegistry = taskRegistry) {}

  private get state(): DependencyState {
    return this.store.getSnapshot();
  }

  getState = (): DependencyState => this.state;
  getDependencies = (): DependencyMap => this.state.dependencies;
  getDependency = (id: DependencyId): DependencyInfo | null => this.state.dependencies[id];
  getProgress = (): ReadonlyMap<string, ProgressEntry> => this.state.progress;
  getModels = (): readonly string[] => this.state.models;
  getUpdateStatus = (): UpdateStatus => this.state.updateStatus;
  isChecked = (): boolean => this.state.checked;
  isModelsChecked = (): boolean => this.state.modelsChecked;

  subscribe = (listener: () => void): (() => void) => this.store.subscribe(listener);

  /** Once: follows "download-progress", then checks what is installed and then the details. */
  initialize = async (): Promise<void> => {
    if (this.initialized) return;
    this.initialized = true;
    try {
      await listenEvent<ProgressEntry>("download-progress", (payload) => this.onProgressEvent(payload));
    } catch (error) {
      console.error("[Dependencies] Failed to listen for download progress:", failureText(error));
    }
    await this.refreshInstalled();
    await this.refreshDetails();
  };

  refreshInstalled = (): Promise<void> => this.dedupe("installed", () => this.check("check_all_dependencies_fast"));
  refreshDetails = (): Promise<void> => this.dedupe("details", () => this.check("check_all_dependencies_detailed"));

  refreshModels = (): Promise<void> =>
    this.dedupe("models", async () => {
      const models = await invoke("list_installed_models");
      this.update({ models: Array.isArray(models) ? models : [], modelsChecked: true });
    });

  refresh = async (): Promise<void> => {
    await Promise.all([this.refreshDetails(), this.refreshModels()]);
  };

  /** After an install or removal: the details, and the models when the tool is a fixed-model engine. */
  refreshAfterChange = async (id: string): Promise<void> => {
    const engineTool = SpeechEngineCatalogue.some((engine) => engine.dependency === id && engine.fixedModel !== null);
    await Promise.all([this.refreshDetails(), engineTool ? this.refreshModels() : Promise.resolve()]);
  };

  checkForUpdates = (force = false): Promise<void> =>
    this.dedupe("updates", async () => {
      const previous = this.state.updateStatus;
      this.update({ updateStatus: { ...previous, checking: true, error: null } });
      try {
        const answer = await invoke("check_for_updates", { force });
        this.update({
          updateStatus: { checking: false, checkedAt: answer?.checked_at ?? null, failed: answer?.failed ?? [], error: null },
        });
      } catch (error) {
        const text = failureText(error);
        console.error("[Dependencies] Update check failed:", text);
        this.update({ updateStatus: { ...this.state.updateStatus, checking: false, error: text } });
      }
      await this.refreshDetails();
    });

  install = async (id: string, options: InstallOptions = {}): Promise<void> => {
    const command = INSTALL_COMMANDS[id as DependencyId];
    if (!command) {
      this.fail(id, `${id} has no installer of its own`);
      return;
    }
    this.setProgress(id, { dependency: id, status: "downloading", percentage: 0, message: "Starting download..." });
    const args = options.variant !== undefined ? { variant: options.variant } : {};
    const call = () => invoke(command as "download_ffmpeg", args as never);
    try {
      if (options.background) {
        await call();
      } else {
        const title = findToolEntry(id)?.title ?? id;
        await this.tasks.run(`install:${id}`, `Installing ${title}`, call, async () => {
          await invoke("cancel_download", { dependency: id });
          return true;
        });
      }
      await this.refreshAfterChange(id);
      this.dismissProgress(id);
    } catch (error) {
      await this.settleFailure(id, options.background ? "Automatic update failed" : "Install failed", error);
    }
  };

  cancelInstall = async (id: string): Promise<void> => {
    const percentage = this.state.progress.get(id)?.percentage ?? 0;
    this.setProgress(id, { dependency: id, status: "downloading", percentage, message: "Cancelling..." });
    try {
      await invoke("cancel_download", { dependency: id });
    } catch (error) {
      console.error("[Dependencies] Failed to cancel download:", failureText(error));
    }
  };

  remove = async (id: string): Promise<void> => {
    try {
      await invoke("delete_dependency", { dependency: id });
      await this.refreshAfterChange(id);
      this.dismissProgress(id);
    } catch (error) {
      this.fail(id, `Remove failed: ${failureText(error)}`);
    }
  };

  installModel = async (name: string): Promise<void> => {
    const key = modelProgressKey(name);
    this.setProgress(key, { dependency: key, status: "downloading", percentage: 0, message: `Downloading ${name} model...` });
    try {
      await invoke("download_whisper_model", { model_name: name });
      await this.refreshModels();
      this.dismissProgress(key);
    } catch (error) {
      await this.settleFailure(key, "Download failed", error);
    }
  };

  removeModel = async (name: string): Promise<void> => {
    const key = modelProgressKey(name);
    try {
      await invoke("delete_model", { modelName: name });
      await this.refreshModels();
      this.dismissProgress(key);
    } catch (error) {
      this.fail(key, `Remove failed: ${failureText(error)}`);
    }
  };

  dismissProgress = (key: string): void => {
    if (!this.state.progress.has(key)) return;
    const progress = new Map(this.state.progress);
    progress.delete(key);
    this.update({ progress });
  };

  private onProgressEvent(payload: ProgressEntry): void {
    if (!payload || typeof payload.dependency !== "string" || !isRunningStatus(payload.status)) return;
    this.setProgress(payload.dependency, {
      dependency: payload.dependency,
      status: payload.status,
      percentage: typeof payload.percentage === "number" ? payload.percentage : 0,
      message: typeof payload.message === "string" ? payload.message : "",
    });
  }

  private async check(command: "check_all_dependencies_fast" | "check_all_dependencies_detailed"): Promise<void> {
    let dependencies: DependencyMap | undefined;
    try {
      const answer = await invoke(command);
      dependencies = mergeStatus(this.state.dependencies, answer ?? {});
    } finally {
      this.update(dependencies ? { dependencies, checked: true } : { checked: true });
    }
  }

  private async settleFailure(key: string, prefix: string, error: unknown): Promise<void> {
    if (isCancellation(error)) {
      await this.refresh();
      this.dismissProgress(key);
      return;
    }
    const text = failureText(error);
    // The back end's own sentence may already begin with the same words ("Download failed: …").
    this.fail(key, text.startsWith(`${prefix}:`) ? text : `${prefix}: ${text}`);
  }

  private fail(key: string, text: string): void {
    console.error(`[Dependencies] ${text}`);
    this.setProgress(key, { dependency: key, status: "error", percentage: 0, message: text });
  }

  private setProgress(key: string, entry: ProgressEntry): void {
    const progress = new Map(this.state.progress);
    progress.set(key, entry);
    this.update({ progress });
  }

  /**
   * One running and one waiting call per key: a request while one runs joins the waiting call,
   * which starts anew once the running one ends, so a burst causes exactly one more run.
   */
  private dedupe(key: string, work: () => Promise<void>): Promise<void> {
    const running = this.inFlight.get(key);
    if (!running) {
      const run = work()
        .catch((error: unknown) => console.error(`[Dependencies] ${key} refresh failed:`, failureText(error)))
        .finally(() => {
          if (this.inFlight.get(key) === run) this.inFlight.delete(key);
        });
      this.inFlight.set(key, run);
      return run;
    }
    const waiting = this.queued.get(key);
    if (waiting) return waiting;
    const next = running.then(() => {
      this.queued.delete(key);
      return this.dedupe(key, work);
    });
    this.queued.set(key, next);
    return next;
  }

  private update(change: Partial<DependencyState>): void {
    this.store.set({ ...this.state, ...change });
  }
}

/** The page's one store; its first check runs when this module loads. */
export const dependencyStore = new DependencyStore();
void dependencyStore.initialize();
