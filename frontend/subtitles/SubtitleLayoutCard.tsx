// The General settings page's "Subtitle layout": line length, lines per subtitle and the
// switches that shape generated subtitles, saved as soon as they change.
import { useEffect, useState, type ReactNode } from "react";
import { Link } from "react-router";
import { hasVadModel } from "../dependencies/catalogues";
import { useDependencies } from "../dependencies/useDependencies";
import { Card, Field, Select, SettingRow, Switch } from "../shell/kit";
import { loadSubtitleLayout, saveSubtitleLayout, type SubtitleLayout } from "./subtitleLayout";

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

function VadWarning() {
  return (
    <span className="mt-1 block text-amber-700 dark:text-amber-300">
      Needs the Silero VAD model —{" "}
      <Link to="/settings/transcription" className="underline underline-offset-2">
        install it in Speech Engines
      </Link>
      .
    </span>
  );
}

export function SubtitleLayoutCard() {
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
