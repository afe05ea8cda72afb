import { describe, expect, it } from "vitest";
import {
  addDroppedPaths,
  alsoUses,
  autoLink,
  canAddStep,
  connectionCandidates,
  dropNotice,
  insertStep,
  linked,
  relayoutSteps,
  removeStep,
  stepFeeds,
} from "./editing";
import { stepOrder } from "./graph";
import { buildTemplate, WorkflowTemplates } from "./templates";
import { node, ONE_FILE, testRegistry, workflow } from "./testWorkflows";
import type { WorkflowDefinition } from "./types";

/** The connections as "source.port->target.port", with `newId` written "new". */
function wiring(definition: WorkflowDefinition, newId = ""): string[] {
  const name = (id: string) => (id === newId ? "new" : id);
  return definition.connections.map((c) => `${name(c.source)}.${c.sourcePort}->${name(c.target)}.${c.targetPort}`).sort();
}

const inspectChain = () =>
  workflow([node("in", "input.media", ONE_FILE), node("inspect", "media.inspect"), node("track", "media.selectAudio")], [
    "in.media->inspect.media",
    "inspect.info->track.info",
  ]);

const transcriptChain = (withCleanUp: boolean) =>
  workflow(
    [
      node("in", "input.media", ONE_FILE),
      node("asr", "transcribe"),
      ...(withCleanUp ? [node("clean", "subtitles.cleanup")] : []),
      node("file", "subtitles.makeFile"),
      node("out", "export"),
    ],
    withCleanUp
      ? ["in.media->asr.media", "asr.subtitles->clean.subtitles", "clean.subtitles->file.subtitles", "file.file->out.file"]
      : ["in.media->asr.media", "asr.subtitles->file.subtitles", "file.file->out.file"],
  );

const subtitleInput = () =>
  workflow([node("in", "input.subtitles", ONE_FILE), node("clean", "subtitles.cleanup")], ["in.subtitles->clean.subtitles"]);

type Edit =
  | { insert: string; after?: string }
  | { remove: string }
  | { canAdd: string; after?: string };

interface EditCase {
  name: string;
  start: () => WorkflowDefinition;
  edit: Edit;
  /** The whole wiring afterwards. */
  wiring?: string[];
  /** The step order afterwards ("new" for an inserted step). */
  order?: string[];
  reason?: string | null;
}

describe("inserting and removing steps", () => {
  const cases: EditCase[] = [
    {
      name: "Transcribe after Select audio track takes the track from it and the video from the input",
      start: inspectChain,
      edit: { insert: "transcribe", after: "track" },
      wiring: ["in.media->inspect.media", "in.media->new.media", "inspect.info->track.info", "track.track->new.track"],
      order: ["in", "inspect", "track", "new"],
    },
    { name: "Transcribe fits after Select audio track", start: inspectChain, edit: { canAdd: "transcribe", after: "track" }, reason: null },
    {
      name: "Inspect media after Clean up is refused",
      start: subtitleInput,
      edit: { canAdd: "media.inspect", after: "clean" },
      reason: "Inspect media needs Video, but Clean up passes on Cleaned.",
    },
    {
      name: "a step after a labelled step names the label",
      start: () => workflow([node("in", "input.subtitles", ONE_FILE), node("clean", "subtitles.cleanup", {}, { label: "Tidy" })], ["in.subtitles->clean.subtitles"]),
      edit: { canAdd: "media.extractAudio" },
      reason: "Extract audio needs Video, but Tidy passes on Cleaned.",
    },
    {
      name: "a step on an empty workflow needs an input first",
      start: () => workflow([]),
      edit: { canAdd: "subtitles.shift" },
      reason: "Shift timing cannot start a workflow. Add an input first: Video or audio files, or Subtitle files.",
    },
    {
      name: "a step fed by the one before that lacks another input",
      start: () => workflow([node("in", "input.subtitles", ONE_FILE), node("file", "subtitles.makeFile")], ["in.subtitles->file.subtitles"]),
      edit: { canAdd: "media.embed", after: "file" },
      reason: "Embed in video also needs Video, which nothing before it provides.",
    },
    { name: "a source step on an empty workflow", start: () => workflow([]), edit: { canAdd: "input.subtitles" }, reason: null },
    { name: "a source step after any step", start: subtitleInput, edit: { canAdd: "input.media", after: "clean" }, reason: null },
    { name: "an unknown action", start: subtitleInput, edit: { canAdd: "subtitles.karaoke" }, reason: "That step is not available in this version of the app." },
    {
      name: "Clean up between Transcribe and Create subtitle file is spliced in",
      start: () => transcriptChain(false),
      edit: { insert: "subtitles.cleanup", after: "asr" },
      wiring: ["asr.subtitles->new.subtitles", "file.file->out.file", "in.media->asr.media", "new.subtitles->file.subtitles"],
      order: ["in", "asr", "new", "file", "out"],
    },
    {
      name: "a source step is added unconnected",
      start: () => transcriptChain(false),
      edit: { insert: "input.subtitles", after: "asr" },
      wiring: ["asr.subtitles->file.subtitles", "file.file->out.file", "in.media->asr.media"],
      order: ["in", "asr", "new", "file", "out"],
    },
    {
      name: "a step added at the end is fed from the nearest earlier step that fits",
      start: () => transcriptChain(false),
      edit: { insert: "subtitles.shift" },
      wiring: ["asr.subtitles->file.subtitles", "asr.subtitles->new.subtitles", "file.file->out.file", "in.media->asr.media"],
      order: ["in", "asr", "file", "out", "new"],
    },
    {
      name: "removing Clean up reconnects Transcribe to Create subtitle file",
      start: () => transcriptChain(true),
      edit: { remove: "clean" },
      wiring: ["asr.subtitles->file.subtitles", "file.file->out.file", "in.media->asr.media"],
      order: ["in", "asr", "file", "out"],
    },
    {
      name: "removing a step whose consumer cannot take its provider's output leaves the gap",
      start: () =>
        workflow([node("in", "input.media", ONE_FILE), node("asr", "transcribe"), node("file", "subtitles.makeFile"), node("out", "export")], [
          "in.media->asr.media",
          "asr.subtitles->file.subtitles",
          "file.file->out.file",
        ]),
      edit: { remove: "file" },
      wiring: ["in.media->asr.media"],
      order: ["in", "asr", "out"],
    },
  ];

  it.each(cases)("$name", ({ start, edit, wiring: expectedWiring, order, reason }) => {
    const definition = start();
    const before = JSON.stringify(definition);
    if ("canAdd" in edit) {
      const check = canAddStep(definition, testRegistry, edit.canAdd, edit.after);
      expect(check).toEqual(reason === null ? { ok: true } : { ok: false, reason });
    } else {
      const { definition: after, newId } =
        "insert" in edit
          ? (({ definition: d, nodeId }) => ({ definition: d, newId: nodeId }))(insertStep(definition, testRegistry, edit.insert, edit.after))
          : { definition: removeStep(definition, testRegistry, edit.remove).definition, newId: "" };
      expect(wiring(after, newId)).toEqual(expectedWiring);
      const steps = stepOrder(after);
      expect(steps.map((step) => (step.id === newId ? "new" : step.id))).toEqual(order);
      expect(steps.map((step) => step.position)).toEqual(steps.map((_, i) => ({ x: i * 300, y: 0 })));
    }
    expect(JSON.stringify(definition)).toBe(before);
  });

  it("selects the step that took the removed step's place, or the new last step", () => {
    expect(removeStep(transcriptChain(true), testRegistry, "clean").selectId).toBe("file");
    expect(removeStep(transcriptChain(true), testRegistry, "out").selectId).toBe("file");
    expect(removeStep(workflow([node("in", "input.media")]), testRegistry, "in").selectId).toBeUndefined();
  });

  it("gives an inserted step the action's defaults and a fresh id", () => {
    const { definition, nodeId } = insertStep(subtitleInput(), testRegistry, "subtitles.shift", "clean");
    expect(definition.nodes.find((n) => n.id === nodeId)).toMatchObject({ type: "subtitles.shift", version: 1, config: { seconds: 1 } });
    expect(nodeId).toMatch(/^node-.+/);
  });
});

describe("wiring helpers", () => {
  it("autoLink makes at most one connection, into the first input it can feed", () => {
    const definition = workflow([node("in", "input.media", ONE_FILE), node("track", "media.selectAudio"), node("asr", "transcribe")]);
    expect(wiring(autoLink(definition, testRegistry, "in", "asr"))).toEqual(["in.media->asr.media"]);
    const once = autoLink(definition, testRegistry, "in", "asr");
    expect(autoLink(once, testRegistry, "in", "asr")).toBe(once);
    expect(autoLink(definition, testRegistry, "track", "in")).toBe(definition);
  });

  it("relayoutSteps puts the nodes in the given order in one row", () => {
    const definition = workflow([node("a", "subtitles.shift", {}, { position: { x: 5, y: 380 } }), node("b", "subtitles.shift")]);
    const laid = relayoutSteps(definition, [definition.nodes[1], definition.nodes[0]]);
    expect(laid.nodes.map((n) => [n.id, n.position])).toEqual([
      ["b", { x: 0, y: 0 }],
      ["a", { x: 300, y: 0 }],
    ]);
  });

  it("connectionCandidates lists every output the input would take, except loops and itself", () => {
    const definition = workflow(
      [
        node("in", "input.media", ONE_FILE),
        node("inspect", "media.inspect", {}, { label: "Probe" }),
        node("asr", "transcribe"),
        node("file", "subtitles.makeFile"),
        node("x", "subtitles.karaoke"),
      ],
      ["in.media->asr.media", "asr.subtitles->file.subtitles"],
    );
    expect(connectionCandidates(definition, testRegistry, "asr", "media")).toEqual([
      { node: "in", port: "media", label: "Video or audio files → Video" },
      { node: "inspect", port: "info", label: "Probe → Tracks" },
    ]);
    expect(connectionCandidates(definition, testRegistry, "inspect", "media")).toEqual([
      { node: "in", port: "media", label: "Video or audio files → Video" },
    ]);
  });

  it("alsoUses and linked on a branched template", () => {
    const template = WorkflowTemplates.find((t) => t.id === "video-to-many-languages");
    const definition = buildTemplate(template!, testRegistry);
    const order = stepOrder(definition);
    const keys = ["in", "inspect", "track", "asr", "clean", "origFile", "origOut", "tr1", "file1", "out1", "tr2", "file2", "out2"];
    const keyOf = new Map(definition.nodes.map((n, i) => [n.id, keys[i]]));
    expect(order.map((n) => keyOf.get(n.id))).toEqual(keys);
    const view = Object.fromEntries(order.map((n) => [keyOf.get(n.id), [alsoUses(stepFeeds(definition), n.id), linked(stepFeeds(definition), n.id)]]));
    expect(view).toEqual({
      in: [[], false],
      inspect: [[], true],
      track: [[], true],
      asr: [[1], true],
      clean: [[], true],
      origFile: [[], true],
      origOut: [[], true],
      tr1: [[5], false],
      file1: [[], true],
      out1: [[], true],
      tr2: [[5], false],
      file2: [[], true],
      out2: [[], true],
    });
  });

  it("alsoUses lists several feeding steps ascending", () => {
    const template = WorkflowTemplates.find((t) => t.id === "video-complete-package");
    const definition = buildTemplate(template!, testRegistry);
    const order = stepOrder(definition);
    const embed = definition.nodes.find((n) => n.type === "media.embed")!;
    expect(order.indexOf(embed)).toBe(10);
    expect(alsoUses(stepFeeds(definition), embed.id)).toEqual([1, 6, 9]);
    expect(linked(stepFeeds(definition), embed.id)).toBe(false);
  });
});

describe("addDroppedPaths", () => {
  const subtitlesOnly = () => workflow([node("subs", "input.subtitles", { paths: ["/Films/A.srt"] }), node("clean", "subtitles.cleanup")], ["subs.subtitles->clean.subtitles"]);
  const twoInputs = () => workflow([node("video", "input.media"), node("subs", "input.subtitles"), node("images", "input.convertible")]);

  it.each([
    {
      name: "a folder goes to the only input, Subtitle files",
      start: subtitlesOnly,
      dropped: [{ path: "/films/more", isFolder: true }],
      paths: { subs: ["/Films/A.srt", "/films/more"] },
      added: 1,
      refused: [],
    },
    {
      name: "a video is refused by a workflow without a video input",
      start: subtitlesOnly,
      dropped: [{ path: "/films/film.mkv", isFolder: false }],
      paths: { subs: ["/Films/A.srt"] },
      added: 0,
      refused: ["film.mkv was not added: this workflow has no Video or audio files input, and one added now would not be connected to any step."],
    },
    {
      name: "a path already listed, in other letters",
      start: subtitlesOnly,
      dropped: [{ path: "/films/a.SRT", isFolder: false }],
      paths: { subs: ["/Films/A.srt"] },
      added: 0,
      refused: ["a.SRT is already in the list."],
    },
    {
      name: "a file that is no media or subtitle file",
      start: subtitlesOnly,
      dropped: [{ path: "/films/notes.txt", isFolder: false }],
      paths: { subs: ["/Films/A.srt"] },
      added: 0,
      refused: ["notes.txt is not a video, audio or subtitle file."],
    },
    {
      name: "image subtitles go to the image subtitle input, the rest by kind",
      start: twoInputs,
      dropped: [
        { path: "C:\\d\\a.SUP", isFolder: false },
        { path: "C:\\d\\b.idx", isFolder: false },
        { path: "C:\\d\\b.sub", isFolder: false },
        { path: "C:\\d\\talk.mp3", isFolder: false },
        { path: "C:\\d\\c.vtt", isFolder: false },
      ],
      paths: { video: ["C:\\d\\talk.mp3"], subs: ["C:\\d\\c.vtt"], images: ["C:\\d\\a.SUP", "C:\\d\\b.idx", "C:\\d\\b.sub"] },
      added: 5,
      refused: [],
    },
    {
      name: "a folder goes to the selected input",
      start: twoInputs,
      selected: "images",
      dropped: [{ path: "/discs/", isFolder: true }],
      paths: { video: [], subs: [], images: ["/discs/"] },
      added: 1,
      refused: [],
    },
    {
      name: "a folder goes to the video input when there is one and none is selected",
      start: twoInputs,
      selected: "nothing",
      dropped: [
        { path: "/films", isFolder: true },
        { path: "/films/", isFolder: true },
      ],
      paths: { video: ["/films"], subs: [], images: [] },
      added: 1,
      refused: ["films is already in the list."],
    },
  ])("$name", ({ start, dropped, selected, paths, added, refused }) => {
    const result = addDroppedPaths(start(), testRegistry, dropped, selected);
    const lists = Object.fromEntries(
      result.definition.nodes.filter((n) => n.type.startsWith("input.")).map((n) => [n.id, n.config.paths]),
    );
    expect(lists).toEqual(paths);
    expect(result.added).toBe(added);
    expect(result.refused.map((entry) => entry.reason)).toEqual(refused);
  });

  it("gives an empty workflow an input node at the top", () => {
    const result = addDroppedPaths(workflow([]), testRegistry, [{ path: "/films/a.mp4", isFolder: false }]);
    expect(result.definition.nodes).toHaveLength(1);
    expect(result.definition.nodes[0]).toMatchObject({
      type: "input.media",
      position: { x: 0, y: 0 },
      config: { paths: ["/films/a.mp4"], includeSubfolders: true },
    });
  });

  it("puts a new input node 190 below the lowest step of a workflow without inputs", () => {
    const start = workflow([
      node("clean", "subtitles.cleanup", {}, { position: { x: 300, y: 0 } }),
      node("file", "subtitles.makeFile", {}, { position: { x: 600, y: 380 } }),
    ]);
    const result = addDroppedPaths(start, testRegistry, [{ path: "/subs", isFolder: true }]);
    expect(result.definition.nodes[2]).toMatchObject({ type: "input.media", position: { x: 0, y: 570 }, config: { paths: ["/subs"] } });
    expect(result.definition.connections).toEqual([]);
  });

  it.each([
    { added: 3, refused: [], notice: { tone: "info", text: "Added 3 files or folders to the input." } },
    { added: 1, refused: [], notice: { tone: "info", text: "Added 1 file or folder to the input." } },
    {
      added: 1,
      refused: ["a.srt is already in the list.", "notes.txt is not a video, audio or subtitle file."],
      notice: { tone: "warning", text: "Added 1 file or folder. Not added: a.srt is already in the list. notes.txt is not a video, audio or subtitle file." },
    },
    { added: 0, refused: [], notice: null },
  ])("the notice for $added added and $refused.length refused", ({ added, refused, notice }) => {
    expect(dropNotice({ added, refused: refused.map((reason) => ({ path: "", reason })) })).toEqual(notice);
  });
});
