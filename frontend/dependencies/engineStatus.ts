// The state of each speech engine as the screens show it, built from the dependency store:
// installed, ready (Whisper needs a model too), installing, failed, pending update.
import { useStore } from "../shell/store";
import { hasModel, SpeechEngineCatalogue, WhisperModelCatalogue, engineForModel, pickModel, usableModels, type EngineId, type SpeechEngine } from "./catalogues";
import { installOptions } from "./dependencyCards";
import { getPlatform } from "./platform";
import { dependencyStore, isRunningStatus, type DependencyMap, type DependencyState, type DependencyStore, type ProgressEntry } from "./store";

export interface EngineStatus {
  engine: SpeechEngine;
  /** The tool's status says supported; true while there is no status. */
  supported: boolean;
  /** Why this build cannot install the engine here; null when it can (or while there is no status). */
  notInstallable: string | null;
  installed: boolean;
  /** Installed, and for Whisper at least one Whisper model installed. */
  ready: boolean;
  version: string | null;
  progress: ProgressEntry | null;
  installing: boolean;
  failed: boolean;
  update: string | null;
}

export function engineStatus(
  engine: SpeechEngine,
  dependencies: DependencyMap,
  progress: ReadonlyMap<string, ProgressEntry>,
  models: readonly string[],
): EngineStatus {
  const info = dependencies[engine.dependency];
  const installed = info?.installed === true;
  const entry = progress.get(engine.dependency) ?? null;
  const needsWhisperModel = engine.id === "whisper";
  return {
    engine,
    supported: info?.supported !== false,
    notInstallable: info?.not_installable ?? null,
    installed,
    ready: installed && (!needsWhisperModel || WhisperModelCatalogue.some((model) => hasModel(models, model.id))),
    version: installed ? (info?.version ?? null) : null,
    progress: entry,
    installing: entry !== null && isRunningStatus(entry.status),
    failed: entry?.status === "error",
    update: installed ? (info?.update ?? null) : null,
  };
}

/** One status per engine, in catalogue order. */
export function engineStatuses(state: Pick<DependencyState, "dependencies" | "progress" | "models">): EngineStatus[] {
  return SpeechEngineCatalogue.map((engine) => engineStatus(engine, state.dependencies, state.progress, state.models));
}

/** The model that "Use by default" stores for the engine. */
export function defaultModelFor(engine: SpeechEngine, installed: readonly string[]): string {
  if (engine.fixedModel !== null) return engine.fixedModel;
  const whisperModels = installed.filter((name) => engineForModel(name).id === "whisper");
  return pickModel(whisperModels, null) ?? "base";
}

export interface EngineStatusesView {
  statuses: EngineStatus[];
  statusOf: (id: EngineId) => EngineStatus;
  install: (engine: SpeechEngine) => Promise<void>;
  remove: (engine: SpeechEngine) => Promise<void>;
  cancel: (engine: SpeechEngine) => Promise<void>;
  dismiss: (engine: SpeechEngine) => void;
}

let cached: { state: DependencyState; statuses: EngineStatus[] } | null = null;

function statusesOf(state: DependencyState): EngineStatus[] {
  if (cached?.state !== state) cached = { state, statuses: engineStatuses(state) };
  return cached.statuses;
}

/**
 * The engines' statuses, re-rendering on every store change, with the actions applied to each
 * engine's tool. The caller lists the installed models (useDependencies with checkModels).
 */
export function useEngineStatuses(store: DependencyStore = dependencyStore): EngineStatusesView {
  const state = useStore({ subscribe: store.subscribe, getSnapshot: store.getState });
  const statuses = statusesOf(state);
  return {
    statuses,
    statusOf: (id) => statuses.find((status) => status.engine.id === id) ?? statuses[0],
    // whisper.cpp cannot be installed without naming its build: the same options as the Dependencies screen.
    install: (engine) => store.install(engine.dependency, installOptions(engine.dependency, getPlatform(), state.dependencies[engine.dependency])),
    remove: (engine) => store.remove(engine.dependency),
    cancel: (engine) => store.cancelInstall(engine.dependency),
    dismiss: (engine) => store.dismissProgress(engine.dependency),
  };
}

/** The engine can be installed from the screens: supported, and this build knows how to install it here. */
export function isInstallable(status: Pick<EngineStatus, "supported" | "notInstallable">): boolean {
  return status.supported && status.notInstallable === null;
}

export const INSTALL_ENGINE_LINE =
  "• Install an engine below: Qwen3-ASR is one download, or use whisper.cpp from Dependencies plus a Whisper model";
/** The line when Qwen3-ASR cannot be installed here: only what can be installed is named. */
export const INSTALL_WHISPER_LINE = "• Install whisper.cpp from Dependencies, then download a Whisper model below";
export const INSTALL_QWEN_LINE = "• Install an engine below: Qwen3-ASR is one download";
export const NO_INSTALLABLE_ENGINE_LINE = "• This build cannot install a speech engine here; see each engine below for why";
export const DOWNLOAD_MODEL_LINES = [
  "• Download at least one model",
  "Already added models by hand (ggml-tiny.bin, ggml-small.bin…)? Click Refresh to detect them.",
] as const;

function installEngineLine(statuses: readonly EngineStatus[]): string {
  const installable = (id: EngineId) => statuses.some((status) => status.engine.id === id && isInstallable(status));
  if (installable("whisper") && installable("qwen3-asr")) return INSTALL_ENGINE_LINE;
  if (installable("whisper")) return INSTALL_WHISPER_LINE;
  if (installable("qwen3-asr")) return INSTALL_QWEN_LINE;
  return NO_INSTALLABLE_ENGINE_LINE;
}

/**
 * The Speech Engines screen's status line: "Ready" while some engine is ready; "{title} needs a
 * model" while an engine is installed without one (its card says "Needs a model"); else "No
 * engine installed".
 */
export function enginesStatusLine(statuses: readonly EngineStatus[]): { text: string; tone: "success" | "warning" } {
  if (statuses.some((status) => status.ready)) return { text: "Ready", tone: "success" };
  const waiting = statuses.find((status) => status.installed);
  return { text: waiting ? `${waiting.engine.title} needs a model` : "No engine installed", tone: "warning" };
}

/** The lines of the "Setup required" notice; null while some engine is ready. */
export function engineSetupLines(statuses: readonly EngineStatus[], whisperInstalled: boolean, installedModels: readonly string[]): string[] | null {
  if (statuses.some((status) => status.ready)) return null;
  if (!whisperInstalled) return [installEngineLine(statuses)];
  return usableModels(installedModels).length === 0 ? [...DOWNLOAD_MODEL_LINES] : [];
}
