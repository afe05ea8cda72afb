// The ready-made workflows offered for a new workflow, as data, and the one builder that turns
// a template into a new, unsaved workflow named by its title.
import type { ActionRegistry } from "./actionRegistry";
import { ROW_SPACING_Y, STEP_SPACING_X } from "./editing";
import type { WorkflowConfig, WorkflowDefinition } from "./types";
import { connectPorts, newNode, newWorkflow } from "./workflowModel";

export interface TemplateNode {
  /** Names the node while the template is built. */
  key: string;
  action: string;
  /** Laid over the action's defaults. */
  config?: WorkflowConfig;
  /** [column, row]. */
  at: readonly [number, number];
}

/** "key.port". */
type PortRef = `${string}.${string}`;

export interface TemplateConnection {
  from: PortRef;
  to: PortRef;
}

export interface WorkflowTemplate {
  id: string;
  title: string;
  description: string;
  nodes: readonly TemplateNode[];
  connections: readonly TemplateConnection[];
}

function wire(from: PortRef, to: PortRef): TemplateConnection {
  return { from, to };
}

/** Consecutive steps that pass subtitles on: each feeds the next's "subtitles" input. */
function subtitleChain(...keys: string[]): TemplateConnection[] {
  return keys.slice(1).map((key, i) => wire(`${keys[i]}.subtitles`, `${key}.subtitles`));
}

const SRT = { format: "srt" };
const SRT_REWRAPPED = { format: "srt", rewrap: true };
const SAME = { format: "same" };

/** Video input → Inspect media → Select audio track → Transcribe, in `row`. */
function transcribeSteps(row: number): TemplateNode[] {
  return [
    { key: "in", action: "input.media", at: [0, row] },
    { key: "inspect", action: "media.inspect", at: [1, row] },
    { key: "track", action: "media.selectAudio", at: [2, row] },
    { key: "asr", action: "transcribe", at: [3, row] },
  ];
}

const transcribeWiring: TemplateConnection[] = [
  wire("in.media", "inspect.media"),
  wire("inspect.info", "track.info"),
  wire("in.media", "asr.media"),
  wire("track.track", "asr.track"),
];

/** Transcribe → Clean up, then the original saved as SRT above the clean-up's row. */
function cleanedTranscriptSteps(): TemplateNode[] {
  return [
    ...transcribeSteps(1),
    { key: "clean", action: "subtitles.cleanup", at: [4, 1] },
    { key: "origFile", action: "subtitles.makeFile", config: SRT, at: [5, 0] },
    { key: "origOut", action: "export", at: [6, 0] },
  ];
}

const cleanedTranscriptWiring: TemplateConnection[] = [
  ...transcribeWiring,
  wire("asr.subtitles", "clean.subtitles"),
  wire("clean.subtitles", "origFile.subtitles"),
  wire("origFile.file", "origOut.file"),
];

/** Subtitle files → the given steps → Create subtitle file (same format) → Export with the name template. */
function subtitleFileTemplate(
  head: Omit<WorkflowTemplate, "nodes" | "connections">,
  steps: readonly { key: string; action: string }[],
  template: string | undefined,
  file: WorkflowConfig = SAME,
): WorkflowTemplate {
  const keys = ["in", ...steps.map((step) => step.key), "file"];
  return {
    ...head,
    nodes: [
      { key: "in", action: "input.subtitles", at: [0, 0] },
      ...steps.map((step, i) => ({ ...step, at: [i + 1, 0] as const })),
      { key: "file", action: "subtitles.makeFile", config: file, at: [steps.length + 1, 0] },
      { key: "out", action: "export", ...(template ? { config: { template } } : {}), at: [steps.length + 2, 0] },
    ],
    connections: [...subtitleChain(...keys), wire("file.file", "out.file")],
  };
}

export const WorkflowTemplates: readonly WorkflowTemplate[] = [
  {
    id: "transcribe-to-srt",
    title: "Video to SRT",
    description: "Pick the audio track, transcribe it on this computer and save an SRT.",
    nodes: [
      ...transcribeSteps(0),
      { key: "file", action: "subtitles.makeFile", config: SRT, at: [4, 0] },
      { key: "out", action: "export", at: [5, 0] },
    ],
    connections: [...transcribeWiring, wire("asr.subtitles", "file.subtitles"), wire("file.file", "out.file")],
  },
  subtitleFileTemplate(
    {
      id: "cleanup-subtitles",
      title: "Clean up subtitles",
      description: "Run the clean-up rules over existing subtitle files and save the result.",
    },
    [{ key: "clean", action: "subtitles.cleanup" }],
    "{filename}.clean",
  ),
  subtitleFileTemplate(
    {
      id: "translate-subtitles",
      title: "Translate subtitles",
      description: "Translate existing subtitle files with DeepSeek and save them.",
    },
    [{ key: "translate", action: "subtitles.translate" }],
    undefined,
    { format: "same", rewrap: true },
  ),
  {
    id: "transcribe-clean-translate",
    title: "Video to translated SRT",
    description: "Pick the audio track, transcribe, clean up, translate and save an SRT in the new language.",
    nodes: [
      ...transcribeSteps(1),
      { key: "clean", action: "subtitles.cleanup", at: [4, 1] },
      { key: "translate", action: "subtitles.translate", at: [5, 1] },
      { key: "file", action: "subtitles.makeFile", config: SRT_REWRAPPED, at: [6, 1] },
      { key: "out", action: "export", at: [7, 1] },
    ],
    connections: [...transcribeWiring, ...subtitleChain("asr", "clean", "translate", "file"), wire("file.file", "out.file")],
  },
  {
    id: "extract-audio",
    title: "Folder to audio files",
    description: "Take one audio track from every video in a folder and save it as FLAC.",
    nodes: [
      { key: "in", action: "input.media", at: [0, 0] },
      { key: "inspect", action: "media.inspect", at: [1, 0] },
      { key: "track", action: "media.selectAudio", at: [2, 0] },
      { key: "audio", action: "media.extractAudio", at: [3, 0] },
      { key: "out", action: "export", config: { template: "{name}" }, at: [4, 0] },
    ],
    connections: [
      wire("in.media", "inspect.media"),
      wire("inspect.info", "track.info"),
      wire("in.media", "audio.media"),
      wire("track.track", "audio.track"),
      wire("audio.audio", "out.file"),
    ],
  },
  {
    id: "extract-subtitles",
    title: "Videos to subtitle files",
    description: "Pull a text subtitle track out of every video in a folder and save it as an SRT.",
    nodes: [
      { key: "in", action: "input.media", at: [0, 0] },
      { key: "inspect", action: "media.inspect", at: [1, 0] },
      { key: "extract", action: "media.extractSubtitles", config: { mode: "first" }, at: [2, 0] },
      { key: "file", action: "subtitles.makeFile", config: SRT, at: [3, 0] },
      { key: "out", action: "export", at: [4, 0] },
    ],
    connections: [
      wire("in.media", "inspect.media"),
      wire("inspect.info", "extract.info"),
      wire("extract.subtitles", "file.subtitles"),
      wire("file.file", "out.file"),
    ],
  },
  {
    id: "ocr-video-subtitles",
    title: "Image subtitles to SRT",
    description: "Pull a Blu-ray (PGS) or DVD (VobSub) subtitle track out of each video, read it with OCR and save an SRT.",
    nodes: [
      { key: "in", action: "input.media", at: [0, 0] },
      { key: "inspect", action: "media.inspect", at: [1, 0] },
      { key: "extract", action: "media.extractImageSubtitles", config: { mode: "first" }, at: [2, 0] },
      { key: "convert", action: "subtitles.convert", at: [3, 0] },
      { key: "file", action: "subtitles.makeFile", config: SRT, at: [4, 0] },
      { key: "out", action: "export", at: [5, 0] },
    ],
    connections: [
      wire("in.media", "inspect.media"),
      wire("inspect.info", "extract.info"),
      wire("extract.file", "convert.file"),
      wire("convert.subtitles", "file.subtitles"),
      wire("file.file", "out.file"),
    ],
  },
  subtitleFileTemplate(
    {
      id: "ai-cleanup-subtitles",
      title: "Polish subtitles with AI",
      description: "Run the clean-up rules, then have DeepSeek fix spelling, grammar and misheard words. Needs your own key.",
    },
    [
      { key: "clean", action: "subtitles.cleanup" },
      { key: "ai", action: "subtitles.aiCleanup" },
    ],
    "{filename}.polished",
  ),
  subtitleFileTemplate(
    {
      id: "shift-subtitles",
      title: "Shift subtitle timing",
      description: "Move every subtitle in a folder of files earlier or later by the same time.",
    },
    [{ key: "shift", action: "subtitles.shift" }],
    "{filename}.shifted",
  ),
  subtitleFileTemplate(
    {
      id: "sync-subtitles",
      title: "Sync subtitles to the video",
      description: "Align each subtitle file to the audio of the video with the same name beside it.",
    },
    [{ key: "sync", action: "subtitles.sync" }],
    "{filename}.synced",
  ),
  subtitleFileTemplate(
    {
      id: "style-subtitles",
      title: "Colour and position subtitles",
      description: "Paint every subtitle one colour and place it on the screen, saved as an ASS file (the format that keeps both).",
    },
    [
      { key: "colour", action: "subtitles.color" },
      { key: "position", action: "subtitles.position" },
    ],
    "{filename}.styled",
    { format: "ass" },
  ),
  {
    id: "transcribe-and-embed",
    title: "Video to video with subtitles",
    description:
      "Transcribe each video and add the result to it as a subtitle track, saved as a new copy. The picture is not re-encoded.",
    nodes: [
      ...transcribeSteps(0),
      { key: "file", action: "subtitles.makeFile", config: SRT, at: [4, 0] },
      { key: "embed", action: "media.embed", at: [5, 0] },
    ],
    connections: [
      ...transcribeWiring,
      wire("asr.subtitles", "file.subtitles"),
      wire("in.media", "embed.media"),
      wire("file.file", "embed.file"),
    ],
  },
  {
    id: "translate-and-embed",
    title: "Add translated subtitles to videos",
    description: "Take a video's own subtitle track, translate it with DeepSeek and add the translation as another track.",
    nodes: [
      { key: "in", action: "input.media", at: [0, 0] },
      { key: "inspect", action: "media.inspect", at: [1, 0] },
      { key: "extract", action: "media.extractSubtitles", config: { mode: "first" }, at: [2, 0] },
      { key: "translate", action: "subtitles.translate", at: [3, 0] },
      { key: "file", action: "subtitles.makeFile", config: SRT_REWRAPPED, at: [4, 0] },
      { key: "embed", action: "media.embed", at: [5, 0] },
    ],
    connections: [
      wire("in.media", "inspect.media"),
      wire("inspect.info", "extract.info"),
      ...subtitleChain("extract", "translate", "file"),
      wire("in.media", "embed.media"),
      wire("file.file", "embed.file"),
    ],
  },
  {
    id: "embed-sidecars",
    title: "Put subtitle files into their videos",
    description:
      "For every video in a folder, add the subtitle files beside it (Film.en.srt, Film.de.ass for Film.mkv) as tracks of a new copy.",
    nodes: [
      { key: "in", action: "input.media", at: [0, 0] },
      { key: "embed", action: "media.embed", config: { sidecars: true, makeDefault: false }, at: [1, 0] },
    ],
    connections: [wire("in.media", "embed.media")],
  },
  {
    id: "video-to-many-languages",
    title: "Video to subtitles in three languages",
    description: "Transcribe each video, clean it up, then save the original and two translations as separate SRT files.",
    nodes: [
      ...cleanedTranscriptSteps(),
      { key: "tr1", action: "subtitles.translate", config: { targetLanguage: "es" }, at: [5, 1] },
      { key: "file1", action: "subtitles.makeFile", config: SRT_REWRAPPED, at: [6, 1] },
      { key: "out1", action: "export", at: [7, 1] },
      { key: "tr2", action: "subtitles.translate", config: { targetLanguage: "fr" }, at: [5, 2] },
      { key: "file2", action: "subtitles.makeFile", config: SRT_REWRAPPED, at: [6, 2] },
      { key: "out2", action: "export", at: [7, 2] },
    ],
    connections: [
      ...cleanedTranscriptWiring,
      ...subtitleChain("clean", "tr1", "file1"),
      wire("file1.file", "out1.file"),
      ...subtitleChain("clean", "tr2", "file2"),
      wire("file2.file", "out2.file"),
    ],
  },
  {
    id: "video-complete-package",
    title: "Video to a fully subtitled copy",
    description:
      "Transcribe, clean up and translate each video; keep both SRT files and add both to a new copy of the video as subtitle tracks, the translation first.",
    nodes: [
      ...cleanedTranscriptSteps(),
      { key: "translate", action: "subtitles.translate", at: [5, 1] },
      { key: "file", action: "subtitles.makeFile", config: SRT_REWRAPPED, at: [6, 1] },
      { key: "out", action: "export", at: [7, 1] },
      { key: "embed", action: "media.embed", at: [7, 2] },
    ],
    connections: [
      ...cleanedTranscriptWiring,
      ...subtitleChain("clean", "translate", "file"),
      wire("file.file", "out.file"),
      wire("in.media", "embed.media"),
      wire("file.file", "embed.file"),
      wire("origFile.file", "embed.extra"),
    ],
  },
  {
    id: "ocr-translate",
    title: "Image subtitles to a translated SRT",
    description: "Read a Blu-ray or DVD subtitle track with OCR, clean it up, and save both the original and a translation.",
    nodes: [
      { key: "in", action: "input.media", at: [0, 1] },
      { key: "inspect", action: "media.inspect", at: [1, 1] },
      { key: "extract", action: "media.extractImageSubtitles", config: { mode: "first" }, at: [2, 1] },
      { key: "convert", action: "subtitles.convert", at: [3, 1] },
      { key: "clean", action: "subtitles.cleanup", at: [4, 1] },
      { key: "origFile", action: "subtitles.makeFile", config: SRT, at: [5, 0] },
      { key: "origOut", action: "export", at: [6, 0] },
      { key: "translate", action: "subtitles.translate", at: [5, 1] },
      { key: "file", action: "subtitles.makeFile", config: SRT_REWRAPPED, at: [6, 1] },
      { key: "out", action: "export", at: [7, 1] },
    ],
    connections: [
      wire("in.media", "inspect.media"),
      wire("inspect.info", "extract.info"),
      wire("extract.file", "convert.file"),
      ...subtitleChain("convert", "clean", "origFile"),
      wire("origFile.file", "origOut.file"),
      ...subtitleChain("clean", "translate", "file"),
      wire("file.file", "out.file"),
    ],
  },
  subtitleFileTemplate(
    {
      id: "subtitle-restoration",
      title: "Restore old subtitle files",
      description: "Clean up, sync to the video beside each file, polish with AI and save the result. Needs your own DeepSeek key.",
    },
    [
      { key: "clean", action: "subtitles.cleanup" },
      { key: "sync", action: "subtitles.sync" },
      { key: "ai", action: "subtitles.aiCleanup" },
    ],
    "{filename}.restored",
  ),
  {
    id: "subtitles-translate-and-style",
    title: "Subtitle files to translated, styled ASS",
    description: "Clean up each file, save the cleaned SRT, and also translate it, colour and place it and save that as an ASS file.",
    nodes: [
      { key: "in", action: "input.subtitles", at: [0, 1] },
      { key: "clean", action: "subtitles.cleanup", at: [1, 1] },
      { key: "origFile", action: "subtitles.makeFile", config: SAME, at: [2, 0] },
      { key: "origOut", action: "export", config: { template: "{filename}.clean" }, at: [3, 0] },
      { key: "translate", action: "subtitles.translate", at: [2, 1] },
      { key: "colour", action: "subtitles.color", at: [3, 1] },
      { key: "position", action: "subtitles.position", at: [4, 1] },
      { key: "file", action: "subtitles.makeFile", config: { format: "ass" }, at: [5, 1] },
      { key: "out", action: "export", config: { template: "{name}.{language}.styled" }, at: [6, 1] },
    ],
    connections: [
      ...subtitleChain("in", "clean", "origFile"),
      wire("origFile.file", "origOut.file"),
      ...subtitleChain("clean", "translate", "colour", "position", "file"),
      wire("file.file", "out.file"),
    ],
  },
];

function splitRef(ref: PortRef): [string, string] {
  const dot = ref.indexOf(".");
  return [ref.slice(0, dot), ref.slice(dot + 1)];
}

/**
 * A new, unsaved workflow named by the template's title: nodes at column × 300, row × 190 with
 * the action's defaults under the template's settings, wired by the connect rules. A refused
 * connection is a fault in the template and throws.
 */
export function buildTemplate(template: WorkflowTemplate, registry: ActionRegistry, now: Date = new Date()): WorkflowDefinition {
  let definition = newWorkflow(template.title, now);
  const ids = new Map<string, string>();
  for (const spec of template.nodes) {
    const node = newNode(registry, spec.action, { x: spec.at[0] * STEP_SPACING_X, y: spec.at[1] * ROW_SPACING_Y });
    node.config = { ...node.config, ...structuredClone(spec.config ?? {}) };
    ids.set(spec.key, node.id);
    definition = { ...definition, nodes: [...definition.nodes, node] };
  }
  for (const connection of template.connections) {
    const [fromKey, fromPort] = splitRef(connection.from);
    const [toKey, toPort] = splitRef(connection.to);
    const result = connectPorts(
      definition,
      registry,
      { node: ids.get(fromKey) ?? fromKey, port: fromPort },
      { node: ids.get(toKey) ?? toKey, port: toPort },
    );
    if (!result.ok) throw new Error(`Template wiring is wrong: ${result.reason}`);
    definition = result.definition;
  }
  return definition;
}
