// Inside the whisper.cpp card: which build to install, stored as the user's preference.
import { useState } from "react";
import { Field, Select } from "../shell/kit";
import { usePlatform } from "./platform";
import type { DependencyInfo } from "./store";
import { buildHint, loadWhisperVariantPreference, normaliseWhisperVariant, saveWhisperVariantPreference, whisperBuildOptions, type WhisperVariant } from "./whisperBuild";

function Chooser({ info, os }: { info: DependencyInfo | null; os: Parameters<typeof whisperBuildOptions>[0] }) {
  const options = whisperBuildOptions(os);
  const [chosen, setChosen] = useState<WhisperVariant>(() => loadWhisperVariantPreference(os));
  const installed = info?.installed ? normaliseWhisperVariant(info.variant) : null;
  const shown = options.some((option) => option.value === chosen) ? chosen : null;
  const choose = (value: string) => {
    const variant = normaliseWhisperVariant(value);
    if (variant === null) return;
    setChosen(variant);
    saveWhisperVariantPreference(variant);
  };
  return (
    <Field label="Build to install" htmlFor="whisper-build" hint={buildHint(installed, shown)}>
      <Select
        id="whisper-build"
        selectSize="sm"
        options={options.map(({ value, label }) => ({ value, label }))}
        value={shown ?? ""}
        title={options.find((option) => option.value === shown)?.description}
        onChange={(event) => choose(event.target.value)}
      />
    </Field>
  );
}

export function WhisperBuildChooser({ info }: { info: DependencyInfo | null }) {
  const platform = usePlatform();
  if (platform === null) return null;
  if (whisperBuildOptions(platform.os).length === 0) {
    return (
      <p className="text-xs text-slate-600 dark:text-slate-400">
        No pre-built whisper.cpp is available for this platform. See the project README for build instructions.
      </p>
    );
  }
  return <Chooser info={info} os={platform.os} />;
}
