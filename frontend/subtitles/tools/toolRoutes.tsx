// The one-file subtitle tools' screens, for the subtitles feature's routes.
import { lazyScreen } from "../../shell/lazyScreen";
import type { ScreenRoute } from "../../shell/featureRegistry";

export const TOOL_ROUTES: readonly ScreenRoute[] = [
  { path: "/tools/shift", title: "Shift Timing", nav: "tools", element: lazyScreen(() => import("./ShiftTimingScreen").then((m) => m.ShiftTimingScreen)) },
  { path: "/tools/shift-section", title: "Shift a Section", nav: "tools", element: lazyScreen(() => import("./ShiftSectionScreen").then((m) => m.ShiftSectionScreen)) },
  { path: "/tools/color", title: "Color", nav: "tools", element: lazyScreen(() => import("./ColorScreen").then((m) => m.ColorScreen)) },
  { path: "/tools/position", title: "Position", nav: "tools", element: lazyScreen(() => import("./PositionScreen").then((m) => m.PositionScreen)) },
  { path: "/tools/cleanup", title: "Clean Up", nav: "tools", element: lazyScreen(() => import("./CleanUpScreen").then((m) => m.CleanUpScreen)) },
];
