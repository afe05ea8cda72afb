// Loads the dubbing translation chunk on first use and connects it to the page's AI entry,
// so the chunk itself carries no AI code.
import { failureText } from "../../shell/bridge/bridge";
import { aiTranslate, PartialTranslationError } from "../../subtitles/ai/aiTranslate";
import { isFailureMarker } from "../../subtitles/ai/aiBatchRunner";
import { chooseAiProvider } from "../../subtitles/ai/provider";
import { lineWindowSec } from "../lineTiming";

export type DubbingTranslation = typeof import("./dubbingTranslation");

let loading: Promise<DubbingTranslation> | null = null;

export function loadDubbingTranslation(): Promise<DubbingTranslation> {
  loading ??= import("./dubbingTranslation").then(
    (module) => {
      module.connectDubbingTranslation({ aiTranslate, PartialTranslationError, isFailureMarker, chooseAiProvider, lineWindowSec, errorText: failureText });
      return module;
    },
    (error: unknown) => {
      loading = null;
      throw error;
    },
  );
  return loading;
}
