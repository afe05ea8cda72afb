// General settings: the defaults for new transcriptions, the subtitle layout and the theme,
// saved as soon as they change.
import { useEffect, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { hasVadModel, pickModel, usableModels } from "../../dependencies/catalogues";
import { useDependencies } from "../../dependencies/useDependencies";
import { loadSubtitleLayout, saveSubtitleLayout, type SubtitleLayout } from "../../subtitles/subtitleLayout";
import { WhisperLanguageOptions } from "../../transcribe/whisperLanguages";
import { transcriptionQueue } from "../../transcribe/transcriptionQueue";
import { AppFrame, PageBody, PageHeader, Sidebar, StatusFooter } from "../frame";
import { Card, Field, Section, Select, SettingRow, Switch } from "../kit";
import {
  applyDarkMode,
  getParallelTranscriptions,
  getTranscriptionLanguage,
  getTranscriptionModel,
  isDarkMode,
  isGpuWhisperVariant,
  saveDarkMode,
  setParallelTranscriptions,
  setTranscriptionLanguage,
  setTranscriptionModel,
} from "./generalSettings";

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

const LINE_LENGTHS = [
  { value: "32", label: "Short (≈32 characters)" },
  { value: "42", label: "Medium (≈42 characters)" },
  { value: "52", label: "Long (≈52 characters)" },
];

const LINE_COUNTS = [
  { value: "1", label: "Single line" },
  { value: "2", label: "Up to two lines" },
];

type LayoutSwitch = "splitLongSubtitles" | "optimizeWhisperTimestamps" | "useVad" | "reduceHallucinations" | "postProcessSubtitles";

const LAYOUT_SWITCHES: readonly { field: LayoutSwitch; title: string; description: string }[] = [
  {
    field: "splitLongSubtitles",
    title: "Split long subtitles",
    description:
      "When a subtitle block contains too much text to fit within the line limit, split it into multiple timed entries instead of allowing extra lines.",
  },
  {
    field: "optimizeWhisperTimestamps",
    title: "Force precise timestamps",
    description: "Prevents subtitles from appearing too early or lingering on screen during silent periods. Highly recommended.",
  },
  {
    field: "useVad",
    title: "Voice Activity Detection (VAD)",
    description:
      "Filter out non-speech segments before transcription. Can improve accuracy on videos with long silences, but may cause empty output on quiet or softly-spoken audio.",
  },
  {
    field: "reduceHallucinations",
    title: "Reduce hallucinations",
    description:
      "Only matters when you give a vocabulary hint. Whisper reads the hint as context, which helps it spell names but lets its timing drift onto a fixed 1–2 second grid and can skip whole passages. Turn on to put timing first: the hint is then ignored. Without a hint, Whisper always runs this way.",
  },
  {
    field: "postProcessSubtitles",
    title: "Post-process subtitles",
    description:
      "Clean up Whisper output after transcription: remove speaker markers, fix punctuation, deduplicate repeated lines, and fix timing overlaps. Disable to get the raw Whisper output for comparison.",
  },
];

/** The installed transcription models as options: "{label} ({speed})", Whisper first in catalogue order. */
export function modelOptions(installed: readonly string[]): { value: string; label: string }[] {
  return usableModels(installed).map((model) => ({ value: model.id, label: `${model.label} (${model.speed})` }));
}

function VadWarning() {
  return (
    <span className="mt-1 block text-amber-700 dark:text-amber-300">
      Needs the Silero VAD model —{" "}
      <Link to="/settings/transcription" className="underline underline-offset-2">
        install it in Transcription Models
      </Link>
      .
    </span>
  );
}

function TranscriptionDefaults() {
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

  const options = modelOptions(installedModels);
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
      <Field label="Default model" htmlFor="default-model" hint={options.length === 0 ? "Install a model in Transcription Models settings." : PICK_HINT}>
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

function SubtitleLayoutCard() {
  const { installedModels, isModelsChecked } = useDependencies({ checkModels: true });
  const [layout, setLayout] = useState<SubtitleLayout>(loadSubtitleLayout);
  // Without a model list yet nothing is known to be missing: a stored VAD choice stays.
  const vadMissing = isModelsChecked && !hasVadModel(installedModels);

  useEffect(() => {
    saveSubtitleLayout(layout);
  }, [layout]);

  useEffect(() => {
    if (vadMissing && layout.useVad) setLayout((current) => ({ ...current, useVad: false }));
  }, [vadMissing, layout.useVad]);

  const change = <K extends keyof SubtitleLayout>(field: K, value: SubtitleLayout[K]) => setLayout((current) => ({ ...current, [field]: value }));

  return (
    <Card className="flex flex-col gap-4">
      <div className="grid grid-cols-1 gap-4 md:grid-cols-2">
        <Field label="Line length" htmlFor="line-length">
          <Select id="line-length" options={LINE_LENGTHS} value={String(layout.maxCharsPerLine)} onChange={(event) => change("maxCharsPerLine", Number(event.target.value))} />
        </Field>
        <Field label="Maximum lines per subtitle" htmlFor="max-lines">
          <Select
            id="max-lines"
            options={LINE_COUNTS}
            value={String(layout.maxLinesPerSubtitle)}
            onChange={(event) => change("maxLinesPerSubtitle", event.target.value === "1" ? 1 : 2)}
          />
        </Field>
      </div>
      <div className="divide-y divide-slate-100 dark:divide-slate-700">
        {LAYOUT_SWITCHES.map(({ field, title, description }) => {
          const blocked = field === "useVad" && vadMissing;
          const text: ReactNode = blocked ? (
            <>
              {description}
              <VadWarning />
            </>
          ) : (
            description
          );
          return (
            <SettingRow
              key={field}
              title={title}
              description={text}
              control={<Switch label={title} checked={blocked ? false : layout[field]} disabled={blocked} onChange={(on) => change(field, on)} />}
            />
          );
        })}
      </div>
    </Card>
  );
}

function AppearanceCard() {
  const [dark, setDark] = useState(isDarkMode);
  const toggle = (on: boolean) => {
    setDark(on);
    applyDarkMode(on);
    saveDarkMode(on);
  };
  return (
    <Card>
      <SettingRow title="Dark mode" description="Switch between the light and dark theme." control={<Switch label="Dark mode" checked={dark} onChange={toggle} />} />
    </Card>
  );
}

export function GeneralSettingsScreen() {
  return (
    <AppFrame nav={<Sidebar type="settings" />}>
      <PageHeader title="General" subtitle="Defaults applied to new transcriptions" />
      <PageBody>
        <Section title="Default transcription settings">
          <TranscriptionDefaults />
        </Section>
        <Section
          title="Subtitle layout"
          description="Control how long subtitle lines can be and how many lines each subtitle uses when generating and exporting subtitles."
        >
          <SubtitleLayoutCard />
        </Section>
        <Section title="Appearance">
          <AppearanceCard />
        </Section>
      </PageBody>
      <StatusFooter status="Settings saved automatically" tone="success" />
    </AppFrame>
  );
}
