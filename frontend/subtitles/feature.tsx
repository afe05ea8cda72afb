// What the subtitles folder contributes to the application: the Edit Subtitles screen, the
// one-file subtitle tools, AI Clean Up, the Translate screen, the AI Providers screen, Sermon Mode, the Convert screen, the General
// settings page's subtitle layout, and, at start-up, the move of an AI key left in an older place
// into the credential store.
import { lazyScreen } from "../shell/lazyScreen";
import type { Feature } from "../shell/featureRegistry";
import { migrateDeepSeekKey } from "./ai/provider";
import { SubtitleLayoutCard } from "./SubtitleLayoutCard";
import { TOOL_ROUTES } from "./tools/toolRoutes";
import { SERMON_ROUTES } from "./sermon/sermonRoutes";
import { registerSermonPipeline } from "./sermon/sermonPipeline";

export const subtitlesFeature: Feature = {
  name: "subtitles",
  routes: [
    { path: "/edit", title: "Edit Subtitles", nav: "dashboard", element: lazyScreen(() => import("./editor/SubtitleEditorScreen").then((m) => m.SubtitleEditorScreen)) },
    ...TOOL_ROUTES,
    { path: "/ai-cleanup", title: "AI Clean Up", nav: "dashboard", element: lazyScreen(() => import("./ai/AiCleanUpScreen").then((m) => m.AiCleanUpScreen)) },
    { path: "/translate", title: "Translate", nav: "dashboard", element: lazyScreen(() => import("./translate/TranslateScreen").then((m) => m.TranslateScreen)) },
    { path: "/settings/ai-providers", title: "AI Providers", nav: "settings", element: lazyScreen(() => import("./ai/AiProvidersScreen").then((m) => m.AiProvidersScreen)) },
    ...SERMON_ROUTES,
    { path: "/convert", title: "Convert Subtitles", nav: "dashboard", element: lazyScreen(() => import("./convert/ConvertScreen").then((m) => m.ConvertScreen)) },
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
