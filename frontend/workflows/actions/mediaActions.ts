// The media steps (their runs are in mediaSteps.ts): reading a video's tracks, choosing an audio track, and taking audio or
// subtitle tracks out of a video.
import { languageName, languageOptions, toIso6391 } from "../../shell/languages";
import type { ActionDefinition, ActionIssue, SettingField } from "../model/actionTypes";
import type { WorkflowConfig } from "../model/types";
import { textSetting } from "./configValues";
import {
  describeExtractAudio,
  describeExtractImageSubtitles,
  describeExtractSubtitles,
  describeInspect,
  describeSelectAudio,
  runExtractAudio,
  runExtractImageSubtitles,
  runExtractSubtitles,
  runInspect,
  runSelectAudio,
} from "./mediaSteps";

const FFMPEG = { dependencies: ["ffmpeg"] } as const;

const FALLBACK_HELP = "Decided for each file on its own; the results show when a fallback was used.";

function modeIs(mode: string) {
  return (config: WorkflowConfig) => config.mode === mode;
}

function modeIsNot(mode: string) {
  return (config: WorkflowConfig) => config.mode !== mode;
}

/** The check of a track chosen by language: the code must be one the table knows. */
function languageChoiceCheck(message: string) {
  return (config: WorkflowConfig): ActionIssue[] =>
    config.mode === "language" && toIso6391(textSetting(config, "language")) === ""
      ? [{ severity: "error", code: "invalid-setting", message }]
      : [];
}

/** "Track {n}" or "{language name} track", else the text for the mode that needs neither. */
function trackChoiceSummary(otherwise: string) {
  return (config: WorkflowConfig): string => {
    if (config.mode === "number") return `Track ${String(config.trackNumber)}`;
    if (config.mode === "language") return `${languageName(textSetting(config, "language"))} track`;
    return otherwise;
  };
}

export const inspectMediaAction: ActionDefinition = {
  id: "media.inspect",
  version: 1,
  title: "Inspect media",
  description: "Reads a video's audio, video and subtitle tracks.",
  category: "media",
  icon: "manage_search",
  inputs: [{ id: "media", label: "Video", accepts: ["media-file"], required: true, strict: true }],
  outputs: [{ id: "info", label: "Tracks", type: "media-info" }],
  defaults: {},
  fields: [],
  validate: () => [],
  requires: FFMPEG,
  resource: "media",
  execute: runInspect,
  describe: describeInspect,
};

export const selectAudioAction: ActionDefinition = {
  id: "media.selectAudio",
  version: 1,
  title: "Select audio track",
  description: "Chooses which audio track to use, separately for every file.",
  category: "media",
  icon: "graphic_eq",
  inputs: [{ id: "info", label: "Tracks", accepts: ["media-info"], required: true }],
  outputs: [{ id: "track", label: "Audio track", type: "audio-selection" }],
  defaults: { mode: "auto", language: "en", trackNumber: 1, fallback: "fail" },
  fields: [
    {
      key: "mode",
      label: "Choose by",
      kind: "select",
      options: [
        { value: "auto", label: "Default track", hint: "The track the file plays by default, never a commentary." },
        { value: "language", label: "Language" },
        { value: "number", label: "Track number" },
      ],
    },
    { key: "language", label: "Language", kind: "select", options: languageOptions, visibleWhen: modeIs("language") },
    {
      key: "trackNumber",
      label: "Track number",
      kind: "number",
      min: 1,
      max: 64,
      step: 1,
      help: "Counted from 1 within each file. Files can order their tracks differently.",
      visibleWhen: modeIs("number"),
    },
    {
      key: "fallback",
      label: "If a file has no such track",
      kind: "select",
      options: [
        { value: "fail", label: "Fail that file" },
        { value: "default", label: "Use the file's default track" },
        { value: "first", label: "Use the first track" },
      ],
      help: FALLBACK_HELP,
      visibleWhen: modeIsNot("auto"),
    },
  ],
  validate: languageChoiceCheck("Pick a language for the audio track."),
  summarize: trackChoiceSummary("The default track"),
  resource: "light",
  execute: runSelectAudio,
  describe: describeSelectAudio,
};

const BITRATES = ["128", "192", "256", "320"];

export const extractAudioAction: ActionDefinition = {
  id: "media.extractAudio",
  version: 1,
  title: "Extract audio",
  description: "Writes one audio track of a video to a file. Use Export to save it.",
  category: "media",
  icon: "audio_file",
  inputs: [
    { id: "media", label: "Video", accepts: ["media-file"], required: true },
    { id: "track", label: "Audio track", accepts: ["audio-selection"], required: false },
  ],
  outputs: [{ id: "audio", label: "Audio", type: "audio-asset" }],
  defaults: { format: "flac", sampleRate: "keep", channels: "keep", bitrate: "192" },
  fields: [
    {
      key: "format",
      label: "Format",
      kind: "select",
      options: [
        { value: "wav", label: "WAV (uncompressed)" },
        { value: "flac", label: "FLAC (lossless)" },
        { value: "mp3", label: "MP3" },
        { value: "m4a", label: "AAC in M4A" },
      ],
    },
    {
      key: "sampleRate",
      label: "Sample rate",
      kind: "select",
      options: [
        { value: "keep", label: "Keep the track's" },
        { value: "16000", label: "16 kHz (speech)" },
        { value: "44100", label: "44.1 kHz" },
        { value: "48000", label: "48 kHz" },
      ],
    },
    {
      key: "channels",
      label: "Channels",
      kind: "select",
      options: [
        { value: "keep", label: "Keep the track's (MP3: at most stereo)" },
        { value: "1", label: "Mono" },
        { value: "2", label: "Stereo" },
      ],
    },
    {
      key: "bitrate",
      label: "Bitrate",
      kind: "select",
      options: BITRATES.map((kbps) => ({ value: kbps, label: `${kbps} kbps` })),
      visibleWhen: (config) => config.format === "mp3" || config.format === "m4a",
    },
  ],
  validate: () => [],
  summarize: (config) => textSetting(config, "format").toUpperCase(),
  requires: FFMPEG,
  resource: "media",
  execute: runExtractAudio,
  describe: describeExtractAudio,
};

/** The settings the two subtitle-track steps share. */
const subtitleTrackFields: readonly SettingField[] = [
  {
    key: "mode",
    label: "Choose by",
    kind: "select",
    options: [
      { value: "first", label: "First track" },
      { value: "language", label: "Language", hint: "A full track is preferred over a forced or SDH one." },
      { value: "number", label: "Track number" },
    ],
  },
  { key: "language", label: "Language", kind: "select", options: languageOptions, visibleWhen: modeIs("language") },
  {
    key: "trackNumber",
    label: "Track number",
    kind: "number",
    min: 1,
    max: 64,
    step: 1,
    help: "Counted from 1 among this kind of track, within each file. Files can order their tracks differently.",
    visibleWhen: modeIs("number"),
  },
  {
    key: "fallback",
    label: "If a file has no such track",
    kind: "select",
    options: [
      { value: "fail", label: "Fail that file" },
      { value: "first", label: "Use the first track" },
    ],
    help: FALLBACK_HELP,
    visibleWhen: modeIsNot("first"),
  },
];

function subtitleTrackStep(
  own: Pick<ActionDefinition, "id" | "title" | "description" | "icon" | "outputs" | "execute" | "describe">,
): ActionDefinition {
  return {
    ...own,
    version: 1,
    category: "media",
    inputs: [{ id: "info", label: "Tracks", accepts: ["media-info"], required: true }],
    defaults: { mode: "language", language: "en", trackNumber: 1, fallback: "fail" },
    fields: subtitleTrackFields,
    validate: languageChoiceCheck("Pick a language for the subtitle track."),
    summarize: trackChoiceSummary("First track"),
    requires: FFMPEG,
    resource: "media",
    execute: own.execute,
    describe: own.describe,
  };
}

export const extractSubtitlesAction = subtitleTrackStep({
  id: "media.extractSubtitles",
  title: "Extract subtitles",
  description:
    "Pulls a text subtitle track (SRT, ASS, WebVTT…) out of a video's container. Image tracks use Extract image subtitles.",
  icon: "closed_caption",
  outputs: [{ id: "subtitles", label: "Subtitles", type: "subtitles" }],
  execute: runExtractSubtitles,
  describe: describeExtractSubtitles,
});

export const extractImageSubtitlesAction = subtitleTrackStep({
  id: "media.extractImageSubtitles",
  title: "Extract image subtitles",
  description:
    "Pulls a PGS (Blu-ray) or VobSub (DVD) track out of a video as the image file it is. Convert to text turns it into subtitles.",
  icon: "image",
  outputs: [{ id: "file", label: "Image subtitles", type: "raw-subtitle-file" }],
  execute: runExtractImageSubtitles,
  describe: describeExtractImageSubtitles,
});
