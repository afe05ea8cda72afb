// The checks the Workflows screen shows for the open workflow, and the counting texts built on
// them: the toolbar's problems, the status bar's steps.
import { formatCount } from "../../shell/kit/format";
import type { ActionRegistry } from "../model/actionRegistry";
import type { EnvironmentCheck } from "../model/actionTypes";
import type { WorkflowDefinition, WorkflowIssue } from "../model/types";
import { checkEnvironment, validateWorkflow } from "../model/validation";

export interface ScreenChecks {
  /**
   * Validation issues, then what the computer lacks. An empty workflow is checked too, so the
   * checks say what Run would refuse with ("Add an input node …").
   */
  issues: WorkflowIssue[];
  errors: WorkflowIssue[];
  /** Node id to its issues, in the order above. */
  byNode: ReadonlyMap<string, WorkflowIssue[]>;
  /** How many distinct steps have any issue. */
  stepsNeedingAttention: number;
}

export function screenChecks(definition: WorkflowDefinition, registry: ActionRegistry, environment: EnvironmentCheck): ScreenChecks {
  const issues = [...validateWorkflow(definition, registry).issues, ...checkEnvironment(definition, registry, environment)];
  const byNode = new Map<string, WorkflowIssue[]>();
  for (const issue of issues) {
    if (issue.nodeId === undefined) continue;
    byNode.set(issue.nodeId, [...(byNode.get(issue.nodeId) ?? []), issue]);
  }
  return {
    issues,
    errors: issues.filter((issue) => issue.severity === "error"),
    byNode,
    stepsNeedingAttention: byNode.size,
  };
}

/** "1 problem", "3 problems". */
export function problemsText(errors: number): string {
  return formatCount(errors, "problem");
}

/** The status bar's steps: "4 steps", with " · 1 step needs attention" when any do. */
export function stepsStatusText(steps: number, needingAttention: number): string {
  const attention =
    needingAttention === 0
      ? ""
      : ` · ${needingAttention.toLocaleString()} ${needingAttention === 1 ? "step needs" : "steps need"} attention`;
  return `${formatCount(steps, "step")}${attention}`;
}

export type StatusTone = "info" | "warning" | "success";

/** The status bar's word: running, the problems, or ready. */
export function screenStatus(running: boolean, errors: number): { text: string; tone: StatusTone } {
  if (running) return { text: "Running", tone: "info" };
  if (errors > 0) return { text: problemsText(errors), tone: "warning" };
  return { text: "Ready", tone: "success" };
}
