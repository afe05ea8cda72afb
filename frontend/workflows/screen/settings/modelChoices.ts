// What the Transcribe step's model picker offers: the installed models, the speech engines that
// could be installed, the chosen model when it is neither, and an installed model to use in
// place of a chosen Whisper model that is missing.
import { SpeechEngineCatalogue, engineForModel, modelLabel, pickModel, usableModels, WhisperModelCatalogue } from "../../../dependencies/catalogues";
import type { DependencyMap } from "../../../dependencies/store";
import type { SelectOption } from "../../../shell/kit";
import { engineInstallable } from "../../../transcribe/transcribeScreenModel";

export const NO_MODELS_INSTALLED = "No models installed";

export interface ModelChoices {
  /** Empty when there is nothing to offer: the picker then shows "No models installed". */
  options: SelectOption[];
  /** An installed model that can stand in for the chosen one, or null. */
  instead: { id: string; label: string } | null;
}

/**
 * The picker's entries for the chosen model id: the installed models as "{label} — {speed}";
 * each fixed-model engine this computer can install but has not, pointing at the Speech Engines
 * page; the chosen model first, marked "(not installed)", when it is none of these.
 */
export function modelChoices(chosen: string, installed: readonly string[], dependencies: DependencyMap): ModelChoices {
  const usable = usableModels(installed);
  const options: SelectOption[] = usable.map((model) => ({ value: model.id, label: `${model.label} — ${model.speed}` }));
  for (const engine of SpeechEngineCatalogue) {
    const model = engine.fixedModel;
    if (model === null || installed.includes(model) || !engineInstallable(dependencies, engine)) continue;
    options.push({ value: model, label: `${modelLabel(model)} — install in Settings → Speech Engines` });
  }
  if (chosen !== "" && !options.some((option) => option.value === chosen)) {
    options.unshift({ value: chosen, label: `${modelLabel(chosen)} (not installed)` });
  }
  return { options, instead: standIn(chosen, installed) };
}

/**
 * For a chosen Whisper model that is not installed, the installed Whisper model the catalogue
 * suggests in its place; null otherwise. A fixed-model engine has no other model to stand in.
 */
function standIn(chosen: string, installed: readonly string[]): ModelChoices["instead"] {
  if (engineForModel(chosen).fixedModel !== null) return null;
  const whisperModels = usableModels(installed).filter((model) => WhisperModelCatalogue.includes(model));
  const ids = whisperModels.map((model) => model.id);
  if (ids.includes(chosen)) return null;
  const id = pickModel(ids, chosen);
  return id === null ? null : { id, label: modelLabel(id) };
}
