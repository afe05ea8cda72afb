// What the step panel offers for a step: a choice per input of what feeds it, and the files for
// which the step has a result to show.
import type { ActionRegistry } from "../model/actionRegistry";
import type { ActionInput } from "../model/actionTypes";
import { candidatesOf, connectionCandidates, stepOf, type StepFeeds } from "../model/editing";
import type { RunSnapshot } from "../run/runTypes";
import { stepTitle } from "./stepStrip";
import type { WorkflowDefinition, WorkflowIssue, WorkflowNode } from "../model/types";
import type { PortEnd } from "../model/workflowModel";

/** At most this many files are offered under "Last result". */
export const LAST_RESULT_FILES = 200;
export const NOT_FINISHED_YET = "This step has not finished for any file yet.";
export const REUSED_BADGE = "Reused from the earlier run";

export interface PortOption {
  /** The select's value: "" for no connection, else the option's place. */
  value: string;
  label: string;
  from: PortEnd | null;
}

export interface PortChoice {
  input: ActionInput;
  label: string;
  options: PortOption[];
  /** The option of the current connection. */
  value: string;
  /** A required input with nothing connected, and the check's sentence for it. */
  missing: string | null;
}

/**
 * The choice for one input. With `every` false only the current connection is offered besides
 * "Not connected": enough to show the select, which lists every candidate once it is opened
 * (a step of a long workflow can have thousands), and found without a walk of the workflow.
 */
export function portChoice(
  definition: WorkflowDefinition,
  registry: ActionRegistry,
  feeds: StepFeeds,
  node: WorkflowNode,
  input: ActionInput,
  issues: readonly WorkflowIssue[],
  every = true,
): PortChoice {
  const numberOf = (nodeId: string) => feeds.numbers.get(nodeId) ?? 0;
  const options: PortOption[] = [{ value: "", label: input.required ? "Not connected" : "Not connected (optional)", from: null }];
  const current = feeds.incoming.get(node.id)?.find((connection) => connection.targetPort === input.id);
  const candidates = every
    ? connectionCandidates(definition, registry, node.id, input.id)
    : current
      ? candidatesOf(definition, feeds, registry, node.id, input.id, current.source)
      : [];
  for (const candidate of candidates) {
    options.push({
      value: String(options.length),
      label: `Step ${numberOf(candidate.node)} · ${candidate.label}`,
      from: { node: candidate.node, port: candidate.port },
    });
  }
  let value = "";
  if (current) {
    const listed = options.find((option) => option.from?.node === current.source && option.from.port === current.sourcePort);
    if (listed) value = listed.value;
    else {
      const source = stepOf(feeds, current.source);
      value = String(options.length);
      options.push({
        value,
        label: `Step ${numberOf(current.source)} · ${source ? stepTitle(source, registry) : current.source} → ${current.sourcePort}`,
        from: { node: current.source, port: current.sourcePort },
      });
    }
  }
  const missing =
    input.required && !current
      ? (issues.find((issue) => issue.code === "missing-input" && issue.message.includes(`'${input.label}'`))?.message ?? null)
      : null;
  return { input, label: input.required ? input.label : `${input.label} (optional)`, options, value, missing };
}

export interface ResultFile {
  jobKey: string;
  label: string;
  /** Taken over from the earlier run. */
  cached: boolean;
}

/** The files for which the step succeeded in the run, at most 200. */
export function resultFiles(snapshot: RunSnapshot | null, nodeId: string): ResultFile[] {
  const found: ResultFile[] = [];
  for (const job of snapshot?.jobs ?? []) {
    const task = job.tasks[nodeId];
    if (task?.status !== "succeeded") continue;
    found.push({ jobKey: job.key, label: job.label, cached: task.cached });
    if (found.length === LAST_RESULT_FILES) break;
  }
  return found;
}
