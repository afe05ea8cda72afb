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
