// What the dubbing folder contributes to the application: the Dubbing home and project screens.
import type { Feature } from "../shell/featureRegistry";
import { lazyScreen } from "../shell/lazyScreen";

export const dubbingFeature: Feature = {
  name: "dubbing",
  routes: [
    { path: "/dubbing", title: "Dubbing", nav: "dashboard", element: lazyScreen(() => import("./screens/DubbingScreen").then((m) => m.DubbingScreen)) },
    {
      path: "/dubbing/:projectId",
      // The screen's own title until its project has loaded.
      title: "Dubbing",
      nav: "dashboard",
      element: lazyScreen(() => import("./screens/DubbingProjectScreen").then((m) => m.DubbingProjectScreen)),
    },
  ],
};
