// The Clean Up tool's default rule set: the switches and limits of the clean-up engine that
// the tool starts with and that a workflow's Clean up step takes as its defaults. The keys are
// the engine's option keys, sent as they are.

export interface CleanupRules {
  remove_metadata: boolean;
  remove_sdh: boolean;
  remove_credits: boolean;
  remove_ads: boolean;
  fix_encoding: boolean;
  remove_html_tags: boolean;
  normalize_punctuation: boolean;
  fix_overlapping: boolean;
  remove_repetitive: boolean;
  merge_similar: boolean;
  remove_speaker_labels: boolean;
  remove_music_lyrics: boolean;
  remove_narrative: boolean;
  fix_ocr_errors: boolean;
  lowercase_all_caps: boolean;
  min_duration_ms: number;
  min_gap_ms: number;
  max_repetitions: number;
}

export const DEFAULT_CLEANUP_RULES: Readonly<CleanupRules> = Object.freeze({
  remove_metadata: true,
  remove_sdh: true,
  remove_credits: true,
  remove_ads: true,
  fix_encoding: true,
  remove_html_tags: true,
  normalize_punctuation: true,
  fix_overlapping: true,
  remove_repetitive: true,
  merge_similar: true,
  remove_speaker_labels: false,
  remove_music_lyrics: false,
  remove_narrative: false,
  fix_ocr_errors: false,
  lowercase_all_caps: false,
  min_duration_ms: 500,
  min_gap_ms: 40,
  max_repetitions: 2,
});

/** A fresh copy of the default rule set, safe to change. */
export function defaultCleanupRules(): CleanupRules {
  return { ...DEFAULT_CLEANUP_RULES };
}

/**
 * The keys of the default set that the value lacks or holds with another kind of value (a
 * number where a switch belongs, ...), in the set's order; empty when the rules are complete.
 * Keys the set does not know are ignored.
 */
export function incompleteCleanupRules(value: unknown): string[] {
  const rules = value !== null && typeof value === "object" && !Array.isArray(value) ? (value as Record<string, unknown>) : {};
  return (Object.keys(DEFAULT_CLEANUP_RULES) as (keyof CleanupRules)[]).filter((key) => {
    const wanted = typeof DEFAULT_CLEANUP_RULES[key];
    const actual = rules[key];
    if (wanted === "number") return typeof actual !== "number" || !Number.isFinite(actual);
    return typeof actual !== wanted;
  });
}
