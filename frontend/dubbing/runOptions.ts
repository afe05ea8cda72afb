// The settings a dubbing run starts with that are not part of the project: the speech options
// (which follow the installed dubbing runtime), the application-wide mix levels kept in local
// storage, and the options of the saved video.
import { readSetting, writeSetting } from "../shell/settingsStore";

export const SPEECH_ENGINE = "chatterbox";

/** Speech settings passed to the engine unchanged (its own key names); none set means the engine's defaults. */
export interface TtsSettings {
  exaggeration?: number;
  cfg_weight?: number;
  temperature?: number;
  seed?: number;
}

export interface TtsOptions {
  engine: string;
  engineVersion: string;
  settings: TtsSettings;
}

/** The speech options for the installed runtime's version; none without a version. */
export function ttsOptionsFor(runtimeVersion: string | null | undefined): TtsOptions | null {
  const version = runtimeVersion?.trim() ?? "";
  if (version === "") return null;
  return { engine: SPEECH_ENGINE, engineVersion: version, settings: {} };
}

export interface DubbingMixSettings {
  keepOriginal: boolean;
  duckDb: number;
  dubDb: number;
  backgroundDb: number;
  dialogueDb: number;
}

export type MixLevel = Exclude<keyof DubbingMixSettings, "keepOriginal">;

export const MIX_SETTINGS_KEY = "dubbing_mix_levels";

export const DEFAULT_MIX_SETTINGS: Readonly<DubbingMixSettings> = Object.freeze({
  keepOriginal: true,
  duckDb: 12,
  dubDb: 0,
  backgroundDb: 0,
  dialogueDb: -60,
});

/** The range of each level in dB. */
export const MIX_LEVEL_RANGES: Readonly<Record<MixLevel, { min: number; max: number }>> = {
  duckDb: { min: 0, max: 60 },
  dubDb: { min: -60, max: 12 },
  backgroundDb: { min: -60, max: 12 },
  dialogueDb: { min: -60, max: 0 },
};

const MIX_LEVELS = Object.keys(MIX_LEVEL_RANGES) as MixLevel[];

/** A finite number rounded to a tenth (half up) and clamped into the level's range; else `fallback`. */
export function clampMixLevel(level: MixLevel, value: unknown, fallback: number): number {
  if (typeof value !== "number" || !Number.isFinite(value)) return fallback;
  const { min, max } = MIX_LEVEL_RANGES[level];
  const rounded = Math.round(value * 10) / 10;
  return Math.min(max, Math.max(min, rounded));
}

/** The five fields of any value, each within range; unknown keys dropped. */
export function normalizeMixSettings(value: unknown): DubbingMixSettings {
  const record = value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const settings: DubbingMixSettings = {
    ...DEFAULT_MIX_SETTINGS,
    keepOriginal: typeof record.keepOriginal === "boolean" ? record.keepOriginal : DEFAULT_MIX_SETTINGS.keepOriginal,
  };
  for (const level of MIX_LEVELS) settings[level] = clampMixLevel(level, record[level], DEFAULT_MIX_SETTINGS[level]);
  return settings;
}

/** The stored levels; missing, damaged or unreadable storage gives the defaults. */
export function loadMixSettings(): DubbingMixSettings {
  const text = readSetting(MIX_SETTINGS_KEY, "");
  if (text === "") return { ...DEFAULT_MIX_SETTINGS };
  try {
    return normalizeMixSettings(JSON.parse(text));
  } catch {
    return { ...DEFAULT_MIX_SETTINGS };
  }
}

/** Stores the normalised levels; a storage failure is ignored. */
export function saveMixSettings(value: unknown): void {
  writeSetting(MIX_SETTINGS_KEY, JSON.stringify(normalizeMixSettings(value)));
}

export interface DubExportOptions {
  output: "new-file" | "replace";
  keepOriginalAudio: boolean;
  makeDefault: boolean;
}

export const DEFAULT_EXPORT_OPTIONS: Readonly<DubExportOptions> = Object.freeze({
  output: "new-file",
  keepOriginalAudio: true,
  makeDefault: true,
});
