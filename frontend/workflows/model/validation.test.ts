import { describe, expect, it } from "vitest";
import type { EnvironmentCheck, Requirements } from "./actionTypes";
import { WorkflowInvalidError } from "./errors";
import { link, node, ONE_FILE, testRegistry, workflow } from "./testWorkflows";
import { ISSUE_CODES, type WorkflowConnection, type WorkflowDefinition, type WorkflowNode } from "./types";
import { checkEnvironment, validateWorkflow } from "./validation";

/** Subtitle files → Create subtitle file → Export: a workflow with nothing to report. */
function subtitleChain(extraNodes: WorkflowNode[] = [], extraLinks: (string | WorkflowConnection)[] = []): WorkflowDefinition {
  return workflow(
    [node("in", "input.subtitles", ONE_FILE), node("file", "subtitles.makeFile"), node("out", "export"), ...extraNodes],
    ["in.subtitles->file.subtitles", "file.file->out.file", ...extraLinks],
  );
}

/** Video files → Transcribe (with these settings) → Create subtitle file → Export. */
function transcriptChain(transcribe: Record<string, unknown> = {}): WorkflowDefinition {
  return workflow(
    [node("in", "input.media", ONE_FILE), node("asr", "transcribe", transcribe), node("file", "subtitles.makeFile"), node("out", "export")],
    ["in.media->asr.media", "asr.subtitles->file.subtitles", "file.file->out.file"],
  );
}

/** Subtitle files → the given subtitle steps in a chain → Create subtitle file (format) → Export. */
function styledChain(steps: string[], format: string): WorkflowDefinition {
  const ids = ["in", ...steps.map((_, i) => `s${i}`), "file"];
  return workflow(
    [node("in", "input.subtitles", ONE_FILE), ...steps.map((type, i) => node(`s${i}`, type)), node("file", "subtitles.makeFile", { format }), node("out", "export")],
    [...ids.slice(1).map((id, i) => `${ids[i]}.subtitles->${id}.subtitles`), "file.file->out.file"],
  );
}

const codes = (definition: WorkflowDefinition) => validateWorkflow(definition, testRegistry).issues.map((issue) => issue.code);

describe("validateWorkflow, one case per code", () => {
  const cases: { code: string; definition: WorkflowDefinition; expected: string[] }[] = [
    {
      code: "duplicate-node",
      definition: subtitleChain([node("file", "subtitles.shift")]),
      expected: ["duplicate-node"],
    },
    {
      code: "missing-action",
      definition: subtitleChain([node("x", "subtitles.karaoke")], ["in.subtitles->x.lyrics", "x.nothing->file.subtitles"]),
      expected: ["missing-action"],
    },
    {
      code: "newer-version",
      definition: subtitleChain([node("late", "subtitles.shift", { seconds: 0 }, { version: 3 })], ["in.subtitles->late.subtitles"]),
      expected: ["newer-version", "unused-result"],
    },
    {
      code: "invalid-setting",
      definition: withConfig(subtitleChain(), "out", { template: "" }),
      expected: ["invalid-setting"],
    },
    {
      code: "empty-input",
      definition: withConfig(subtitleChain(), "in", { paths: [] }),
      expected: ["empty-input"],
    },
    { code: "language-needed", definition: transcriptChain({ language: "und" }), expected: ["language-needed"] },
    {
      code: "language-not-covered",
      definition: transcriptChain({ model: "parakeet", language: "tr" }),
      expected: ["language-not-covered", "language-label"],
    },
    { code: "language-label", definition: transcriptChain({ model: "parakeet", language: "en" }), expected: ["language-label"] },
    {
      code: "duplicate-connection",
      definition: subtitleChain([], [link("in.subtitles->file.subtitles", "file.file->out.file")]),
      expected: ["duplicate-connection"],
    },
    {
      code: "dangling-connection",
      definition: subtitleChain([], ["ghost.subtitles->file.subtitles"]),
      expected: ["dangling-connection"],
    },
    { code: "self-connection", definition: subtitleChain([], ["file.file->file.subtitles"]), expected: ["self-connection"] },
    { code: "unknown-port", definition: subtitleChain([], ["in.subtitles->file.lyrics"]), expected: ["unknown-port"] },
    { code: "incompatible-types", definition: subtitleChain([], ["in.subtitles->out.file"]), expected: ["incompatible-types"] },
    {
      code: "input-taken",
      definition: subtitleChain([], [link("in.subtitles->file.subtitles", "second")]),
      expected: ["input-taken"],
    },
    {
      code: "missing-input",
      definition: workflow([node("in", "input.subtitles", ONE_FILE), node("file", "subtitles.makeFile"), node("out", "export")], ["in.subtitles->file.subtitles"]),
      expected: ["missing-input", "unused-result"],
    },
    {
      code: "cycle",
      definition: subtitleChain([node("a", "subtitles.shift"), node("b", "subtitles.shift")], ["a.subtitles->b.subtitles", "b.subtitles->a.subtitles"]),
      expected: ["cycle", "cycle"],
    },
    {
      code: "no-source",
      definition: subtitleChain(
        [node("lone", "subtitles.shift"), node("file2", "subtitles.makeFile"), node("out2", "export")],
        ["lone.subtitles->file2.subtitles", "file2.file->out2.file"],
      ),
      expected: ["missing-input", "no-source", "no-source"],
    },
    {
      code: "multiple-sources",
      definition: workflow(
        [node("subs", "input.subtitles", ONE_FILE), node("video", "input.media", ONE_FILE), node("sync", "subtitles.sync"), node("file", "subtitles.makeFile"), node("out", "export")],
        ["subs.subtitles->sync.subtitles", "video.media->sync.media", "sync.subtitles->file.subtitles", "file.file->out.file"],
      ),
      expected: ["multiple-sources", "multiple-sources", "multiple-sources"],
    },
    {
      code: "no-input",
      definition: workflow([node("file", "subtitles.makeFile"), node("out", "export")], ["file.file->out.file"]),
      expected: ["missing-input", "no-source", "no-input"],
    },
    { code: "no-output", definition: workflow([node("in", "input.media")]), expected: ["empty-input", "no-output"] },
    {
      code: "unused-result",
      definition: subtitleChain([node("shift", "subtitles.shift")], ["in.subtitles->shift.subtitles"]),
      expected: ["unused-result"],
    },
    { code: "style-lost", definition: styledChain(["subtitles.position"], "vtt"), expected: ["style-lost"] },
    {
      code: "style-before-text",
      definition: styledChain(["subtitles.color", "subtitles.cleanup"], "srt"),
      expected: ["style-before-text"],
    },
    {
      code: "sync-own-transcript",
      definition: workflow(
        [node("in", "input.media", ONE_FILE), node("asr", "transcribe"), node("sync", "subtitles.sync"), node("file", "subtitles.makeFile"), node("out", "export")],
        ["in.media->asr.media", "asr.subtitles->sync.subtitles", "sync.subtitles->file.subtitles", "file.file->out.file"],
      ),
      expected: ["sync-own-transcript"],
    },
    {
      code: "not-embeddable",
      definition: workflow(
        [node("in", "input.media", ONE_FILE), node("asr", "transcribe"), node("file", "subtitles.makeFile", { format: "txt" }), node("embed", "media.embed")],
        ["in.media->asr.media", "asr.subtitles->file.subtitles", "in.media->embed.media", "file.file->embed.file"],
      ),
      expected: ["not-embeddable"],
    },
    {
      code: "nothing-to-embed",
      definition: workflow([node("in", "input.media", ONE_FILE), node("embed", "media.embed")], ["in.media->embed.media"]),
      expected: ["nothing-to-embed"],
    },
  ];

  it("covers every code but the environment's, which checkEnvironment reports", () => {
    expect(new Set(cases.map((c) => c.code))).toEqual(new Set(ISSUE_CODES.filter((code) => code !== "environment")));
  });

  it.each(cases)("$code", ({ definition, expected }) => {
    expect(codes(definition)).toEqual(expected);
  });

  it("finds nothing in a well-built chain", () => {
    expect(validateWorkflow(subtitleChain(), testRegistry)).toEqual({ issues: [], valid: true });
    expect(validateWorkflow(transcriptChain(), testRegistry)).toEqual({ issues: [], valid: true });
  });
});

function withConfig(definition: WorkflowDefinition, nodeId: string, patch: Record<string, unknown>): WorkflowDefinition {
  return { ...definition, nodes: definition.nodes.map((n) => (n.id === nodeId ? { ...n, config: { ...n.config, ...patch } } : n)) };
}

function issuesOf(definition: WorkflowDefinition) {
  return validateWorkflow(definition, testRegistry).issues;
}

describe("validateWorkflow texts and attachments", () => {
  it("an input-only workflow is valid with exactly the empty-input and no-output warnings", () => {
    expect(validateWorkflow(workflow([node("in", "input.media")]), testRegistry)).toEqual({
      valid: true,
      issues: [
        {
          severity: "warning",
          code: "empty-input",
          message: "No files have been added yet. Add files or a folder, or drop them on this screen.",
          nodeId: "in",
        },
        {
          severity: "warning",
          code: "no-output",
          message:
            "Nothing in this workflow saves a file, so a run would produce no output. What the last step finds is still shown under Results, per file.",
        },
      ],
    });
  });

  it("an Embed fed by a Text file is invalid, named by the steps' labels", () => {
    const definition = workflow(
      [
        node("in", "input.media", ONE_FILE),
        node("asr", "transcribe"),
        node("file", "subtitles.makeFile", { format: "txt" }, { label: "Plain text" }),
        node("embed", "media.embed"),
      ],
      ["in.media->asr.media", "asr.subtitles->file.subtitles", "in.media->embed.media", "file.file->embed.extra"],
    );
    expect(validateWorkflow(definition, testRegistry)).toEqual({
      valid: false,
      issues: [
        {
          severity: "error",
          code: "not-embeddable",
          message: "Embed in video cannot take a Text file. Choose SRT, WebVTT or ASS in Plain text.",
          nodeId: "embed",
        },
      ],
    });
  });

  it("a loop reports every node in it, and no source checks run", () => {
    const definition = workflow(
      [node("a", "subtitles.shift"), node("b", "subtitles.shift"), node("c", "subtitles.shift"), node("orphan", "subtitles.makeFile"), node("out", "export")],
      ["a.subtitles->b.subtitles", "b.subtitles->c.subtitles", "c.subtitles->a.subtitles", "orphan.file->out.file"],
    );
    const issues = issuesOf(definition);
    expect(issues.filter((i) => i.code === "cycle").map((i) => i.nodeId)).toEqual(["a", "b", "c"]);
    expect(issues.find((i) => i.code === "cycle")?.message).toBe(
      "This node is part of a loop. Workflows run in one direction; remove a connection to break the loop.",
    );
    expect(issues.map((i) => i.code)).toEqual(["missing-input", "cycle", "cycle", "cycle", "no-input"]);
  });

  it("a Synchronise fed by two inputs names itself in the multiple-sources text", () => {
    const definition = workflow(
      [node("subs", "input.subtitles", ONE_FILE), node("video", "input.media", ONE_FILE), node("sync", "subtitles.sync"), node("file", "subtitles.makeFile"), node("out", "export")],
      ["subs.subtitles->sync.subtitles", "video.media->sync.media", "sync.subtitles->file.subtitles", "file.file->out.file"],
    );
    expect(issuesOf(definition)[0]).toEqual({
      severity: "error",
      code: "multiple-sources",
      message:
        "Synchronise receives files from more than one input. Each file must come from a single input; use separate workflows (or separate branches) for separate inputs.",
      nodeId: "sync",
    });
  });

  it.each([
    {
      name: "a missing action",
      definition: subtitleChain([node("x", "subtitles.karaoke")]),
      issue: {
        code: "missing-action",
        nodeId: "x",
        message: "The action 'subtitles.karaoke' is not available in this version of the app. Remove the node or update the app.",
      },
    },
    {
      name: "a newer settings version",
      definition: subtitleChain([], []),
      patchNode: { id: "file", version: 2 },
      issue: {
        code: "newer-version",
        nodeId: "file",
        message: "Create subtitle file was saved by a newer version of the app (action version 2; this one understands 1).",
      },
    },
    {
      name: "a duplicate node id",
      definition: subtitleChain([node("in", "input.subtitles", ONE_FILE)]),
      issue: { code: "duplicate-node", nodeId: "in", message: "Two nodes share the id 'in'." },
    },
    {
      name: "a duplicate connection id",
      definition: subtitleChain([], [link("in.subtitles->file.subtitles", "file.file->out.file")]),
      issue: { code: "duplicate-connection", nodeId: "file", connectionId: "file.file->out.file", message: "Two connections share the id 'file.file->out.file'." },
    },
    {
      name: "a dangling connection",
      definition: subtitleChain([], ["file.file->ghost.file"]),
      issue: { code: "dangling-connection", nodeId: "ghost", connectionId: "file.file->ghost.file", message: "A connection points at a node that no longer exists." },
    },
    {
      name: "a self connection",
      definition: subtitleChain([], ["file.file->file.subtitles"]),
      issue: { code: "self-connection", nodeId: "file", connectionId: "file.file->file.subtitles", message: "A node cannot feed itself." },
    },
    {
      name: "a missing output port, checked before the input port",
      definition: subtitleChain([], ["in.video->file.lyrics"]),
      issue: { code: "unknown-port", nodeId: "file", connectionId: "in.video->file.lyrics", message: "Subtitle files has no port 'video'." },
    },
    {
      name: "a missing input port",
      definition: subtitleChain([], ["in.subtitles->file.lyrics"]),
      issue: { code: "unknown-port", nodeId: "file", connectionId: "in.subtitles->file.lyrics", message: "Create subtitle file has no port 'lyrics'." },
    },
    {
      name: "incompatible types",
      definition: subtitleChain([], ["in.subtitles->out.file"]),
      issue: {
        code: "incompatible-types",
        nodeId: "out",
        connectionId: "in.subtitles->out.file",
        message: "Subtitle files → Subtitles produces subtitles, but Export → File needs a subtitle file or an audio file.",
      },
    },
    {
      name: "a taken input",
      definition: subtitleChain([], [link("in.subtitles->file.subtitles", "again")]),
      issue: {
        code: "input-taken",
        nodeId: "file",
        connectionId: "again",
        message: "Create subtitle file → Subtitles already has a connection; an input takes one.",
      },
    },
    {
      name: "a missing required input",
      definition: workflow([node("in", "input.subtitles", ONE_FILE), node("file", "subtitles.makeFile"), node("out", "export")], ["in.subtitles->file.subtitles"]),
      issue: { code: "missing-input", nodeId: "out", message: "Export needs something connected to 'File'." },
    },
    {
      name: "a step no input reaches",
      definition: workflow([node("file", "subtitles.makeFile"), node("out", "export")], ["file.file->out.file"]),
      pick: 1,
      issue: { code: "no-source", nodeId: "out", message: "Export is not connected to any input." },
    },
    {
      name: "no input node",
      definition: workflow([node("file", "subtitles.makeFile"), node("out", "export")], ["file.file->out.file"]),
      pick: 2,
      issue: { code: "no-input", message: "Add an input node to say which files to process." },
    },
    {
      name: "an unused result, named by its label",
      definition: subtitleChain([node("shift", "subtitles.shift", {}, { label: "Later" })], ["in.subtitles->shift.subtitles"]),
      issue: {
        code: "unused-result",
        nodeId: "shift",
        severity: "warning",
        message: "Nothing uses the result of Later, so its work is only visible under Results. Connect it to a step, or remove it.",
      },
    },
    {
      name: "a position lost in WebVTT",
      definition: styledChain(["subtitles.position"], "vtt"),
      issue: {
        code: "style-lost",
        nodeId: "file",
        severity: "warning",
        message: "Position is lost in WebVTT: it cannot hold a position. Choose SRT or ASS in Create subtitle file.",
      },
    },
    {
      name: "a position lost in Text",
      definition: styledChain(["subtitles.position"], "txt"),
      issue: {
        code: "style-lost",
        nodeId: "file",
        severity: "warning",
        message: "Position is lost in Text: it cannot hold a position. Choose SRT or ASS in Create subtitle file.",
      },
    },
    {
      name: "a colour lost in Text",
      definition: styledChain(["subtitles.color"], "txt"),
      issue: {
        code: "style-lost",
        nodeId: "file",
        severity: "warning",
        message: "Colour is lost in Text: a text file has no colour. Choose SRT, WebVTT or ASS in Create subtitle file.",
      },
    },
    {
      name: "a translation after a style step",
      definition: styledChain(["subtitles.position", "subtitles.shift", "subtitles.translate"], "ass"),
      issue: {
        code: "style-before-text",
        nodeId: "s2",
        severity: "warning",
        message:
          "Translate comes after Position, so it works on text with colour and position markup in it: The AI may treat it as words. Put Position after it.",
      },
    },
    {
      name: "a clean-up after a colour step: no word of an AI",
      definition: styledChain(["subtitles.color", "subtitles.cleanup"], "ass"),
      issue: {
        code: "style-before-text",
        nodeId: "s1",
        severity: "warning",
        message: "Clean up comes after Colour, so it works on text with colour and position markup in it: Clean up may strip the markup. Put Colour after it.",
      },
    },
    {
      name: "a sync of the video's own transcript",
      definition: workflow(
        [node("in", "input.media", ONE_FILE), node("asr", "transcribe"), node("sync", "subtitles.sync"), node("file", "subtitles.makeFile"), node("out", "export")],
        ["in.media->asr.media", "asr.subtitles->sync.subtitles", "sync.subtitles->file.subtitles", "file.file->out.file"],
      ),
      issue: {
        code: "sync-own-transcript",
        nodeId: "sync",
        severity: "warning",
        message:
          "Synchronise would align a transcript to the same audio it was made from, which changes nothing. Sync subtitle files that came with the video instead.",
      },
    },
    {
      name: "an Embed with nothing to embed",
      definition: workflow([node("in", "input.media", ONE_FILE), node("embed", "media.embed")], ["in.media->embed.media"]),
      issue: {
        code: "nothing-to-embed",
        nodeId: "embed",
        message:
          'Embed in video has nothing to embed. Connect a subtitle file in its Input fields, or turn on "Also add the subtitle files beside the video".',
      },
    },
  ])("$name", ({ definition, patchNode, pick, issue }) => {
    const patched = patchNode
      ? { ...definition, nodes: definition.nodes.map((n) => (n.id === patchNode.id ? { ...n, version: patchNode.version } : n)) }
      : definition;
    expect(issuesOf(patched)[pick ?? 0]).toEqual({ severity: "error", ...issue });
  });

  it("reports a style issue once per code and node", () => {
    const definition = styledChain(["subtitles.color", "subtitles.position"], "txt");
    expect(codes(definition)).toEqual(["style-lost"]);
  });

  it("lets an Embed go without connected files when it takes the files beside the video", () => {
    const definition = workflow([node("in", "input.media", ONE_FILE), node("embed", "media.embed", { sidecars: true })], ["in.media->embed.media"]);
    expect(codes(definition)).toEqual([]);
  });

  it("checks nothing but the action of an unknown node's connections", () => {
    const definition = subtitleChain([node("x", "subtitles.karaoke", { any: 1 })], ["x.words->x.words", "x.a->file.b"]);
    expect(codes(definition)).toEqual(["missing-action", "self-connection"]);
  });
});

describe("setting checks", () => {
  const settingMessages = (type: string, config: Record<string, unknown>) =>
    issuesOf(subtitleChain([node("step", type, config)], ["in.subtitles->step.subtitles"]))
      .filter((issue) => issue.nodeId === "step" && issue.code === "invalid-setting")
      .map((issue) => issue.message);

  it.each([
    {
      name: "an empty number field",
      type: "subtitles.shiftSection",
      config: { first: Number.NaN },
      messages: ["From subtitle must be a number from 1 to 100000."],
    },
    {
      name: "a number out of range, and zero seconds",
      type: "subtitles.shift",
      config: { seconds: 0 },
      messages: ["Choose how many seconds to shift by; zero changes nothing."],
    },
    {
      name: "an empty seconds field",
      type: "subtitles.shift",
      config: { seconds: Number.NaN },
      messages: ["Shift by must be a number from -3600 to 3600.", "Choose how many seconds to shift by; zero changes nothing."],
    },
    { name: "a range that ends before it starts", type: "subtitles.shiftSection", config: { first: 9, last: 3 }, messages: ["The range ends before it starts."] },
    { name: "a select value not offered", type: "subtitles.position", config: { alignment: "10" }, messages: ["Place at is not one of the available choices.", "Choose where to place the subtitles."] },
    { name: "a toggle that is not on or off", type: "subtitles.aiCleanup", config: { flow: "yes" }, messages: ["Improve flow must be on or off."] },
    { name: "no AI goal", type: "subtitles.aiCleanup", config: { fix: false }, messages: ["Choose at least one thing for the clean up to do."] },
    { name: "a text that is not text", type: "subtitles.aiCleanup", config: { contextHint: 5 }, messages: ["Context must be text."] },
    {
      name: "a text over its length in characters",
      type: "subtitles.aiCleanup",
      config: { contextHint: "é".repeat(2001) },
      messages: ["Context is longer than 2000 characters."],
    },
    { name: "2000 characters outside the basic plane fit", type: "subtitles.aiCleanup", config: { contextHint: "😀".repeat(2000) }, messages: [] },
    { name: "a bad colour", type: "subtitles.color", config: { color: "yellow" }, messages: ["The colour must be six hex digits, like #ffff00."] },
    { name: "no colour", type: "subtitles.color", config: { color: "" }, messages: [] },
    {
      name: "incomplete clean-up rules",
      type: "subtitles.cleanup",
      config: { options: { remove_sdh: true, min_gap_ms: "40" } },
      messages: [
        "The clean-up rules are incomplete (remove_metadata, remove_credits, remove_ads, fix_encoding, remove_html_tags, normalize_punctuation, fix_overlapping, remove_repetitive, merge_similar, remove_speaker_labels, remove_music_lyrics, remove_narrative, fix_ocr_errors, lowercase_all_caps, min_duration_ms, min_gap_ms, max_repetitions). Reset them to a preset.",
      ],
    },
    { name: "sync options without an offset", type: "subtitles.sync", config: { options: { maxOffsetSeconds: 0 } }, messages: ["The synchronisation options are incomplete."] },
    { name: "the same source and target language", type: "subtitles.translate", config: { sourceLanguage: "en", targetLanguage: "en" }, messages: ["The source and target language are the same."] },
    { name: "a source language of auto", type: "subtitles.translate", config: { sourceLanguage: "auto", targetLanguage: "en" }, messages: [] },
  ])("$name", ({ type, config, messages }) => {
    expect(settingMessages(type, config)).toEqual(messages);
  });

  const mediaMessages = (type: string, config: Record<string, unknown>) =>
    issuesOf(
      workflow(
        [node("in", "input.media", ONE_FILE), node("inspect", "media.inspect"), node("step", type, config)],
        ["in.media->inspect.media", "inspect.info->step.info"],
      ),
    )
      .filter((issue) => issue.nodeId === "step" && issue.code === "invalid-setting")
      .map((issue) => issue.message);

  it.each([
    { name: "a hidden field is not checked", type: "media.selectAudio", config: { mode: "auto", trackNumber: "x", language: 3 }, messages: [] },
    { name: "a shown track number is", type: "media.selectAudio", config: { mode: "number", trackNumber: 65 }, messages: ["Track number must be a number from 1 to 64."] },
    {
      name: "an unknown audio language",
      type: "media.selectAudio",
      config: { mode: "language", language: "xx" },
      messages: ["Language is not one of the available choices.", "Pick a language for the audio track."],
    },
    { name: "an unknown subtitle language", type: "media.extractSubtitles", config: { language: "und" }, messages: ["Language is not one of the available choices.", "Pick a language for the subtitle track."] },
  ])("$name", ({ type, config, messages }) => {
    expect(mediaMessages(type, config)).toEqual(messages);
  });

  it.each([
    { name: "a blank template", config: { template: "  " }, messages: ["The file name template is empty."] },
    {
      name: "a slash",
      config: { template: "subs/{name}" },
      messages: ['The file name template cannot contain a slash. To keep subfolders, turn on "Keep subfolders".'],
    },
    { name: "an unknown placeholder", config: { template: "{name}.{lang}" }, messages: ["Unknown placeholder {lang}. Use {name}, {filename}, {language}, {track}."] },
    {
      name: "several unknown placeholders",
      config: { template: "{title}.{lang}.{title}" },
      messages: ["Unknown placeholders {title}, {lang}. Use {name}, {filename}, {language}, {track}."],
    },
    { name: "an unmatched brace", config: { template: "{name}.{language" }, messages: ["The file name template has an unmatched brace."] },
    { name: "a blank folder", config: { destination: "folder", folder: " " }, messages: ["Choose the folder to save to."] },
    {
      name: "a folder that is not a full path",
      config: { destination: "folder", folder: "films/out" },
      messages: ["“films/out” is not a full folder path on this computer. Choose the folder again."],
    },
    { name: "a Windows folder", config: { destination: "folder", folder: "D:\\out" }, messages: [] },
    { name: "a hidden folder that is not text", config: { destination: "beside-source", folder: 42 }, messages: [] },
    { name: "a shown folder that is not text", config: { destination: "folder", folder: 42 }, messages: ["Folder must be a folder path.", "Choose the folder to save to."] },
  ])("Export: $name", ({ config, messages }) => {
    expect(
      issuesOf(withConfig(subtitleChain(), "out", config))
        .filter((issue) => issue.nodeId === "out")
        .map((issue) => issue.message),
    ).toEqual(messages);
  });

  it("checks the model choice of Transcribe", () => {
    expect(issuesOf(transcriptChain({ model: "" })).map((issue) => issue.message)).toEqual(["Model is not chosen."]);
  });
});

describe("checkEnvironment", () => {
  /** A host missing the given tools, with no DeepSeek key when `noKey`. */
  function hostLacking(missing: string[], noKey = false): EnvironmentCheck & { asked: Requirements[] } {
    const asked: Requirements[] = [];
    return {
      asked,
      environmentProblems(requirements) {
        asked.push(requirements);
        const problems = (requirements.dependencies ?? [])
          .filter((tool) => missing.includes(tool))
          .map((tool) => `${tool} is not installed. Install it in Settings → Dependencies.`);
        if (noKey && requirements.deepseekKey) problems.push("This step needs your own DeepSeek key.");
        return problems;
      },
    };
  }

  it("reports a missing tool once, on the first step that needs it", () => {
    const definition = workflow(
      [node("in", "input.media", ONE_FILE), node("inspect", "media.inspect"), node("extract", "media.extractSubtitles"), node("ai", "subtitles.aiCleanup")],
      ["in.media->inspect.media", "inspect.info->extract.info", "extract.subtitles->ai.subtitles"],
    );
    expect(checkEnvironment(definition, testRegistry, hostLacking(["ffmpeg"], true))).toEqual([
      {
        severity: "error",
        code: "environment",
        message: "Inspect media: ffmpeg is not installed. Install it in Settings → Dependencies.",
        nodeId: "inspect",
      },
      { severity: "error", code: "environment", message: "AI clean up: This step needs your own DeepSeek key.", nodeId: "ai" },
    ]);
  });

  it("asks with the merged settings, and skips nodes of unknown actions", () => {
    const host = hostLacking([]);
    const definition = workflow([node("asr", "transcribe", { model: "small" }), node("x", "subtitles.karaoke")]);
    definition.nodes[0].config = { model: "small" };
    expect(checkEnvironment(definition, testRegistry, host)).toEqual([]);
    expect(host.asked).toEqual([{ dependencies: ["ffmpeg", "whisper"], translation: false, deepseekKey: false, whisperModel: "small" }]);
  });
});

it("WorkflowInvalidError joins the error messages and carries every issue", () => {
  const { issues } = validateWorkflow(workflow([node("file", "subtitles.makeFile")]), testRegistry);
  const error = new WorkflowInvalidError(issues);
  expect(error.name).toBe("WorkflowInvalidError");
  expect(error.message).toBe("Create subtitle file needs something connected to 'Subtitles'. Add an input node to say which files to process.");
  expect(error.issues).toBe(issues);
  expect(error).toBeInstanceOf(Error);
});
