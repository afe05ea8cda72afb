// The one-file subtitle tools' screens, for the subtitles feature's routes.
import type { ScreenRoute } from "../../shell/featureRegistry";
import { CleanUpScreen } from "./CleanUpScreen";
import { ColorScreen } from "./ColorScreen";
import { PositionScreen } from "./PositionScreen";
import { ShiftSectionScreen } from "./ShiftSectionScreen";
import { ShiftTimingScreen } from "./ShiftTimingScreen";

export const TOOL_ROUTES: readonly ScreenRoute[] = [
  { path: "/tools/shift", title: "Shift Timing", nav: "tools", element: <ShiftTimingScreen /> },
  { path: "/tools/shift-section", title: "Shift a Section", nav: "tools", element: <ShiftSectionScreen /> },
  { path: "/tools/color", title: "Color", nav: "tools", element: <ColorScreen /> },
  { path: "/tools/position", title: "Position", nav: "tools", element: <PositionScreen /> },
  { path: "/tools/cleanup", title: "Clean Up", nav: "tools", element: <CleanUpScreen /> },
];
