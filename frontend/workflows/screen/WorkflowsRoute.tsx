// The Workflows route: the screen over the page's workflow services.
import { workflowServices } from "./screenServices";
import { WorkflowsScreen } from "./WorkflowsScreen";

export function WorkflowsRoute() {
  return <WorkflowsScreen services={workflowServices()} />;
}
