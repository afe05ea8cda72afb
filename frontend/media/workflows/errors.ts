// The errors of the workflow model and its steps.
import type { WorkflowIssue } from "./types";

/** Thrown by a step that finds nothing to do for a file: the step is skipped, not failed. */
export class NothingToDo extends Error {
  constructor(message: string) {
    super(message);
    this.name = "NothingToDo";
  }
}

/** Raised when a run is asked for a workflow with errors; carries every issue. */
export class WorkflowInvalidError extends Error {
  readonly issues: WorkflowIssue[];

  constructor(issues: WorkflowIssue[]) {
    super(
      issues
        .filter((issue) => issue.severity === "error")
        .map((issue) => issue.message)
        .join(" "),
    );
    this.name = "WorkflowInvalidError";
    this.issues = issues;
  }
}

export const STEP_NOT_AVAILABLE = "This step is not available in this build yet.";

/** The run of an action whose work this build does not carry yet. */
export async function stepNotAvailable(): Promise<never> {
  throw new Error(STEP_NOT_AVAILABLE);
}
