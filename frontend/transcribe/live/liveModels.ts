// Which Whisper model suits live captions on this machine. whisper.cpp loads the model again
// for every phrase, so live use wants a smaller model than a file transcription would.
import { WhisperModelCatalogue, hasModel, modelLabel } from "../../dependencies/catalogues";

export interface LiveModelRecommendation {
  /** The model that suits this machine best. */
  ideal: string;
  /** The installed model to use: the largest not larger than the ideal, else the smallest; null without any. */
  use: string | null;
  missingIdeal: boolean;
  reason: string;
}

const FAST_PROCESSOR_THREADS = 8;
const SIZE_ORDER = WhisperModelCatalogue.map((model) => model.id);

export function recommendLiveModel(useGpu: boolean, threads: number, installed: readonly string[]): LiveModelRecommendation {
  const fast = threads >= FAST_PROCESSOR_THREADS;
  const ideal = useGpu ? "medium" : fast ? "small" : "base";
  const present = SIZE_ORDER.filter((id) => hasModel(installed, id));
  const notLarger = present.filter((id) => SIZE_ORDER.indexOf(id) <= SIZE_ORDER.indexOf(ideal));
  const use = notLarger.at(-1) ?? present[0] ?? null;
  const where = useGpu ? "Whisper runs on your graphics card" : `Whisper runs on your processor (${threads} threads)`;
  const why = useGpu
    ? " is accurate and still answers within a second or two of each pause."
    : fast
      ? " is the most accurate model that keeps up with speech on a processor like this."
      : " keeps up with speech on a processor like this; larger models would fall behind.";
  return { ideal, use, missingIdeal: !present.includes(ideal), reason: `${where}, so ${modelLabel(ideal)}${why}` };
}

/** Why the model is too slow for live captions; null when it is fine or unknown. */
export function liveModelWarning(model: string, useGpu: boolean): string | null {
  const size = model === "large-v3" ? "large" : model;
  if (size === "large") {
    return `${modelLabel(size)} is loaded again for every phrase, so the text would trail far behind you. Choose ${modelLabel(useGpu ? "medium" : "small")} or smaller for live use.`;
  }
  if (size === "medium" && !useGpu) {
    return `${modelLabel(size)} is too slow on a processor to keep up with speech. Choose Small or smaller for live use.`;
  }
  return null;
}
