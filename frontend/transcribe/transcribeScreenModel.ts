// The Transcribe screen's rules as plain functions: which languages and models it offers,
// what the main button says and allows, what each file shows, and which notices appear.
import { SpeechEngineCatalogue, engineForModel, engineLanguageWarning, modelLabel, usableModels, type SpeechEngine } from "../dependencies/catalogues";
import type { DependencyMap } from "../dependencies/store";
import { UNDETERMINED_LANGUAGE } from "../shell/languages";
import { jobState, type JobQueueSnapshot, type JobState } from "../shell/jobQueue";
import { formatBytes, type SelectOption } from "../shell/kit";
import { DEFAULT_TRANSCRIPTION_MODEL } from "../shell/settings/generalSettings";
import { WhisperLanguageOptions, isWhisperLanguage } from "./whisperLanguages";
import type { TranscribeProgressEntry } from "./transcribeProgress";

export const INSTALL_OPTION_PREFIX = "install:";

/** The language list: Whisper's languages, led by "Auto-detect" for an engine that detects the language itself. */
export function languageOptions(engine: SpeechEngine): SelectOption[] {
  const whisper = WhisperLanguageOptions.map((option) => ({ value: option.value, label: option.label }));
  return engine.chooseLanguage ? whisper : [{ value: UNDETERMINED_LANGUAGE, label: "Auto-detect" }, ...whisper];
}

/**
 * The language to show after the engine changed: "und" for an engine that detects it; the
 * stored language when an engine that takes a choice meets a code it does not know.
 */
export function languageForEngine(engine: SpeechEngine, current: string, stored: string): string {
  if (!engine.chooseLanguage) return UNDETERMINED_LANGUAGE;
  return isWhisperLanguage(current) ? current : stored;
}

export function languageTooltip(engine: SpeechEngine): string | undefined {
  if (engine.chooseLanguage) return undefined;
  return `${engine.title} detects the language itself. This only names the subtitle file, so leave it on Auto-detect unless you are sure.`;
}

function engineSupported(dependencies: DependencyMap, engine: SpeechEngine): boolean {
  return dependencies[engine.dependency]?.supported ?? true;
}

function engineInstalled(dependencies: DependencyMap, engine: SpeechEngine): boolean {
  return dependencies[engine.dependency]?.installed === true;
}

/** Supported, and this build can install it here (the back end names no reason why not). */
export function engineInstallable(dependencies: DependencyMap, engine: SpeechEngine): boolean {
  return engineSupported(dependencies, engine) && !dependencies[engine.dependency]?.not_installable;
}

/** The installed models, then an install entry for each sherpa-onnx engine that is not installed and can be installed here. */
export function modelOptions(installedModels: readonly string[], dependencies: DependencyMap): SelectOption[] {
  const installed = usableModels(installedModels).map((model) => ({ value: model.id, label: modelLabel(model.id) }));
  const installs = SpeechEngineCatalogue.filter(
    (engine) => engine.fixedModel !== null && engineInstallable(dependencies, engine) && !engineInstalled(dependencies, engine),
  ).map((engine) => ({
    value: `${INSTALL_OPTION_PREFIX}${engine.id}`,
    label: `${engine.title} — install${engine.installBytes ? ` (${formatBytes(engine.installBytes)})` : ""}…`,
  }));
  return [...installed, ...installs];
}

/**
 * The model the screen works with: the chosen one, unless it is not installed and its engine
 * can neither be found installed nor be installed here; then the default Whisper model, so
 * the screen never stands on an engine the user cannot get.
 */
export function reachableModel(model: string, installedModels: readonly string[], dependencies: DependencyMap): string {
  if (isModelInstalled(installedModels, model)) return model;
  const engine = engineForModel(model);
  if (engine.id === "whisper" || engineInstalled(dependencies, engine) || engineInstallable(dependencies, engine)) return model;
  return DEFAULT_TRANSCRIPTION_MODEL;
}

/** The engine an install option stands for, or null for a model id. */
export function installOptionEngine(value: string): SpeechEngine | null {
  if (!value.startsWith(INSTALL_OPTION_PREFIX)) return null;
  const id = value.slice(INSTALL_OPTION_PREFIX.length);
  return SpeechEngineCatalogue.find((engine) => engine.id === id) ?? null;
}

export function isModelInstalled(installedModels: readonly string[], model: string): boolean {
  return usableModels(installedModels).some((entry) => entry.id === model);
}

export const NOT_INSTALLED_TOOLTIP =
  "Download a Whisper model in Settings → Speech Engines, or install Qwen3-ASR in Settings → Dependencies, first";
/** The tooltip when Qwen3-ASR cannot be installed here: only what can be installed is named. */
export const NOT_INSTALLED_WHISPER_TOOLTIP = "Download a Whisper model in Settings → Speech Engines first";
export const BUSY_TOOLTIP = "Adds the checked files to the end of the queue";

export interface MainButton {
  label: string;
  tooltip?: string;
  disabled: boolean;
}

export function mainButton(options: {
  enqueueable: number;
  busy: boolean;
  modelInstalled: boolean;
  toolsMissing: boolean;
  /** Qwen3-ASR can be installed here; named only then. True when not given. */
  qwenInstallable?: boolean;
}): MainButton {
  const { enqueueable, busy, modelInstalled, toolsMissing, qwenInstallable = true } = options;
  const notInstalled = qwenInstallable ? NOT_INSTALLED_TOOLTIP : NOT_INSTALLED_WHISPER_TOOLTIP;
  const tooltip = !modelInstalled ? notInstalled : busy ? BUSY_TOOLTIP : undefined;
  return {
    label: `${busy ? "Add to queue" : "Transcribe"} (${enqueueable})`,
    tooltip,
    disabled: enqueueable === 0 || !modelInstalled || toolsMissing,
  };
}

/** Checked, ready files that are neither waiting nor running. */
export function enqueueablePaths(
  checked: ReadonlySet<string>,
  files: readonly { info: { path: string }; status: string }[],
  snapshot: Pick<JobQueueSnapshot<unknown>, "queued" | "running">,
): string[] {
  return files
    .filter((file) => file.status === "ready" && checked.has(file.info.path))
    .map((file) => file.info.path)
    .filter((path) => !snapshot.queued.includes(path) && !snapshot.running.includes(path));
}

export type FileState = JobState<string>;

export function fileState(path: string, snapshot: JobQueueSnapshot<string>): FileState {
  return jobState(snapshot, path);
}

export function fileChip(state: FileState): string | null {
  switch (state.kind) {
    case "running":
      return "Transcribing…";
    case "queued":
      return `Queued · ${state.position}`;
    case "done":
      return "Done";
    case "failed":
      return "Failed";
    default:
      return null;
  }
}

/** The running file's bar: its label, and whether it moves without a known share. */
export function runningProgress(entry: TranscribeProgressEntry | undefined, engine: SpeechEngine): { label: string; indeterminate: boolean; value: number } {
  const status = entry?.status ?? "starting";
  const value = entry?.progress ?? 0;
  switch (status) {
    case "extracting_audio":
      return { label: "Step 1 of 2 — extracting the audio", indeterminate: false, value };
    case "waiting":
      return { label: "Step 2 of 2 — waiting for another transcription to finish", indeterminate: true, value };
    case "transcribing":
      return { label: `Step 2 of 2 — ${engine.title} is listening`, indeterminate: false, value };
    case "completed":
      return { label: `Step 2 of 2 — ${engine.title} is listening`, indeterminate: false, value: 100 };
    default:
      return { label: "Starting…", indeterminate: true, value };
  }
}

export type ScreenNotice =
  | { kind: "tools"; text: string }
  | { kind: "no-engine"; text: string }
  | { kind: "no-model"; text: string }
  | { kind: "language"; text: string };

/** The "Transcription not ready" text: the engines that can be installed here, by name. */
export function noEngineText(installable: { whisper: boolean; qwen: boolean }): string {
  if (installable.whisper && installable.qwen) return "Install whisper.cpp or Qwen3-ASR in Settings → Dependencies.";
  if (installable.whisper) return "Install whisper.cpp in Settings → Dependencies, then download a Whisper model.";
  if (installable.qwen) return "Install Qwen3-ASR in Settings → Dependencies.";
  return "This build cannot install a speech engine here; Settings → Speech Engines says why.";
}

export function screenNotices(options: {
  missingTools: readonly string[];
  engine: SpeechEngine;
  whisperInstalled: boolean;
  installedModels: readonly string[];
  language: string;
  /** Which engines can be installed here; both when not given. */
  installable?: { whisper: boolean; qwen: boolean };
}): ScreenNotice[] {
  const notices: ScreenNotice[] = [];
  if (options.missingTools.length > 0) {
    notices.push({ kind: "tools", text: `${options.missingTools.join(" and ")} are needed to read videos and pull out their audio.` });
  }
  if (options.engine.id === "whisper" && !options.whisperInstalled) {
    notices.push({ kind: "no-engine", text: noEngineText(options.installable ?? { whisper: true, qwen: true }) });
  } else if (options.whisperInstalled && usableModels(options.installedModels).length === 0) {
    notices.push({ kind: "no-model", text: "Download at least one Whisper model in Settings → Speech Engines." });
  }
  const warning = engineLanguageWarning(options.engine, options.language);
  if (warning) notices.push({ kind: "language", text: warning });
  return notices;
}

