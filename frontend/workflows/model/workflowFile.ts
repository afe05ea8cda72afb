// The workflow file: one JSON object, two-space indent, keys in a fixed order; steps and
// settings only, never results or keys. Reading never throws: a file that cannot be used
// answers the sentence that says why.
import type { ActionRegistry } from "./actionRegistry";
import { stepOrder } from "./graph";
import { randomId } from "./ids";
import { mergeWithDefaults } from "./workflowModel";
import {
  CURRENT_SCHEMA_VERSION,
  UNTITLED_WORKFLOW,
  type WorkflowConfig,
  type WorkflowConnection,
  type WorkflowDefinition,
  type WorkflowNode,
} from "./types";

const WORKFLOW_ID = /^[A-Za-z0-9_-]{1,80}$/;

/** Whether the text has the form of a workflow id: 1 to 80 letters, digits, "_" and "-". */
export function isWorkflowId(text: string): boolean {
  return WORKFLOW_ID.test(text);
}

function wholeNumber(value: number): number {
  return Number.isFinite(value) ? Math.round(value) : 0;
}

function blankToUntitled(name: string): string {
  return name.trim() === "" ? UNTITLED_WORKFLOW : name;
}

export function serializeWorkflow(definition: WorkflowDefinition): string {
  const file = {
    schemaVersion: CURRENT_SCHEMA_VERSION,
    id: definition.id,
    name: blankToUntitled(definition.name),
    createdAt: definition.createdAt,
    updatedAt: definition.updatedAt,
    nodes: definition.nodes.map((node) => ({
      id: node.id,
      type: node.type,
      version: node.version,
      position: { x: wholeNumber(node.position.x), y: wholeNumber(node.position.y) },
      ...(node.label ? { label: node.label } : {}),
      config: node.config,
    })),
    connections: definition.connections.map((connection) => ({
      id: connection.id,
      source: connection.source,
      sourcePort: connection.sourcePort,
      target: connection.target,
      targetPort: connection.targetPort,
    })),
    execution: { onFileError: definition.execution.onFileError },
  };
  return JSON.stringify(file, null, 2);
}

export type ParseResult = { ok: true; definition: WorkflowDefinition; notes: string[] } | { ok: false; error: string };

type JsonObject = Record<string, unknown>;

function isObject(value: unknown): value is JsonObject {
  return value !== null && typeof value === "object" && !Array.isArray(value);
}

function finiteOr(value: unknown, fallback: number): number {
  return typeof value === "number" && Number.isFinite(value) ? value : fallback;
}

/** Upgrades a file's object by one schema version, keyed by the version it upgrades from. */
export type SchemaUpgrade = (file: JsonObject) => JsonObject;

/** Schema 1 is the first: nothing to upgrade yet. */
const SCHEMA_UPGRADES: Readonly<Record<number, SchemaUpgrade>> = {};

/** The file brought up to the current schema one version at a time, or the sentence why not. */
export function upgradeSchema(
  file: JsonObject,
  version: number,
  upgrades: Readonly<Record<number, SchemaUpgrade>> = SCHEMA_UPGRADES,
): { ok: true; file: JsonObject } | { ok: false; error: string } {
  let current = file;
  for (let from = version; from < CURRENT_SCHEMA_VERSION; from++) {
    const upgrade = upgrades[from];
    if (!upgrade) {
      return { ok: false, error: `This workflow uses an old format (schema ${version}) that this version can no longer upgrade.` };
    }
    current = upgrade(current);
  }
  return { ok: true, file: current };
}

const DAMAGED_NODE = "The file is damaged: a node has no id or type.";

/** A short showing of a value that was left out: its JSON, cut to 40 characters. */
function shown(value: unknown): string {
  const text = JSON.stringify(value) ?? String(value);
  return text.length > 40 ? `${text.slice(0, 39)}…` : text;
}

/** The notes on the steps whose settings were not an object: numbered as the strip numbers them. */
function damagedSettingsNotes(definition: WorkflowDefinition, damaged: ReadonlyMap<string, unknown>, registry: ActionRegistry): string[] {
  if (damaged.size === 0) return [];
  const notes: string[] = [];
  stepOrder(definition).forEach((node, index) => {
    if (!damaged.has(node.id)) return;
    const title = node.label || registry.get(node.type)?.title || node.type;
    notes.push(`Step ${index + 1} (${title}): its settings in the file could not be read (${shown(damaged.get(node.id))}), so they were left out and the step starts from its defaults.`);
  });
  return notes;
}

function readNode(raw: unknown, registry: ActionRegistry, notes: string[], damaged: Map<string, unknown>): WorkflowNode | null {
  if (!isObject(raw) || typeof raw.id !== "string" || typeof raw.type !== "string") return null;
  if (raw.config !== undefined && !isObject(raw.config)) damaged.set(raw.id, raw.config);
  const position = isObject(raw.position) ? raw.position : {};
  const node: WorkflowNode = {
    id: raw.id,
    type: raw.type,
    version: finiteOr(raw.version, 1),
    position: { x: finiteOr(position.x, 0), y: finiteOr(position.y, 0) },
    config: isObject(raw.config) ? (structuredClone(raw.config) as WorkflowConfig) : {},
  };
  if (typeof raw.label === "string" && raw.label.trim() !== "") node.label = raw.label;

  const action = registry.get(node.type);
  if (!action || node.version > action.version) return node;
  if (node.version < action.version) {
    if (action.migrate) {
      node.config = action.migrate(node.config, node.version);
      notes.push(`${action.title} settings upgraded from version ${node.version} to ${action.version}.`);
    }
    node.version = action.version;
  }
  node.config = mergeWithDefaults(action, node.config);
  return node;
}

/** Connections with ids filled in ("a.out->b.in") and made unique with apostrophes. */
function readConnections(raw: unknown[]): WorkflowConnection[] | null {
  const seen = new Set<string>();
  const connections: WorkflowConnection[] = [];
  for (const entry of raw) {
    if (!isObject(entry)) return null;
    const { source, sourcePort, target, targetPort } = entry;
    if (typeof source !== "string" || typeof sourcePort !== "string" || typeof target !== "string" || typeof targetPort !== "string") {
      return null;
    }
    let id = typeof entry.id === "string" && entry.id !== "" ? entry.id : `${source}.${sourcePort}->${target}.${targetPort}`;
    while (seen.has(id)) id += "'";
    seen.add(id);
    connections.push({ id, source, sourcePort, target, targetPort });
  }
  return connections;
}

/** Reads a workflow file; missing settings take the actions' defaults. */
export function parseWorkflow(text: string, registry: ActionRegistry, now: Date = new Date()): ParseResult {
  let parsed: unknown;
  try {
    parsed = JSON.parse(text);
  } catch {
    return { ok: false, error: "The file is damaged: it is not valid JSON." };
  }
  if (!isObject(parsed)) return { ok: false, error: "This file is not a workflow." };
  const schema = parsed.schemaVersion;
  if (typeof schema !== "number" || !Number.isInteger(schema) || schema < 1) {
    return { ok: false, error: "This file is not a workflow: it has no schema version." };
  }
  if (schema > CURRENT_SCHEMA_VERSION) {
    return {
      ok: false,
      error: `This workflow was saved by a newer version of the app (schema ${schema}; this version reads up to ${CURRENT_SCHEMA_VERSION}). Update the app to open it.`,
    };
  }
  const notes: string[] = [];
  const upgraded = upgradeSchema(parsed, schema);
  if (!upgraded.ok) return upgraded;
  const file = upgraded.file;
  if (schema < CURRENT_SCHEMA_VERSION) notes.push(`Upgraded from schema ${schema}.`);

  if (!Array.isArray(file.nodes) || !Array.isArray(file.connections)) {
    return { ok: false, error: "The file is damaged: it has no list of nodes or connections." };
  }
  const nodes: WorkflowNode[] = [];
  const nodeIds = new Set<string>();
  const damaged = new Map<string, unknown>();
  for (const raw of file.nodes) {
    const node = readNode(raw, registry, notes, damaged);
    if (!node) return { ok: false, error: DAMAGED_NODE };
    if (nodeIds.has(node.id)) return { ok: false, error: `The file is damaged: two nodes share the id '${node.id}'.` };
    nodeIds.add(node.id);
    nodes.push(node);
  }
  const connections = readConnections(file.connections);
  if (!connections) return { ok: false, error: "The file is damaged: a connection is incomplete." };

  const execution = isObject(file.execution) ? file.execution : {};
  const stamp = now.toISOString();
  const definition: WorkflowDefinition = {
    schemaVersion: CURRENT_SCHEMA_VERSION,
    id: typeof file.id === "string" && isWorkflowId(file.id) ? file.id : randomId("wf"),
    name: blankToUntitled(typeof file.name === "string" ? file.name.trim() : ""),
    createdAt: typeof file.createdAt === "string" ? file.createdAt : stamp,
    updatedAt: typeof file.updatedAt === "string" ? file.updatedAt : stamp,
    nodes,
    connections,
    execution: { onFileError: execution.onFileError === "stop" ? "stop" : "continue" },
  };
  return { ok: true, notes: [...notes, ...damagedSettingsNotes(definition, damaged, registry)], definition };
}
