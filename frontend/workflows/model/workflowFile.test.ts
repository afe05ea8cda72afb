import { describe, expect, it } from "vitest";
import { ActionRegistry } from "./actionRegistry";
import { makeFileAction } from "../actions/subtitleActions";
import { link, node, testRegistry, workflow } from "./testWorkflows";
import { parseWorkflow, serializeWorkflow, upgradeSchema } from "./workflowFile";

const NOW = new Date("2025-06-01T12:00:00.000Z");

/** A valid file's object, with `change` applied. */
function fileText(change: (file: Record<string, unknown>) => void = () => {}): string {
  const file: Record<string, unknown> = {
    schemaVersion: 1,
    id: "wf-abc",
    name: "Films",
    createdAt: "2025-01-01T00:00:00.000Z",
    updatedAt: "2025-01-02T00:00:00.000Z",
    nodes: [
      { id: "a", type: "input.subtitles", version: 1, position: { x: 0, y: 0 }, config: { paths: [], includeSubfolders: true } },
      { id: "b", type: "subtitles.makeFile", version: 1, position: { x: 300, y: 0 }, config: { format: "srt", rewrap: false } },
    ],
    connections: [{ id: "e1", source: "a", sourcePort: "subtitles", target: "b", targetPort: "subtitles" }],
    execution: { onFileError: "continue" },
  };
  change(file);
  return JSON.stringify(file);
}

function parsed(text: string) {
  const result = parseWorkflow(text, testRegistry, NOW);
  if (!result.ok) throw new Error(`refused: ${result.error}`);
  return result;
}

describe("parseWorkflow refusals", () => {
  it.each([
    { name: "not JSON", text: "{ nodes: [", error: "The file is damaged: it is not valid JSON." },
    { name: "an array", text: "[]", error: "This file is not a workflow." },
    { name: "a number", text: "3", error: "This file is not a workflow." },
    { name: "null", text: "null", error: "This file is not a workflow." },
    {
      name: "schemaVersion as text",
      text: fileText((f) => (f.schemaVersion = "1")),
      error: "This file is not a workflow: it has no schema version.",
    },
    {
      name: "no schemaVersion",
      text: fileText((f) => delete f.schemaVersion),
      error: "This file is not a workflow: it has no schema version.",
    },
    { name: "schemaVersion 0", text: fileText((f) => (f.schemaVersion = 0)), error: "This file is not a workflow: it has no schema version." },
    { name: "schemaVersion 1.5", text: fileText((f) => (f.schemaVersion = 1.5)), error: "This file is not a workflow: it has no schema version." },
    {
      name: "schemaVersion 2",
      text: fileText((f) => (f.schemaVersion = 2)),
      error: "This workflow was saved by a newer version of the app (schema 2; this version reads up to 1). Update the app to open it.",
    },
    {
      name: "no nodes list",
      text: fileText((f) => delete f.nodes),
      error: "The file is damaged: it has no list of nodes or connections.",
    },
    {
      name: "connections not a list",
      text: fileText((f) => (f.connections = {})),
      error: "The file is damaged: it has no list of nodes or connections.",
    },
    {
      name: "a node without id",
      text: fileText((f) => (f.nodes = [{ type: "input.subtitles", config: {} }])),
      error: "The file is damaged: a node has no id or type.",
    },
    {
      name: "a node whose type is a number",
      text: fileText((f) => (f.nodes = [{ id: "a", type: 7 }])),
      error: "The file is damaged: a node has no id or type.",
    },
    { name: "a node that is text", text: fileText((f) => (f.nodes = ["a"])), error: "The file is damaged: a node has no id or type." },
    {
      name: "a duplicate node id",
      text: fileText((f) => (f.nodes = [{ id: "a", type: "input.subtitles" }, { id: "a", type: "export" }])),
      error: "The file is damaged: two nodes share the id 'a'.",
    },
    {
      name: "an incomplete connection",
      text: fileText((f) => (f.connections = [{ id: "e1", source: "a", sourcePort: "subtitles", target: "b" }])),
      error: "The file is damaged: a connection is incomplete.",
    },
    {
      name: "a connection that is not an object",
      text: fileText((f) => (f.connections = [null])),
      error: "The file is damaged: a connection is incomplete.",
    },
  ])("$name", ({ text, error }) => {
    expect(parseWorkflow(text, testRegistry, NOW)).toEqual({ ok: false, error });
  });

  it("checks the nodes before the connections", () => {
    const text = fileText((f) => {
      f.nodes = [{ id: 1 }];
      f.connections = [{}];
    });
    expect(parseWorkflow(text, testRegistry, NOW)).toEqual({ ok: false, error: "The file is damaged: a node has no id or type." });
  });
});

describe("parseWorkflow repairs", () => {
  it.each([
    { id: "has space", kept: false },
    { id: "x".repeat(81), kept: false },
    { id: "", kept: false },
    { id: 42, kept: false },
    { id: "x".repeat(80), kept: true },
    { id: "My_flow-2", kept: true },
  ])("id $id kept: $kept", ({ id, kept }) => {
    const { definition } = parsed(fileText((f) => (f.id = id)));
    if (kept) expect(definition.id).toBe(id);
    else expect(definition.id).toMatch(/^wf-.+/);
  });

  it.each([
    { name: "   ", read: "Untitled workflow" },
    { name: undefined, read: "Untitled workflow" },
    { name: "  Films  ", read: "Films" },
  ])("name $name reads as $read", ({ name, read }) => {
    expect(parsed(fileText((f) => (f.name = name))).definition.name).toBe(read);
  });

  it("gives a missing setting its default and drops a key the action does not have", () => {
    const { definition } = parsed(
      fileText((f) => {
        f.nodes = [{ id: "b", type: "subtitles.makeFile", config: { format: "vtt", colour: "red" } }];
        f.connections = [];
      }),
    );
    expect(definition.nodes[0].config).toEqual({ format: "vtt", rewrap: false });
  });

  it("rebuilds a node from its known keys", () => {
    const { definition } = parsed(
      fileText((f) => {
        f.nodes = [
          { id: "b", type: "subtitles.shift", version: "1", position: { x: "5", y: Infinity }, label: "  ", config: [1], extra: true },
          { id: "c", type: "subtitles.shift", position: null, label: "Later", config: { seconds: 2 } },
        ];
        f.connections = [];
      }),
    );
    expect(definition.nodes).toEqual([
      { id: "b", type: "subtitles.shift", version: 1, position: { x: 0, y: 0 }, config: { seconds: 1 } },
      { id: "c", type: "subtitles.shift", version: 1, position: { x: 0, y: 0 }, label: "Later", config: { seconds: 2 } },
    ]);
  });

  it.each([
    { name: "a number", config: 42, shown: "42" },
    { name: "a list", config: ["/films/a.srt"], shown: '["/films/a.srt"]' },
    { name: "null", config: null, shown: "null" },
    { name: "a long text, cut", config: "x".repeat(60), shown: `"${"x".repeat(38)}…` },
  ])("settings that are $name are left out with a note naming the step", ({ config, shown }) => {
    const { definition, notes } = parsed(
      fileText((f) => {
        (f.nodes as Record<string, unknown>[])[0].config = config;
      }),
    );
    expect(definition.nodes[0].config).toEqual({ paths: [], includeSubfolders: true });
    expect(notes).toEqual([
      `Step 1 (Subtitle files): its settings in the file could not be read (${shown}), so they were left out and the step starts from its defaults.`,
    ]);
  });

  it("names a damaged step by its number in step order and its label, and says nothing of settings that are merely missing", () => {
    const { notes } = parsed(
      fileText((f) => {
        f.nodes = [
          { id: "b", type: "subtitles.makeFile", label: "SRT out", config: 7 },
          { id: "a", type: "input.subtitles" },
        ];
      }),
    );
    expect(notes).toEqual([
      "Step 2 (SRT out): its settings in the file could not be read (7), so they were left out and the step starts from its defaults.",
    ]);
  });

  it("keeps a node of an unknown action or of a newer version as it is", () => {
    const { definition } = parsed(
      fileText((f) => {
        f.nodes = [
          { id: "x", type: "subtitles.karaoke", version: 1, position: { x: 1, y: 2 }, config: { speed: 3 } },
          { id: "y", type: "subtitles.makeFile", version: 4, position: { x: 1, y: 2 }, config: { style: "new" } },
        ];
        f.connections = [];
      }),
    );
    expect(definition.nodes.map((n) => [n.version, n.config])).toEqual([
      [1, { speed: 3 }],
      [4, { style: "new" }],
    ]);
  });

  it("upgrades a node saved with an older settings version and notes it", () => {
    const registry = new ActionRegistry().register({
      ...makeFileAction,
      version: 2,
      migrate: (config) => ({ format: config.kind }),
    });
    const result = parseWorkflow(
      fileText((f) => {
        f.nodes = [{ id: "b", type: "subtitles.makeFile", version: 1, config: { kind: "ass" } }];
        f.connections = [];
      }),
      registry,
      NOW,
    );
    expect(result).toMatchObject({
      ok: true,
      notes: ["Create subtitle file settings upgraded from version 1 to 2."],
      definition: { nodes: [{ version: 2, config: { format: "ass", rewrap: false } }] },
    });
  });

  it("fills in connection ids and makes them unique with apostrophes", () => {
    const plain = { source: "a", sourcePort: "subtitles", target: "b", targetPort: "subtitles" };
    const { definition } = parsed(fileText((f) => (f.connections = [plain, { ...plain }, { ...plain, id: "" }, { ...plain, id: "e" }, { ...plain, id: "e" }])));
    expect(definition.connections.map((c) => c.id)).toEqual([
      "a.subtitles->b.subtitles",
      "a.subtitles->b.subtitles'",
      "a.subtitles->b.subtitles''",
      "e",
      "e'",
    ]);
  });

  it.each([
    { execution: { onFileError: "stop" }, read: "stop" },
    { execution: { onFileError: "STOP" }, read: "continue" },
    { execution: undefined, read: "continue" },
  ])("onFileError $execution reads as $read", ({ execution, read }) => {
    expect(parsed(fileText((f) => (f.execution = execution))).definition.execution.onFileError).toBe(read);
  });

  it("gives missing timestamps the current time", () => {
    const { definition } = parsed(
      fileText((f) => {
        delete f.createdAt;
        f.updatedAt = 5;
      }),
    );
    expect([definition.createdAt, definition.updatedAt]).toEqual([NOW.toISOString(), NOW.toISOString()]);
  });
});

describe("schema upgrades", () => {
  it("refuses a schema no upgrade step leads from", () => {
    expect(upgradeSchema({}, 0, {})).toEqual({
      ok: false,
      error: "This workflow uses an old format (schema 0) that this version can no longer upgrade.",
    });
  });

  it("runs the steps one version at a time", () => {
    const result = upgradeSchema({ steps: [] }, -1, {
      [-1]: (file) => ({ ...file, trail: ["-1"] }),
      0: (file) => ({ ...file, trail: [...(file.trail as string[]), "0"] }),
    });
    expect(result).toEqual({ ok: true, file: { steps: [], trail: ["-1", "0"] } });
  });
});

describe("serializeWorkflow", () => {
  const definition = workflow(
    [
      node("in", "input.subtitles", { paths: ["/a.srt"] }, { position: { x: 10.4, y: -0.6 } }),
      node("file", "subtitles.makeFile", {}, { position: { x: 300.5, y: 0 }, label: "SRT" }),
    ],
    ["in.subtitles->file.subtitles"],
  );

  it("writes the keys in order, two-space indented, positions rounded, a label only when set", () => {
    const text = serializeWorkflow({ ...definition, schemaVersion: 7, name: " " });
    const file = JSON.parse(text);
    expect(Object.keys(file)).toEqual(["schemaVersion", "id", "name", "createdAt", "updatedAt", "nodes", "connections", "execution"]);
    expect(file.schemaVersion).toBe(1);
    expect(file.name).toBe("Untitled workflow");
    expect(Object.keys(file.nodes[0])).toEqual(["id", "type", "version", "position", "config"]);
    expect(Object.keys(file.nodes[1])).toEqual(["id", "type", "version", "position", "label", "config"]);
    expect(file.nodes.map((n: { position: unknown }) => n.position)).toEqual([
      { x: 10, y: -1 },
      { x: 301, y: 0 },
    ]);
    expect(Object.keys(file.connections[0])).toEqual(["id", "source", "sourcePort", "target", "targetPort"]);
    expect(text).toBe(JSON.stringify(file, null, 2));
    expect(text.split("\n")[1]).toBe('  "schemaVersion": 1,');
  });

  it("gives the same text after a round trip through parseWorkflow", () => {
    const first = serializeWorkflow(definition);
    const second = serializeWorkflow(parsed(first).definition);
    expect(second).toBe(first);
  });

  it("round-trips a connection read without id under its filled-in id", () => {
    const text = fileText((f) => (f.connections = [{ source: "a", sourcePort: "subtitles", target: "b", targetPort: "subtitles" }]));
    const once = serializeWorkflow(parsed(text).definition);
    expect(serializeWorkflow(parsed(once).definition)).toBe(once);
    expect(parsed(once).definition.connections).toEqual([link("a.subtitles->b.subtitles")]);
  });
});
