// What the extraction, sync and embedding folder contributes to the application: the Extract
// and Embed screens and the Sync tool, and the page-wide listeners of the extraction and embedding
// progress, started with the page.
import type { Feature } from "../shell/featureRegistry";
import { EmbedScreen } from "./EmbedScreen";
import { ExtractScreen } from "./ExtractScreen";
import { extractProgress, embedProgress } from "./progressStores";
import { SyncToolScreen } from "./SyncToolScreen";

function startExtractSyncEmbed(): void {
  void extractProgress.start();
  void embedProgress.start();
}

export const extractSyncEmbedFeature: Feature = {
  name: "extract-sync-embed",
  routes: [
    { path: "/tools/sync", title: "Sync", nav: "tools", element: <SyncToolScreen /> },
    { path: "/extract", title: "Extract", nav: "dashboard", element: <ExtractScreen /> },
    { path: "/embed", title: "Embed", nav: "dashboard", element: <EmbedScreen /> },
  ],
  start: startExtractSyncEmbed,
};
