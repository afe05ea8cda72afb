import { afterEach, beforeEach, describe, expect, test } from "vitest";
import { MockBridge } from "../shell/bridge/mockBridge";
import { CLEANUP_PRESETS, DEFAULT_CLEANUP_OPTIONS, runCleanup, summariseCleanupStats, type CleanupOptions } from "./cleanupService";
import type { SubtitleBlock } from "./subtitleBlock";
import { saveSubtitleLayout, DEFAULT_SUBTITLE_LAYOUT } from "./subtitleLayout";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
});
afterEach(() => bridge.uninstall());

const block = (id: string, startTime: number, endTime: number, text: string): SubtitleBlock => ({ id, index: 0, startTime, endTime, text });
const BLOCKS = [block("a", 1, 2, "(sighs) Hello"), block("b", 3, 4, "Credits"), block("c", 5, 6, "Bye")];

describe("runCleanup", () => {
  test("sends the blocks as SRT and the options with the stored layout's three keys", async () => {
    saveSubtitleLayout({ ...DEFAULT_SUBTITLE_LAYOUT, maxCharsPerLine: 30, maxLinesPerSubtitle: 1, splitLongSubtitles: true });
    bridge.answer("process_subtitle_detailed", ["1\n00:00:01,000 --> 00:00:02,000\nHello\n", { removed_sdh: 1 }]);
    await runCleanup(BLOCKS.slice(0, 1), DEFAULT_CLEANUP_OPTIONS);
    expect(bridge.callsOf("process_subtitle_detailed")).toEqual([
      {
        subtitleContent: "1\n00:00:01,000 --> 00:00:02,000\n(sighs) Hello\n",
        options: { ...DEFAULT_CLEANUP_OPTIONS, max_chars_per_line: 30, max_lines_per_subtitle: 1, split_long_subtitles: true },
      },
    ]);
  });

  test("the cleaned blocks take the identifiers of the blocks they came from, by start time when cues were dropped", async () => {
    bridge.answer("process_subtitle_detailed", ["1\n00:00:01,000 --> 00:00:02,000\nHello\n\n2\n00:00:05,000 --> 00:00:06,000\nBye\n", { removed_sdh: 1, removed_credits: 1 }]);
    const { blocks, stats } = await runCleanup(BLOCKS, DEFAULT_CLEANUP_OPTIONS);
    expect(blocks.map(({ id, startTime, endTime, text }) => ({ id, startTime, endTime, text }))).toEqual([
      { id: "a", startTime: 1, endTime: 2, text: "Hello" },
      { id: "c", startTime: 5, endTime: 6, text: "Bye" },
    ]);
    expect(stats).toEqual({ removed_sdh: 1, removed_credits: 1 });
  });

  test("a failure of the command is passed on with the back end's sentence", async () => {
    const sentence = "invalid args `options` for command `process_subtitle_detailed`: invalid value: integer `-1`, expected u64";
    bridge.fail("process_subtitle_detailed", sentence);
    await expect(runCleanup(BLOCKS, { ...DEFAULT_CLEANUP_OPTIONS, max_repetitions: -1 })).rejects.toThrow(sentence);
  });
});

describe("summariseCleanupStats", () => {
  test.each([
    [{ removed_sdh: 3, fixed_timing: 1 }, "3 SDH descriptions · 1 timing fixes"],
    [{ fixed_timing: 2, removed_sdh: 0, original_count: 40, final_count: 38 }, "2 timing fixes"],
    [{ lowercased_entries: 1, removed_music: 4, merged_entries: 2, removed_speaker_markers: 9 }, "4 lyrics · 2 merged · 1 lowercased"],
    [{ removed_metadata: 1, removed_speaker_labels: 1 }, "1 metadata tag · 1 speaker label"],
    [{ removed_sdh: 1, removed_ads: 1, removed_empty: 1, fixed_encoding: 1 }, "1 SDH description · 1 ad · 1 emptied subtitle · 1 encoding fix"],
    [{ removed_metadata: 2, removed_credits: 1, removed_repetitive: 3 }, "2 metadata tags · 1 credit line · 3 repeats"],
    [{}, "Nothing to clean with these options."],
    [{ original_count: 10, final_count: 10, removed_hallucinations: 2 }, "Nothing to clean with these options."],
  ])("%j reads %j", (stats, text) => {
    expect(summariseCleanupStats(stats)).toBe(text);
  });
});

describe("presets", () => {
  const switchedFromDefaults = (options: Readonly<CleanupOptions>) =>
    (Object.keys(DEFAULT_CLEANUP_OPTIONS) as (keyof CleanupOptions)[]).filter((key) => options[key] !== DEFAULT_CLEANUP_OPTIONS[key]).map((key) => `${key}=${options[key]}`);

  test.each([
    ["Default", []],
    ["For translation", ["remove_speaker_labels=true", "remove_music_lyrics=true"]],
    ["Light clean", ["remove_metadata=false", "remove_sdh=false"]],
    ["Aggressive", ["remove_speaker_labels=true", "remove_music_lyrics=true", "remove_narrative=true", "fix_ocr_errors=true"]],
  ])("%s differs from the defaults in %j", (label, switched) => {
    const preset = CLEANUP_PRESETS.find((entry) => entry.label === label)!;
    expect(switchedFromDefaults(preset.options).sort()).toEqual([...switched].sort());
  });
});
