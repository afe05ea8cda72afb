// What the Workflows screen asks of the rest of the page: the saved workflows, the run
// controller, the checks of what the computer lacks, and the facts of dropped paths. The page's
// own are made on first use over the workflow store and host; tests hand the screen their own.
import type { ActionRegistry } from "../model/actionRegistry";
import type { EnvironmentCheck, PathFacts, WorkflowHost } from "../model/actionTypes";
import { actionRegistry } from "../actions";
import { WorkflowRunController, type StartResult } from "../run/runController";
import type { RunResultsSource } from "./RunResultsPanel";
import type { WorkflowDefinition } from "../model/types";
import { getWorkflowHost } from "../host/workflowHost";
import { WorkflowStore } from "../model/workflowStore";

/** The workflows saved on this computer, as the screen uses them. */
export type WorkflowFiles = Pick<WorkflowStore, "list" | "load" | "save" | "saveAs" | "delete" | "import" | "export">;

/** The run controller as the screen uses it. */
export interface WorkflowRuns extends RunResultsSource {
  start(definition: WorkflowDefinition, options?: { retryUnfinished?: boolean }): Promise<StartResult>;
  isRunning(): boolean;
  rebind(oldId: string, newId: string): void;
  /** Forgets a finished run and removes what it left in its scratch folder. */
  discard(): Promise<void>;
}

/** The checks of what the computer lacks, and a way to bring what they know up to date. */
export interface ScreenEnvironment extends EnvironmentCheck {
  refresh?(): Promise<void>;
}

export interface WorkflowScreenServices {
  registry: ActionRegistry;
  files: WorkflowFiles;
  runs: WorkflowRuns;
  environment: ScreenEnvironment;
  /** What is at a dropped path; rejects when it cannot tell. */
  pathInfo(path: string): Promise<PathFacts>;
}

/** The services over a store and a host, with a run controller of their own. */
export function createWorkflowServices(store: WorkflowStore, host: WorkflowHost, registry: ActionRegistry = actionRegistry): WorkflowScreenServices {
  return {
    registry,
    files: store,
    runs: new WorkflowRunController({ registry, host, history: store }),
    environment: host,
    pathInfo: (path) => host.pathInfo(path),
  };
}

let pageServices: WorkflowScreenServices | null = null;

/** The page's services, made on first use: its one store, host and run controller. */
export function workflowServices(): WorkflowScreenServices {
  pageServices ??= createWorkflowServices(new WorkflowStore({ registry: actionRegistry }), getWorkflowHost());
  return pageServices;
}
