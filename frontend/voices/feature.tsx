// What the voices folder contributes to the application: the Voice library screen.
import type { Feature } from "../shell/featureRegistry";
import { lazyScreen } from "../shell/lazyScreen";

export const voicesFeature: Feature = {
  name: "voices",
  routes: [
    {
      path: "/dubbing/voices",
      title: "Voice library",
      nav: "dashboard",
      element: lazyScreen(() => import("./VoiceLibraryScreen").then((m) => m.VoiceLibraryScreen)),
    },
  ],
};
