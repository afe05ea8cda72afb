// What the extraction, sync and embedding folder contributes to the application: the Extract
// and Embed screens and the Sync tool, and the page-wide listeners of the extraction and embedding
// progress, started with the page.
import { lazyScreen } from "../shell/lazyScreen";
import type { Feature } from "../shell/featureRegistry";
import { extractProgress, embedProgress } from "./progressStores";

function startExtractSyncEmbed(): void {
  void extractProgress.start();
  void embedProgress.start();
}

export const extractSyncEmbedFeature: Feature = {
  name: "extract-sync-embed",
  routes: [
    { path: "/tools/sync", title: "Sync", nav: "tools", element: lazyScreen(() => import("./SyncToolScreen").then((m) => m.SyncToolScreen)) },
    { path: "/extract", title: "Extract", nav: "dashboard", element: lazyScreen(() => import("./ExtractScreen").then((m) => m.ExtractScreen)) },
    { path: "/embed", title: "Embed", nav: "dashboard", element: lazyScreen(() => import("./EmbedScreen").then((m) => m.EmbedScreen)) },
  ],
  start: startExtractSyncEmbed,
};
