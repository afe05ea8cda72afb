import { describe, expect, it } from "vitest";
import type { EnvironmentCheck, Requirements } from "./actionTypes";
import { buildTemplate, WorkflowTemplates, type WorkflowTemplate } from "./templates";
import { testRegistry } from "./testWorkflows";
import { checkEnvironment, validateWorkflow } from "./validation";

type Row = {
  id: string;
  title: string;
  /** [key, action, [column, row], settings over the defaults]. */
  nodes: [string, string, [number, number], Record<string, unknown>?][];
  /** "key.port->key.port". */
  connections: string[];
};

const viaTrack = ["in.media->inspect.media", "inspect.info->track.info", "in.media->asr.media", "track.track->asr.track"];
const asrSteps = (row: number): Row["nodes"] => [
  ["in", "input.media", [0, row]],
  ["inspect", "media.inspect", [1, row]],
  ["track", "media.selectAudio", [2, row]],
  ["asr", "transcribe", [3, row]],
];
const srt = { format: "srt" };
const srtRewrap = { format: "srt", rewrap: true };

/** The 19 templates as the user is shown them: their steps, places, settings and wiring. */
const ROWS: Row[] = [
  {
    id: "transcribe-to-srt",
    title: "Video to SRT",
    nodes: [...asrSteps(0), ["file", "subtitles.makeFile", [4, 0], srt], ["out", "export", [5, 0]]],
    connections: [...viaTrack, "asr.subtitles->file.subtitles", "file.file->out.file"],
  },
  {
    id: "cleanup-subtitles",
    title: "Clean up subtitles",
    nodes: [
      ["in", "input.subtitles", [0, 0]],
      ["clean", "subtitles.cleanup", [1, 0]],
      ["file", "subtitles.makeFile", [2, 0], { format: "same" }],
      ["out", "export", [3, 0], { template: "{filename}.clean" }],
    ],
    connections: ["in.subtitles->clean.subtitles", "clean.subtitles->file.subtitles", "file.file->out.file"],
  },
  {
    id: "translate-subtitles",
    title: "Translate subtitles",
    nodes: [
      ["in", "input.subtitles", [0, 0]],
      ["translate", "subtitles.translate", [1, 0]],
      ["file", "subtitles.makeFile", [2, 0], { format: "same", rewrap: true }],
      ["out", "export", [3, 0]],
    ],
    connections: ["in.subtitles->translate.subtitles", "translate.subtitles->file.subtitles", "file.file->out.file"],
  },
  {
    id: "transcribe-clean-translate",
    title: "Video to translated SRT",
    nodes: [
      ...asrSteps(1),
      ["clean", "subtitles.cleanup", [4, 1]],
      ["translate", "subtitles.translate", [5, 1]],
      ["file", "subtitles.makeFile", [6, 1], srtRewrap],
      ["out", "export", [7, 1]],
    ],
    connections: [
      ...viaTrack,
      "asr.subtitles->clean.subtitles",
      "clean.subtitles->translate.subtitles",
      "translate.subtitles->file.subtitles",
      "file.file->out.file",
    ],
  },
  {
    id: "extract-audio",
    title: "Folder to audio files",
    nodes: [
      ["in", "input.media", [0, 0]],
      ["inspect", "media.inspect", [1, 0]],
      ["track", "media.selectAudio", [2, 0]],
      ["audio", "media.extractAudio", [3, 0]],
      ["out", "export", [4, 0], { template: "{name}" }],
    ],
    connections: ["in.media->inspect.media", "inspect.info->track.info", "in.media->audio.media", "track.track->audio.track", "audio.audio->out.file"],
  },
  {
    id: "extract-subtitles",
    title: "Videos to subtitle files",
    nodes: [
      ["in", "input.media", [0, 0]],
      ["inspect", "media.inspect", [1, 0]],
      ["extract", "media.extractSubtitles", [2, 0], { mode: "first" }],
      ["file", "subtitles.makeFile", [3, 0], srt],
      ["out", "export", [4, 0]],
    ],
    connections: ["in.media->inspect.media", "inspect.info->extract.info", "extract.subtitles->file.subtitles", "file.file->out.file"],
  },
  {
    id: "ocr-video-subtitles",
    title: "Image subtitles to SRT",
    nodes: [
      ["in", "input.media", [0, 0]],
      ["inspect", "media.inspect", [1, 0]],
      ["extract", "media.extractImageSubtitles", [2, 0], { mode: "first" }],
      ["convert", "subtitles.convert", [3, 0]],
      ["file", "subtitles.makeFile", [4, 0], srt],
      ["out", "export", [5, 0]],
    ],
    connections: [
      "in.media->inspect.media",
      "inspect.info->extract.info",
      "extract.file->convert.file",
      "convert.subtitles->file.subtitles",
      "file.file->out.file",
    ],
  },
  {
    id: "ai-cleanup-subtitles",
    title: "Polish subtitles with AI",
    nodes: [
      ["in", "input.subtitles", [0, 0]],
      ["clean", "subtitles.cleanup", [1, 0]],
      ["ai", "subtitles.aiCleanup", [2, 0]],
      ["file", "subtitles.makeFile", [3, 0], { format: "same" }],
      ["out", "export", [4, 0], { template: "{filename}.polished" }],
    ],
    connections: ["in.subtitles->clean.subtitles", "clean.subtitles->ai.subtitles", "ai.subtitles->file.subtitles", "file.file->out.file"],
  },
  {
    id: "shift-subtitles",
    title: "Shift subtitle timing",
    nodes: [
      ["in", "input.subtitles", [0, 0]],
      ["shift", "subtitles.shift", [1, 0]],
      ["file", "subtitles.makeFile", [2, 0], { format: "same" }],
      ["out", "export", [3, 0], { template: "{filename}.shifted" }],
    ],
    connections: ["in.subtitles->shift.subtitles", "shift.subtitles->file.subtitles", "file.file->out.file"],
  },
  {
    id: "sync-subtitles",
    title: "Sync subtitles to the video",
    nodes: [
      ["in", "input.subtitles", [0, 0]],
      ["sync", "subtitles.sync", [1, 0]],
      ["file", "subtitles.makeFile", [2, 0], { format: "same" }],
      ["out", "export", [3, 0], { template: "{filename}.synced" }],
    ],
    connections: ["in.subtitles->sync.subtitles", "sync.subtitles->file.subtitles", "file.file->out.file"],
  },
  {
    id: "style-subtitles",
    title: "Colour and position subtitles",
    nodes: [
      ["in", "input.subtitles", [0, 0]],
      ["colour", "subtitles.color", [1, 0]],
      ["position", "subtitles.position", [2, 0]],
      ["file", "subtitles.makeFile", [3, 0], { format: "ass" }],
      ["out", "export", [4, 0], { template: "{filename}.styled" }],
    ],
    connections: [
      "in.subtitles->colour.subtitles",
      "colour.subtitles->position.subtitles",
      "position.subtitles->file.subtitles",
      "file.file->out.file",
    ],
  },
  {
    id: "transcribe-and-embed",
    title: "Video to video with subtitles",
    nodes: [...asrSteps(0), ["file", "subtitles.makeFile", [4, 0], srt], ["embed", "media.embed", [5, 0]]],
    connections: [...viaTrack, "asr.subtitles->file.subtitles", "in.media->embed.media", "file.file->embed.file"],
  },
  {
    id: "translate-and-embed",
    title: "Add translated subtitles to videos",
    nodes: [
      ["in", "input.media", [0, 0]],
      ["inspect", "media.inspect", [1, 0]],
      ["extract", "media.extractSubtitles", [2, 0], { mode: "first" }],
      ["translate", "subtitles.translate", [3, 0]],
      ["file", "subtitles.makeFile", [4, 0], srtRewrap],
      ["embed", "media.embed", [5, 0]],
    ],
    connections: [
      "in.media->inspect.media",
      "inspect.info->extract.info",
      "extract.subtitles->translate.subtitles",
      "translate.subtitles->file.subtitles",
      "in.media->embed.media",
      "file.file->embed.file",
    ],
  },
  {
    id: "embed-sidecars",
    title: "Put subtitle files into their videos",
    nodes: [
      ["in", "input.media", [0, 0]],
      ["embed", "media.embed", [1, 0], { sidecars: true, makeDefault: false }],
    ],
    connections: ["in.media->embed.media"],
  },
  {
    id: "video-to-many-languages",
    title: "Video to subtitles in three languages",
    nodes: [
      ...asrSteps(1),
      ["clean", "subtitles.cleanup", [4, 1]],
      ["origFile", "subtitles.makeFile", [5, 0], srt],
      ["origOut", "export", [6, 0]],
      ["tr1", "subtitles.translate", [5, 1], { targetLanguage: "es" }],
      ["file1", "subtitles.makeFile", [6, 1], srtRewrap],
      ["out1", "export", [7, 1]],
      ["tr2", "subtitles.translate", [5, 2], { targetLanguage: "fr" }],
      ["file2", "subtitles.makeFile", [6, 2], srtRewrap],
      ["out2", "export", [7, 2]],
    ],
    connections: [
      ...viaTrack,
      "asr.subtitles->clean.subtitles",
      "clean.subtitles->origFile.subtitles",
      "origFile.file->origOut.file",
      "clean.subtitles->tr1.subtitles",
      "tr1.subtitles->file1.subtitles",
      "file1.file->out1.file",
      "clean.subtitles->tr2.subtitles",
      "tr2.subtitles->file2.subtitles",
      "file2.file->out2.file",
    ],
  },
  {
    id: "video-complete-package",
    title: "Video to a fully subtitled copy",
    nodes: [
      ...asrSteps(1),
      ["clean", "subtitles.cleanup", [4, 1]],
      ["origFile", "subtitles.makeFile", [5, 0], srt],
      ["origOut", "export", [6, 0]],
      ["translate", "subtitles.translate", [5, 1]],
      ["file", "subtitles.makeFile", [6, 1], srtRewrap],
      ["out", "export", [7, 1]],
      ["embed", "media.embed", [7, 2]],
    ],
    connections: [
      ...viaTrack,
      "asr.subtitles->clean.subtitles",
      "clean.subtitles->origFile.subtitles",
      "origFile.file->origOut.file",
      "clean.subtitles->translate.subtitles",
      "translate.subtitles->file.subtitles",
      "file.file->out.file",
      "in.media->embed.media",
      "file.file->embed.file",
      "origFile.file->embed.extra",
    ],
  },
  {
    id: "ocr-translate",
    title: "Image subtitles to a translated SRT",
    nodes: [
      ["in", "input.media", [0, 1]],
      ["inspect", "media.inspect", [1, 1]],
      ["extract", "media.extractImageSubtitles", [2, 1], { mode: "first" }],
      ["convert", "subtitles.convert", [3, 1]],
      ["clean", "subtitles.cleanup", [4, 1]],
      ["origFile", "subtitles.makeFile", [5, 0], srt],
      ["origOut", "export", [6, 0]],
      ["translate", "subtitles.translate", [5, 1]],
      ["file", "subtitles.makeFile", [6, 1], srtRewrap],
      ["out", "export", [7, 1]],
    ],
    connections: [
      "in.media->inspect.media",
      "inspect.info->extract.info",
      "extract.file->convert.file",
      "convert.subtitles->clean.subtitles",
      "clean.subtitles->origFile.subtitles",
      "origFile.file->origOut.file",
      "clean.subtitles->translate.subtitles",
      "translate.subtitles->file.subtitles",
      "file.file->out.file",
    ],
  },
  {
    id: "subtitle-restoration",
    title: "Restore old subtitle files",
    nodes: [
      ["in", "input.subtitles", [0, 0]],
      ["clean", "subtitles.cleanup", [1, 0]],
      ["sync", "subtitles.sync", [2, 0]],
      ["ai", "subtitles.aiCleanup", [3, 0]],
      ["file", "subtitles.makeFile", [4, 0], { format: "same" }],
      ["out", "export", [5, 0], { template: "{filename}.restored" }],
    ],
    connections: [
      "in.subtitles->clean.subtitles",
      "clean.subtitles->sync.subtitles",
      "sync.subtitles->ai.subtitles",
      "ai.subtitles->file.subtitles",
      "file.file->out.file",
    ],
  },
  {
    id: "subtitles-translate-and-style",
    title: "Subtitle files to translated, styled ASS",
    nodes: [
      ["in", "input.subtitles", [0, 1]],
      ["clean", "subtitles.cleanup", [1, 1]],
      ["origFile", "subtitles.makeFile", [2, 0], { format: "same" }],
      ["origOut", "export", [3, 0], { template: "{filename}.clean" }],
      ["translate", "subtitles.translate", [2, 1]],
      ["colour", "subtitles.color", [3, 1]],
      ["position", "subtitles.position", [4, 1]],
      ["file", "subtitles.makeFile", [5, 1], { format: "ass" }],
      ["out", "export", [6, 1], { template: "{name}.{language}.styled" }],
    ],
    connections: [
      "in.subtitles->clean.subtitles",
      "clean.subtitles->origFile.subtitles",
      "origFile.file->origOut.file",
      "clean.subtitles->translate.subtitles",
      "translate.subtitles->colour.subtitles",
      "colour.subtitles->position.subtitles",
      "position.subtitles->file.subtitles",
      "file.file->out.file",
    ],
  },
];

const NOW = new Date("2025-05-05T10:00:00.000Z");

describe("WorkflowTemplates", () => {
  it("offers the 19 templates in the order shown to the user", () => {
    expect(WorkflowTemplates.map((t) => [t.id, t.title])).toEqual(ROWS.map((row) => [row.id, row.title]));
    for (const template of WorkflowTemplates) expect(template.description, template.id).not.toBe("");
  });

  it.each(ROWS)("$id builds its steps, places, settings and wiring", (row) => {
    const template = WorkflowTemplates.find((t) => t.id === row.id) as WorkflowTemplate;
    const built = buildTemplate(template, testRegistry, NOW);
    expect(built).toMatchObject({
      schemaVersion: 1,
      name: row.title,
      createdAt: NOW.toISOString(),
      updatedAt: NOW.toISOString(),
      execution: { onFileError: "continue" },
    });
    expect(built.id).toMatch(/^wf-.+/);
    const keyOf = new Map(built.nodes.map((n, i) => [n.id, row.nodes[i]?.[0]]));
    expect(
      built.nodes.map((n) => [keyOf.get(n.id), n.type, [n.position.x / 300, n.position.y / 190], n.config]),
    ).toEqual(
      row.nodes.map(([key, action, at, config]) => [key, action, at, { ...testRegistry.get(action)?.defaults, ...config }]),
    );
    expect(built.connections.map((c) => `${keyOf.get(c.source)}.${c.sourcePort}->${keyOf.get(c.target)}.${c.targetPort}`)).toEqual(
      row.connections,
    );
  });

  it("builds every template into a workflow whose only issue is the empty input", () => {
    const everythingThere: EnvironmentCheck = { environmentProblems: (_: Requirements) => [] };
    for (const template of WorkflowTemplates) {
      const built = buildTemplate(template, testRegistry);
      const issues = [...validateWorkflow(built, testRegistry).issues, ...checkEnvironment(built, testRegistry, everythingThere)];
      const input = built.nodes.find((n) => n.type.startsWith("input."));
      expect(issues, template.id).toEqual([
        {
          severity: "warning",
          code: "empty-input",
          message: "No files have been added yet. Add files or a folder, or drop them on this screen.",
          nodeId: input?.id,
        },
      ]);
    }
  });

  it("reports a refused connection as a fault of the template", () => {
    const broken: WorkflowTemplate = {
      id: "broken",
      title: "Broken",
      description: "",
      nodes: [
        { key: "in", action: "input.subtitles", at: [0, 0] },
        { key: "inspect", action: "media.inspect", at: [1, 0] },
      ],
      connections: [{ from: "in.subtitles", to: "inspect.media" }],
    };
    expect(() => buildTemplate(broken, testRegistry)).toThrow("Template wiring is wrong: Video does not take subtitles.");
  });

  it("gives each build fresh ids and settings of its own", () => {
    const template = WorkflowTemplates[0];
    const first = buildTemplate(template, testRegistry);
    const second = buildTemplate(template, testRegistry);
    expect(second.id).not.toBe(first.id);
    expect(second.nodes.map((n) => n.id)).not.toContain(first.nodes[0].id);
    (first.nodes[0].config.paths as string[]).push("/x.mkv");
    expect(second.nodes[0].config.paths).toEqual([]);
    expect(buildTemplate(template, testRegistry).nodes[0].config.paths).toEqual([]);
  });

  it("takes Translate's target from the user's setting unless the template sets it", () => {
    window.localStorage.setItem("translationTargetLanguage", "de");
    const languages = (id: string) =>
      buildTemplate(WorkflowTemplates.find((t) => t.id === id) as WorkflowTemplate, testRegistry)
        .nodes.filter((n) => n.type === "subtitles.translate")
        .map((n) => n.config.targetLanguage);
    expect(languages("translate-subtitles")).toEqual(["de"]);
    expect(languages("video-to-many-languages")).toEqual(["es", "fr"]);
  });
});
