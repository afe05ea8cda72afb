// The screens of Sermon Mode and their paths.
import type { ScreenRoute } from "../../shell/featureRegistry";
import { ChurchProfilesScreen } from "./ChurchProfilesScreen";
import { NewSermonScreen } from "./NewSermonScreen";
import { SermonModeScreen } from "./SermonModeScreen";
import { SermonWorkspace } from "./SermonWorkspace";

export const SERMON_ROUTES: readonly ScreenRoute[] = [
  { path: "/sermon", title: "Sermon Mode", nav: "sermon", element: <SermonModeScreen /> },
  { path: "/sermon/profiles", title: "Church Profiles", nav: "sermon", element: <ChurchProfilesScreen /> },
  { path: "/sermon/new", title: "New Sermon", nav: "sermon", element: <NewSermonScreen /> },
  { path: "/sermon/:projectId", title: "Sermon", nav: "sermon", element: <SermonWorkspace /> },
];
