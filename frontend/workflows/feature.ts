// What the workflows folder contributes to the application: the Workflows screen.
import { lazyScreen } from "../shell/lazyScreen";
import type { Feature } from "../shell/featureRegistry";

export const workflowsFeature: Feature = {
  name: "workflows",
  routes: [
    { path: "/workflows", title: "Workflows", nav: "dashboard", element: lazyScreen(() => import("./screen/WorkflowsRoute").then((m) => m.WorkflowsRoute)) },
  ],
};
