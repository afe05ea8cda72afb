// The two topological orders of a workflow's steps. `stepOrder` breaks ties by the nodes' places
// in the list: it numbers the steps on screen, orders a job's tasks and lays out templates.
// `analyseGraph` takes ready nodes first come first served and also finds loops, each node's
// incoming connections and the inputs whose files reach each node, for the checks and the runner.
import type { ActionRegistry } from "./actionRegistry";
import type { WorkflowConnection, WorkflowDefinition, WorkflowNode } from "./types";

interface IndexedGraph {
  nodes: readonly WorkflowNode[];
  /** Connections whose two ends exist and differ, as list positions (the first node of an id). */
  edges: { from: number; to: number; connection: WorkflowConnection }[];
  indegree: number[];
}

function indexGraph(definition: WorkflowDefinition): IndexedGraph {
  const positions = new Map<string, number>();
  definition.nodes.forEach((node, index) => {
    if (!positions.has(node.id)) positions.set(node.id, index);
  });
  const indegree = definition.nodes.map(() => 0);
  const edges: IndexedGraph["edges"] = [];
  for (const connection of definition.connections) {
    const from = positions.get(connection.source);
    const to = positions.get(connection.target);
    if (from === undefined || to === undefined || from === to) continue;
    edges.push({ from, to, connection });
    indegree[to]++;
  }
  return { nodes: definition.nodes, edges, indegree };
}

/**
 * Kahn's sort; `takeNext` picks which ready node goes next. Answers the sorted positions; the
 * positions missing from it are the nodes in loops.
 */
function kahn(graph: IndexedGraph, takeNext: (ready: number[]) => number): number[] {
  const remaining = [...graph.indegree];
  const outgoing = graph.nodes.map((): number[] => []);
  for (const edge of graph.edges) outgoing[edge.from].push(edge.to);
  const ready = remaining.flatMap((count, index) => (count === 0 ? [index] : []));
  const sorted: number[] = [];
  while (ready.length > 0) {
    const next = takeNext(ready);
    sorted.push(next);
    for (const to of outgoing[next]) {
      remaining[to]--;
      if (remaining[to] === 0) ready.push(to);
    }
  }
  return sorted;
}

/** Removes and answers the ready node that comes first in the node list. */
function firstInList(ready: number[]): number {
  let best = 0;
  for (let i = 1; i < ready.length; i++) if (ready[i] < ready[best]) best = i;
  return ready.splice(best, 1)[0];
}

/** Removes and answers the node that became ready first. */
function firstReady(ready: number[]): number {
  return ready.shift() as number;
}

/** The steps in run and display order, and how many of them lead it in dependency order. */
export interface StepSequence {
  steps: WorkflowNode[];
  /**
   * The first `ordered` steps come after every step that feeds them; the rest sit in a loop or
   * after one, in list order. A step among the first never reaches one numbered before it.
   */
  ordered: number;
}

export function stepSequence(definition: WorkflowDefinition): StepSequence {
  const graph = indexGraph(definition);
  const sorted = kahn(graph, firstInList);
  const placed = new Set(sorted);
  const leftOver = graph.nodes.flatMap((_node, index) => (placed.has(index) ? [] : [index]));
  return { steps: [...sorted, ...leftOver].map((index) => graph.nodes[index]), ordered: sorted.length };
}

/** The nodes in run and display order; nodes in a loop follow at the end in list order. */
export function stepOrder(definition: WorkflowDefinition): WorkflowNode[] {
  return stepSequence(definition).steps;
}

export interface GraphAnalysis {
  /** The nodes outside loops, in first-come topological order. */
  order: WorkflowNode[];
  /** Ids of the nodes in a loop. */
  cyclic: Set<string>;
  /** Per node id, its connections whose source exists and differs. */
  incoming: Map<string, WorkflowConnection[]>;
  /** Per node id, the input nodes whose files reach it (an input node reaches itself). */
  sources: Map<string, Set<string>>;
}

export function analyseGraph(definition: WorkflowDefinition, registry: ActionRegistry): GraphAnalysis {
  const graph = indexGraph(definition);
  const sorted = kahn(graph, firstReady);
  const placed = new Set(sorted);
  const cyclic = new Set(graph.nodes.flatMap((node, index) => (placed.has(index) ? [] : [node.id])));

  const incoming = new Map<string, WorkflowConnection[]>(graph.nodes.map((node) => [node.id, []]));
  for (const edge of graph.edges) incoming.get(edge.connection.target)?.push(edge.connection);

  const sources = new Map<string, Set<string>>(graph.nodes.map((node) => [node.id, new Set<string>()]));
  const order = sorted.map((index) => graph.nodes[index]);
  for (const node of order) {
    const reached = sources.get(node.id) as Set<string>;
    if (registry.isSource(node.type)) {
      reached.add(node.id);
      continue;
    }
    for (const connection of incoming.get(node.id) ?? []) {
      for (const source of sources.get(connection.source) ?? []) reached.add(source);
    }
  }
  return { order, cyclic, incoming, sources };
}
