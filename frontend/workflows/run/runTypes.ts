// What a workflow run shows and keeps: task, file and run states, the log, the snapshot the
// screens read and the memory of finished work a "Retry unfinished" run takes over.
import type { LogLevel, StepOutputs } from "../model/actionTypes";
import type { OutputFileValue } from "../model/portValues";

export type TaskStatus = "pending" | "running" | "succeeded" | "failed" | "skipped" | "cancelled";
export type JobStatus = "pending" | "running" | "succeeded" | "failed" | "cancelled";
export type RunStatus = "running" | "completed" | "completed-with-errors" | "failed" | "cancelled";

/** One step of one file. */
export interface TaskState {
  nodeId: string;
  status: TaskStatus;
  /** 0 to 1, or null while the step cannot tell. */
  progress: number | null;
  /** Taken over from the earlier run rather than worked out again. */
  cached: boolean;
  startedAt: number | null;
  finishedAt: number | null;
  message: string | null;
  summary: string | null;
  error: string | null;
  /** Why a skipped or cancelled step did not run. */
  skippedBecause: string | null;
  /** Skipped because there was nothing for it to do: counts as done. */
  notNeeded: boolean;
}

/** One input file. */
export interface JobState {
  key: string;
  number: number;
  label: string;
  sourcePath: string;
  sourceNodeId: string;
  status: JobStatus;
  /** Node id to the step's state. */
  tasks: Record<string, TaskState>;
}

export interface RunLogEntry {
  /** Milliseconds since the Unix epoch. */
  time: number;
  level: LogLevel;
  message: string;
  jobKey?: string;
  nodeId?: string;
}

/** A file a step saved. */
export interface RunOutput {
  jobKey: string;
  nodeId: string;
  path: string;
  kind: OutputFileValue["kind"];
  skipped: boolean;
}

export interface RunCounts {
  jobs: number;
  succeeded: number;
  failed: number;
  cancelled: number;
  /** Pending and running. */
  pending: number;
}

export interface RunSnapshot {
  runId: string;
  workflowId: string;
  workflowName: string;
  status: RunStatus;
  startedAt: number;
  finishedAt: number | null;
  /** Running, and no new files start. */
  stopping: boolean;
  error: string | null;
  jobs: JobState[];
  logs: RunLogEntry[];
  outputs: RunOutput[];
  skippedInputs: { path: string; reason: string }[];
  counts: RunCounts;
}

/** What one step of one file left behind. */
export interface RememberedStep {
  fingerprint: string;
  outputs: StepOutputs;
  /** The step's summary, or the reason it was not needed. */
  summary: string | null;
  notNeeded?: true;
}

/** The finished work of a run, keyed by job key and node id. */
export interface RunMemory {
  workflowId: string;
  /** The run's scratch folder while the run still owns it. */
  scratchDir: string | null;
  jobs: Record<string, { sourceFingerprint: string; nodes: Record<string, RememberedStep> }>;
}
