import { describe, expect, it } from "vitest";
import { ActionRegistry } from "./actionRegistry";
import type { ActionDefinition } from "./actionTypes";
import { inputMediaAction } from "../actions/inputActions";
import { makeFileAction, transcribeAction } from "../actions/subtitleActions";
import { analyseGraph, stepOrder } from "./graph";
import { node, testRegistry, workflow } from "./testWorkflows";
import {
  connectPorts,
  duplicateWorkflow,
  mergeWithDefaults,
  newNode,
  newWorkflow,
  requirementsOf,
  setNodeLabel,
  stripPaths,
  updateNodeConfig,
} from "./workflowModel";

describe("ActionRegistry", () => {
  it("holds the 21 actions in registration order", () => {
    expect(testRegistry.list().map((action) => action.id)).toEqual([
      "input.media",
      "input.subtitles",
      "input.convertible",
      "media.inspect",
      "media.selectAudio",
      "media.extractAudio",
      "transcribe",
      "subtitles.convert",
      "subtitles.cleanup",
      "subtitles.translate",
      "subtitles.makeFile",
      "subtitles.sync",
      "subtitles.aiCleanup",
      "media.extractSubtitles",
      "media.extractImageSubtitles",
      "media.embed",
      "subtitles.shift",
      "subtitles.shiftSection",
      "subtitles.color",
      "subtitles.position",
      "export",
    ]);
    expect(testRegistry.list().filter((action) => testRegistry.isSource(action.id)).map((a) => a.id)).toEqual([
      "input.media",
      "input.subtitles",
      "input.convertible",
    ]);
    expect(testRegistry.get("subtitles.karaoke")).toBeUndefined();
  });

  const { expand: _expand, ...withoutRun } = inputMediaAction;
  it.each<{ name: string; action: ActionDefinition; error: string }>([
    { name: "a taken id", action: makeFileAction, error: "Action 'subtitles.makeFile' is registered twice." },
    {
      name: "neither expand nor execute",
      action: { ...withoutRun, id: "input.none" },
      error: "Action 'input.none' must define exactly one of expand (a source) and execute.",
    },
    {
      name: "both expand and execute",
      action: { ...inputMediaAction, id: "input.both", execute: async () => ({}) },
      error: "Action 'input.both' must define exactly one of expand (a source) and execute.",
    },
    {
      name: "a source with inputs",
      action: { ...inputMediaAction, id: "input.fed", inputs: transcribeAction.inputs },
      error: "Source action 'input.fed' cannot have inputs.",
    },
  ])("refuses $name", ({ action, error }) => {
    const registry = new ActionRegistry().register(makeFileAction);
    expect(() => registry.register(action)).toThrow(error);
    expect(registry.list()).toHaveLength(1);
  });
});

describe("connectPorts", () => {
  const base = () =>
    workflow([
      node("in", "input.media"),
      node("inspect", "media.inspect"),
      node("asr", "transcribe"),
      node("clean", "subtitles.cleanup"),
      node("file", "subtitles.makeFile"),
      node("gone", "subtitles.karaoke"),
    ]);

  it.each([
    { name: "Tracks into Transcribe's Video", from: "inspect.info", to: "asr.media", reason: null },
    { name: "Video into Inspect media's strict input", from: "in.media", to: "inspect.media", reason: null },
    { name: "a missing node", from: "ghost.out", to: "asr.media", reason: "That node no longer exists." },
    { name: "itself", from: "clean.subtitles", to: "clean.subtitles", reason: "A node cannot feed itself." },
    { name: "a missing output port", from: "in.subtitles", to: "asr.media", reason: "That port does not exist." },
    { name: "a missing input port", from: "in.media", to: "asr.video", reason: "That port does not exist." },
    { name: "a node of an unknown action", from: "gone.subtitles", to: "file.subtitles", reason: "That port does not exist." },
    { name: "a transcript into Tracks", from: "asr.subtitles", to: "inspect.media", reason: "Video does not take transcript." },
  ])("$name", ({ from, to, reason }) => {
    const [sourceNode, sourcePort] = from.split(".");
    const [targetNode, targetPort] = to.split(".");
    const result = connectPorts(base(), testRegistry, { node: sourceNode, port: sourcePort }, { node: targetNode, port: targetPort });
    if (reason === null) {
      expect(result.ok).toBe(true);
      if (result.ok) {
        expect(result.definition.connections).toHaveLength(1);
        expect(result.definition.connections[0]).toMatchObject({ source: sourceNode, sourcePort, target: targetNode, targetPort });
        expect(result.definition.connections[0].id).toMatch(/^edge-.+/);
      }
    } else {
      expect(result).toEqual({ ok: false, reason });
    }
  });

  it("refuses Tracks into Inspect media's strict input", () => {
    const definition = workflow([node("in", "input.media"), node("first", "media.inspect"), node("second", "media.inspect")]);
    expect(connectPorts(definition, testRegistry, { node: "first", port: "info" }, { node: "second", port: "media" })).toEqual({
      ok: false,
      reason: "Video does not take tracks.",
    });
  });

  it("refuses a loop", () => {
    const definition = workflow([node("a", "subtitles.shift"), node("b", "subtitles.shift"), node("c", "subtitles.shift")], [
      "a.subtitles->b.subtitles",
      "b.subtitles->c.subtitles",
    ]);
    expect(connectPorts(definition, testRegistry, { node: "c", port: "subtitles" }, { node: "a", port: "subtitles" })).toEqual({
      ok: false,
      reason: "That would make a loop.",
    });
  });

  it("replaces the connection an input already had and leaves the argument unchanged", () => {
    const definition = workflow([node("a", "input.subtitles"), node("b", "subtitles.shift"), node("c", "subtitles.shift")], [
      "a.subtitles->c.subtitles",
      "a.subtitles->b.subtitles",
    ]);
    const result = connectPorts(definition, testRegistry, { node: "b", port: "subtitles" }, { node: "c", port: "subtitles" });
    expect(result.ok && result.definition.connections.map((c) => `${c.source}->${c.target}`)).toEqual(["a->b", "b->c"]);
    expect(definition.connections).toHaveLength(2);
    expect(definition.connections[0].source).toBe("a");
  });
});

describe("step orders", () => {
  const ids = (nodes: { id: string }[]) => nodes.map((n) => n.id);
  const shifts = (...names: string[]) => names.map((name) => node(name, "subtitles.shift"));

  it("puts A and B before the C they both feed", () => {
    const definition = workflow(shifts("A", "B", "C"), ["A.subtitles->C.subtitles", "B.subtitles->C.subtitles"]);
    expect(ids(stepOrder(definition))).toEqual(["A", "B", "C"]);
    expect(ids(analyseGraph(definition, testRegistry).order)).toEqual(["A", "B", "C"]);
  });

  it("keeps the list order without connections", () => {
    expect(ids(stepOrder(workflow(shifts("C", "A", "B"))))).toEqual(["C", "A", "B"]);
  });

  it("takes the earliest listed ready node, where first-come order differs", () => {
    // A and B are ready at the start; C becomes ready after A and comes first in the list.
    const definition = workflow(shifts("C", "A", "B"), ["A.subtitles->C.subtitles"]);
    expect(ids(stepOrder(definition))).toEqual(["A", "C", "B"]);
    expect(ids(analyseGraph(definition, testRegistry).order)).toEqual(["A", "B", "C"]);
  });

  it("puts the nodes of a loop last in list order, and ignores dangling and self connections", () => {
    const definition = workflow(shifts("L1", "A", "L2", "B"), [
      "L1.subtitles->L2.subtitles",
      "L2.subtitles->L1.subtitles",
      "A.subtitles->A.subtitles",
      "ghost.subtitles->B.subtitles",
      "A.subtitles->B.subtitles",
    ]);
    expect(ids(stepOrder(definition))).toEqual(["A", "B", "L1", "L2"]);
    const analysis = analyseGraph(definition, testRegistry);
    expect([...analysis.cyclic]).toEqual(["L1", "L2"]);
    expect(ids(analysis.order)).toEqual(["A", "B"]);
    expect(analysis.incoming.get("B")?.map((c) => c.source)).toEqual(["A"]);
  });

  it("finds the inputs whose files reach each node", () => {
    const definition = workflow(
      [node("subs", "input.subtitles"), node("video", "input.media"), node("sync", "subtitles.sync"), node("file", "subtitles.makeFile"), node("lone", "subtitles.shift")],
      ["subs.subtitles->sync.subtitles", "video.media->sync.media", "sync.subtitles->file.subtitles"],
    );
    const { sources } = analyseGraph(definition, testRegistry);
    expect(Object.fromEntries([...sources].map(([id, set]) => [id, [...set].sort()]))).toEqual({
      subs: ["subs"],
      video: ["video"],
      sync: ["subs", "video"],
      file: ["subs", "video"],
      lone: [],
    });
  });
});

describe("model operations", () => {
  it("makes a new workflow and a deep duplicate with fresh ids", () => {
    const now = new Date("2025-03-04T05:06:07.089Z");
    const fresh = newWorkflow(undefined, now);
    expect(fresh).toMatchObject({
      schemaVersion: 1,
      name: "Untitled workflow",
      createdAt: "2025-03-04T05:06:07.089Z",
      updatedAt: "2025-03-04T05:06:07.089Z",
      nodes: [],
      connections: [],
      execution: { onFileError: "continue" },
    });
    expect(fresh.id).toMatch(/^wf-.+/);
    const original = workflow([node("in", "input.media", { paths: ["/a.mkv"] })]);
    const copy = duplicateWorkflow(original, "Copy", now);
    expect(copy.id).not.toBe(original.id);
    expect(copy).toMatchObject({ name: "Copy", createdAt: now.toISOString() });
    (copy.nodes[0].config.paths as string[]).push("/b.mkv");
    expect(original.nodes[0].config.paths).toEqual(["/a.mkv"]);
  });

  it("makes a node with a copy of the defaults, or refuses an unknown action", () => {
    const first = newNode(testRegistry, "subtitles.cleanup", { x: 3, y: 4 });
    const second = newNode(testRegistry, "subtitles.cleanup", { x: 0, y: 0 });
    expect(first).toMatchObject({ type: "subtitles.cleanup", version: 1, position: { x: 3, y: 4 } });
    expect(first.id).toMatch(/^node-.+/);
    expect(first.id).not.toBe(second.id);
    (first.config.options as Record<string, unknown>).remove_sdh = false;
    expect((second.config.options as Record<string, unknown>).remove_sdh).toBe(true);
    expect(() => newNode(testRegistry, "subtitles.karaoke", { x: 0, y: 0 })).toThrow("Unknown action 'subtitles.karaoke'.");
  });

  it("merges settings with the defaults: stored keys win, unknown keys go", () => {
    expect(mergeWithDefaults(makeFileAction, { format: "ass", extra: 1 })).toEqual({ format: "ass", rewrap: false });
    expect(mergeWithDefaults(makeFileAction, {})).toEqual({ format: "same", rewrap: false });
  });

  it("sets and removes labels, and merges a config patch", () => {
    const definition = workflow([node("a", "subtitles.shift")]);
    const labelled = setNodeLabel(definition, "a", "  Later  ");
    expect(labelled.nodes[0].label).toBe("Later");
    expect("label" in setNodeLabel(labelled, "a", "   ").nodes[0]).toBe(false);
    expect(updateNodeConfig(definition, "a", { seconds: 5 }).nodes[0].config).toEqual({ seconds: 5 });
    expect(definition.nodes[0]).not.toHaveProperty("label");
  });

  it("strips folders and path lists for sharing", () => {
    const definition = workflow([
      node("in", "input.media", { paths: ["/home/me/films"] }),
      node("out", "export", { destination: "folder", folder: "/home/me/out" }),
      node("x", "subtitles.karaoke", { folder: "/keep" }),
    ]);
    const stripped = stripPaths(definition, testRegistry);
    expect(stripped.nodes.map((n) => [n.config.paths, n.config.folder])).toEqual([
      [[], undefined],
      [undefined, ""],
      [undefined, "/keep"],
    ]);
    expect(definition.nodes[0].config.paths).toEqual(["/home/me/films"]);
  });

  it.each([
    { config: { model: "base" }, needs: { dependencies: ["ffmpeg", "whisper"], translation: false, deepseekKey: false, whisperModel: "base" } },
    { config: { model: "parakeet", language: "und" }, needs: { dependencies: ["ffmpeg", "parakeet"], translation: false, deepseekKey: false } },
    { config: { model: "qwen3-asr" }, needs: { dependencies: ["ffmpeg", "qwen3asr"], translation: false, deepseekKey: false } },
  ])("Transcribe with $config needs $needs", ({ config, needs }) => {
    expect(requirementsOf(transcribeAction, config)).toEqual(needs);
  });

  it.each([
    { type: "subtitles.translate", needs: { dependencies: [], translation: true, deepseekKey: false } },
    { type: "subtitles.aiCleanup", needs: { dependencies: [], translation: false, deepseekKey: true } },
    { type: "subtitles.sync", needs: { dependencies: ["ffmpeg", "ffsubsync"], translation: false, deepseekKey: false } },
    { type: "subtitles.shift", needs: { dependencies: [], translation: false, deepseekKey: false } },
  ])("$type needs $needs", ({ type, needs }) => {
    expect(requirementsOf(testRegistry.get(type) as ActionDefinition, {})).toEqual(needs);
  });
});
