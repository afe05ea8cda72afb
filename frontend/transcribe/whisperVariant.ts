// Which whisper.cpp build a transcription should assume: the installed build's variant as
// the dependency store reports it (its details read once more when the variant is not known
// yet), else the build the user prefers to install.
import { dependencyStore } from "../dependencies/store";
import { isGpuWhisperVariant } from "../shell/settings/generalSettings";
import { readSetting } from "../shell/settingsStore";

export const WHISPER_VARIANT_KEY = "whisperVariant";
const WHISPER_VARIANTS: readonly string[] = ["cpu", "cuda", "vulkan", "metal"];

/** The stored build preference when it names a build; "cpu", the only build this platform offers, otherwise. */
export function preferredWhisperVariant(): string {
  const stored = readSetting(WHISPER_VARIANT_KEY, "");
  return WHISPER_VARIANTS.includes(stored) ? stored : "cpu";
}

function installedVariant(): string | null {
  const info = dependencyStore.getDependency("whisper");
  return info?.installed && info.variant ? info.variant : null;
}

/** The installed variant, refreshing the store's details once when it is unknown; else the preference. */
export async function effectiveWhisperVariant(): Promise<string> {
  let variant = installedVariant();
  if (variant === null && dependencyStore.getDependency("whisper")?.installed !== false) {
    await dependencyStore.refreshDetails();
    variant = installedVariant();
  }
  return variant ?? preferredWhisperVariant();
}

export async function whisperUsesGpu(): Promise<boolean> {
  return isGpuWhisperVariant(await effectiveWhisperVariant());
}
