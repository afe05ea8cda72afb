// What the subtitles folder contributes to the application: the Edit Subtitles screen, the
// one-file subtitle tools, AI Clean Up, the Translate screen, the AI Providers screen, Sermon Mode, the Convert screen, the General
// settings page's subtitle layout, and, at start-up, the move of an AI key left in an older place
// into the credential store.
import type { Feature } from "../shell/featureRegistry";
import { AiCleanUpScreen } from "./ai/AiCleanUpScreen";
import { AiProvidersScreen } from "./ai/AiProvidersScreen";
import { ConvertScreen } from "./convert/ConvertScreen";
import { migrateDeepSeekKey } from "./ai/provider";
import { SubtitleEditorScreen } from "./editor/SubtitleEditorScreen";
import { SubtitleLayoutCard } from "./SubtitleLayoutCard";
import { TOOL_ROUTES } from "./tools/toolRoutes";
import { TranslateScreen } from "./translate/TranslateScreen";
import { SERMON_ROUTES } from "./sermon/sermonRoutes";
import { registerSermonPipeline } from "./sermon/sermonPipeline";

export const subtitlesFeature: Feature = {
  name: "subtitles",
  routes: [
    { path: "/edit", title: "Edit Subtitles", nav: "dashboard", element: <SubtitleEditorScreen /> },
    ...TOOL_ROUTES,
    { path: "/ai-cleanup", title: "AI Clean Up", nav: "dashboard", element: <AiCleanUpScreen /> },
    { path: "/translate", title: "Translate", nav: "dashboard", element: <TranslateScreen /> },
    { path: "/settings/ai-providers", title: "AI Providers", nav: "settings", element: <AiProvidersScreen /> },
    ...SERMON_ROUTES,
    { path: "/convert", title: "Convert Subtitles", nav: "dashboard", element: <ConvertScreen /> },
  ],
  settingsSections: [
    {
      title: "Subtitle layout",
      description: "Control how long subtitle lines can be and how many lines each subtitle uses when generating and exporting subtitles.",
      Content: SubtitleLayoutCard,
    },
  ],
  // Before any AI screen reads the key (the key functions also wait for it).
  start: () => {
    void migrateDeepSeekKey();
    registerSermonPipeline();
  },
};
