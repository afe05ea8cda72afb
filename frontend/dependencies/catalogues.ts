// What the back end installs, described for the screens: the dependency ids, the tool cards,
// the speech engines and the Whisper models, with the look-ups the screens share. Constant
// data and pure functions only; nothing here calls the back end.
import { isUndeterminedLanguage, languageName } from "../shell/languages";

const MIB = 1_048_576;
const GIB = 1_073_741_824;

/** Every tool the back end knows, in the order of every per-tool list the page builds. */
export const DEPENDENCY_IDS = [
  "ffmpeg",
  "ffprobe",
  "whisper",
  "ffsubsync",
  "mkvextract",
  "ytdlp",
  "qwen3asr",
  "parakeet",
  "diarization",
  "dubbing-runtime",
] as const;

export type DependencyId = (typeof DEPENDENCY_IDS)[number];

export function isDependencyId(id: string): id is DependencyId {
  return (DEPENDENCY_IDS as readonly string[]).includes(id);
}

export interface ToolComponent {
  id: DependencyId;
  title: string;
}

export interface ToolCatalogueEntry {
  id: DependencyId;
  title: string;
  /** A Material Symbols icon name. */
  icon: string;
  /** The card's paragraph. */
  purpose: string;
  requirement: "required" | "optional";
  /** Components installed with the tool. */
  includes?: readonly ToolComponent[];
  /** Approximate download size in bytes. */
  downloadBytes?: number;
}

/** One card per installable tool, in card order; FFprobe comes with FFmpeg. */
export const ToolCatalogue: readonly ToolCatalogueEntry[] = [
  {
    id: "ffmpeg",
    title: "FFmpeg",
    icon: "movie",
    requirement: "required",
    includes: [{ id: "ffprobe", title: "FFprobe" }],
    purpose: "Video and audio conversion, stream extraction and encoding. Required to scan videos and extract subtitles.",
  },
  {
    id: "whisper",
    title: "Whisper.cpp",
    icon: "memory",
    requirement: "required",
    purpose: "Speech recognition engine used to transcribe audio into subtitles. Needs at least one model from Speech Engines.",
  },
  {
    id: "ffsubsync",
    title: "FFsubsync",
    icon: "sync",
    requirement: "optional",
    purpose: "Lines subtitles up with a video's audio or with a subtitle already in sync. Powers Tools → Sync.",
  },
  {
    id: "mkvextract",
    title: "mkvextract",
    icon: "folder_zip",
    requirement: "optional",
    purpose: "Extracts subtitle tracks from Matroska (MKV) files. Part of the MKVToolNix suite.",
  },
  {
    id: "ytdlp",
    title: "yt-dlp",
    icon: "smart_display",
    requirement: "optional",
    purpose: "Fetches captions and audio from YouTube. Required by the YouTube Transcript screen; nothing else uses it.",
  },
  {
    id: "qwen3asr",
    title: "Qwen3-ASR",
    icon: "record_voice_over",
    requirement: "optional",
    purpose:
      "An alternative to Whisper for transcribing: Qwen3-ASR (0.6B, from Alibaba) running through sherpa-onnx on the CPU, one download of about 0.9 GB. Strong on accents, Chinese and its dialects, and about 30 languages that it detects itself; times each subtitle by the speech it was in, not word by word. Choose it as the model on Transcribe once installed.",
  },
  {
    id: "parakeet",
    title: "Parakeet",
    icon: "bolt",
    requirement: "optional",
    purpose:
      "An alternative to Whisper for transcribing: NVIDIA's Parakeet TDT 0.6B v3 running through sherpa-onnx on the CPU, one download of about 0.5 GB. Fast and accurate for English and 24 other European languages, which it detects itself; no Turkish, Arabic or Asian languages. Choose it as the model on Transcribe once installed.",
  },
  {
    id: "diarization",
    title: "Speaker detection",
    icon: "groups",
    requirement: "optional",
    purpose:
      "Finds who speaks when in a recording, so lines can be told apart by speaker. Runs on the CPU through sherpa-onnx with two small models (pyannote segmentation and a 3D-Speaker voice-print model), one download of about 55 MB. Works for any language; overlapping voices and crowds are where it is least certain.",
  },
  {
    id: "dubbing-runtime",
    title: "Dubbing runtime",
    icon: "record_voice_over",
    requirement: "optional",
    downloadBytes: 6.35 * GIB,
    purpose:
      "Runs local dubbing: Chatterbox Multilingual speaks the translated lines in the original voices, and Demucs separates the dialogue from music and effects. A private Python environment with PyTorch and four voice models, one download of about 6.4 GB with an NVIDIA card (3.5 GB of it voice models; the CPU build is smaller). Uses an NVIDIA graphics card when there is one (a CPU build otherwise, far slower), and about 9 GB of disk. Every dubbed clip carries an inaudible Chatterbox watermark.",
  },
];

export function findToolEntry(id: string): ToolCatalogueEntry | undefined {
  return ToolCatalogue.find((entry) => entry.id === id);
}

export type EngineId = "whisper" | "qwen3-asr" | "parakeet";

export interface SpeechEngine {
  id: EngineId;
  title: string;
  icon: string;
  /** The dependency that installs the engine. */
  dependency: DependencyId;
  best: string;
  tradeoff: string;
  timing: "word" | "segment";
  hardware: string;
  /** Display text. */
  languages: string;
  /** ISO 639-1 codes it can transcribe; null for any. */
  languageCodes: readonly string[] | null;
  /** The user picks the language. */
  chooseLanguage: boolean;
  /** Accepts a vocabulary hint. */
  vocabulary: boolean;
  usesGpu: boolean;
  /** Approximate download in bytes, or null. */
  installBytes: number | null;
  /** The one model id the engine runs, or null. */
  fixedModel: string | null;
}

export const SpeechEngineCatalogue: readonly SpeechEngine[] = [
  {
    id: "whisper",
    title: "Whisper",
    icon: "memory",
    dependency: "whisper",
    best: "Exact timing to the word, and the widest choice: 99 languages and models from Tiny to Large.",
    tradeoff: "Can repeat or invent text on music and silence, which the clean-up options work against.",
    timing: "word",
    hardware: "CPU, or the graphics card with a CUDA, Vulkan or Metal build",
    languages: "99 languages",
    languageCodes: null,
    chooseLanguage: true,
    vocabulary: true,
    usesGpu: true,
    installBytes: null,
    fixedModel: null,
  },
  {
    id: "qwen3-asr",
    title: "Qwen3-ASR",
    icon: "record_voice_over",
    dependency: "qwen3asr",
    best: "Chinese and its dialects, accented English and about 30 languages, which it detects itself.",
    tradeoff: "Each subtitle is timed by the stretch of speech it came from, not word by word. No vocabulary hint. CPU only.",
    timing: "segment",
    hardware: "CPU only",
    languages: "About 30, and 22 Chinese dialects",
    languageCodes: null,
    chooseLanguage: false,
    vocabulary: false,
    usesGpu: false,
    installBytes: 0.9 * GIB,
    fixedModel: "qwen3-asr",
  },
  {
    id: "parakeet",
    title: "Parakeet",
    icon: "bolt",
    dependency: "parakeet",
    best: "Fast, accurate English and 24 other European languages, which it detects itself, with punctuation and capitals built in.",
    tradeoff:
      "European languages only (no Turkish, Arabic or Asian languages), no vocabulary hint, and each subtitle is timed by its stretch of speech. CPU only.",
    timing: "segment",
    hardware: "CPU only",
    languages: "25 European languages",
    languageCodes: ["bg", "hr", "cs", "da", "nl", "en", "et", "fi", "fr", "de", "el", "hu", "it", "lv", "lt", "mt", "pl", "pt", "ro", "sk", "sl", "es", "sv", "ru", "uk"],
    chooseLanguage: false,
    vocabulary: false,
    usesGpu: false,
    installBytes: 0.5 * GIB,
    fixedModel: "parakeet",
  },
];

export const DEFAULT_ENGINE: SpeechEngine = SpeechEngineCatalogue[0];

export const ENGINE_ADVICE =
  "For subtitles timed exactly to the word, or any language, use Whisper. For Chinese, dialects and accents, try Qwen3-ASR. For fast, accurate English or European languages, try Parakeet.";

export interface ModelEntry {
  id: string;
  label: string;
  speed: string;
  approxBytes: number;
}

export const WhisperModelCatalogue: readonly ModelEntry[] = [
  { id: "tiny", label: "Tiny", speed: "Fastest", approxBytes: 75 * MIB },
  { id: "base", label: "Base", speed: "Fast", approxBytes: 142 * MIB },
  { id: "small", label: "Small", speed: "Medium", approxBytes: 466 * MIB },
  { id: "medium", label: "Medium", speed: "Slow", approxBytes: 1.4 * GIB },
  { id: "large", label: "Large (v3)", speed: "Slowest", approxBytes: 2.9 * GIB },
];

export const SILERO_VAD_MODEL: ModelEntry = { id: "silero-vad", label: "Silero VAD", speed: "N/A (VAD engine)", approxBytes: 2.5 * MIB };
export const QWEN3_ASR_MODEL: ModelEntry = { id: "qwen3-asr", label: "Qwen3-ASR 0.6B", speed: "Fast (CPU only)", approxBytes: 0.9 * GIB };
export const PARAKEET_MODEL: ModelEntry = { id: "parakeet", label: "Parakeet 0.6B v3", speed: "Fast (CPU only)", approxBytes: 0.5 * GIB };
export const ENGINE_MODELS: readonly ModelEntry[] = [QWEN3_ASR_MODEL, PARAKEET_MODEL];
/** The rows of the Speech Engines model table. */
export const MODEL_TABLE_ROWS: readonly ModelEntry[] = [...WhisperModelCatalogue, SILERO_VAD_MODEL];

/** The engine that runs the model: the one whose fixed model it is, else Whisper. */
export function engineForModel(modelId: string): SpeechEngine {
  return SpeechEngineCatalogue.find((engine) => engine.fixedModel !== null && engine.fixedModel === modelId) ?? DEFAULT_ENGINE;
}

function primarySubtag(language: string): string {
  return language.toLowerCase().split(/[-_]/)[0];
}

export function engineSupportsLanguage(engine: SpeechEngine, language: string): boolean {
  if (engine.languageCodes === null || isUndeterminedLanguage(language)) return true;
  return engine.languageCodes.includes(primarySubtag(language));
}

/** The warning for a language the engine would turn into nonsense; null when it is supported. */
export function engineLanguageWarning(engine: SpeechEngine, language: string): string | null {
  if (engineSupportsLanguage(engine, language)) return null;
  const name = languageName(language);
  return `${engine.title} does not recognise ${name}: it would write the speech as nonsense in another language, with no error. Use a Whisper model for ${name}.`;
}

/** The display name of a model id ("large-v3" reads as "large"); the id itself when unknown. */
export function modelLabel(id: string): string {
  const wanted = id === "large-v3" ? "large" : id;
  return [...WhisperModelCatalogue, ...ENGINE_MODELS].find((model) => model.id === wanted)?.label ?? id;
}

export function isEngineModel(id: string): boolean {
  return ENGINE_MODELS.some((model) => model.id === id);
}

/** Whether the installed names hold the id, or the id followed by "-v3" (a hand-installed large-v3). */
export function hasModel(installed: readonly string[], id: string): boolean {
  return installed.includes(id) || installed.includes(`${id}-v3`);
}

export function hasVadModel(installed: readonly string[]): boolean {
  return hasModel(installed, SILERO_VAD_MODEL.id);
}

/** The transcription models that are installed: Whisper models in catalogue order, then the engines. */
export function usableModels(installed: readonly string[]): ModelEntry[] {
  return [
    ...WhisperModelCatalogue.filter((model) => hasModel(installed, model.id)),
    ...ENGINE_MODELS.filter((model) => installed.includes(model.id)),
  ];
}

/** The model to pre-select: the current one when usable, else base, else tiny, else the first; null when none is. */
export function pickModel(installed: readonly string[], currentId?: string | null): string | null {
  const usable = usableModels(installed).map((model) => model.id);
  if (usable.length === 0) return null;
  if (currentId && usable.includes(currentId)) return currentId;
  for (const preferred of ["base", "tiny"]) if (usable.includes(preferred)) return preferred;
  return usable[0];
}
