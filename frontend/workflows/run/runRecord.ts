// The record of a finished run kept in the workflow's history: counts, the saved files and
// the failed steps, made from the run's final snapshot.
import type { ActionRegistry } from "../model/actionRegistry";
import { stepOrder } from "../model/graph";
import type { RunCounts, RunSnapshot, RunStatus } from "./runTypes";
import type { WorkflowDefinition } from "../model/types";

export const MAX_RECORDED_OUTPUTS = 5000;
export const MAX_RECORDED_FAILURES = 100;

export interface RunFailure {
  /** The file's label. */
  file: string;
  step: string;
  message: string;
}

export interface WorkflowRunRecord {
  runId: string;
  startedAt: number;
  finishedAt: number;
  status: RunStatus;
  counts: RunCounts;
  /** Paths of the files saved (not those left as they were). */
  outputs: string[];
  failures: RunFailure[];
  error?: string;
}

/** Where finished runs are recorded and earlier outputs are read from. */
export interface WorkflowRunHistory {
  /** Paths of every file any recorded run saved. */
  knownOutputs(): Promise<string[]>;
  recordRun(workflowId: string, record: WorkflowRunRecord): Promise<void>;
}

export function runRecordOf(
  snapshot: RunSnapshot,
  definition: WorkflowDefinition,
  registry: ActionRegistry,
  now: number,
): WorkflowRunRecord {
  const order = stepOrder(definition);
  const failures: RunFailure[] = [];
  for (const job of snapshot.jobs) {
    for (const node of order) {
      const task = job.tasks[node.id];
      if (task?.status !== "failed") continue;
      failures.push({ file: job.label, step: node.label || registry.get(node.type)?.title || node.type, message: task.error ?? "Failed." });
    }
  }
  const record: WorkflowRunRecord = {
    runId: snapshot.runId,
    startedAt: snapshot.startedAt,
    finishedAt: snapshot.finishedAt ?? now,
    status: snapshot.status,
    counts: { ...snapshot.counts },
    outputs: snapshot.outputs
      .filter((output) => !output.skipped)
      .map((output) => output.path)
      .slice(0, MAX_RECORDED_OUTPUTS),
    failures: failures.slice(0, MAX_RECORDED_FAILURES),
  };
  if (snapshot.error !== null) record.error = snapshot.error;
  return record;
}
