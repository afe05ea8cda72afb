// The subtitle layout settings: one JSON object in local storage, read field by field with a
// default for each value that is missing or invalid. Nothing is sent to the back end here;
// screens turn the values into command arguments.
import { readSetting, writeSetting } from "../shell/settingsStore";

export const SUBTITLE_LAYOUT_KEY = "subtitleLayoutSettings";

export interface SubtitleLayout {
  maxCharsPerLine: number;
  maxLinesPerSubtitle: 1 | 2;
  splitLongSubtitles: boolean;
  optimizeWhisperTimestamps: boolean;
  useVad: boolean;
  postProcessSubtitles: boolean;
  reduceHallucinations: boolean;
}

export const DEFAULT_SUBTITLE_LAYOUT: Readonly<SubtitleLayout> = {
  maxCharsPerLine: 42,
  maxLinesPerSubtitle: 2,
  splitLongSubtitles: false,
  optimizeWhisperTimestamps: true,
  useVad: false,
  postProcessSubtitles: true,
  reduceHallucinations: false,
};

const BOOLEAN_FIELDS = ["splitLongSubtitles", "optimizeWhisperTimestamps", "useVad", "postProcessSubtitles", "reduceHallucinations"] as const;

/** Each field of the value when valid, else its default. */
export function normalizeSubtitleLayout(value: unknown): SubtitleLayout {
  const source = value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  const layout: SubtitleLayout = { ...DEFAULT_SUBTITLE_LAYOUT };
  const chars = source.maxCharsPerLine;
  if (typeof chars === "number" && Number.isFinite(chars) && chars > 10) layout.maxCharsPerLine = chars;
  const lines = source.maxLinesPerSubtitle;
  if (lines === 1 || lines === 2) layout.maxLinesPerSubtitle = lines;
  for (const field of BOOLEAN_FIELDS) {
    const flag = source[field];
    if (typeof flag === "boolean") layout[field] = flag;
  }
  return layout;
}

export function loadSubtitleLayout(): SubtitleLayout {
  const stored = readSetting(SUBTITLE_LAYOUT_KEY, "");
  if (stored === "") return { ...DEFAULT_SUBTITLE_LAYOUT };
  try {
    return normalizeSubtitleLayout(JSON.parse(stored));
  } catch {
    return { ...DEFAULT_SUBTITLE_LAYOUT };
  }
}

/** Stores the whole object, each invalid field replaced by its default; answers what was stored. */
export function saveSubtitleLayout(layout: SubtitleLayout): SubtitleLayout {
  const normalized = normalizeSubtitleLayout(layout);
  writeSetting(SUBTITLE_LAYOUT_KEY, JSON.stringify(normalized));
  return normalized;
}
