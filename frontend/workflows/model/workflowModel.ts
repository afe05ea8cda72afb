// Operations on a workflow document. Each is pure: those that change a definition answer a new
// one and leave their argument as it was.
import type { ActionRegistry } from "./actionRegistry";
import type { ActionDefinition, ActionInput, ActionOutput, ResolvedRequirements } from "./actionTypes";
import { randomId } from "./ids";
import { acceptsType } from "./portValues";
import {
  CURRENT_SCHEMA_VERSION,
  UNTITLED_WORKFLOW,
  type NodePosition,
  type WorkflowConfig,
  type WorkflowConnection,
  type WorkflowDefinition,
  type WorkflowNode,
} from "./types";

function deepCopy<T>(value: T): T {
  return structuredClone(value);
}

export function newWorkflow(name: string = UNTITLED_WORKFLOW, now: Date = new Date()): WorkflowDefinition {
  const stamp = now.toISOString();
  return {
    schemaVersion: CURRENT_SCHEMA_VERSION,
    id: randomId("wf"),
    name,
    createdAt: stamp,
    updatedAt: stamp,
    nodes: [],
    connections: [],
    execution: { onFileError: "continue" },
  };
}

export function duplicateWorkflow(definition: WorkflowDefinition, name: string, now: Date = new Date()): WorkflowDefinition {
  const stamp = now.toISOString();
  return { ...deepCopy(definition), id: randomId("wf"), name, createdAt: stamp, updatedAt: stamp };
}

export function touchWorkflow(definition: WorkflowDefinition, now: Date = new Date()): WorkflowDefinition {
  return { ...definition, updatedAt: now.toISOString() };
}

/** A node of the action with a fresh id and a copy of the action's defaults. */
export function newNode(registry: ActionRegistry, actionId: string, position: NodePosition): WorkflowNode {
  const action = registry.get(actionId);
  if (!action) throw new Error(`Unknown action '${actionId}'.`);
  return {
    id: randomId("node"),
    type: action.id,
    version: action.version,
    position: { x: position.x, y: position.y },
    config: deepCopy(action.defaults),
  };
}

export function addNode(definition: WorkflowDefinition, node: WorkflowNode): WorkflowDefinition {
  return { ...definition, nodes: [...definition.nodes, node] };
}

export function removeConnections(definition: WorkflowDefinition, ids: Iterable<string>): WorkflowDefinition {
  const removed = new Set(ids);
  return { ...definition, connections: definition.connections.filter((connection) => !removed.has(connection.id)) };
}

function mapNode(definition: WorkflowDefinition, nodeId: string, change: (node: WorkflowNode) => WorkflowNode): WorkflowDefinition {
  return { ...definition, nodes: definition.nodes.map((node) => (node.id === nodeId ? change(node) : node)) };
}

/** A shallow merge of the patch into the node's settings. */
export function updateNodeConfig(definition: WorkflowDefinition, nodeId: string, patch: WorkflowConfig): WorkflowDefinition {
  return mapNode(definition, nodeId, (node) => ({ ...node, config: { ...node.config, ...patch } }));
}

/** The trimmed label; an empty one removes the label. */
export function setNodeLabel(definition: WorkflowDefinition, nodeId: string, label: string): WorkflowDefinition {
  const trimmed = label.trim();
  return mapNode(definition, nodeId, (node) => {
    const { label: _old, ...rest } = node;
    return trimmed === "" ? rest : { ...rest, label: trimmed };
  });
}

/**
 * The action's defaults, each taken from the stored settings where they hold that key; keys the
 * defaults lack are dropped. Every reader of a node's settings works on this form.
 */
export function mergeWithDefaults(action: ActionDefinition, config: WorkflowConfig): WorkflowConfig {
  const merged: WorkflowConfig = deepCopy(action.defaults);
  for (const key of Object.keys(merged)) {
    if (Object.prototype.hasOwnProperty.call(config, key)) merged[key] = deepCopy(config[key]);
  }
  return merged;
}

/** What the step needs with these settings; every key filled. */
export function requirementsOf(action: ActionDefinition, config: WorkflowConfig): ResolvedRequirements {
  const requires = action.requires;
  const stated = typeof requires === "function" ? requires(mergeWithDefaults(action, config)) : (requires ?? {});
  return {
    ...stated,
    dependencies: [...(stated.dependencies ?? [])],
    translation: stated.translation ?? false,
    deepseekKey: stated.deepseekKey ?? false,
  };
}

/** Folder settings emptied and path lists cleared, for a workflow shared with someone else. */
export function stripPaths(definition: WorkflowDefinition, registry: ActionRegistry): WorkflowDefinition {
  return {
    ...definition,
    nodes: definition.nodes.map((node) => {
      const action = registry.get(node.type);
      if (!action) return node;
      const config = { ...node.config };
      for (const field of action.fields) {
        if (field.kind === "folder") config[field.key] = "";
        else if (field.kind === "custom" && field.editor === "paths") config[field.key] = [];
      }
      return { ...node, config };
    }),
  };
}

export interface PortEnd {
  node: string;
  port: string;
}

export type ConnectResult = { ok: true; definition: WorkflowDefinition } | { ok: false; reason: string };

export function findNode(definition: WorkflowDefinition, nodeId: string): WorkflowNode | undefined {
  return definition.nodes.find((node) => node.id === nodeId);
}

export function findOutput(action: ActionDefinition | undefined, portId: string): ActionOutput | undefined {
  return action?.outputs.find((output) => output.id === portId);
}

export function findInput(action: ActionDefinition | undefined, portId: string): ActionInput | undefined {
  return action?.inputs.find((input) => input.id === portId);
}

/** Every node reachable from `from` along the connections, source to target, `from` included. */
export function reachableFrom(connections: readonly WorkflowConnection[], from: string): Set<string> {
  const targets = new Map<string, string[]>();
  for (const connection of connections) {
    const list = targets.get(connection.source);
    if (list) list.push(connection.target);
    else targets.set(connection.source, [connection.target]);
  }
  const seen = new Set<string>([from]);
  const stack = [from];
  while (stack.length > 0) {
    for (const next of targets.get(stack.pop() as string) ?? []) {
      if (!seen.has(next)) {
        seen.add(next);
        stack.push(next);
      }
    }
  }
  return seen;
}

/** The ports an output-to-input connection joins, or why the connect rules refuse it. */
export type PortCheck = { ok: true; output: ActionOutput; input: ActionInput } | { ok: false; reason: string };

/**
 * The connect rules for two existing nodes: different nodes, both ports there, the input takes
 * the output's type, and no loop (`downstream` holds every node reachable from the target).
 */
export function checkPorts(
  registry: ActionRegistry,
  sourceNode: WorkflowNode,
  targetNode: WorkflowNode,
  from: PortEnd,
  to: PortEnd,
  downstream: ReadonlySet<string>,
): PortCheck {
  if (sourceNode.id === targetNode.id) return { ok: false, reason: "A node cannot feed itself." };
  const output = findOutput(registry.get(sourceNode.type), from.port);
  const input = findInput(registry.get(targetNode.type), to.port);
  if (!output || !input) return { ok: false, reason: "That port does not exist." };
  if (!acceptsType(input, output.type)) {
    return { ok: false, reason: `${input.label} does not take ${output.label.toLowerCase()}.` };
  }
  if (downstream.has(sourceNode.id)) return { ok: false, reason: "That would make a loop." };
  return { ok: true, output, input };
}

/**
 * Connects an output to an input when the connect rules allow it; the input's earlier
 * connection, if any, is replaced.
 */
export function connectPorts(definition: WorkflowDefinition, registry: ActionRegistry, from: PortEnd, to: PortEnd): ConnectResult {
  const sourceNode = findNode(definition, from.node);
  const targetNode = findNode(definition, to.node);
  if (!sourceNode || !targetNode) return { ok: false, reason: "That node no longer exists." };
  const checked = checkPorts(registry, sourceNode, targetNode, from, to, reachableFrom(definition.connections, targetNode.id));
  if (!checked.ok) return checked;
  const { output, input } = checked;
  const kept = definition.connections.filter(
    (connection) => !(connection.target === targetNode.id && connection.targetPort === input.id),
  );
  const connection: WorkflowConnection = {
    id: randomId("edge"),
    source: sourceNode.id,
    sourcePort: output.id,
    target: targetNode.id,
    targetPort: input.id,
  };
  return { ok: true, definition: { ...definition, connections: [...kept, connection] } };
}
