// The report of a run that "Export results" writes: every file with every step, what the steps
// found and the saved files, and its three writings (JSON, CSV, readable text).
import { subtitleCodecName } from "../model/actionRules";
import { fileExtension } from "../../shell/kit/format";
import { languageName } from "../../shell/languages";
import type { ActionRegistry } from "../model/actionRegistry";
import type { StepOutputs } from "../model/actionTypes";
import { stepOrder } from "../model/graph";
import type { OutputFileValue, PortValue, SubtitleOrigin } from "../model/portValues";
import type { JobStatus, RunSnapshot, RunStatus, TaskStatus } from "./runTypes";
import type { WorkflowDefinition, WorkflowNode } from "../model/types";

export type ValueSummary =
  | { type: "media-file"; path: string }
  | {
      type: "media-info";
      path: string;
      container: string;
      durationSeconds: number;
      videoStreams: number;
      audioTracks: { track: number; language: string; codec: string; channels: number; default: boolean; title: string | null }[];
      subtitleTracks: { index: number; language: string; codec: string; title: string | null; embedded: boolean }[];
    }
  | { type: "audio-selection"; track: number; reason: string; usedFallback: boolean }
  | { type: "audio-asset"; format: string; track: number; language: string }
  | { type: "subtitles"; subtitles: number; language: string; origin: SubtitleOrigin; translatedFrom: string | null }
  | { type: "subtitle-file"; format: string; subtitles: number; language: string }
  | { type: "raw-subtitle-file"; path: string; format: string }
  | { type: "output-file"; path: string; kind: OutputFileValue["kind"]; skipped: boolean; replaced: boolean };

export interface ReportStep {
  step: string;
  status: TaskStatus;
  summary?: string;
  error?: string;
  /** Output port id to what the value on it holds; only for succeeded steps that kept values. */
  found?: Record<string, ValueSummary>;
}

export interface ReportFile {
  file: string;
  path: string;
  status: JobStatus;
  steps: ReportStep[];
}

export interface ReportSaved {
  file: string;
  step: string;
  path: string;
  skipped: boolean;
}

export interface ResultReport {
  workflow: string;
  status: RunStatus;
  startedAt: string;
  finishedAt?: string;
  files: ReportFile[];
  saved: ReportSaved[];
}

/** A step as the results name it: its label, else its action's title, else its id. */
export function resultStepTitle(node: WorkflowNode, registry: ActionRegistry): string {
  return node.label || registry.get(node.type)?.title || node.id;
}

/** What a value holds, without its bulk (no subtitle text, no file content). */
export function valueSummary(value: PortValue): ValueSummary {
  switch (value.type) {
    case "media-file":
      return { type: value.type, path: value.path };
    case "media-info":
      return {
        type: value.type,
        path: value.path,
        container: value.container,
        durationSeconds: value.durationSeconds,
        videoStreams: value.videoStreams,
        audioTracks: value.audioTracks.map((track, index) => ({
          track: index + 1,
          language: track.language,
          codec: track.codec,
          channels: track.channels,
          default: track.default,
          title: track.title,
        })),
        subtitleTracks: value.subtitleTracks.map((track) => ({
          index: track.index,
          language: track.language,
          codec: track.codec,
          title: track.title ?? null,
          embedded: track.is_embedded,
        })),
      };
    case "audio-selection":
      return { type: value.type, track: value.trackIndex + 1, reason: value.reason, usedFallback: value.usedFallback };
    case "audio-asset":
      return { type: value.type, format: value.format, track: value.trackIndex + 1, language: value.language };
    case "subtitles":
      return {
        type: value.type,
        subtitles: value.blocks.length,
        language: value.language,
        origin: value.origin,
        translatedFrom: value.translatedFrom ?? null,
      };
    case "subtitle-file":
      return { type: value.type, format: value.format, subtitles: value.cueCount, language: value.language };
    case "raw-subtitle-file":
      return { type: value.type, path: value.path, format: value.format };
    case "output-file":
      return { type: value.type, path: value.path, kind: value.kind, skipped: value.skipped, replaced: value.replaced };
  }
}

/** What the report reads of a run: its snapshot, its definition and the values its steps kept. */
export interface ReportSource {
  snapshot: RunSnapshot;
  definition: WorkflowDefinition;
  registry: ActionRegistry;
  valueOf(jobKey: string, nodeId: string): StepOutputs | undefined;
}

function foundOf(outputs: StepOutputs | undefined): Record<string, ValueSummary> | undefined {
  const entries = Object.entries(outputs ?? {});
  if (entries.length === 0) return undefined;
  return Object.fromEntries(entries.map(([port, value]) => [port, valueSummary(value)]));
}

export function buildResultReport({ snapshot, definition, registry, valueOf }: ReportSource): ResultReport {
  const order = stepOrder(definition);
  const titles = new Map(definition.nodes.map((node) => [node.id, resultStepTitle(node, registry)]));
  const files: ReportFile[] = snapshot.jobs.map((job) => ({
    file: job.label,
    path: job.sourcePath,
    status: job.status,
    steps: order.flatMap((node): ReportStep[] => {
      const task = job.tasks[node.id];
      if (!task) return [];
      const step: ReportStep = { step: titles.get(node.id) ?? node.id, status: task.status };
      if (task.summary !== null) step.summary = task.summary;
      if (task.error !== null) step.error = task.error;
      const found = task.status === "succeeded" ? foundOf(valueOf(job.key, node.id)) : undefined;
      if (found) step.found = found;
      return [step];
    }),
  }));
  const labels = new Map(snapshot.jobs.map((job) => [job.key, job.label]));
  return {
    workflow: snapshot.workflowName,
    status: snapshot.status,
    startedAt: new Date(snapshot.startedAt).toISOString(),
    ...(snapshot.finishedAt !== null ? { finishedAt: new Date(snapshot.finishedAt).toISOString() } : {}),
    files,
    saved: snapshot.outputs.map((output) => ({
      file: labels.get(output.jobKey) ?? output.jobKey,
      step: titles.get(output.nodeId) ?? output.nodeId,
      path: output.path,
      skipped: output.skipped,
    })),
  };
}

// ---- JSON ----

export function reportJson(report: ResultReport): string {
  return `${JSON.stringify(report, null, 2)}\n`;
}

// ---- CSV ----

export const CSV_HEADER = ["file", "path", "file status", "step", "step status", "summary", "error", "found"];

/** Starts that a spreadsheet would read as a formula. */
const FORMULA_START = /^[=+\-@\t\r]/;
const NEEDS_QUOTES = /[",\n\r]/;

/**
 * One CSV cell: nothing for null, JSON for what is not text, an apostrophe before a formula
 * start, and quotes (inner quotes doubled) around a cell holding a quote, comma or line break.
 */
export function csvCell(value: unknown): string {
  if (value === null || value === undefined) return "";
  let text = typeof value === "string" ? value : JSON.stringify(value);
  if (FORMULA_START.test(text)) text = `'${text}`;
  return NEEDS_QUOTES.test(text) ? `"${text.replaceAll('"', '""')}"` : text;
}

function csvRow(cells: unknown[]): string {
  return `${cells.map(csvCell).join(",")}\r\n`;
}

/** A row per file and step, each ending with CR LF. */
export function reportCsv(report: ResultReport): string {
  const rows = [csvRow(CSV_HEADER)];
  for (const file of report.files) {
    for (const step of file.steps) {
      rows.push(csvRow([file.file, file.path, file.status, step.step, step.status, step.summary ?? null, step.error ?? null, step.found ?? null]));
    }
  }
  return rows.join("");
}

// ---- Text ----

function foundLines(value: ValueSummary): string[] {
  switch (value.type) {
    case "media-info":
      return [
        `${value.container}, ${Math.round(value.durationSeconds)} s`,
        ...value.audioTracks.map((track) => {
          let line = `Audio ${track.track}: ${languageName(track.language)}, ${track.codec}, ${track.channels} ch`;
          if (track.default) line += ", default";
          if (track.title) line += ` — ${track.title}`;
          return line;
        }),
        ...value.subtitleTracks.map((track) => {
          let line = `Subtitles ${track.index}: ${languageName(track.language)}, ${subtitleCodecName(track.codec)}`;
          if (track.title) line += ` — ${track.title}`;
          if (!track.embedded) line += " (file)";
          return line;
        }),
      ];
    case "subtitles":
      return [`${value.subtitles} subtitles, ${languageName(value.language)}`];
    default:
      return "path" in value ? [value.path] : [];
  }
}

function stepLine(step: ReportStep): string {
  let line = `  - ${step.step}: ${step.status}`;
  if (step.summary !== undefined) line += ` — ${step.summary}`;
  if (step.error !== undefined) line += ` — ${step.error}`;
  return line;
}

/** The report for reading: a block per file, then the saved files; a line feed after every line. */
export function reportText(report: ResultReport): string {
  const lines = [`${report.workflow} — ${report.status}`];
  lines.push(report.finishedAt !== undefined ? `Started ${report.startedAt}, finished ${report.finishedAt}` : `Started ${report.startedAt}`);
  lines.push("");
  for (const file of report.files) {
    lines.push(`${file.file} (${file.status})`, `  ${file.path}`);
    for (const step of file.steps) {
      lines.push(stepLine(step));
      for (const value of Object.values(step.found ?? {})) {
        for (const line of foundLines(value)) lines.push(`      ${line}`);
      }
    }
    lines.push("");
  }
  if (report.saved.length > 0) {
    lines.push("Saved files");
    for (const saved of report.saved) lines.push(saved.skipped ? `  (left as it was) ${saved.path}` : `  ${saved.path}`);
  }
  return lines.map((line) => `${line}\n`).join("");
}

// ---- Choosing the writing ----

export type ReportFormat = "json" | "csv" | "text";

/** The writing follows the chosen file's extension, whichever filter the dialog showed. */
export function reportFormatOf(path: string): ReportFormat {
  const extension = fileExtension(path);
  if (extension === "csv") return "csv";
  if (extension === "txt") return "text";
  return "json";
}

const WRITERS: Record<ReportFormat, (report: ResultReport) => string> = { json: reportJson, csv: reportCsv, text: reportText };

export function writeReport(report: ResultReport, format: ReportFormat): string {
  return WRITERS[format](report);
}
