// The screens of Sermon Mode and their paths.
import { lazyScreen } from "../../shell/lazyScreen";
import type { ScreenRoute } from "../../shell/featureRegistry";

export const SERMON_ROUTES: readonly ScreenRoute[] = [
  { path: "/sermon", title: "Sermon Mode", nav: "sermon", element: lazyScreen(() => import("./SermonModeScreen").then((m) => m.SermonModeScreen)) },
  { path: "/sermon/profiles", title: "Church Profiles", nav: "sermon", element: lazyScreen(() => import("./ChurchProfilesScreen").then((m) => m.ChurchProfilesScreen)) },
  { path: "/sermon/new", title: "New Sermon", nav: "sermon", element: lazyScreen(() => import("./NewSermonScreen").then((m) => m.NewSermonScreen)) },
  { path: "/sermon/:projectId", title: "Sermon", nav: "sermon", element: lazyScreen(() => import("./SermonWorkspace").then((m) => m.SermonWorkspace)) },
];
