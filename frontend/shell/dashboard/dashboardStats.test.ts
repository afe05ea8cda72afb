import { describe, expect, test } from "vitest";
import type { ActivityEvent } from "./activityLog";
import {
  chartSummary,
  dailyBuckets,
  dashboardFigures,
  filledSquares,
  formatSpeechDuration,
  languagesSpoken,
  modelsUsed,
  topCounts,
  translatedInto,
  whatYouRan,
} from "./dashboardStats";

const AT = new Date(2026, 4, 10, 15, 0).getTime();
const ev = (fields: Partial<ActivityEvent> & Pick<ActivityEvent, "kind">): ActivityEvent => ({ cues: 0, at: AT, ...fields });

describe("figures", () => {
  test("created, translated, speech and active days come from the right kinds", () => {
    const events = [
      ev({ kind: "transcribe", cues: 10, seconds: 100, language: "und" }),
      ev({ kind: "extract", cues: 5, seconds: 999 }),
      ev({ kind: "convert", cues: 3 }),
      ev({ kind: "youtube", cues: 2, seconds: 50 }),
      ev({ kind: "translate", cues: 40, at: AT + 86_400_000 }),
      ev({ kind: "dub", cues: 7, seconds: 30 }),
      ev({ kind: "embed", cues: 0, at: AT + 2 * 86_400_000 }),
    ];
    expect(dashboardFigures(events)).toEqual({ subtitlesCreated: 20, subtitlesTranslated: 40, speechSeconds: 100, activeDays: 3, jobs: 7 });
    expect(languagesSpoken(events)).toEqual([]);
  });

  test.each([
    { seconds: 0, text: "0 min" },
    { seconds: 20, text: "under a minute" },
    { seconds: 29, text: "under a minute" },
    { seconds: 59, text: "1 min" },
    { seconds: 3_569, text: "59 min" },
    { seconds: 3_600, text: "1 h" },
    { seconds: 5_400, text: "1 h 30 min" },
    { seconds: 36_000 + 60, text: "10 h 1 min" },
  ])("$seconds seconds of speech read $text", ({ seconds, text }) => {
    expect(formatSpeechDuration(seconds)).toBe(text);
  });
});

describe("top lists", () => {
  test("counted, highest first, ties by text order, six at most", () => {
    const values = ["b", "a", "c", "b", "d", "e", "f", "g", "a", "h"];
    expect(topCounts(values, (v) => v.toUpperCase()).map((item) => `${item.label}${item.count}`)).toEqual(["A2", "B2", "C1", "D1", "E1", "F1"]);
  });

  test("languages by English name (upper-cased code when unknown), targets and models by display name", () => {
    const events = [
      ev({ kind: "transcribe", language: "nl", model: "large-v3" }),
      ev({ kind: "transcribe", language: "nl", model: "base" }),
      ev({ kind: "transcribe", language: "xx", model: "large-v3" }),
      ev({ kind: "transcribe" }),
      ev({ kind: "translate", target: "fr", language: "nl" }),
      ev({ kind: "dub", target: "de", model: "chatterbox", language: "en" }),
    ];
    expect(languagesSpoken(events).map((i) => [i.label, i.count])).toEqual([["Dutch", 2], ["XX", 1]]);
    expect(translatedInto(events).map((i) => i.label)).toEqual(["French"]);
    const label = (model: string) => ({ "large-v3": "Large (v3)", base: "Base" })[model] ?? model;
    expect(modelsUsed(events, label).map((i) => [i.label, i.count])).toEqual([["Large (v3)", 2], ["Base", 1]]);
  });

  test("what you ran lists only kinds that occurred, in the fixed order", () => {
    const events = [ev({ kind: "dub" }), ev({ kind: "convert" }), ev({ kind: "transcribe" }), ev({ kind: "convert" })];
    expect(whatYouRan(events).map((row) => [row.label, row.icon, row.count])).toEqual([
      ["Transcribed", "mic", 1],
      ["Converted", "transform", 2],
      ["Dubbed", "record_voice_over", 1],
    ]);
  });
});

describe("daily chart", () => {
  const now = new Date(2026, 4, 10, 9, 30).getTime();

  test("the range runs from local midnight of the first day to now; subtitles skip embed and dub", () => {
    const events = [
      ev({ kind: "translate", cues: 4, at: new Date(2026, 4, 8, 0, 0).getTime() }),
      ev({ kind: "extract", cues: 6, at: new Date(2026, 4, 10, 8, 0).getTime() }),
      ev({ kind: "dub", cues: 50, at: new Date(2026, 4, 10, 8, 0).getTime() }),
      ev({ kind: "convert", cues: 100, at: new Date(2026, 4, 7, 23, 59).getTime() }),
      ev({ kind: "convert", cues: 100, at: now + 1 }),
    ];
    const subtitles = dailyBuckets(events, 3, "subtitles", now);
    expect(subtitles.map((b) => [b.key, b.value])).toEqual([
      ["2026-05-08", 4],
      ["2026-05-09", 0],
      ["2026-05-10", 6],
    ]);
    expect(dailyBuckets(events, 3, "jobs", now).map((b) => b.value)).toEqual([1, 0, 2]);
  });

  test.each([
    { value: 1, largest: 1000, squares: 1 },
    { value: 0, largest: 1000, squares: 0 },
    { value: 1000, largest: 1000, squares: 10 },
    { value: 449, largest: 1000, squares: 4 },
    { value: 450, largest: 1000, squares: 5 },
    { value: 5, largest: 0, squares: 0 },
    { value: -1, largest: 10, squares: 0 },
  ])("$value of $largest fills $squares squares", ({ value, largest, squares }) => {
    expect(filledSquares(value, largest)).toBe(squares);
  });

  test.each([
    { total: 0, measure: "subtitles" as const, range: 30 as const, text: "Nothing in the last 30 days" },
    { total: 1, measure: "jobs" as const, range: 14 as const, text: "1 job in the last 14 days" },
    { total: 1250, measure: "subtitles" as const, range: 90 as const, text: `${(1250).toLocaleString()} subtitles in the last 90 days` },
  ])("summary: $text", ({ total, measure, range, text }) => {
    expect(chartSummary(total, measure, range)).toBe(text);
  });
});
