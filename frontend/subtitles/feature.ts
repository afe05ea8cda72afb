// What the subtitles folder contributes to the application: the General settings page's
// subtitle layout and the one-file subtitle tools.
import type { Feature } from "../shell/featureRegistry";
import { SubtitleLayoutCard } from "./SubtitleLayoutCard";
import { TOOL_ROUTES } from "./tools/toolRoutes";

export const subtitlesFeature: Feature = {
  name: "subtitles",
  routes: [...TOOL_ROUTES],
  settingsSections: [
    {
      title: "Subtitle layout",
      description: "Control how long subtitle lines can be and how many lines each subtitle uses when generating and exporting subtitles.",
      Content: SubtitleLayoutCard,
    },
  ],
};
