// The user's general choices, one local-storage key each, with the defaults and reading rules
// every screen shares. Storage failures are ignored: reads fall back, writes are dropped.
import { readSetting, writeSetting } from "../settingsStore";

export const SETTING_KEYS = {
  darkMode: "darkMode",
  transcriptionLanguage: "transcriptionLanguage",
  transcriptionModel: "transcriptionModel",
  parallelTranscriptions: "parallelTranscriptions",
  autoUpdateDependencies: "autoUpdateDependencies",
  embedOutput: "embedOutput",
  translationTargetLanguage: "translationTargetLanguage",
} as const;

export const DEFAULT_TRANSCRIPTION_LANGUAGE = "en";
export const DEFAULT_TRANSCRIPTION_MODEL = "base";
export const DEFAULT_TRANSLATION_TARGET = "es";
export const MAX_PARALLEL_TRANSCRIPTIONS = 4;

export type EmbedOutput = "new_file" | "replace";

/** The stored dark-mode choice; the system's preference when it is missing or not a JSON boolean. */
export function darkModeChoice(stored: string | null, systemPrefersDark: boolean): boolean {
  if (stored === null) return systemPrefersDark;
  try {
    const value: unknown = JSON.parse(stored);
    return typeof value === "boolean" ? value : systemPrefersDark;
  } catch {
    return systemPrefersDark;
  }
}

function systemPrefersDark(): boolean {
  try {
    return typeof window.matchMedia === "function" && window.matchMedia("(prefers-color-scheme: dark)").matches;
  } catch {
    return false;
  }
}

/** The stored theme; the system's preference when nothing valid is stored. */
export function isDarkMode(): boolean {
  const stored = readSetting(SETTING_KEYS.darkMode, "");
  return darkModeChoice(stored === "" ? null : stored, systemPrefersDark());
}

export function saveDarkMode(on: boolean): void {
  writeSetting(SETTING_KEYS.darkMode, JSON.stringify(on));
}

/** Adds or removes the class "dark" on the document's root element. */
export function applyDarkMode(on: boolean): void {
  document.documentElement.classList.toggle("dark", on);
}

export function getTranscriptionLanguage(): string {
  return readSetting(SETTING_KEYS.transcriptionLanguage, DEFAULT_TRANSCRIPTION_LANGUAGE);
}

export function setTranscriptionLanguage(code: string): void {
  writeSetting(SETTING_KEYS.transcriptionLanguage, code);
}

export function getTranscriptionModel(): string {
  return readSetting(SETTING_KEYS.transcriptionModel, DEFAULT_TRANSCRIPTION_MODEL);
}

export function setTranscriptionModel(id: string): void {
  writeSetting(SETTING_KEYS.transcriptionModel, id);
}

/** The stored number clamped to 1..4; 1 when it is not a decimal integer. */
export function getParallelTranscriptions(): number {
  const stored = readSetting(SETTING_KEYS.parallelTranscriptions, "1");
  const value = Number.parseInt(stored, 10);
  if (Number.isNaN(value)) return 1;
  return Math.min(MAX_PARALLEL_TRANSCRIPTIONS, Math.max(1, value));
}

export function setParallelTranscriptions(count: number): void {
  writeSetting(SETTING_KEYS.parallelTranscriptions, String(Math.trunc(count)));
}

/** True only for the exact text "true". */
export function isAutoUpdateEnabled(): boolean {
  return readSetting(SETTING_KEYS.autoUpdateDependencies, "false") === "true";
}

export function setAutoUpdateEnabled(on: boolean): void {
  writeSetting(SETTING_KEYS.autoUpdateDependencies, on ? "true" : "false");
}

/** "replace" only for the exact text "replace". */
export function getEmbedOutput(): EmbedOutput {
  return readSetting(SETTING_KEYS.embedOutput, "new_file") === "replace" ? "replace" : "new_file";
}

export function setEmbedOutput(output: EmbedOutput): void {
  writeSetting(SETTING_KEYS.embedOutput, output);
}

export function getTranslationTargetLanguage(): string {
  return readSetting(SETTING_KEYS.translationTargetLanguage, DEFAULT_TRANSLATION_TARGET);
}

export function setTranslationTargetLanguage(code: string): void {
  writeSetting(SETTING_KEYS.translationTargetLanguage, code);
}

/** Whisper builds that run on the graphics card and so transcribe one video at a time. */
export const GPU_WHISPER_VARIANTS: readonly string[] = ["cuda", "vulkan", "metal"];

export function isGpuWhisperVariant(variant: string | null | undefined): boolean {
  return variant !== null && variant !== undefined && GPU_WHISPER_VARIANTS.includes(variant);
}
