import { describe, expect, it } from "vitest";
import type { ActionDefinition } from "../model/actionTypes";
import { testRegistry } from "../model/testWorkflows";
import { mergeWithDefaults, newNode } from "../model/workflowModel";
import { settingIssues } from "../model/validation";

function action(id: string): ActionDefinition {
  const found = testRegistry.get(id);
  if (!found) throw new Error(`no action ${id}`);
  return found;
}

/** "id: in*(types), … -> out(type)… [resource]": the ports as the action table gives them. */
function portLine(a: ActionDefinition): string {
  const inputs = a.inputs.map((i) => `${i.id}${i.required ? "*" : ""}${i.strict ? "!" : ""}(${i.accepts.join("|")}) "${i.label}"`);
  const outputs = a.outputs.map((o) => `${o.id}(${o.type}) "${o.label}"`);
  return `${a.id}: ${inputs.join(", ") || "-"} -> ${outputs.join(", ")} [${a.resource}${a.usesLayout ? ", layout" : ""}] ${a.category}`;
}

it("gives every action the ports, resource and category of the action table", () => {
  expect(testRegistry.list().map(portLine)).toEqual([
    'input.media: - -> media(media-file) "Video" [light] input',
    'input.subtitles: - -> subtitles(subtitles) "Subtitles" [light] input',
    'input.convertible: - -> file(raw-subtitle-file) "Subtitle file" [light] input',
    'media.inspect: media*!(media-file) "Video" -> info(media-info) "Tracks" [media] media',
    'media.selectAudio: info*(media-info) "Tracks" -> track(audio-selection) "Audio track" [light] media',
    'media.extractAudio: media*(media-file) "Video", track(audio-selection) "Audio track" -> audio(audio-asset) "Audio" [media] media',
    'transcribe: media*(media-file) "Video", track(audio-selection) "Audio track" -> subtitles(subtitles) "Transcript" [whisper, layout] transcription',
    'subtitles.convert: file*(raw-subtitle-file) "Image subtitles" -> subtitles(subtitles) "Subtitles" [compute] subtitles',
    'subtitles.cleanup: subtitles*(subtitles) "Subtitles" -> subtitles(subtitles) "Cleaned" [light, layout] subtitles',
    'subtitles.translate: subtitles*(subtitles) "Subtitles" -> subtitles(subtitles) "Translated" [network] subtitles',
    'subtitles.makeFile: subtitles*(subtitles) "Subtitles" -> file(subtitle-file) "Subtitle file" [light, layout] subtitles',
    'subtitles.sync: subtitles*(subtitles) "Subtitles", media(media-file) "Video", track(audio-selection) "Audio track" -> subtitles(subtitles) "Synchronised" [compute] subtitles',
    'subtitles.aiCleanup: subtitles*(subtitles) "Subtitles" -> subtitles(subtitles) "Cleaned" [network] subtitles',
    'media.extractSubtitles: info*(media-info) "Tracks" -> subtitles(subtitles) "Subtitles" [media] media',
    'media.extractImageSubtitles: info*(media-info) "Tracks" -> file(raw-subtitle-file) "Image subtitles" [media] media',
    'media.embed: media*(media-file) "Video", file(subtitle-file) "Subtitle file", extra(subtitle-file) "Second subtitle file" -> saved(output-file) "Video with subtitles" [compute] output',
    'subtitles.shift: subtitles*(subtitles) "Subtitles" -> subtitles(subtitles) "Shifted" [light] subtitles',
    'subtitles.shiftSection: subtitles*(subtitles) "Subtitles" -> subtitles(subtitles) "Shifted" [light] subtitles',
    'subtitles.color: subtitles*(subtitles) "Subtitles" -> subtitles(subtitles) "Coloured" [light] subtitles',
    'subtitles.position: subtitles*(subtitles) "Subtitles" -> subtitles(subtitles) "Positioned" [light] subtitles',
    'export: file*(subtitle-file|audio-asset) "File" -> saved(output-file) "Saved file" [light] output',
  ]);
});

it("gives every action defaults its own checks accept", () => {
  for (const a of testRegistry.list()) {
    const found = settingIssues(a, mergeWithDefaults(a, {})).filter((issue) => issue.code !== "empty-input");
    expect(found, a.id).toEqual([]);
    for (const field of a.fields) expect(Object.keys(a.defaults), `${a.id}.${field.key}`).toContain(field.key);
  }
});

describe("defaults that follow the user's settings", () => {
  it("read the settings when a node is made, not when the module loads", () => {
    const before = newNode(testRegistry, "transcribe", { x: 0, y: 0 }).config;
    expect(before).toEqual({ language: "en", model: "base", vocabulary: "" });
    expect(newNode(testRegistry, "subtitles.translate", { x: 0, y: 0 }).config.targetLanguage).toBe("es");

    window.localStorage.setItem("transcriptionLanguage", "nl");
    window.localStorage.setItem("transcriptionModel", "parakeet");
    window.localStorage.setItem("translationTargetLanguage", "fr");
    expect(newNode(testRegistry, "transcribe", { x: 0, y: 0 }).config).toEqual({ language: "nl", model: "parakeet", vocabulary: "" });
    expect(newNode(testRegistry, "subtitles.translate", { x: 0, y: 0 }).config.targetLanguage).toBe("fr");
    expect(mergeWithDefaults(action("transcribe"), { language: "de" })).toEqual({ language: "de", model: "parakeet", vocabulary: "" });
  });

  it("give Clean up the Clean Up tool's default rule set, a fresh copy each time", () => {
    const first = action("subtitles.cleanup").defaults.options as Record<string, unknown>;
    first.remove_sdh = false;
    expect(action("subtitles.cleanup").defaults.options).toMatchObject({ remove_sdh: true, min_duration_ms: 500, min_gap_ms: 40, max_repetitions: 2 });
  });
});

describe("summaries", () => {
  it.each([
    { id: "input.media", config: {}, text: "Nothing added yet" },
    { id: "input.subtitles", config: { paths: ["/a"] }, text: "1 file or folder" },
    { id: "input.convertible", config: { paths: ["/a", "/b", "/c"] }, text: "3 files or folders" },
    { id: "media.selectAudio", config: {}, text: "The default track" },
    { id: "media.selectAudio", config: { mode: "number", trackNumber: 2 }, text: "Track 2" },
    { id: "media.selectAudio", config: { mode: "language", language: "de" }, text: "German track" },
    { id: "media.extractSubtitles", config: {}, text: "English track" },
    { id: "media.extractImageSubtitles", config: { mode: "first" }, text: "First track" },
    { id: "media.extractAudio", config: {}, text: "FLAC" },
    { id: "transcribe", config: { language: "und", model: "parakeet" }, text: "Auto-detect · Parakeet 0.6B v3" },
    { id: "transcribe", config: { language: "nl", model: "large-v3" }, text: "Dutch · Large (v3)" },
    { id: "subtitles.convert", config: {}, text: "OCR for image subtitles" },
    { id: "subtitles.cleanup", config: {}, text: "10 rules on" },
    { id: "subtitles.aiCleanup", config: {}, text: "fix" },
    { id: "subtitles.aiCleanup", config: { fix: false, flow: true, tighten: true }, text: "flow · tighten" },
    { id: "subtitles.translate", config: { targetLanguage: "de" }, text: "→ German" },
    { id: "subtitles.makeFile", config: {}, text: "Same as the input" },
    { id: "subtitles.makeFile", config: { format: "vtt" }, text: "VTT" },
    { id: "subtitles.sync", config: {}, text: "To the video's audio" },
    { id: "subtitles.shift", config: {}, text: "+1 s" },
    { id: "subtitles.shift", config: { seconds: -2.5 }, text: "-2.5 s" },
    { id: "subtitles.shiftSection", config: { first: 5, seconds: 0.5 }, text: "5–100 · +0.5 s" },
    { id: "subtitles.color", config: {}, text: "#ffff00" },
    { id: "subtitles.color", config: { color: "" }, text: "Remove colour" },
    { id: "subtitles.position", config: { alignment: "8" }, text: "Top" },
    { id: "subtitles.position", config: { alignment: "0" }, text: "Clear positioning" },
    { id: "media.embed", config: {}, text: "Adds subtitle tracks" },
    { id: "media.embed", config: { removeExisting: true, sidecars: true }, text: "Replaces its subtitle tracks, with the files beside it" },
    { id: "export", config: {}, text: "Next to original · {name}.{language}" },
    { id: "export", config: { destination: "folder", template: "{name}" }, text: "Folder · {name}" },
  ])("$id with $config: $text", ({ id, config, text }) => {
    const a = action(id);
    expect(a.summarize?.(mergeWithDefaults(a, config))).toBe(text);
  });

  it("counts one rule on in the singular", () => {
    const only = Object.fromEntries(Object.keys(action("subtitles.cleanup").defaults.options as object).map((key) => [key, key === "remove_sdh" ? true : key.endsWith("ms") || key === "max_repetitions" ? 1 : false]));
    expect(action("subtitles.cleanup").summarize?.({ options: only })).toBe("1 rule on");
  });
});

describe("Transcribe's language checks", () => {
  const check = (config: Record<string, unknown>) => action("transcribe").validate(mergeWithDefaults(action("transcribe"), config));

  it.each([
    {
      name: "Whisper without a language",
      config: { model: "base", language: "und" },
      issues: [
        {
          severity: "error",
          code: "language-needed",
          message: "Whisper has to be told the spoken language. Choose it, or pick Qwen3-ASR or Parakeet, which detect it.",
        },
      ],
    },
    { name: "Whisper with a language", config: { model: "small", language: "tr" }, issues: [] },
    { name: "Parakeet detecting", config: { model: "parakeet", language: "und" }, issues: [] },
    {
      name: "Parakeet told a language it lacks",
      config: { model: "parakeet", language: "tr" },
      issues: [
        {
          severity: "warning",
          code: "language-not-covered",
          message:
            "Parakeet does not recognise Turkish: it would write the speech as nonsense in another language, with no error. Use a Whisper model for Turkish.",
        },
        {
          severity: "warning",
          code: "language-label",
          message: "Parakeet detects the language itself, so “Turkish” only labels the result. Choose Auto-detect unless you are sure.",
        },
      ],
    },
    {
      name: "Qwen3-ASR told a language",
      config: { model: "qwen3-asr", language: "zh" },
      issues: [
        {
          severity: "warning",
          code: "language-label",
          message: "Qwen3-ASR detects the language itself, so “Chinese” only labels the result. Choose Auto-detect unless you are sure.",
        },
      ],
    },
  ])("$name", ({ config, issues }) => {
    expect(check(config)).toEqual(issues);
  });

  it("shows the vocabulary hint only for an engine that takes one", () => {
    const vocabulary = action("transcribe").fields.find((field) => field.key === "vocabulary");
    expect(vocabulary?.visibleWhen?.({ model: "medium" })).toBe(true);
    expect(vocabulary?.visibleWhen?.({ model: "parakeet" })).toBe(false);
  });
});
