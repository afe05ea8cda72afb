// What the dubbing folder contributes to the application: the Dubbing home screen.
import type { Feature } from "../shell/featureRegistry";
import { lazyScreen } from "../shell/lazyScreen";

export const dubbingFeature: Feature = {
  name: "dubbing",
  routes: [{ path: "/dubbing", title: "Dubbing", nav: "dashboard", element: lazyScreen(() => import("./screens/DubbingScreen").then((m) => m.DubbingScreen)) }],
};
