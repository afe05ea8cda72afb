// The Workflows route: the screen over the page's workflow services. Until the page provides
// them (the workflow store and host), the screen edits workflows and says, when asked to save,
// open or run one, that this build cannot yet.
import { WorkflowsScreen } from "./WorkflowsScreen";
import { workflowServices, type WorkflowRuns, type WorkflowScreenServices } from "./screenServices";
import { actionRegistry } from "./actions";

export const NOT_IN_THIS_BUILD = "Saving, opening and running workflows is not available in this build yet.";

const refuse = async (): Promise<never> => {
  throw new Error(NOT_IN_THIS_BUILD);
};

const noRuns: WorkflowRuns = {
  start: refuse,
  cancel: () => undefined,
  isRunning: () => false,
  getSnapshot: () => null,
  getRunDefinition: () => null,
  valueOf: () => undefined,
  canRetry: () => false,
  belongsTo: () => false,
  rebind: () => undefined,
  discard: async () => undefined,
  subscribe: () => () => undefined,
};

const notInThisBuild: WorkflowScreenServices = {
  registry: actionRegistry,
  files: { list: refuse, load: refuse, save: refuse, saveAs: refuse, delete: refuse, import: refuse, export: refuse },
  runs: noRuns,
  environment: { environmentProblems: () => [] },
  pathInfo: refuse,
};

export function WorkflowsRoute() {
  return <WorkflowsScreen services={workflowServices() ?? notInThisBuild} />;
}
