// The rule-based clean-up as the front end offers it: the rule set the Clean Up tool and the
// workflows' Clean up step start from, the rule groups and presets their options panel shows,
// the labels of the engine's counters, and the call that cleans a list of blocks with the
// back end's engine.
import { commands } from "../shell/commands";
import { DEFAULT_CLEANUP_RULES, type CleanupRules } from "./cleanupRules";
import { reconcileBlockIds, type SubtitleBlock } from "./subtitleBlock";
import { exportSubtitles } from "./subtitleExport";
import { loadSubtitleLayout } from "./subtitleLayout";
import { parseSrt } from "./subtitleParser";

/** The switches and limits of a clean-up, by the engine's option keys. */
export type CleanupOptions = CleanupRules;

/** The front end's defaults; the engine's own defaults fill every key this set does not hold. */
export const DEFAULT_CLEANUP_OPTIONS: Readonly<CleanupOptions> = DEFAULT_CLEANUP_RULES;

export type CleanupSwitch = { [K in keyof CleanupOptions]: CleanupOptions[K] extends boolean ? K : never }[keyof CleanupOptions];

export interface CleanupRule {
  key: CleanupSwitch;
  label: string;
  hint: string;
}

export interface CleanupRuleGroup {
  title: string;
  rules: readonly CleanupRule[];
}

export const CLEANUP_RULE_GROUPS: readonly CleanupRuleGroup[] = [
  {
    title: "Content removal",
    rules: [
      { key: "remove_metadata", label: "Metadata tags", hint: "[Music], [Silence], [Applause]" },
      { key: "remove_sdh", label: "SDH descriptions", hint: "(sighs), (door slams), (laughs)" },
      { key: "remove_speaker_labels", label: "Speaker labels", hint: "JOHN:, - MARY:, <SPEAKER>" },
      { key: "remove_music_lyrics", label: "Music & lyrics", hint: "♪ song lyrics ♪" },
      { key: "remove_credits", label: "Credit lines", hint: "Subtitles by…, Synced by…" },
      { key: "remove_narrative", label: "Narrative markers", hint: "Previously on…, Next time…" },
      { key: "remove_ads", label: "Ads & promotions", hint: "URLs, @handles, #hashtags" },
    ],
  },
  {
    title: "Text cleanup",
    rules: [
      { key: "fix_encoding", label: "Fix encoding", hint: "Repair mojibake characters" },
      { key: "remove_html_tags", label: "Remove HTML", hint: "<i>, <b>, <font> tags" },
      { key: "normalize_punctuation", label: "Normalize quotes", hint: "\u201Csmart\u201D \u2192 \"regular\"" },
      { key: "fix_ocr_errors", label: "Fix OCR errors", hint: "l \u2192 I, rn \u2192 m (use with caution)" },
      { key: "lowercase_all_caps", label: "Lowercase ALL CAPS", hint: "Convert SHOUTING lines" },
    ],
  },
];

const withSwitches = (on: readonly CleanupSwitch[], value: boolean): CleanupOptions => ({
  ...DEFAULT_CLEANUP_OPTIONS,
  ...Object.fromEntries(on.map((key) => [key, value])),
});

export const CLEANUP_PRESETS: readonly { label: string; options: Readonly<CleanupOptions> }[] = [
  { label: "Default", options: DEFAULT_CLEANUP_OPTIONS },
  { label: "For translation", options: withSwitches(["remove_sdh", "remove_speaker_labels", "remove_music_lyrics"], true) },
  { label: "Light clean", options: withSwitches(["remove_sdh", "remove_speaker_labels", "remove_metadata"], false) },
  { label: "Aggressive", options: withSwitches(["remove_sdh", "remove_speaker_labels", "remove_music_lyrics", "remove_narrative", "fix_ocr_errors"], true) },
];

/** The engine's counters, by their JSON keys. */
export type CleanupStats = Record<string, number>;

/** The counters the summary names, in its order. */
/**
 * The counters the summary names, in its order, with the label for one where it differs from
 * the label for several ("1 metadata tag", "2 metadata tags"). Labels that are no nouns, and
 * "timing fixes" as the summary has always read, stay as they are.
 */
export const CLEANUP_STAT_LABELS: readonly { key: string; label: string; one?: string }[] = [
  { key: "removed_sdh", label: "SDH descriptions", one: "SDH description" },
  { key: "removed_metadata", label: "metadata tags", one: "metadata tag" },
  { key: "removed_speaker_labels", label: "speaker labels", one: "speaker label" },
  { key: "removed_music", label: "lyrics" },
  { key: "removed_credits", label: "credit lines", one: "credit line" },
  { key: "removed_narrative", label: "narrative markers", one: "narrative marker" },
  { key: "removed_ads", label: "ads", one: "ad" },
  { key: "removed_repetitive", label: "repeats", one: "repeat" },
  { key: "removed_empty", label: "emptied subtitles", one: "emptied subtitle" },
  { key: "merged_entries", label: "merged" },
  { key: "fixed_timing", label: "timing fixes" },
  { key: "fixed_encoding", label: "encoding fixes", one: "encoding fix" },
  { key: "lowercased_entries", label: "lowercased" },
];

/** What a clean-up did, as "3 SDH descriptions · 1 timing fixes", or that it did nothing. */
export function summariseCleanupStats(stats: Partial<CleanupStats>): string {
  const pieces = CLEANUP_STAT_LABELS.flatMap(({ key, label, one }) => {
    const count = stats[key] ?? 0;
    return count > 0 ? [`${count} ${count === 1 && one !== undefined ? one : label}`] : [];
  });
  return pieces.length === 0 ? "Nothing to clean with these options." : pieces.join(" · ");
}


export interface CleanupResult {
  blocks: SubtitleBlock[];
  stats: CleanupStats;
}

/**
 * The blocks cleaned by the back end's engine with the options and the stored layout's line
 * limits; the cleaned blocks keep the identifiers of the blocks they came from. Rejects with
 * the command's failure.
 */
export async function runCleanup(blocks: readonly SubtitleBlock[], options: Readonly<CleanupOptions>): Promise<CleanupResult> {
  const layout = loadSubtitleLayout();
  const [text, stats] = await commands.process_subtitle_detailed({
    subtitleContent: exportSubtitles(blocks, "srt", layout),
    options: {
      ...options,
      max_chars_per_line: layout.maxCharsPerLine,
      max_lines_per_subtitle: layout.maxLinesPerSubtitle,
      split_long_subtitles: layout.splitLongSubtitles,
    },
  });
  return { blocks: reconcileBlockIds(blocks, parseSrt(text)), stats };
}
