// What the run results panel shows, worked out from the run snapshot: status words and tones,
// the files' filters and pages, each file's current step and the log's lines.
import type { Tone } from "../../shell/kit/tones";
import { fileNameOf } from "../model/actionRules";
import type { OutputFileValue } from "../model/portValues";
import type { JobState, JobStatus, RunCounts, RunLogEntry, RunSnapshot, RunStatus, TaskState, TaskStatus } from "./runTypes";
import type { WorkflowNode } from "../model/types";

export interface StatusView {
  word: string;
  tone: Tone;
}

export const RUN_STATUS_VIEW: Readonly<Record<RunStatus, StatusView>> = {
  running: { word: "Running", tone: "info" },
  completed: { word: "Finished", tone: "success" },
  "completed-with-errors": { word: "Finished with errors", tone: "warning" },
  failed: { word: "Failed", tone: "danger" },
  cancelled: { word: "Stopped", tone: "warning" },
};

export const STOPPING_VIEW: StatusView = { word: "Stopping — finishing what is under way", tone: "warning" };

export const JOB_STATUS_VIEW: Readonly<Record<JobStatus, StatusView>> = {
  pending: { word: "Waiting", tone: "neutral" },
  running: { word: "Running", tone: "info" },
  succeeded: { word: "Done", tone: "success" },
  failed: { word: "Failed", tone: "danger" },
  cancelled: { word: "Stopped", tone: "warning" },
};

export const TASK_ICONS: Readonly<Record<TaskStatus, string>> = {
  pending: "radio_button_unchecked",
  running: "progress_activity",
  succeeded: "check_circle",
  failed: "error",
  skipped: "remove_circle_outline",
  cancelled: "stop_circle",
};

export const NO_RUN_TEXT = "Run the workflow to see every file, step, log line and saved file here.";
export const NO_FILES_IN_VIEW = "No files in this view.";
export const NOTHING_LOGGED = "Nothing logged yet.";
export const NOTHING_SAVED = "No file has been saved yet.";
export const EXPORT_TOOLTIP = "Save every file's steps and what they found as JSON, CSV or text";
export const RETRY_TOOLTIP = "Run again for the files that did not finish, reusing the steps that did";
export const REUSED_TEXT = "reused from the earlier run";
export const LEFT_AS_IT_WAS = "Already existed, left as it was · ";

export function runStatusView(snapshot: Pick<RunSnapshot, "status" | "stopping">): StatusView {
  return snapshot.stopping ? STOPPING_VIEW : RUN_STATUS_VIEW[snapshot.status];
}

/** "{finished} of {total} files", finished being the files that succeeded or failed. */
export function filesProgress(counts: RunCounts): { percent: number; label: string } {
  const finished = counts.succeeded + counts.failed;
  return {
    percent: counts.jobs === 0 ? 0 : (finished / counts.jobs) * 100,
    label: `${finished.toLocaleString()} of ${counts.jobs.toLocaleString()} files`,
  };
}

/**
 * "{done} done · {failed} failed", with " · {skipped} skipped" when files were left as they were
 * (they are not counted as done) and " · {cancelled} stopped" when any were.
 */
export function countsLine(counts: RunCounts, skipped = 0): string {
  let line = `${(counts.succeeded - skipped).toLocaleString()} done · ${counts.failed.toLocaleString()} failed`;
  if (skipped > 0) line += ` · ${skipped.toLocaleString()} skipped`;
  return counts.cancelled > 0 ? `${line} · ${counts.cancelled.toLocaleString()} stopped` : line;
}

export const SKIPPED_VIEW: StatusView = { word: "Skipped", tone: "neutral" };

/**
 * Per file that succeeded without writing anything, the sentence why: every file its steps
 * would have saved already existed and was left as it was.
 */
export function skippedFiles(snapshot: Pick<RunSnapshot, "jobs" | "outputs">): Map<string, string> {
  const byJob = new Map<string, RunSnapshot["outputs"]>();
  for (const output of snapshot.outputs) {
    const list = byJob.get(output.jobKey);
    if (list) list.push(output);
    else byJob.set(output.jobKey, [output]);
  }
  const skipped = new Map<string, string>();
  for (const job of snapshot.jobs) {
    const outputs = byJob.get(job.key);
    if (job.status !== "succeeded" || !outputs || outputs.some((output) => !output.skipped)) continue;
    const names = outputs.map((output) => fileNameOf(output.path));
    const subject = names.length === 1 ? `${names[0]} already existed` : `${names.join(", ")} already existed`;
    skipped.set(job.key, `Nothing written: ${subject}, and “If the file exists” says to leave it.`);
  }
  return skipped;
}

/** The badge of a file: "Skipped" for a file that wrote nothing, else its status. */
export function jobStatusView(job: JobState, skippedBecause: string | undefined): StatusView {
  return skippedBecause !== undefined ? SKIPPED_VIEW : JOB_STATUS_VIEW[job.status];
}

export type ResultsTab = "files" | "log" | "saved";

export const RESULTS_TABS: readonly { id: ResultsTab; label: string }[] = [
  { id: "files", label: "Files" },
  { id: "log", label: "Log" },
  { id: "saved", label: "Saved files" },
];

export function tabCounts(snapshot: RunSnapshot): Record<ResultsTab, number> {
  return { files: snapshot.jobs.length, log: snapshot.logs.length, saved: snapshot.outputs.length };
}

/** The tab's name, with " ({count})" when it holds anything. */
export function tabLabel(label: string, count: number): string {
  return count > 0 ? `${label} (${count.toLocaleString()})` : label;
}

export function skippedInputsTitle(count: number): string {
  return count === 1 ? `${count} input was skipped` : `${count.toLocaleString()} inputs were skipped`;
}

export type JobFilter = "all" | "active" | "failed" | "done";

export const JOB_FILTERS: readonly { id: JobFilter; label: string }[] = [
  { id: "all", label: "All" },
  { id: "active", label: "Waiting / running" },
  { id: "failed", label: "Failed" },
  { id: "done", label: "Done" },
];

const FILTER_STATUSES: Readonly<Record<Exclude<JobFilter, "all">, readonly JobStatus[]>> = {
  active: ["pending", "running"],
  failed: ["failed"],
  done: ["succeeded"],
};

export function jobsInFilter(jobs: readonly JobState[], filter: JobFilter): JobState[] {
  if (filter === "all") return [...jobs];
  const statuses = FILTER_STATUSES[filter];
  return jobs.filter((job) => statuses.includes(job.status));
}

/** How many more files each "Show … more" adds. */
export const PAGE_SIZE = 200;

/** "Show {min(200, rest)} more of {rest}" while files are hidden; null when all show. */
export function moreLabel(shown: number, total: number): string | null {
  const rest = total - shown;
  if (rest <= 0) return null;
  return `Show ${Math.min(PAGE_SIZE, rest).toLocaleString()} more of ${rest.toLocaleString()}`;
}

/** The steps a file has, in step order. */
export function jobSteps(job: JobState, order: readonly WorkflowNode[]): { node: WorkflowNode; task: TaskState }[] {
  return order.flatMap((node) => {
    const task = job.tasks[node.id];
    return task ? [{ node, task }] : [];
  });
}

/**
 * The step a file is at: the running one, else the failed one, else the one it was stopped in
 * (the one under way at the stop, else the first that never ran), else the first waiting, else
 * the last.
 */
export function currentStep<T extends { task: TaskState }>(steps: readonly T[]): T | undefined {
  return (
    steps.find((step) => step.task.status === "running") ??
    steps.find((step) => step.task.status === "failed") ??
    steps.find((step) => step.task.status === "cancelled" && step.task.startedAt !== null) ??
    steps.find((step) => step.task.status === "cancelled") ??
    steps.find((step) => step.task.status === "pending") ??
    steps.at(-1)
  );
}

/** Whether a step finished its work for a file: it succeeded, or had nothing to do. */
export function finishedTask(task: Pick<TaskState, "status" | "notNeeded">): boolean {
  return task.status === "succeeded" || (task.status === "skipped" && task.notNeeded);
}

/** "{finished}/{total} steps": a stopped, failed or skipped step does not count. */
export function stepsLine(job: JobState): string {
  const tasks = Object.values(job.tasks);
  return `${tasks.filter(finishedTask).length}/${tasks.length} steps`;
}

/** A succeeded step's line: its summary, and whether it was taken over from the earlier run. */
export function succeededLine(task: Pick<TaskState, "summary" | "cached">): string | null {
  if (!task.cached) return task.summary;
  return task.summary ? `${task.summary} · ${REUSED_TEXT}` : REUSED_TEXT;
}

const pad2 = (value: number) => String(value).padStart(2, "0");

/** "hh:mm:ss" in local time. */
export function logTime(time: number): string {
  const date = new Date(time);
  return `${pad2(date.getHours())}:${pad2(date.getMinutes())}:${pad2(date.getSeconds())}`;
}

/** The log's line parts: the time, the file's label (none for run-wide lines) and the message. */
export function logLine(entry: RunLogEntry, labels: ReadonlyMap<string, string>): { time: string; label: string | null; message: string } {
  const label = entry.jobKey !== undefined ? (labels.get(entry.jobKey) ?? null) : null;
  return { time: logTime(entry.time), label, message: entry.message };
}

export const SAVED_ICONS: Readonly<Record<OutputFileValue["kind"], string>> = {
  audio: "audio_file",
  video: "video_file",
  subtitles: "subtitles",
};

const TASK_FIELDS: readonly (keyof TaskState)[] = [
  "status",
  "progress",
  "cached",
  "startedAt",
  "finishedAt",
  "message",
  "summary",
  "error",
  "skippedBecause",
  "notNeeded",
];
const JOB_FIELDS: readonly (keyof JobState)[] = ["key", "number", "label", "sourcePath", "sourceNodeId", "status"];

/**
 * Whether two copies of a file's state show the same: every snapshot copies every file, so a
 * row compares contents to re-render only when its own file changed.
 */
export function sameJob(a: JobState, b: JobState): boolean {
  if (a === b) return true;
  if (JOB_FIELDS.some((field) => a[field] !== b[field])) return false;
  const ids = Object.keys(a.tasks);
  if (ids.length !== Object.keys(b.tasks).length) return false;
  return ids.every((id) => {
    const left = a.tasks[id];
    const right = b.tasks[id];
    return right !== undefined && TASK_FIELDS.every((field) => left[field] === right[field]);
  });
}
