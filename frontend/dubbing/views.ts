// What the dubbing screens show of a project and a run: state labels and counts, the fit
// warning and no-audio reason of a line, the filtered rows of the line table, the speakers'
// summaries and the run's progress. Pure, except `projectListEntry`, which reads file facts.
import type { Tone } from "../shell/kit/tones";
import { defaultDubbingHost, type DubbingHost } from "./dubbingHost";
import { generationContext, lineStates, type LineState } from "./generation";
import { FIT_TOLERANCE_SEC, MAX_TEMPO, lineTiming, nextLineMap, type LineTiming } from "./lineTiming";
import type { DubbingProject, DubbingSegment, DubbingSpeaker, VoiceReference } from "./project";
import type { TtsOptions } from "./runOptions";
import { DUBBING_STAGES, STAGE_LABELS, type DubbingRun, type DubbingStage, type StageStatus } from "./run/runState";
import { speakerLabel } from "./speakers";

export interface LineStateDisplay {
  label: string;
  tone: Tone;
  hint: string;
}

export const LINE_STATE_DISPLAY: Readonly<Record<LineState, LineStateDisplay>> = {
  "not-started": { label: "Not started", tone: "neutral", hint: "Needs a translation and a voice before it can be spoken." },
  ready: { label: "Ready", tone: "info", hint: "Will be spoken the next time you dub." },
  processing: { label: "Processing", tone: "info", hint: "Being spoken now." },
  generated: { label: "Generated", tone: "success", hint: "Spoken and fits its window. Listen, then approve." },
  "needs-review": { label: "Needs review", tone: "warning", hint: "Spoken, but it does not fit its window." },
  approved: { label: "Approved", tone: "success", hint: "You approved this take. Dubbing never replaces it." },
  failed: { label: "Failed", tone: "danger", hint: "The last attempt failed." },
  "out-of-date": { label: "Out of date", tone: "warning", hint: "The text or voice changed since this was spoken." },
};

const STATE_KEYS = Object.keys(LINE_STATE_DISPLAY) as LineState[];

export const COUNT_ORDER: readonly LineState[] = ["needs-review", "failed", "out-of-date", "processing", "ready", "not-started", "generated", "approved"];
export const ATTENTION_STATES: ReadonlySet<LineState> = new Set(["needs-review", "failed", "out-of-date"]);

export type LineStateCounts = Record<LineState | "excluded", number>;

/** "3.0 s": one decimal and the unit. */
export const formatSeconds = (seconds: number): string => `${seconds.toFixed(1)} s`;

export const speakerDisplayName = (project: DubbingProject, speaker: DubbingSpeaker): string => speakerLabel(project, speaker.id);

export function lineStateCounts(project: DubbingProject, states: ReadonlyMap<string, LineState>): LineStateCounts {
  const counts = Object.fromEntries([...STATE_KEYS, "excluded"].map((key) => [key, 0])) as LineStateCounts;
  for (const line of project.segments) {
    if (line.excluded) counts.excluded += 1;
    else counts[states.get(line.id) ?? "not-started"] += 1;
  }
  return counts;
}

/** "1 failed · 3 generated · 2 left out"; empty when every count is 0. */
export function describeLineStateCounts(counts: LineStateCounts): string {
  const parts = COUNT_ORDER.filter((state) => counts[state] > 0).map((state) => `${counts[state]} ${LINE_STATE_DISPLAY[state].label.toLowerCase()}`);
  if (counts.excluded > 0) parts.push(`${counts.excluded} left out`);
  return parts.join(" · ");
}

export const missingAudioText = (count: number): string => `${count} ${count === 1 ? "line has" : "lines have"} no dubbed audio yet`;

/** Why a spoken line does not fit, or null. */
export function fitWarning(timing: LineTiming | null | undefined): string | null {
  if (!timing || timing.fits) return null;
  const { windowSec, generatedSec, playedSec, overlapNextSec } = timing;
  if (playedSec - windowSec <= FIT_TOLERANCE_SEC) return `Runs ${formatSeconds(overlapNextSec)} into the next line.`;
  const over = generatedSec / MAX_TEMPO - windowSec;
  if (over > FIT_TOLERANCE_SEC) {
    return `${formatSeconds(generatedSec)} for a ${formatSeconds(windowSec)} window: even sped up it runs ${formatSeconds(over)} over. Use a shorter wording.`;
  }
  return `${formatSeconds(generatedSec)} for a ${formatSeconds(windowSec)} window, which needs a faster tempo than sounds natural.`;
}

/** Why an included line has no spoken audio yet, or null. */
export function noAudioReason(project: DubbingProject, line: DubbingSegment): string | null {
  if (line.excluded || line.generation) return null;
  const speaker = line.speakerId === null ? undefined : project.speakers.find((entry) => entry.id === line.speakerId);
  if (!speaker) return "Choose a speaker to dub this line";
  if (line.translatedText.trim() === "") return "Needs a translation";
  if (speaker.referenceId === null) return `${speakerDisplayName(project, speaker)} has no voice sample yet`;
  if (line.lastFailure) return `The last attempt failed: ${line.lastFailure}`;
  return "Will be spoken on the next Dub";
}

export interface LineRow {
  segment: DubbingSegment;
  number: number;
  state: LineState;
  timing: LineTiming | null;
  warning: string | null;
  noAudio: string | null;
}

export function buildLineRows(project: DubbingProject, states: ReadonlyMap<string, LineState>): LineRow[] {
  const next = nextLineMap(project.segments);
  const ordered = project.segments.map((segment, index) => ({ segment, index })).sort((a, b) => a.segment.startSec - b.segment.startSec || a.index - b.index);
  return ordered.map(({ segment }, position) => {
    const timing = lineTiming(segment, next.get(segment.id));
    return { segment, number: position + 1, state: states.get(segment.id) ?? "not-started", timing, warning: fitWarning(timing), noAudio: noAudioReason(project, segment) };
  });
}

export type LineFilterKind = "all" | "attention" | "no-audio" | LineState;

export interface LineFilter {
  filter: LineFilterKind;
  speakerId: string | null;
  search: string;
}

export const DEFAULT_LINE_FILTER: LineFilter = Object.freeze({ filter: "all", speakerId: null, search: "" });

export const LINE_FILTER_OPTIONS: readonly { value: LineFilterKind; label: string }[] = [
  { value: "all", label: "All lines" },
  { value: "attention", label: "Needs attention" },
  { value: "no-audio", label: "No dubbed audio" },
  ...STATE_KEYS.map((state) => ({ value: state, label: LINE_STATE_DISPLAY[state].label })),
];

export function filterLineRows(rows: readonly LineRow[], { filter, speakerId, search }: LineFilter): LineRow[] {
  const needle = search.trim().toLowerCase();
  return rows.filter((row) => {
    if (filter === "attention" && !ATTENTION_STATES.has(row.state)) return false;
    if (filter === "no-audio" && row.noAudio === null) return false;
    if (filter !== "all" && filter !== "attention" && filter !== "no-audio" && row.state !== filter) return false;
    if (speakerId !== null && row.segment.speakerId !== speakerId) return false;
    if (needle !== "" && !`${row.segment.sourceText}\n${row.segment.translatedText}`.toLowerCase().includes(needle)) return false;
    return true;
  });
}

export interface SpeakerSummary {
  speaker: DubbingSpeaker;
  name: string;
  lines: number;
  reference: VoiceReference | null;
  warnings: string[];
}

export function speakerSummaries(project: DubbingProject): SpeakerSummary[] {
  return project.speakers.map((speaker) => {
    const reference = speaker.referenceId === null ? null : (project.references.find((entry) => entry.id === speaker.referenceId) ?? null);
    return {
      speaker,
      name: speakerDisplayName(project, speaker),
      lines: project.segments.filter((line) => line.speakerId === speaker.id && !line.excluded).length,
      reference,
      warnings: reference?.warnings ?? [],
    };
  });
}

export interface RunProgressView {
  stage: DubbingStage | null;
  label: string;
  fraction: number | null;
  detail: string | null;
  stages: { stage: DubbingStage; label: string; status: StageStatus }[];
}

export function runProgressView(run: DubbingRun | null | undefined): RunProgressView {
  const entries = run ? run.stages : DUBBING_STAGES.map((stage) => ({ stage, status: "pending" as StageStatus }));
  const stages = entries.map(({ stage, status }) => ({ stage, label: STAGE_LABELS[stage], status }));
  if (!run || run.stage === null) return { stage: null, label: "", fraction: null, detail: null, stages };
  const lines = run.lines;
  if (run.stage === "generate" && lines && lines.total > 0) {
    const handled = lines.done + lines.failed;
    const detail = `${handled} of ${lines.total} lines${lines.failed > 0 ? `, ${lines.failed} failed` : ""}`;
    return { stage: run.stage, label: STAGE_LABELS.generate, fraction: Math.min(1, handled / lines.total), detail, stages };
  }
  const fraction = run.progress.fraction;
  return {
    stage: run.stage,
    label: run.progress.label ?? STAGE_LABELS[run.stage],
    fraction: typeof fraction === "number" && Number.isFinite(fraction) ? Math.min(1, Math.max(0, fraction)) : null,
    detail: null,
    stages,
  };
}

/** The line being spoken now, while the run is running and speaking. */
export function linesInProgress(run: DubbingRun | null | undefined): ReadonlySet<string> {
  const current = run?.lines?.currentSegmentId;
  if (!run || run.status !== "running" || run.stage !== "generate" || !current) return new Set();
  return new Set([current]);
}

export interface ProjectListEntry {
  project: DubbingProject;
  counts: string;
}

export const NO_LINES_YET = "No lines yet: the dub reads or transcribes them when it starts";

export async function projectListEntry(project: DubbingProject, tts: TtsOptions | null, host: Pick<DubbingHost, "fileInfo"> = defaultDubbingHost): Promise<ProjectListEntry> {
  if (project.segments.length === 0) return { project, counts: NO_LINES_YET };
  if (!tts) return { project, counts: "" };
  const states = lineStates(project, await generationContext(project, tts, host));
  return { project, counts: describeLineStateCounts(lineStateCounts(project, states)) || "Nothing to dub" };
}
