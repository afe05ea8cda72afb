// Small builders for workflow tests: nodes with their action's defaults, connections written
// "source.port->target.port", and a definition around them.
import { createActionRegistry } from "../actions";
import type { WorkflowConfig, WorkflowConnection, WorkflowDefinition, WorkflowNode } from "./types";

export const testRegistry = createActionRegistry();

/** A node of the action (defaults overlaid by `config`); an unknown action keeps `config` only. */
export function node(id: string, type: string, config: WorkflowConfig = {}, extra: Partial<WorkflowNode> = {}): WorkflowNode {
  const action = testRegistry.get(type);
  return {
    id,
    type,
    version: action?.version ?? 1,
    position: { x: 0, y: 0 },
    config: { ...structuredClone(action?.defaults ?? {}), ...config },
    ...extra,
  };
}

/** "a.out->b.in" as a connection whose id is that text. */
export function link(spec: string, id: string = spec): WorkflowConnection {
  const [from, to] = spec.split("->");
  const [source, sourcePort] = from.split(".");
  const [target, targetPort] = to.split(".");
  return { id, source, sourcePort, target, targetPort };
}

export function workflow(nodes: WorkflowNode[], links: (string | WorkflowConnection)[] = []): WorkflowDefinition {
  return {
    schemaVersion: 1,
    id: "wf-test",
    name: "Test",
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-01T00:00:00.000Z",
    nodes,
    connections: links.map((entry) => (typeof entry === "string" ? link(entry) : entry)),
    execution: { onFileError: "continue" },
  };
}

/** An input list with one file in it. */
export const ONE_FILE = { paths: ["/films/film.mkv"] };
