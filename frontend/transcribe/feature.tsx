// What the transcribe folder contributes to the application: the Transcribe screen, the
// General settings page's transcription defaults, and the queue's runner and progress
// listener, started with the page.
import { lazyScreen } from "../shell/lazyScreen";
import type { Feature } from "../shell/featureRegistry";
import { startTranscribeFeature } from "./transcribeFeature";
import { TranscriptionDefaults } from "./TranscriptionDefaults";

export const transcribeFeature: Feature = {
  name: "transcribe",
  routes: [{ path: "/transcribe", title: "Transcribe", nav: "dashboard", element: lazyScreen(() => import("./TranscribeScreen").then((m) => m.TranscribeScreen)) }],
  settingsSections: [{ title: "Default transcription settings", Content: TranscriptionDefaults }],
  start: startTranscribeFeature,
};
