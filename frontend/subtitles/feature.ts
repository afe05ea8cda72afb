// What the subtitles folder contributes to the application: the General settings page's
// subtitle layout.
import type { Feature } from "../shell/featureRegistry";
import { SubtitleLayoutCard } from "./SubtitleLayoutCard";

export const subtitlesFeature: Feature = {
  name: "subtitles",
  settingsSections: [
    {
      title: "Subtitle layout",
      description: "Control how long subtitle lines can be and how many lines each subtitle uses when generating and exporting subtitles.",
      Content: SubtitleLayoutCard,
    },
  ],
};
