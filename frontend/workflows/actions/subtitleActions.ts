// The steps that make and change subtitles: transcription, conversion, clean-up, translation,
// file making, sync, timing and style.
import { engineForModel, engineLanguageWarning, modelLabel } from "../../dependencies/catalogues";
import { isUndeterminedLanguage, languageName, languageOptions, toIso6391 } from "../../shell/languages";
import {
  getTranscriptionLanguage,
  getTranscriptionModel,
  getTranslationTargetLanguage,
} from "../../shell/settings/generalSettings";
import { defaultCleanupRules, incompleteCleanupRules } from "../../subtitles/cleanupRules";
import { SCREEN_POSITIONS } from "../../subtitles/tools/cueOperations";
import { WhisperLanguageOptions } from "../../transcribe/whisperLanguages";
import { countWords } from "../model/actionRules";
import { defaultSyncOptions } from "../screen/settings/syncOptions";
import type { ActionDefinition, ActionIssue, ActionOutput, SelectOption, StepOutputs, TextField } from "../model/actionTypes";
import type { WorkflowConfig } from "../model/types";
import { isOn, numberSetting, textSetting } from "./configValues";
import { AI_CLEANUP_GOALS, AUTO_SOURCE, runAiCleanup, runTranslate } from "./aiSteps";
import { runColor, runPosition, runShift, runShiftSection } from "./cueSteps";
import { runConvert, runTranscribe } from "./speechSteps";
import { runCleanup, runMakeFile, runSync } from "./subtitleSteps";

const subtitlesIn = { id: "subtitles", label: "Subtitles", accepts: ["subtitles"], required: true } as const;

function subtitlesOut(label: string): ActionOutput {
  return { id: "subtitles", label, type: "subtitles" };
}

function invalid(message: string): ActionIssue {
  return { severity: "error", code: "invalid-setting", message };
}

const AUTO_DETECT = "und";

function subtitleCount(outputs: StepOutputs): number {
  const value = outputs.subtitles;
  return value?.type === "subtitles" ? value.blocks.length : 0;
}

/** "{n} subtitle". */
const describeSubtitles = (outputs: StepOutputs) => countWords(subtitleCount(outputs), "subtitle");

/** "{n} subtitle in {language name}". */
function describeTranslation(outputs: StepOutputs): string {
  const value = outputs.subtitles;
  const language = value?.type === "subtitles" ? value.language : "";
  return `${describeSubtitles(outputs)} in ${languageName(toIso6391(language) || language)}`;
}

/** "{FORMAT}, {n subtitle}". */
function describeSubtitleFile(outputs: StepOutputs): string {
  const file = outputs.file;
  if (file?.type !== "subtitle-file") return "";
  return `${file.format.toUpperCase()}, ${countWords(file.cueCount, "subtitle")}`;
}

export const transcribeAction: ActionDefinition = {
  id: "transcribe",
  version: 1,
  title: "Transcribe",
  description: "Turns speech into timed subtitles on this computer, with Whisper, Qwen3-ASR or Parakeet.",
  category: "transcription",
  icon: "mic",
  inputs: [
    { id: "media", label: "Video", accepts: ["media-file"], required: true },
    { id: "track", label: "Audio track", accepts: ["audio-selection"], required: false },
  ],
  outputs: [subtitlesOut("Transcript")],
  get defaults() {
    return { language: getTranscriptionLanguage(), model: getTranscriptionModel(), vocabulary: "" };
  },
  fields: [
    {
      key: "language",
      label: "Spoken language",
      kind: "select",
      options: [{ value: AUTO_DETECT, label: "Auto-detect (Qwen3-ASR and Parakeet only)" }, ...WhisperLanguageOptions],
      help: "Whisper is told the language. Qwen3-ASR and Parakeet detect it, and this only labels the result.",
    },
    {
      key: "model",
      label: "Model",
      kind: "select-dynamic",
      source: "whisper-models",
      help: "Whisper models, Qwen3-ASR and Parakeet are installed in Settings → Speech Engines.",
    },
    {
      key: "vocabulary",
      label: "Vocabulary hint",
      kind: "text",
      multiline: true,
      maxLength: 900,
      placeholder: "Names and terms that appear in the audio",
      help: "Helps the engine spell names. Timing and layout follow Settings → General and Transcription.",
      visibleWhen: (config) => engineForModel(textSetting(config, "model")).vocabulary,
    },
  ],
  validate(config) {
    const engine = engineForModel(textSetting(config, "model"));
    const language = textSetting(config, "language");
    const issues: ActionIssue[] = [];
    if (engine.chooseLanguage && isUndeterminedLanguage(language)) {
      issues.push({
        severity: "error",
        code: "language-needed",
        message: `${engine.title} has to be told the spoken language. Choose it, or pick Qwen3-ASR or Parakeet, which detect it.`,
      });
    }
    const notCovered = engineLanguageWarning(engine, language);
    if (notCovered !== null) issues.push({ severity: "warning", code: "language-not-covered", message: notCovered });
    if (!engine.chooseLanguage && !isUndeterminedLanguage(language)) {
      issues.push({
        severity: "warning",
        code: "language-label",
        message: `${engine.title} detects the language itself, so “${languageName(language)}” only labels the result. Choose Auto-detect unless you are sure.`,
      });
    }
    return issues;
  },
  summarize(config) {
    const language = textSetting(config, "language");
    const spoken = language === AUTO_DETECT ? "Auto-detect" : languageName(language);
    return `${spoken} · ${modelLabel(textSetting(config, "model"))}`;
  },
  requires(config) {
    const model = textSetting(config, "model");
    const engine = engineForModel(model);
    if (engine.fixedModel === null) return { dependencies: ["ffmpeg", "whisper"], whisperModel: model };
    return { dependencies: ["ffmpeg", engine.dependency] };
  },
  resource: "whisper",
  usesLayout: true,
  execute: runTranscribe,
  describe: describeSubtitles,
};

export const convertAction: ActionDefinition = {
  id: "subtitles.convert",
  version: 1,
  title: "Convert to text",
  description:
    "Reads image subtitles (PGS, VobSub) with OCR and MicroDVD as text, the way the Convert screen does. The model is fetched the first time.",
  category: "subtitles",
  icon: "transform",
  inputs: [{ id: "file", label: "Image subtitles", accepts: ["raw-subtitle-file"], required: true }],
  outputs: [subtitlesOut("Subtitles")],
  defaults: {},
  fields: [],
  validate: () => [],
  summarize: () => "OCR for image subtitles",
  resource: "compute",
  execute: runConvert,
  describe: describeSubtitles,
};

export const cleanupAction: ActionDefinition = {
  id: "subtitles.cleanup",
  version: 1,
  title: "Clean up",
  description: "Removes tags, credits and noise, fixes timing overlaps — the rules from the Clean Up tool, no AI.",
  category: "subtitles",
  icon: "cleaning_services",
  inputs: [subtitlesIn],
  outputs: [subtitlesOut("Cleaned")],
  get defaults() {
    return { options: defaultCleanupRules() };
  },
  fields: [{ key: "options", label: "Rules", kind: "custom", editor: "cleanup-options" }],
  validate(config) {
    const faulty = incompleteCleanupRules(config.options);
    return faulty.length === 0 ? [] : [invalid(`The clean-up rules are incomplete (${faulty.join(", ")}). Reset them to a preset.`)];
  },
  summarize(config) {
    const options = config.options !== null && typeof config.options === "object" ? Object.values(config.options) : [];
    return `${countWords(options.filter((value) => value === true).length, "rule")} on`;
  },
  resource: "light",
  usesLayout: true,
  execute: runCleanup,
  describe: describeSubtitles,
};

const contextHintField = {
  key: "contextHint",
  label: "Context",
  kind: "text",
  multiline: true,
  maxLength: 2000,
  placeholder: "What it is, who speaks, names to keep",
  help: "Sent to the AI with the subtitles to get names and terms right.",
} as const satisfies TextField;

export const aiCleanupAction: ActionDefinition = {
  id: "subtitles.aiCleanup",
  version: 1,
  title: "AI clean up",
  description:
    "Has DeepSeek correct grammar, spelling and misheard words, and optionally smooth or tighten the phrasing. Language and timing are kept.",
  category: "subtitles",
  icon: "auto_awesome",
  inputs: [subtitlesIn],
  outputs: [subtitlesOut("Cleaned")],
  defaults: { fix: true, flow: false, tighten: false, contextHint: "" },
  fields: [
    { key: "fix", label: "Fix errors", kind: "toggle", help: "Grammar, spelling, punctuation, misheard words and names." },
    { key: "flow", label: "Improve flow", kind: "toggle", help: "Rewrite awkward sentences so they read naturally." },
    { key: "tighten", label: "Tighten", kind: "toggle", help: "Condense wordy or repetitive lines." },
    contextHintField,
  ],
  validate: (config) =>
    AI_CLEANUP_GOALS.some((goal) => isOn(config, goal)) ? [] : [invalid("Choose at least one thing for the clean up to do.")],
  summarize: (config) => AI_CLEANUP_GOALS.filter((goal) => isOn(config, goal)).join(" · "),
  requires: { deepseekKey: true },
  resource: "network",
  execute: runAiCleanup,
  describe: describeSubtitles,
};

export const translateAction: ActionDefinition = {
  id: "subtitles.translate",
  version: 1,
  title: "Translate",
  description: "Translates the subtitles with DeepSeek, using the key set in Settings → AI Providers. The timing is kept.",
  category: "subtitles",
  icon: "translate",
  inputs: [subtitlesIn],
  outputs: [subtitlesOut("Translated")],
  get defaults() {
    return {
      sourceLanguage: AUTO_SOURCE,
      targetLanguage: getTranslationTargetLanguage(),
      style: "natural",
      contextHint: "",
      useMetricConversion: true,
      onGaps: "fail",
    };
  },
  fields: [
    {
      key: "sourceLanguage",
      label: "Translate from",
      kind: "select",
      options: [{ value: AUTO_SOURCE, label: "The subtitles' own language" }, ...languageOptions],
    },
    { key: "targetLanguage", label: "Translate to", kind: "select", options: languageOptions },
    {
      key: "style",
      label: "Style",
      kind: "select",
      options: [
        { value: "faithful", label: "Faithful — stay close to the source" },
        { value: "natural", label: "Natural — fluent in the target language" },
        { value: "cinematic", label: "Cinematic — polished and punchy" },
      ],
    },
    contextHintField,
    { key: "useMetricConversion", label: "Convert imperial units to metric", kind: "toggle" },
    {
      key: "onGaps",
      label: "If some lines fail",
      kind: "select",
      options: [
        { value: "fail", label: "Fail the file" },
        { value: "keep-original", label: "Keep the original line" },
      ],
      help: "The AI service can reject a batch. Failing keeps a file with holes from being exported.",
    },
  ],
  validate(config) {
    const source = textSetting(config, "sourceLanguage");
    if (source === AUTO_SOURCE) return [];
    const from = toIso6391(source);
    return from !== "" && from === toIso6391(textSetting(config, "targetLanguage"))
      ? [invalid("The source and target language are the same.")]
      : [];
  },
  summarize: (config) => `→ ${languageName(textSetting(config, "targetLanguage"))}`,
  requires: { translation: true },
  resource: "network",
  execute: runTranslate,
  describe: describeTranslation,
};

const MAKE_FILE_FORMATS: readonly SelectOption[] = [
  {
    value: "same",
    label: "Same as the input",
    hint: "An ASS file keeps its styles and signs; subtitles no file gave (a transcript) are written as SRT.",
  },
  { value: "srt", label: "SRT" },
  { value: "vtt", label: "WebVTT" },
  { value: "ass", label: "ASS" },
  { value: "txt", label: "Text" },
];

export const makeFileAction: ActionDefinition = {
  id: "subtitles.makeFile",
  version: 1,
  title: "Create subtitle file",
  description: "Writes the subtitles in a format. Export saves the result.",
  category: "subtitles",
  icon: "description",
  inputs: [subtitlesIn],
  outputs: [{ id: "file", label: "Subtitle file", type: "subtitle-file" }],
  defaults: { format: "same", rewrap: false },
  fields: [
    { key: "format", label: "Format", kind: "select", options: MAKE_FILE_FORMATS },
    {
      key: "rewrap",
      label: "Re-wrap lines to the General settings",
      kind: "toggle",
      help: "Applies the line length and line count from Settings → General. Off keeps every line as it is.",
    },
  ],
  validate: () => [],
  summarize(config) {
    const format = textSetting(config, "format");
    return format === "same" ? "Same as the input" : format.toUpperCase();
  },
  resource: "light",
  usesLayout: true,
  execute: runMakeFile,
  describe: describeSubtitleFile,
};

export const syncAction: ActionDefinition = {
  id: "subtitles.sync",
  version: 1,
  title: "Synchronise",
  description: "Aligns the subtitles to a video's audio with ffsubsync.",
  category: "subtitles",
  icon: "sync",
  inputs: [
    subtitlesIn,
    { id: "media", label: "Video", accepts: ["media-file"], required: false },
    { id: "track", label: "Audio track", accepts: ["audio-selection"], required: false },
  ],
  outputs: [subtitlesOut("Synchronised")],
  get defaults() {
    return {
      withoutVideo: "sibling",
      options: { ...defaultSyncOptions },
    };
  },
  fields: [
    {
      key: "withoutVideo",
      label: "If no video is connected",
      kind: "select",
      options: [
        { value: "sibling", label: "Use the video next to the subtitle file" },
        { value: "fail", label: "Fail that file" },
      ],
      help: "Looks for a video in the same folder with the same name.",
    },
    { key: "options", label: "Options", kind: "custom", editor: "sync-options" },
  ],
  validate(config) {
    const options = config.options !== null && typeof config.options === "object" ? (config.options as WorkflowConfig) : {};
    return numberSetting(options, "maxOffsetSeconds") > 0 ? [] : [invalid("The synchronisation options are incomplete.")];
  },
  summarize: () => "To the video's audio",
  requires: { dependencies: ["ffmpeg", "ffsubsync"] },
  resource: "compute",
  execute: runSync,
  describe: describeSubtitles,
};

const secondsField = {
  key: "seconds",
  label: "Shift by",
  kind: "number",
  min: -3600,
  max: 3600,
  step: 0.1,
  unit: "s",
  help: "Positive moves the subtitles later, negative earlier.",
} as const;

function checkSeconds(config: WorkflowConfig): ActionIssue[] {
  const seconds = numberSetting(config, "seconds");
  return Number.isNaN(seconds) || seconds === 0 ? [invalid("Choose how many seconds to shift by; zero changes nothing.")] : [];
}

/** "+1.5 s", "-2 s". */
function signedSeconds(config: WorkflowConfig): string {
  const seconds = config.seconds;
  return `${typeof seconds === "number" && seconds > 0 ? "+" : ""}${String(seconds)} s`;
}

export const shiftAction: ActionDefinition = {
  id: "subtitles.shift",
  version: 1,
  title: "Shift timing",
  description: "Moves every subtitle earlier or later by the same time. Nothing is moved before 0:00.",
  category: "subtitles",
  icon: "schedule",
  inputs: [subtitlesIn],
  outputs: [subtitlesOut("Shifted")],
  defaults: { seconds: 1 },
  fields: [secondsField],
  validate: checkSeconds,
  summarize: signedSeconds,
  resource: "light",
  execute: runShift,
  describe: describeSubtitles,
};

export const shiftSectionAction: ActionDefinition = {
  id: "subtitles.shiftSection",
  version: 1,
  title: "Shift a section",
  description: "Moves a range of subtitles, counted from 1, earlier or later. The others stay where they are.",
  category: "subtitles",
  icon: "more_time",
  inputs: [subtitlesIn],
  outputs: [subtitlesOut("Shifted")],
  defaults: { first: 1, last: 100, seconds: 1 },
  fields: [
    { key: "first", label: "From subtitle", kind: "number", min: 1, max: 100000, step: 1 },
    {
      key: "last",
      label: "To subtitle",
      kind: "number",
      min: 1,
      max: 100000,
      step: 1,
      help: "A file shorter than this is shifted to its end.",
    },
    secondsField,
  ],
  validate(config) {
    const issues = checkSeconds(config);
    if (numberSetting(config, "first") > numberSetting(config, "last")) issues.push(invalid("The range ends before it starts."));
    return issues;
  },
  summarize: (config) => `${String(config.first)}–${String(config.last)} · ${signedSeconds(config)}`,
  resource: "light",
  execute: runShiftSection,
  describe: describeSubtitles,
};

export const colorAction: ActionDefinition = {
  id: "subtitles.color",
  version: 1,
  title: "Colour",
  description: "Paints every subtitle one colour, or removes the colouring the subtitles have.",
  category: "subtitles",
  icon: "palette",
  inputs: [subtitlesIn],
  outputs: [subtitlesOut("Coloured")],
  defaults: { color: "#ffff00" },
  fields: [
    {
      key: "color",
      label: "Colour",
      kind: "custom",
      editor: "colour",
      help: "None removes the colours the subtitles have. Players that read SubRip honour it; browsers ignore it in WebVTT.",
    },
  ],
  validate(config) {
    const color = config.color;
    const valid = typeof color === "string" && (color.trim() === "" || /^#[0-9a-fA-F]{6}$/.test(color));
    return valid ? [] : [invalid("The colour must be six hex digits, like #ffff00.")];
  },
  summarize(config) {
    const color = textSetting(config, "color");
    return color.trim() === "" ? "Remove colour" : color;
  },
  resource: "light",
  execute: runColor,
  describe: describeSubtitles,
};

const PLACES: readonly SelectOption[] = [
  ...SCREEN_POSITIONS.map(({ position, label }) => ({ value: String(position), label })),
  { value: "0", label: "Clear positioning" },
];

export const positionAction: ActionDefinition = {
  id: "subtitles.position",
  version: 1,
  title: "Position",
  description:
    "Places every subtitle on the screen — top, middle, bottom, left or right. Kept in SRT and ASS; WebVTT and text files cannot hold it.",
  category: "subtitles",
  icon: "open_with",
  inputs: [subtitlesIn],
  outputs: [subtitlesOut("Positioned")],
  defaults: { alignment: "2" },
  fields: [
    {
      key: "alignment",
      label: "Place at",
      kind: "select",
      options: PLACES,
      help: "Kept in SRT and ASS files. WebVTT and plain text cannot hold a position.",
    },
  ],
  validate: (config) =>
    /^[0-9]$/.test(textSetting(config, "alignment")) ? [] : [invalid("Choose where to place the subtitles.")],
  summarize(config) {
    const alignment = textSetting(config, "alignment");
    return PLACES.find((place) => place.value === alignment)?.label ?? alignment;
  },
  resource: "light",
  execute: runPosition,
  describe: describeSubtitles,
};
