// The General settings page's "Default transcription settings": the language and model
// pre-selected for new transcriptions and how many videos are transcribed at once.
import { useEffect, useState } from "react";
import { pickModel, usableModels } from "../dependencies/catalogues";
import { useDependencies } from "../dependencies/useDependencies";
import { Card, Field, Select } from "../shell/kit";
import {
  getParallelTranscriptions,
  getTranscriptionLanguage,
  getTranscriptionModel,
  isGpuWhisperVariant,
  setParallelTranscriptions,
  setTranscriptionLanguage,
  setTranscriptionModel,
} from "../shell/settings/generalSettings";
import { transcriptionQueue } from "./transcriptionQueue";
import { WhisperLanguageOptions } from "./whisperLanguages";

const PICK_HINT = "Pre-selected when transcribing videos.";

const PARALLEL_OPTIONS = [
  { value: "1", label: "1 (one after another)" },
  { value: "2", label: "2" },
  { value: "3", label: "3" },
  { value: "4", label: "4" },
];

const GPU_PARALLEL_HINT =
  "Your Whisper build runs on the GPU, which transcribes one video at a time: every video in progress would need its own copy of the model in video memory. Only the CPU build runs several side by side.";
const CPU_PARALLEL_HINT =
  "Runs several videos side by side, each with its share of the processor. Two at once finished about 20% sooner on an 8-core PC; more helps on PCs with more cores. Every video in progress holds its own copy of the model in memory.";

/** The installed transcription models as options: "{label} ({speed})", Whisper first in catalogue order. */
function defaultModelOptions(installed: readonly string[]): { value: string; label: string }[] {
  return usableModels(installed).map((model) => ({ value: model.id, label: `${model.label} (${model.speed})` }));
}

export function TranscriptionDefaults() {
  const { installedModels, whisperInfo } = useDependencies({ checkModels: true });
  const [language, setLanguage] = useState(getTranscriptionLanguage);
  const [model, setModel] = useState(getTranscriptionModel);
  const [parallel, setParallel] = useState(getParallelTranscriptions);

  useEffect(() => setTranscriptionLanguage(language), [language]);
  useEffect(() => setTranscriptionModel(model), [model]);

  // Keep the default model one that is installed; with nothing installed it is left alone.
  useEffect(() => {
    const picked = pickModel(installedModels, model);
    if (picked !== null && picked !== model) setModel(picked);
    // Only a change of the installed list repairs the choice.
    // eslint-disable-next-line react-hooks/exhaustive-deps
  }, [installedModels]);

  const options = defaultModelOptions(installedModels);
  const gpuBuild = whisperInfo?.installed === true && isGpuWhisperVariant(whisperInfo.variant);

  const chooseParallel = (value: number) => {
    setParallel(value);
    setParallelTranscriptions(value);
    transcriptionQueue.refill();
  };

  return (
    <Card className="flex flex-col gap-4">
      <Field label="Default language" htmlFor="default-language" hint={PICK_HINT}>
        <Select id="default-language" options={WhisperLanguageOptions} value={language} onChange={(event) => setLanguage(event.target.value)} />
      </Field>
      <Field label="Default model" htmlFor="default-model" hint={options.length === 0 ? "Install a model in Speech Engines settings." : PICK_HINT}>
        {options.length === 0 ? (
          <Select id="default-model" options={[]} placeholder="No transcription models installed" value="" disabled />
        ) : (
          <Select id="default-model" options={options} value={model} onChange={(event) => setModel(event.target.value)} />
        )}
      </Field>
      <Field label="Videos transcribed at once" htmlFor="parallel-transcriptions" hint={gpuBuild ? GPU_PARALLEL_HINT : CPU_PARALLEL_HINT}>
        <Select
          id="parallel-transcriptions"
          options={PARALLEL_OPTIONS}
          value={gpuBuild ? "1" : String(parallel)}
          disabled={gpuBuild}
          onChange={(event) => chooseParallel(Number(event.target.value))}
        />
      </Field>
    </Card>
  );
}
