// The workflow document: steps (nodes), the connections that carry typed values between their
// ports, and the issues the checks find. Everything here is plain data, written to and read
// from the workflow file.

/** The file format this build writes and the newest it reads. */
export const CURRENT_SCHEMA_VERSION = 1;

export const UNTITLED_WORKFLOW = "Untitled workflow";

export type OnFileError = "continue" | "stop";

export interface NodePosition {
  x: number;
  y: number;
}

/** Setting values keyed by the action's setting keys. */
export type WorkflowConfig = Record<string, unknown>;

export interface WorkflowNode {
  id: string;
  /** The action id; a node of an action this build lacks is kept and reported. */
  type: string;
  /** The version of the action's settings format the node was saved with. */
  version: number;
  position: NodePosition;
  /** Shown on the card instead of the action's title; absent when empty. */
  label?: string;
  config: WorkflowConfig;
}

export interface WorkflowConnection {
  id: string;
  source: string;
  sourcePort: string;
  target: string;
  targetPort: string;
}

export interface WorkflowDefinition {
  schemaVersion: number;
  id: string;
  name: string;
  createdAt: string;
  updatedAt: string;
  /** In the order the user built them; the order breaks ties in the step order. */
  nodes: WorkflowNode[];
  connections: WorkflowConnection[];
  execution: { onFileError: OnFileError };
}

export type IssueSeverity = "error" | "warning";

export const ISSUE_CODES = [
  "duplicate-node",
  "missing-action",
  "newer-version",
  "invalid-setting",
  "empty-input",
  "language-needed",
  "language-not-covered",
  "language-label",
  "duplicate-connection",
  "dangling-connection",
  "self-connection",
  "unknown-port",
  "incompatible-types",
  "input-taken",
  "missing-input",
  "cycle",
  "no-source",
  "multiple-sources",
  "no-input",
  "no-output",
  "unused-result",
  "style-lost",
  "style-before-text",
  "sync-own-transcript",
  "not-embeddable",
  "nothing-to-embed",
  "environment",
] as const;

export type IssueCode = (typeof ISSUE_CODES)[number];

export interface WorkflowIssue {
  severity: IssueSeverity;
  code: IssueCode;
  message: string;
  nodeId?: string;
  connectionId?: string;
}
