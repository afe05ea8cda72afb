// The Translate screen's settings: the batch settings and switches, held for the page's
// lifetime only, and the translation style, which is stored.
import { readSetting, writeSetting } from "../../shell/settingsStore";
import { createStore, useStore } from "../../shell/store";
import { DEFAULT_TRANSLATION_OPTIONS } from "../ai/aiBatchRunner";
import { normalizeTranslationStyle, type TranslationStyle } from "../ai/prompts";

export const TRANSLATION_STYLE_KEY = "translationStyle";

export interface TranslationSettings {
  batchSize: number;
  parallelBatches: number;
  delayBetweenBatches: number;
  contextSize: number;
  useMetricConversion: boolean;
  style: TranslationStyle;
}

export const STYLE_TILES: readonly { style: TranslationStyle; label: string; title: string; line: string }[] = [
  {
    style: "faithful",
    label: "Faithful",
    title: "Accurate, close to source phrasing",
    line: "Stays close to the source. Best for documentary or educational content.",
  },
  {
    style: "natural",
    label: "Natural",
    title: "Fluent, native-sounding — avoids stiff or literal translations",
    line: "Rewrites for native flow. Best for dialogue-heavy drama and TV shows.",
  },
  {
    style: "cinematic",
    label: "Cinematic",
    title: "Polished, expressive subtitle language for film/TV",
    line: "Polished and expressive. Best for film and prestige TV.",
  },
];

export const CONTEXT_LINE_CHOICES = [
  { value: "0", label: "0 — none" },
  { value: "1", label: "1" },
  { value: "2", label: "2 — default" },
  { value: "3", label: "3" },
  { value: "5", label: "5" },
] as const;

function initialSettings(): TranslationSettings {
  const { batchSize, parallelBatches, delayBetweenBatches, contextSize, useMetricConversion } = DEFAULT_TRANSLATION_OPTIONS;
  return { batchSize, parallelBatches, delayBetweenBatches, contextSize, useMetricConversion, style: normalizeTranslationStyle(readSetting(TRANSLATION_STYLE_KEY, "natural")) };
}

// Created on first use: the stored style is read once storage is there.
let store: ReturnType<typeof createStore<TranslationSettings>> | null = null;

function settingsStore() {
  store ??= createStore(initialSettings());
  return store;
}

export function getTranslationSettings(): TranslationSettings {
  return settingsStore().getSnapshot();
}

export function useTranslationSettings(): TranslationSettings {
  return useStore(settingsStore());
}

/** Changes the settings; a new style is stored. */
export function setTranslationSettings(change: Partial<TranslationSettings>): void {
  const next = { ...getTranslationSettings(), ...change };
  if (change.style !== undefined) writeSetting(TRANSLATION_STYLE_KEY, next.style);
  settingsStore().set(next);
}

/** Forgets the page's settings (tests). */
export function resetTranslationSettings(): void {
  store = null;
}
