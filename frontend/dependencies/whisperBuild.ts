// The whisper.cpp builds each platform offers, the build the user prefers to install
// (local-storage key "whisperVariant") and the build a transcription should assume.
import { detectPlatform, type OsName } from "./platform";
import { dependencyStore, type DependencyStore } from "./store";

export const WHISPER_VARIANT_KEY = "whisperVariant";
/** An older on/off setting, read once, turned into a build preference and removed. */
export const LEGACY_GPU_KEY = "useGpuAcceleration";

export const WHISPER_VARIANTS = ["cpu", "cuda", "vulkan", "metal"] as const;
export type WhisperVariant = (typeof WHISPER_VARIANTS)[number];

export interface WhisperBuildOption {
  value: WhisperVariant;
  label: string;
  description: string;
}

const BUILD_OPTIONS: Readonly<Record<OsName, readonly WhisperBuildOption[]>> = {
  windows: [
    { value: "cpu", label: "CPU (all systems)", description: "Works on any PC, no GPU required" },
    { value: "cuda", label: "CUDA (NVIDIA GPU)", description: "5–10x faster on an NVIDIA GPU" },
    {
      value: "vulkan",
      label: "Vulkan (AMD / Intel / NVIDIA GPU)",
      description: "GPU acceleration on any recent graphics card; needs an up-to-date graphics driver",
    },
  ],
  macos: [{ value: "metal", label: "Metal (Apple Silicon)", description: "GPU acceleration on M-series chips" }],
  // The CPU build of whisper.cpp is built with the app from source and ships beside it.
  linux: [{ value: "cpu", label: "CPU", description: "Built with the app from whisper.cpp's source; no GPU required" }],
  unknown: [],
};

export const BUILD_NAMES: Readonly<Record<WhisperVariant, string>> = {
  cpu: "The CPU build",
  cuda: "The CUDA build",
  vulkan: "The Vulkan build",
  metal: "The Metal build",
};

export function whisperBuildOptions(os: OsName): readonly WhisperBuildOption[] {
  return BUILD_OPTIONS[os];
}

/** The variant the text names exactly, else null ("CUDA" and "gpu" name none). */
export function normaliseWhisperVariant(text: string | null | undefined): WhisperVariant | null {
  return (WHISPER_VARIANTS as readonly string[]).includes(text ?? "") ? (text as WhisperVariant) : null;
}

/** The platform's first build that is not the CPU one, else its first, else "cpu". */
export function defaultWhisperVariant(os: OsName): WhisperVariant {
  const options = whisperBuildOptions(os);
  return (options.find((option) => option.value !== "cpu") ?? options[0])?.value ?? "cpu";
}

function storage(): Storage | null {
  try {
    return window.localStorage;
  } catch {
    return null;
  }
}

/** The older on/off setting turned into a stored preference and removed; null when there was none. */
function migrateLegacySetting(store: Storage, os: OsName): WhisperVariant | null {
  const legacy = store.getItem(LEGACY_GPU_KEY);
  if (legacy === null) return null;
  store.removeItem(LEGACY_GPU_KEY);
  const variant = legacy === "true" ? defaultWhisperVariant(os) : "cpu";
  store.setItem(WHISPER_VARIANT_KEY, variant);
  return variant;
}

/** The stored preference when it names a build; else the migrated older setting; else the platform's default. */
export function loadWhisperVariantPreference(os: OsName): WhisperVariant {
  const store = storage();
  if (!store) return defaultWhisperVariant(os);
  try {
    return normaliseWhisperVariant(store.getItem(WHISPER_VARIANT_KEY)) ?? migrateLegacySetting(store, os) ?? defaultWhisperVariant(os);
  } catch {
    return defaultWhisperVariant(os);
  }
}

export function saveWhisperVariantPreference(variant: WhisperVariant): void {
  try {
    window.localStorage.setItem(WHISPER_VARIANT_KEY, variant);
  } catch {
    // Storage unavailable: the choice lasts for this page only.
  }
}

function knownInstalledVariant(store: DependencyStore): WhisperVariant | null {
  const info = store.getDependency("whisper");
  return info?.installed ? normaliseWhisperVariant(info.variant) : null;
}

/** The installed build's variant; the store's details are read once more when it is not known yet. */
export async function installedWhisperVariant(store: DependencyStore = dependencyStore): Promise<WhisperVariant | null> {
  const variant = knownInstalledVariant(store);
  if (variant !== null) return variant;
  await store.refreshDetails();
  return knownInstalledVariant(store);
}

/** The build a transcription should assume: the installed one, else the preferred one. */
export async function effectiveWhisperVariant(store: DependencyStore = dependencyStore): Promise<WhisperVariant> {
  const installed = await installedWhisperVariant(store);
  if (installed !== null) return installed;
  const { os } = await detectPlatform();
  return loadWhisperVariantPreference(os);
}

/** The build chooser's hint for the installed variant (or none) and the chosen one (or none). */
export function buildHint(installed: WhisperVariant | null, chosen: WhisperVariant | null): string {
  if (installed === null) return chosen === null ? "" : `${BUILD_NAMES[chosen]} will be installed.`;
  if (chosen !== null && chosen !== installed) {
    return `${BUILD_NAMES[installed]} is installed. Reinstall to switch to ${BUILD_NAMES[chosen]}.`;
  }
  return `${BUILD_NAMES[installed]} is installed and used for transcription.`;
}
