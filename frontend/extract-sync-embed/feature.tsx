// What the extraction, sync and embedding folder contributes to the application: the Sync tool.
import type { Feature } from "../shell/featureRegistry";
import { SyncToolScreen } from "./SyncToolScreen";

export const extractSyncEmbedFeature: Feature = {
  name: "extract-sync-embed",
  routes: [{ path: "/tools/sync", title: "Sync", nav: "tools", element: <SyncToolScreen /> }],
};
