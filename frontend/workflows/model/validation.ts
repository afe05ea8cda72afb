// The checks of a whole workflow, in their fixed order: nodes, settings, connections, inputs,
// loops, where files come from, outputs, then style and sense; and, apart from them, what the
// computer lacks for the steps to run.
import type { ActionRegistry } from "./actionRegistry";
import type { ActionDefinition, ActionIssue, EnvironmentCheck, SettingField } from "./actionTypes";
import { analyseGraph } from "./graph";
import { acceptsType, portTypePhrase } from "./portValues";
import type { IssueCode, WorkflowConfig, WorkflowConnection, WorkflowDefinition, WorkflowIssue, WorkflowNode } from "./types";
import { findInput, findOutput, mergeWithDefaults, requirementsOf } from "./workflowModel";

export interface ValidationResult {
  issues: WorkflowIssue[];
  /** No issue is an error. */
  valid: boolean;
}

/** The fault of one setting, or null; custom settings are the action's own to check. */
function fieldProblem(field: SettingField, value: unknown): string | null {
  switch (field.kind) {
    case "number":
      return typeof value === "number" && Number.isFinite(value) && value >= field.min && value <= field.max
        ? null
        : `${field.label} must be a number from ${field.min} to ${field.max}.`;
    case "select":
      return typeof value === "string" && field.options.some((option) => option.value === value)
        ? null
        : `${field.label} is not one of the available choices.`;
    case "select-dynamic":
      return typeof value === "string" && value !== "" ? null : `${field.label} is not chosen.`;
    case "toggle":
      return typeof value === "boolean" ? null : `${field.label} must be on or off.`;
    case "text":
      if (typeof value !== "string") return `${field.label} must be text.`;
      // Lengths count characters (code points), not UTF-16 units.
      return field.maxLength !== undefined && [...value].length > field.maxLength
        ? `${field.label} is longer than ${field.maxLength} characters.`
        : null;
    case "folder":
      return typeof value === "string" ? null : `${field.label} must be a folder path.`;
    case "custom":
      return null;
  }
}

/** The field checks and the action's own checks of a node's merged settings. */
export function settingIssues(action: ActionDefinition, config: WorkflowConfig): ActionIssue[] {
  const issues: ActionIssue[] = [];
  for (const field of action.fields) {
    if (field.visibleWhen && !field.visibleWhen(config)) continue;
    const problem = fieldProblem(field, config[field.key]);
    if (problem !== null) issues.push({ severity: "error", code: "invalid-setting", message: problem });
  }
  return [...issues, ...action.validate(config)];
}

function error(code: IssueCode, message: string, where: Partial<Pick<WorkflowIssue, "nodeId" | "connectionId">> = {}): WorkflowIssue {
  return { severity: "error", code, message, ...where };
}

function warning(code: IssueCode, message: string, where: Partial<Pick<WorkflowIssue, "nodeId" | "connectionId">> = {}): WorkflowIssue {
  return { severity: "warning", code, message, ...where };
}

/** A step as the texts name it: its label, else its action's title, else its type. */
function stepName(node: WorkflowNode, registry: ActionRegistry): string {
  return node.label || registry.get(node.type)?.title || node.type;
}

/** Checks each connection; answers the issues and the connections that passed every check. */
function checkConnections(
  definition: WorkflowDefinition,
  registry: ActionRegistry,
  nodeById: Map<string, WorkflowNode>,
): { issues: WorkflowIssue[]; counted: WorkflowConnection[] } {
  const issues: WorkflowIssue[] = [];
  const counted: WorkflowConnection[] = [];
  const ids = new Set<string>();
  const takenInputs = new Set<string>();
  for (const connection of definition.connections) {
    const at = { connectionId: connection.id, nodeId: connection.target };
    const fail = (code: IssueCode, message: string) => issues.push(error(code, message, at));
    if (ids.has(connection.id)) {
      fail("duplicate-connection", `Two connections share the id '${connection.id}'.`);
      continue;
    }
    ids.add(connection.id);
    const source = nodeById.get(connection.source);
    const target = nodeById.get(connection.target);
    if (!source || !target) {
      fail("dangling-connection", "A connection points at a node that no longer exists.");
      continue;
    }
    if (source.id === target.id) {
      fail("self-connection", "A node cannot feed itself.");
      continue;
    }
    const sourceAction = registry.get(source.type);
    const targetAction = registry.get(target.type);
    if (!sourceAction || !targetAction) continue;
    const output = findOutput(sourceAction, connection.sourcePort);
    if (!output) {
      fail("unknown-port", `${sourceAction.title} has no port '${connection.sourcePort}'.`);
      continue;
    }
    const input = findInput(targetAction, connection.targetPort);
    if (!input) {
      fail("unknown-port", `${targetAction.title} has no port '${connection.targetPort}'.`);
      continue;
    }
    if (!acceptsType(input, output.type)) {
      const needs = input.accepts.map(portTypePhrase).join(" or ");
      fail(
        "incompatible-types",
        `${sourceAction.title} → ${output.label} produces ${portTypePhrase(output.type)}, but ${targetAction.title} → ${input.label} needs ${needs}.`,
      );
      continue;
    }
    const inputKey = `${target.id}\u0000${input.id}`;
    if (takenInputs.has(inputKey)) {
      fail("input-taken", `${targetAction.title} → ${input.label} already has a connection; an input takes one.`);
      continue;
    }
    takenInputs.add(inputKey);
    counted.push(connection);
  }
  return { issues, counted };
}

/**
 * The nodes reachable from a node along the connections, itself excluded. Asked only for the
 * few steps whose later steps are checked, so a long chain is never closed over as a whole.
 */
function downstreamOf(definition: WorkflowDefinition, nodeById: Map<string, WorkflowNode>): (id: string) => Set<string> {
  const outgoing = new Map<string, string[]>();
  for (const connection of definition.connections) {
    if (!nodeById.has(connection.source) || !nodeById.has(connection.target) || connection.source === connection.target) continue;
    const list = outgoing.get(connection.source);
    if (list) list.push(connection.target);
    else outgoing.set(connection.source, [connection.target]);
  }
  return (id) => {
    const reached = new Set<string>();
    const stack = [...(outgoing.get(id) ?? [])];
    while (stack.length > 0) {
      const next = stack.pop() as string;
      if (reached.has(next)) continue;
      reached.add(next);
      for (const after of outgoing.get(next) ?? []) stack.push(after);
    }
    reached.delete(id);
    return reached;
  };
}

/** Steps that work on the text, with what markup in it does to each. */
const TEXT_STEPS: ReadonlyMap<string, string> = new Map([
  ["subtitles.cleanup", "Clean up may strip the markup."],
  ["subtitles.translate", "The AI may treat it as words."],
  ["subtitles.aiCleanup", "The AI may treat it as words."],
]);
const STYLE_STEPS = new Set(["subtitles.color", "subtitles.position"]);
/** The steps whose later steps the checks look at. */
const CHECKED_BEFORE = new Set([...STYLE_STEPS, "transcribe"]);
const EMBEDDED_PORTS = new Set(["file", "extra"]);

/** Style and sense checks, each reported once per code and node. */
function styleAndSenseIssues(
  definition: WorkflowDefinition,
  registry: ActionRegistry,
  nodeById: Map<string, WorkflowNode>,
): WorkflowIssue[] {
  const issues: WorkflowIssue[] = [];
  const reported = new Set<string>();
  const report = (issue: WorkflowIssue) => {
    const key = `${issue.code}\u0000${issue.nodeId ?? ""}`;
    if (reported.has(key)) return;
    reported.add(key);
    issues.push(issue);
  };
  const name = (node: WorkflowNode) => stepName(node, registry);
  const merged = (node: WorkflowNode): WorkflowConfig => {
    const action = registry.get(node.type);
    return action ? mergeWithDefaults(action, node.config) : node.config;
  };
  const downstream = downstreamOf(definition, nodeById);

  for (const node of definition.nodes) {
    const below = CHECKED_BEFORE.has(node.type) ? [...downstream(node.id)].map((id) => nodeById.get(id) as WorkflowNode) : [];
    for (const later of below) {
      const laterFormat = later.type === "subtitles.makeFile" ? merged(later).format : undefined;
      if (node.type === "subtitles.position" && (laterFormat === "vtt" || laterFormat === "txt")) {
        const kind = laterFormat === "vtt" ? "WebVTT" : "Text";
        report(
          warning("style-lost", `${name(node)} is lost in ${kind}: it cannot hold a position. Choose SRT or ASS in ${name(later)}.`, {
            nodeId: later.id,
          }),
        );
      }
      if (node.type === "subtitles.color" && laterFormat === "txt") {
        report(
          warning(
            "style-lost",
            `${name(node)} is lost in Text: a text file has no colour. Choose SRT, WebVTT or ASS in ${name(later)}.`,
            { nodeId: later.id },
          ),
        );
      }
      const markupRisk = TEXT_STEPS.get(later.type);
      if (STYLE_STEPS.has(node.type) && markupRisk !== undefined) {
        report(
          warning(
            "style-before-text",
            `${name(later)} comes after ${name(node)}, so it works on text with colour and position markup in it: ${markupRisk} Put ${name(node)} after it.`,
            { nodeId: later.id },
          ),
        );
      }
      if (node.type === "transcribe" && later.type === "subtitles.sync") {
        report(
          warning(
            "sync-own-transcript",
            `${name(later)} would align a transcript to the same audio it was made from, which changes nothing. Sync subtitle files that came with the video instead.`,
            { nodeId: later.id },
          ),
        );
      }
    }
    if (node.type === "media.embed") {
      const feeding = definition.connections.filter(
        (connection) => connection.target === node.id && EMBEDDED_PORTS.has(connection.targetPort) && nodeById.has(connection.source),
      );
      for (const connection of feeding) {
        const maker = nodeById.get(connection.source) as WorkflowNode;
        if (maker.type === "subtitles.makeFile" && merged(maker).format === "txt") {
          report(
            error("not-embeddable", `${name(node)} cannot take a Text file. Choose SRT, WebVTT or ASS in ${name(maker)}.`, {
              nodeId: node.id,
            }),
          );
        }
      }
      if (feeding.length === 0 && merged(node).sidecars !== true) {
        report(
          error(
            "nothing-to-embed",
            `${name(node)} has nothing to embed. Connect a subtitle file in its Input fields, or turn on "Also add the subtitle files beside the video".`,
            { nodeId: node.id },
          ),
        );
      }
    }
  }
  return issues;
}

export function validateWorkflow(definition: WorkflowDefinition, registry: ActionRegistry): ValidationResult {
  const issues: WorkflowIssue[] = [];
  const nodeById = new Map<string, WorkflowNode>();
  for (const node of definition.nodes) {
    if (nodeById.has(node.id)) issues.push(error("duplicate-node", `Two nodes share the id '${node.id}'.`, { nodeId: node.id }));
    else nodeById.set(node.id, node);
  }

  for (const node of definition.nodes) {
    const action = registry.get(node.type);
    if (!action) {
      issues.push(
        error(
          "missing-action",
          `The action '${node.type}' is not available in this version of the app. Remove the node or update the app.`,
          { nodeId: node.id },
        ),
      );
      continue;
    }
    if (node.version > action.version) {
      issues.push(
        error(
          "newer-version",
          `${action.title} was saved by a newer version of the app (action version ${node.version}; this one understands ${action.version}).`,
          { nodeId: node.id },
        ),
      );
      continue;
    }
    for (const issue of settingIssues(action, mergeWithDefaults(action, node.config))) issues.push({ ...issue, nodeId: node.id });
  }

  const { issues: connectionIssues, counted } = checkConnections(definition, registry, nodeById);
  issues.push(...connectionIssues);

  const connectedInputs = new Set(counted.map((connection) => `${connection.target}\u0000${connection.targetPort}`));
  const lackingInput = new Set<string>();
  for (const node of definition.nodes) {
    const action = registry.get(node.type);
    if (!action) continue;
    for (const input of action.inputs) {
      if (!input.required || connectedInputs.has(`${node.id}\u0000${input.id}`)) continue;
      lackingInput.add(node.id);
      issues.push(error("missing-input", `${action.title} needs something connected to '${input.label}'.`, { nodeId: node.id }));
    }
  }

  const graph = analyseGraph(definition, registry);
  for (const node of definition.nodes) {
    if (graph.cyclic.has(node.id)) {
      issues.push(
        error("cycle", "This node is part of a loop. Workflows run in one direction; remove a connection to break the loop.", {
          nodeId: node.id,
        }),
      );
    }
  }

  if (graph.cyclic.size === 0) {
    for (const node of definition.nodes) {
      const action = registry.get(node.type);
      if (!action || registry.isSource(action.id)) continue;
      const reachedBy = graph.sources.get(node.id)?.size ?? 0;
      // A step that already lacks a required input is reported for that; no-source is for a
      // step whose inputs are connected, but to steps no input feeds.
      if (reachedBy === 0 && !lackingInput.has(node.id)) {
        issues.push(error("no-source", `${action.title} is not connected to any input.`, { nodeId: node.id }));
      } else if (reachedBy >= 2) {
        issues.push(
          error(
            "multiple-sources",
            `${action.title} receives files from more than one input. Each file must come from a single input; use separate workflows (or separate branches) for separate inputs.`,
            { nodeId: node.id },
          ),
        );
      }
    }
  }

  if (!definition.nodes.some((node) => registry.isSource(node.type))) {
    issues.push(error("no-input", "Add an input node to say which files to process."));
  }

  const known = definition.nodes.flatMap((node) => {
    const action = registry.get(node.type);
    return action ? [{ node, action }] : [];
  });
  if (!known.some(({ action }) => action.category === "output")) {
    issues.push(
      warning(
        "no-output",
        "Nothing in this workflow saves a file, so a run would produce no output. What the last step finds is still shown under Results, per file.",
      ),
    );
  } else {
    for (const { node, action } of known) {
      if (action.category === "output" || definition.connections.some((connection) => connection.source === node.id)) continue;
      issues.push(
        warning(
          "unused-result",
          `Nothing uses the result of ${node.label || action.title}, so its work is only visible under Results. Connect it to a step, or remove it.`,
          { nodeId: node.id },
        ),
      );
    }
  }

  issues.push(...styleAndSenseIssues(definition, registry, nodeById));
  return { issues, valid: !issues.some((issue) => issue.severity === "error") };
}

/** What the computer lacks for the steps, each problem text reported once, on its first step. */
export function checkEnvironment(definition: WorkflowDefinition, registry: ActionRegistry, host: EnvironmentCheck): WorkflowIssue[] {
  const issues: WorkflowIssue[] = [];
  const reported = new Set<string>();
  for (const node of definition.nodes) {
    const action = registry.get(node.type);
    if (!action) continue;
    for (const problem of host.environmentProblems(requirementsOf(action, node.config))) {
      if (reported.has(problem)) continue;
      reported.add(problem);
      issues.push(error("environment", `${action.title}: ${problem}`, { nodeId: node.id }));
    }
  }
  return issues;
}
