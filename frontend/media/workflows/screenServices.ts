// What the Workflows screen asks of the rest of the page: the saved workflows, the run
// controller, the checks of what the computer lacks, and the facts of dropped paths. The page
// provides them once at start-up; tests hand the screen their own.
import type { ActionRegistry } from "./actionRegistry";
import type { EnvironmentCheck, PathFacts, WorkflowHost } from "./actionTypes";
import { actionRegistry } from "./actions";
import { WorkflowRunController, type StartResult } from "./runController";
import type { WorkflowRunHistory } from "./runRecord";
import type { RunResultsSource } from "./RunResultsPanel";
import type { WorkflowDefinition } from "./types";
import type { ParseResult } from "./workflowFile";

/** One saved workflow in the Open dialog. */
export interface SavedWorkflowEntry {
  /** The file name without ".json". */
  id: string;
  name: string;
  updatedAt: string;
  nodeCount: number;
  fileName: string;
  /** Why the file cannot be opened. */
  error?: string;
}

/** The workflows saved on this computer. */
export interface WorkflowFiles {
  list(): Promise<SavedWorkflowEntry[]>;
  load(id: string): Promise<ParseResult>;
  /** Answers the workflow as written (name trimmed, time of saving). */
  save(definition: WorkflowDefinition): Promise<WorkflowDefinition>;
  /** Saves a copy under a new id and the name. */
  saveAs(definition: WorkflowDefinition, name: string): Promise<WorkflowDefinition>;
  delete(id: string): Promise<void>;
  /** A workflow from a chosen file, always under a new id. */
  import(path: string): Promise<ParseResult>;
  export(definition: WorkflowDefinition, path: string, options?: { stripPaths?: boolean }): Promise<void>;
}

/** The run controller as the screen uses it. */
export interface WorkflowRuns extends RunResultsSource {
  start(definition: WorkflowDefinition, options?: { retryUnfinished?: boolean }): Promise<StartResult>;
  isRunning(): boolean;
  rebind(oldId: string, newId: string): void;
  /** Forgets a finished run and removes what it left in its scratch folder. */
  discard(): Promise<void>;
}

export interface WorkflowScreenServices {
  registry: ActionRegistry;
  files: WorkflowFiles;
  runs: WorkflowRuns;
  environment: EnvironmentCheck;
  /** What is at a dropped path; rejects when it cannot tell. */
  pathInfo(path: string): Promise<PathFacts>;
}

let provided: WorkflowScreenServices | null = null;

/** Puts the page's services in place (once, at start-up). */
export function provideWorkflowServices(services: WorkflowScreenServices | null): void {
  provided = services;
}

/** The page's services, or null before they are provided. */
export function workflowServices(): WorkflowScreenServices | null {
  return provided;
}

/** What the page's services are made of: the saved workflows with their run history, and the host. */
export interface WorkflowBackEnd {
  store: WorkflowFiles & WorkflowRunHistory;
  host: WorkflowHost;
}

/** The page's services over its store and host, with the application's one run controller. */
export function createWorkflowServices({ store, host }: WorkflowBackEnd, registry: ActionRegistry = actionRegistry): WorkflowScreenServices {
  return {
    registry,
    files: store,
    runs: new WorkflowRunController({ registry, host, history: store }),
    environment: host,
    pathInfo: (path) => host.pathInfo(path),
  };
}
