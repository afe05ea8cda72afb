// The Dashboard's figures, lists and daily chart, computed from the activity log's events.
// Dates are local calendar dates.
import { languageName } from "../languages";
import { formatCount } from "../kit/format";
import type { ActivityEvent, ActivityKind } from "./activityLog";

const CREATED_KINDS: ReadonlySet<ActivityKind> = new Set(["transcribe", "extract", "convert", "youtube"]);
const CHARTED_SUBTITLE_KINDS: ReadonlySet<ActivityKind> = new Set(["transcribe", "extract", "convert", "youtube", "translate"]);

export interface DashboardFigures {
  subtitlesCreated: number;
  subtitlesTranslated: number;
  speechSeconds: number;
  activeDays: number;
  jobs: number;
}

/** "2026-03-29" for the local date of a time. */
export function localDateKey(time: number | Date): string {
  const date = typeof time === "number" ? new Date(time) : time;
  const pad = (n: number) => String(n).padStart(2, "0");
  return `${date.getFullYear()}-${pad(date.getMonth() + 1)}-${pad(date.getDate())}`;
}

export function dashboardFigures(events: readonly ActivityEvent[]): DashboardFigures {
  let subtitlesCreated = 0;
  let subtitlesTranslated = 0;
  let speechSeconds = 0;
  const days = new Set<string>();
  for (const event of events) {
    if (CREATED_KINDS.has(event.kind)) subtitlesCreated += event.cues;
    if (event.kind === "translate") subtitlesTranslated += event.cues;
    if (event.kind === "transcribe") speechSeconds += event.seconds ?? 0;
    days.add(localDateKey(event.at));
  }
  return { subtitlesCreated, subtitlesTranslated, speechSeconds, activeDays: days.size, jobs: events.length };
}

/** Seconds of speech as the Dashboard words them: "under a minute", "12 min", "1 h", "1 h 30 min". */
export function formatSpeechDuration(totalSeconds: number): string {
  const minutes = Math.round(totalSeconds / 60);
  if (minutes < 1) return totalSeconds > 0 ? "under a minute" : "0 min";
  if (minutes < 60) return `${minutes.toLocaleString()} min`;
  const hours = Math.floor(minutes / 60);
  const rest = minutes % 60;
  return rest === 0 ? `${hours.toLocaleString()} h` : `${hours.toLocaleString()} h ${rest} min`;
}

export interface CountedItem {
  value: string;
  label: string;
  count: number;
}

export const TOP_LIST_LENGTH = 6;

/** Equal values counted, highest count first, ties by the value's text order; the first six. */
export function topCounts(values: readonly string[], label: (value: string) => string): CountedItem[] {
  const counts = new Map<string, number>();
  for (const value of values) counts.set(value, (counts.get(value) ?? 0) + 1);
  return [...counts]
    .sort(([a, x], [b, y]) => y - x || (a < b ? -1 : a > b ? 1 : 0))
    .slice(0, TOP_LIST_LENGTH)
    .map(([value, count]) => ({ value, label: label(value), count }));
}

function fieldsOf(events: readonly ActivityEvent[], kind: ActivityKind, field: "language" | "target" | "model"): string[] {
  return events.filter((event) => event.kind === kind).flatMap((event) => (event[field] ? [event[field] as string] : []));
}

export function languagesSpoken(events: readonly ActivityEvent[]): CountedItem[] {
  return topCounts(
    fieldsOf(events, "transcribe", "language").filter((code) => code.toLowerCase() !== "und"),
    languageName,
  );
}

export function translatedInto(events: readonly ActivityEvent[]): CountedItem[] {
  return topCounts(fieldsOf(events, "translate", "target"), languageName);
}

/** Models by the name `label` gives them (the speech-engine catalogue's, in the page). */
export function modelsUsed(events: readonly ActivityEvent[], label: (model: string) => string): CountedItem[] {
  return topCounts(fieldsOf(events, "transcribe", "model"), label);
}

export const KIND_ROWS: readonly { kind: ActivityKind; label: string; icon: string }[] = [
  { kind: "transcribe", label: "Transcribed", icon: "mic" },
  { kind: "translate", label: "Translated", icon: "translate" },
  { kind: "extract", label: "Extracted", icon: "subtitles" },
  { kind: "convert", label: "Converted", icon: "transform" },
  { kind: "embed", label: "Embedded", icon: "input" },
  { kind: "youtube", label: "YouTube transcripts", icon: "smart_display" },
  { kind: "dub", label: "Dubbed", icon: "record_voice_over" },
];

export interface KindCount {
  kind: ActivityKind;
  label: string;
  icon: string;
  count: number;
}

/** Events per kind, for the kinds that occurred, in the fixed order. */
export function whatYouRan(events: readonly ActivityEvent[]): KindCount[] {
  return KIND_ROWS.map((row) => ({ ...row, count: events.filter((event) => event.kind === row.kind).length })).filter((row) => row.count > 0);
}

export type ChartMeasure = "subtitles" | "jobs";
export type ChartRange = 14 | 30 | 90;

export const CHART_MEASURES: readonly { value: ChartMeasure; label: string; unit: string; noun: string }[] = [
  { value: "subtitles", label: "Subtitles", unit: "subtitles", noun: "subtitle" },
  { value: "jobs", label: "Jobs", unit: "jobs", noun: "job" },
];

export const CHART_RANGES: readonly { value: ChartRange; label: string }[] = [
  { value: 14, label: "Last 14 days" },
  { value: 30, label: "Last 30 days" },
  { value: 90, label: "Last 90 days" },
];

export interface DayBucket {
  /** Local date key. */
  key: string;
  /** Noon of the day. */
  date: Date;
  value: number;
}

function eventValue(event: ActivityEvent, measure: ChartMeasure): number {
  if (measure === "jobs") return 1;
  return CHARTED_SUBTITLE_KINDS.has(event.kind) ? event.cues : 0;
}

/**
 * One bucket per local date of the last `days` days ending today, holding the events from
 * local midnight of the first day to now. The dates step a day at a time from noon of the first
 * day, so that a daylight-saving change never skips or repeats a date.
 */
export function dailyBuckets(events: readonly ActivityEvent[], days: number, measure: ChartMeasure, now: number): DayBucket[] {
  const today = new Date(now);
  const firstMidnight = new Date(today.getFullYear(), today.getMonth(), today.getDate() - (days - 1));
  const firstNoon = new Date(firstMidnight.getFullYear(), firstMidnight.getMonth(), firstMidnight.getDate(), 12);
  const buckets: DayBucket[] = [];
  const byKey = new Map<string, DayBucket>();
  for (let i = 0; i < days; i++) {
    const date = new Date(firstNoon.getTime() + i * 86_400_000);
    const bucket = { key: localDateKey(date), date, value: 0 };
    buckets.push(bucket);
    byKey.set(bucket.key, bucket);
  }
  const start = firstMidnight.getTime();
  for (const event of events) {
    if (event.at < start || event.at > now) continue;
    const bucket = byKey.get(localDateKey(event.at));
    if (bucket) bucket.value += eventValue(event, measure);
  }
  return buckets;
}

export const SQUARES_PER_DAY = 10;

/** Filled squares of a day's column: 0 for nothing, else at least 1 and at most 10. */
export function filledSquares(value: number, largest: number): number {
  if (value <= 0 || largest <= 0) return 0;
  return Math.min(SQUARES_PER_DAY, Math.max(1, Math.round((value / largest) * SQUARES_PER_DAY)));
}

/** Short month and day in the user's locale. */
export function shortDate(date: Date): string {
  return date.toLocaleDateString(undefined, { month: "short", day: "numeric" });
}

/** The three dates under the chart: the first day, the middle day and "Today". */
export function chartDateLabels(buckets: readonly DayBucket[]): { index: number; label: string }[] {
  if (buckets.length === 0) return [];
  const middle = Math.round((buckets.length - 1) / 2);
  return [
    { index: 0, label: shortDate(buckets[0].date) },
    { index: middle, label: shortDate(buckets[middle].date) },
    { index: buckets.length - 1, label: "Today" },
  ];
}

/** "Nothing in the last 30 days", or "1,250 subtitles in the last 30 days". */
export function chartSummary(total: number, measure: ChartMeasure, range: ChartRange): string {
  const rangeText = (CHART_RANGES.find((option) => option.value === range)?.label ?? `Last ${range} days`).toLowerCase();
  if (total <= 0) return `Nothing in the ${rangeText}`;
  const noun = CHART_MEASURES.find((option) => option.value === measure)?.noun ?? measure;
  return `${formatCount(total, noun)} in the ${rangeText}`;
}

/** Milliseconds from now to one second after the next local midnight. */
export function msUntilAfterMidnight(now: number): number {
  const date = new Date(now);
  const next = new Date(date.getFullYear(), date.getMonth(), date.getDate() + 1, 0, 0, 1);
  return next.getTime() - now;
}
