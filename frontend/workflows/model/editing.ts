// The edits of the Workflows screen, which shows a workflow as a strip of steps: adding a step
// after another (wired to the step before it and to earlier steps that provide what it needs),
// removing one (its consumers reconnected to its providers), choosing what feeds an input, and
// files dropped on the screen. Each is pure and lays the cards out again in step order.
import { fileName, formatCount } from "../../shell/kit/format";
import { isConvertiblePath, isMediaPath, isSubtitlePath } from "../../media/mediaKinds";
import { normalisePath } from "./actionRules";
import type { ActionRegistry } from "./actionRegistry";
import type { ActionInput } from "./actionTypes";
import { stepOrder, stepSequence } from "./graph";
import { acceptsType, portTypeDisplayName, type PortValueType } from "./portValues";
import type { WorkflowConnection, WorkflowDefinition, WorkflowNode } from "./types";
import { checkPorts, connectPorts, findNode, newNode, reachableFrom } from "./workflowModel";

export const STEP_SPACING_X = 300;
export const ROW_SPACING_Y = 190;

/** The nodes in the order of `steps`, placed side by side in one row. */
export function relayoutSteps(definition: WorkflowDefinition, steps: readonly WorkflowNode[]): WorkflowDefinition {
  const listed = new Set(steps.map((step) => step.id));
  const placed = steps.map((step, index) => ({
    ...(findNode(definition, step.id) ?? step),
    position: { x: index * STEP_SPACING_X, y: 0 },
  }));
  return { ...definition, nodes: [...placed, ...definition.nodes.filter((node) => !listed.has(node.id))] };
}

function isConnected(definition: WorkflowDefinition, nodeId: string, portId: string): boolean {
  return definition.connections.some((connection) => connection.target === nodeId && connection.targetPort === portId);
}

function inputsOf(definition: WorkflowDefinition, registry: ActionRegistry, nodeId: string): readonly ActionInput[] {
  const node = findNode(definition, nodeId);
  return (node && registry.get(node.type)?.inputs) || [];
}

/**
 * Tries to feed an input of `toId` from an output of `fromId`: the first connection the connect
 * rules accept (at most one) is made; otherwise the definition comes back unchanged.
 */
export function autoLink(definition: WorkflowDefinition, registry: ActionRegistry, fromId: string, toId: string): WorkflowDefinition {
  const from = findNode(definition, fromId);
  const outputs = (from && registry.get(from.type)?.outputs) || [];
  for (const input of inputsOf(definition, registry, toId)) {
    if (isConnected(definition, toId, input.id)) continue;
    for (const output of outputs) {
      const result = connectPorts(definition, registry, { node: fromId, port: output.id }, { node: toId, port: input.id });
      if (result.ok) return result.definition;
    }
  }
  return definition;
}

/** Connects the input from the nearest earlier step with a fitting output, if any. */
function linkFromEarlier(
  definition: WorkflowDefinition,
  registry: ActionRegistry,
  earlier: readonly WorkflowNode[],
  nodeId: string,
  input: ActionInput,
  fits: (type: PortValueType) => boolean,
): WorkflowDefinition | null {
  for (const step of [...earlier].reverse()) {
    for (const output of registry.get(step.type)?.outputs ?? []) {
      if (!fits(output.type)) continue;
      const result = connectPorts(definition, registry, { node: step.id, port: output.id }, { node: nodeId, port: input.id });
      if (result.ok) return result.definition;
    }
  }
  return null;
}

export interface InsertResult {
  definition: WorkflowDefinition;
  nodeId: string;
}

/** Adds a step of the action after the given step (at the end when none is given or found). */
export function insertStep(
  definition: WorkflowDefinition,
  registry: ActionRegistry,
  actionId: string,
  afterId?: string,
): InsertResult {
  const node = newNode(registry, actionId, { x: 0, y: 0 });
  const order = stepOrder(definition);
  const afterIndex = afterId === undefined ? -1 : order.findIndex((step) => step.id === afterId);
  const index = afterIndex < 0 ? order.length : afterIndex + 1;
  const before = order.slice(0, index);
  const next = order[index] as WorkflowNode | undefined;
  const previous = afterIndex < 0 ? undefined : order[afterIndex];

  let result = relayoutSteps({ ...definition, nodes: [...definition.nodes, node] }, [...before, node, ...order.slice(index)]);
  if (registry.isSource(actionId)) return { definition: result, nodeId: node.id };
  if (previous) result = autoLink(result, registry, previous.id, node.id);

  for (const input of registry.get(actionId)?.inputs ?? []) {
    if (!input.required || isConnected(result, node.id, input.id)) continue;
    result =
      linkFromEarlier(result, registry, before, node.id, input, (type) => input.accepts.includes(type)) ??
      linkFromEarlier(result, registry, before, node.id, input, (type) => acceptsType(input, type)) ??
      result;
  }

  if (previous && next) {
    const spliced = result.connections.filter((connection) => connection.source === previous.id && connection.target === next.id);
    for (const connection of spliced) {
      for (const output of registry.get(actionId)?.outputs ?? []) {
        const replaced = connectPorts(result, registry, { node: node.id, port: output.id }, { node: next.id, port: connection.targetPort });
        if (replaced.ok) {
          result = replaced.definition;
          break;
        }
      }
    }
  }
  return { definition: result, nodeId: node.id };
}

export type AddCheck = { ok: true } | { ok: false; reason: string };

function displayNames(types: readonly PortValueType[]): string {
  return [...new Set(types.map(portTypeDisplayName))].join(" or ");
}

/** Whether a step of the action can go after the given step (or at the end), and why not. */
export function canAddStep(definition: WorkflowDefinition, registry: ActionRegistry, actionId: string, afterId?: string): AddCheck {
  const action = registry.get(actionId);
  if (!action) return { ok: false, reason: "That step is not available in this version of the app." };
  if (registry.isSource(actionId)) return { ok: true };
  const order = stepOrder(definition);
  const previous = order.find((step) => step.id === afterId) ?? order[order.length - 1];
  if (!previous) {
    return {
      ok: false,
      reason: `${action.title} cannot start a workflow. Add an input first: Video or audio files, or Subtitle files.`,
    };
  }

  const trial = insertStep(definition, registry, actionId, previous.id);
  const fed = (input: ActionInput) => isConnected(trial.definition, trial.nodeId, input.id);
  const follows = trial.definition.connections.some((c) => c.source === previous.id && c.target === trial.nodeId);
  const missing = action.inputs.filter((input) => input.required && !fed(input));
  if (missing.length === 0) return { ok: true };
  if (follows) {
    return {
      ok: false,
      reason: `${action.title} also needs ${displayNames(missing.flatMap((input) => input.accepts))}, which nothing before it provides.`,
    };
  }
  const required = action.inputs.filter((input) => input.required);
  const needed = displayNames((required.length > 0 ? required : action.inputs).flatMap((input) => input.accepts));
  const previousAction = registry.get(previous.type);
  const previousName = previous.label || previousAction?.title || "the step before";
  const outputs = previousAction?.outputs.map((output) => output.label).join(", ") || "nothing";
  return { ok: false, reason: `${action.title} needs ${needed}, but ${previousName} passes on ${outputs}.` };
}

export interface RemoveResult {
  definition: WorkflowDefinition;
  /** The step that took the removed step's place (the new last step at the end); none when no step is left. */
  selectId?: string;
}

/** Removes a step; each input it fed is fed again from what fed it, where the rules allow. */
export function removeStep(definition: WorkflowDefinition, registry: ActionRegistry, nodeId: string): RemoveResult {
  const place = stepOrder(definition).findIndex((step) => step.id === nodeId);
  const incoming = definition.connections.filter((connection) => connection.target === nodeId);
  const outgoing = definition.connections.filter((connection) => connection.source === nodeId);
  const remaining: WorkflowDefinition = {
    ...definition,
    nodes: definition.nodes.filter((node) => node.id !== nodeId),
    connections: definition.connections.filter((connection) => connection.source !== nodeId && connection.target !== nodeId),
  };
  const order = stepOrder(remaining);
  let result = relayoutSteps(remaining, order);

  for (const gap of outgoing) {
    if (isConnected(result, gap.target, gap.targetPort)) continue;
    bridging: for (const feed of incoming) {
      const provider = findNode(result, feed.source);
      for (const output of (provider && registry.get(provider.type)?.outputs) || []) {
        const bridged = connectPorts(result, registry, { node: feed.source, port: output.id }, { node: gap.target, port: gap.targetPort });
        if (bridged.ok) {
          result = bridged.definition;
          break bridging;
        }
      }
    }
  }
  const selected = order[Math.min(Math.max(place, 0), order.length - 1)] as WorkflowNode | undefined;
  return { definition: result, selectId: selected?.id };
}

export interface ConnectionCandidate {
  node: string;
  port: string;
  /** "{node label or action title} → {output label}". */
  label: string;
}

/** The outputs of `source` that the connect rules would accept into the target's input. */
function candidatesFrom(
  registry: ActionRegistry,
  source: WorkflowNode,
  target: WorkflowNode,
  inputId: string,
  downstream: ReadonlySet<string>,
): ConnectionCandidate[] {
  const action = registry.get(source.type);
  if (source.id === target.id || !action) return [];
  const to = { node: target.id, port: inputId };
  return action.outputs
    .filter((output) => checkPorts(registry, source, target, { node: source.id, port: output.id }, to, downstream).ok)
    .map((output) => ({ node: source.id, port: output.id, label: `${source.label || action.title} → ${output.label}` }));
}

/** Every output of another step that the connect rules would accept into the input, in node order. */
export function connectionCandidates(definition: WorkflowDefinition, registry: ActionRegistry, nodeId: string, inputId: string): ConnectionCandidate[] {
  const target = findNode(definition, nodeId);
  if (!target) return [];
  // The connect rules of connectPorts, with what lies downstream of the step worked out once.
  const downstream = reachableFrom(definition.connections, nodeId);
  return definition.nodes.flatMap((node) => candidatesFrom(registry, node, target, inputId, downstream));
}

/**
 * The outputs of one step that the connect rules would accept into the input, found through the
 * feeds: a source numbered before the target in dependency order cannot lie downstream of it, so
 * the connections are walked only for the steps in or after a loop.
 */
export function candidatesOf(
  definition: WorkflowDefinition,
  feeds: StepFeeds,
  registry: ActionRegistry,
  nodeId: string,
  inputId: string,
  sourceId: string,
): ConnectionCandidate[] {
  const target = stepOf(feeds, nodeId);
  const source = stepOf(feeds, sourceId);
  if (!target || !source) return [];
  const number = feeds.numbers.get(nodeId) ?? 0;
  const before = (feeds.numbers.get(sourceId) ?? 0) < number && number <= feeds.ordered;
  const downstream = before ? new Set<string>() : reachableFrom(definition.connections, nodeId);
  return candidatesFrom(registry, source, target, inputId, downstream);
}

/** How the steps of a workflow are fed: their order and numbers, and the connections into each. */
export interface StepFeeds {
  order: readonly WorkflowNode[];
  /** 1-based, by node id (the first node of an id). */
  numbers: ReadonlyMap<string, number>;
  /** How many steps lead the order in dependency order (the rest sit in a loop or after one). */
  ordered: number;
  /** The connections into each step, by its id, in the workflow's order. */
  incoming: ReadonlyMap<string, readonly WorkflowConnection[]>;
}

/** Worked out once per workflow, so a card's links or a step's number need no walk of the list. */
export function stepFeeds(definition: WorkflowDefinition): StepFeeds {
  const { steps, ordered } = stepSequence(definition);
  const incoming = new Map<string, WorkflowConnection[]>();
  for (const connection of definition.connections) {
    const list = incoming.get(connection.target);
    if (list) list.push(connection);
    else incoming.set(connection.target, [connection]);
  }
  const numbers = new Map<string, number>();
  steps.forEach((step, index) => {
    if (!numbers.has(step.id)) numbers.set(step.id, index + 1);
  });
  return { order: steps, numbers, ordered, incoming };
}

/** The step of the id, looked up through its number. */
export function stepOf(feeds: StepFeeds, nodeId: string): WorkflowNode | undefined {
  const number = feeds.numbers.get(nodeId);
  return number === undefined ? undefined : feeds.order[number - 1];
}

function sourcesOf(feeds: StepFeeds, nodeId: string): string[] {
  return (feeds.incoming.get(nodeId) ?? []).map((connection) => connection.source);
}

function previousStep(feeds: StepFeeds, nodeId: string): string | undefined {
  const number = feeds.numbers.get(nodeId) ?? 0;
  return number > 1 ? feeds.order[number - 2].id : undefined;
}

/** The step numbers of the steps that feed this one, other than the step right before it. */
export function alsoUses(feeds: StepFeeds, nodeId: string): number[] {
  const previous = previousStep(feeds, nodeId);
  const numbers = new Set<number>();
  for (const source of sourcesOf(feeds, nodeId)) {
    const number = feeds.numbers.get(source);
    if (source !== previous && number !== undefined) numbers.add(number);
  }
  return [...numbers].sort((a, b) => a - b);
}

/** Whether the step right before this one feeds it; never for the first step. */
export function linked(feeds: StepFeeds, nodeId: string): boolean {
  const previous = previousStep(feeds, nodeId);
  return previous !== undefined && sourcesOf(feeds, nodeId).includes(previous);
}

/** The input steps that take dropped files, in the order drops are sorted into them. */
export const INPUT_KINDS = ["input.media", "input.subtitles", "input.convertible"] as const;
type InputKind = (typeof INPUT_KINDS)[number];

export interface DroppedPath {
  path: string;
  isFolder: boolean;
}

export interface DropResult {
  definition: WorkflowDefinition;
  /** How many paths went into an input's list. */
  added: number;
  refused: { path: string; reason: string }[];
}

/** The last component of a path, trailing separators ignored (a folder's own name). */
function displayName(path: string): string {
  return fileName(path.replace(/[/\\]+$/, ""));
}

function kindOfFile(path: string): InputKind | null {
  if (isMediaPath(path)) return "input.media";
  if (isSubtitlePath(path)) return "input.subtitles";
  if (isConvertiblePath(path)) return "input.convertible";
  return null;
}

/**
 * Sorts dropped files and folders into the workflow's input steps: a folder into the selected
 * input, else the first input when none takes videos, else the video input; a file by its
 * extension. A workflow without an input step gets the one it needs.
 */
export function addDroppedPaths(
  definition: WorkflowDefinition,
  registry: ActionRegistry,
  dropped: readonly DroppedPath[],
  selectedId?: string,
): DropResult {
  const isInput = (node: WorkflowNode) => (INPUT_KINDS as readonly string[]).includes(node.type);
  const inputNodes = definition.nodes.filter(isInput);
  const selected = inputNodes.find((node) => node.id === selectedId);
  const folderKind = (selected?.type ??
    (inputNodes.length > 0 && !inputNodes.some((node) => node.type === "input.media") ? inputNodes[0].type : "input.media")) as InputKind;

  const refused: DropResult["refused"] = [];
  const byKind = new Map<InputKind, string[]>();
  for (const entry of dropped) {
    const kind = entry.isFolder ? folderKind : kindOfFile(entry.path);
    if (kind === null) refused.push({ path: entry.path, reason: `${displayName(entry.path)} is not a video, audio or subtitle file.` });
    else byKind.set(kind, [...(byKind.get(kind) ?? []), entry.path]);
  }

  let result = definition;
  let added = 0;
  for (const kind of INPUT_KINDS) {
    const paths = byKind.get(kind);
    if (!paths) continue;
    let target = selected?.type === kind ? selected : result.nodes.find((node) => node.type === kind);
    if (!target && inputNodes.length > 0) {
      const label = registry.get(kind)?.title ?? kind;
      for (const path of paths) {
        refused.push({
          path,
          reason: `${displayName(path)} was not added: this workflow has no ${label} input, and one added now would not be connected to any step.`,
        });
      }
      continue;
    }
    if (!target) {
      const lowest = result.nodes.length === 0 ? undefined : Math.max(...result.nodes.map((node) => node.position.y));
      target = newNode(registry, kind, { x: 0, y: lowest === undefined ? 0 : lowest + ROW_SPACING_Y });
      result = { ...result, nodes: [...result.nodes, target] };
    }
    const stored = target.config.paths;
    const list = Array.isArray(stored) ? stored.filter((path): path is string => typeof path === "string") : [];
    const known = new Set(list.map(normalisePath));
    for (const path of paths) {
      if (known.has(normalisePath(path))) {
        refused.push({ path, reason: `${displayName(path)} is already in the list.` });
        continue;
      }
      known.add(normalisePath(path));
      list.push(path);
      added++;
    }
    const targetId = target.id;
    result = {
      ...result,
      nodes: result.nodes.map((node) => (node.id === targetId ? { ...node, config: { ...node.config, paths: list } } : node)),
    };
  }
  return { definition: result, added, refused };
}

export interface DropNotice {
  tone: "info" | "warning";
  text: string;
}

/** What the screen says after a drop; nothing when nothing was dropped. */
export function dropNotice(result: Pick<DropResult, "added" | "refused">): DropNotice | null {
  const added = formatCount(result.added, "file or folder", "files or folders");
  if (result.refused.length > 0) {
    return { tone: "warning", text: `Added ${added}. Not added: ${result.refused.map((entry) => entry.reason).join(" ")}` };
  }
  return result.added > 0 ? { tone: "info", text: `Added ${added} to the input.` } : null;
}
