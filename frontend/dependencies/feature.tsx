// What the dependencies folder contributes to the application: the Dependencies and Speech
// Engines screens, the frame's dependency summary, the automatic tool updater, the check for
// a newer version of the application with its banner, and the catalogue's model names.
import { lazyScreen } from "../shell/lazyScreen";
import type { Feature } from "../shell/featureRegistry";
import { appUpdateChecker } from "./appUpdate";
import { dependencyAutoUpdater } from "./autoUpdater";
import { modelLabel } from "./catalogues";
import { UpdateBanner } from "./UpdateBanner";
import { dependencySummarySource } from "./useDependencies";

export const dependenciesFeature: Feature = {
  name: "dependencies",
  routes: [
    { path: "/settings", title: "Dependencies", nav: "settings", element: lazyScreen(() => import("./DependenciesScreen").then((m) => m.DependenciesScreen)) },
    { path: "/settings/transcription", title: "Speech Engines", nav: "settings", element: lazyScreen(() => import("./SpeechEnginesScreen").then((m) => m.SpeechEnginesScreen)) },
  ],
  services: {
    dependencySummary: dependencySummarySource,
    startDependencyAutoUpdater: () => dependencyAutoUpdater.start(),
    appUpdates: appUpdateChecker,
    UpdateBanner,
    modelLabel,
  },
  // The tool store starts its first status check when its module loads; the application's
  // update check starts here, a check now and one every hour.
  start: () => appUpdateChecker.initialize(),
};
