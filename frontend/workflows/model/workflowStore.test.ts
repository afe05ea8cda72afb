import { existsSync, mkdirSync, readdirSync, readFileSync, writeFileSync } from "node:fs";
import { join } from "node:path";
import { afterEach, beforeEach, describe, expect, it } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { NodePageServices } from "../../shell/bridge/nodePageServices";
import { actionRegistry } from "../actions";
import type { WorkflowRunRecord } from "../run/runRecord";
import { testNode, testWorkflow } from "../run/runnerTestKit";
import { serializeWorkflow } from "./workflowFile";
import { WorkflowStore } from "./workflowStore";
import type { WorkflowDefinition } from "./types";

const NOW = new Date("2026-03-04T05:06:07.890Z");

let services: NodePageServices;
let store: WorkflowStore;
let workflows: string;
let history: string;

beforeEach(() => {
  services = new NodePageServices().install();
  store = new WorkflowStore({ registry: actionRegistry, now: () => NOW });
  workflows = join(services.folders.appData, "workflows");
  history = join(services.folders.appData, "workflow_history");
});

afterEach(() => {
  services.uninstall();
  services.dispose();
});

function definition(id: string, name: string, updatedAt = "2025-01-01T00:00:00.000Z"): WorkflowDefinition {
  return { ...testWorkflow([testNode("in", "input.media", { paths: ["/home/me/a.mp4"] })], []), id, name, updatedAt };
}

function put(folder: string, name: string, text: string): string {
  mkdirSync(folder, { recursive: true });
  const path = join(folder, name);
  writeFileSync(path, text);
  return path;
}

function record(runId: string, outputs: string[] = [], failures = 0): WorkflowRunRecord {
  return {
    runId,
    startedAt: 1,
    finishedAt: 2,
    status: failures > 0 ? "completed-with-errors" : "completed",
    counts: { jobs: 1, succeeded: 1, failed: 0, cancelled: 0, pending: 0 },
    outputs,
    failures: Array.from({ length: failures }, (_, i) => ({ file: `f${i}.mkv`, step: "Transcribe", message: "Failed." })),
  };
}

const historyOf = (id: string): WorkflowRunRecord[] => JSON.parse(readFileSync(join(history, `${id}.json`), "utf8"));

describe("list", () => {
  it("lists the .json files, a damaged one with its reason and last, and nothing else", async () => {
    put(workflows, "a.json", serializeWorkflow(definition("wf-a", "Alpha")));
    put(workflows, "b.json", "{ not json");
    put(workflows, "notes.txt", "remember the milk");
    mkdirSync(join(workflows, "folder.json"));
    expect(await store.list()).toEqual([
      { id: "a", name: "Alpha", updatedAt: "2025-01-01T00:00:00.000Z", nodeCount: 1, fileName: "a.json" },
      { id: "b", name: "b.json", updatedAt: "", nodeCount: 0, error: "The file is damaged: it is not valid JSON.", fileName: "b.json" },
    ]);
  });

  it("sorts the newest first", async () => {
    put(workflows, "old.json", serializeWorkflow(definition("wf-old", "Old", "2024-05-01T00:00:00.000Z")));
    put(workflows, "new.json", serializeWorkflow(definition("wf-new", "New", "2026-01-01T00:00:00.000Z")));
    put(workflows, "mid.json", serializeWorkflow(definition("wf-mid", "Mid", "2025-01-01T00:00:00.000Z")));
    expect((await store.list()).map((entry) => entry.name)).toEqual(["New", "Mid", "Old"]);
  });

  it("is empty before anything was saved, and makes both folders", async () => {
    expect(await store.list()).toEqual([]);
    expect(existsSync(workflows) && existsSync(history)).toBe(true);
  });

  it("runs a save issued while it lists after the listing", async () => {
    put(workflows, "a.json", serializeWorkflow(definition("wf-a", "Alpha")));
    const calls: string[] = [];
    const call = services.call.bind(services);
    services.call = (cmd, args) => {
      calls.push(cmd);
      return call(cmd, args);
    };
    const listing = store.list();
    const saving = store.save(definition("wf-b", "Beta"));
    const [entries] = await Promise.all([listing, saving]);
    expect(entries.map((entry) => entry.name)).toEqual(["Alpha"]);
    expect(calls.lastIndexOf("host:fs.readText")).toBeLessThan(calls.indexOf("host:fs.writeText"));
    expect((await store.list()).map((entry) => entry.name).sort()).toEqual(["Alpha", "Beta"]);
  });
});

describe("load", () => {
  it("takes the file's name as the id when it has the id form", async () => {
    put(workflows, "x.json", serializeWorkflow(definition("y", "Named")));
    const loaded = await store.load("x");
    expect(loaded.ok && loaded.definition.id).toBe("x");
  });

  it("keeps the stored id when the file's name is no id", async () => {
    put(workflows, "my flow.json", serializeWorkflow(definition("wf-kept", "Named")));
    const loaded = await store.load("my flow");
    expect(loaded.ok && loaded.definition.id).toBe("wf-kept");
  });

  it("says why a missing file cannot be read", async () => {
    expect(await store.load("wf-none")).toEqual({ ok: false, error: "The workflow could not be read: No such file or directory (os error 2)" });
  });
});

describe("save", () => {
  it.each([
    { given: "  Weekly batch  ", saved: "Weekly batch" },
    { given: "   ", saved: "Untitled workflow" },
  ])("saves “$given” as “$saved”, stamped and written whole", async ({ given, saved }) => {
    const result = await store.save(definition("wf-s", given));
    expect(result).toMatchObject({ id: "wf-s", name: saved, updatedAt: NOW.toISOString() });
    expect(readFileSync(join(workflows, "wf-s.json"), "utf8")).toBe(serializeWorkflow(result));
    expect(readdirSync(workflows)).toEqual(["wf-s.json"]);
  });

  it("save as writes a copy under a new id and leaves the original", async () => {
    const original = await store.save(definition("wf-orig", "Original"));
    const copy = await store.saveAs(original, "Copy");
    expect(copy.id).not.toBe("wf-orig");
    expect(copy).toMatchObject({ name: "Copy", createdAt: NOW.toISOString() });
    expect(readdirSync(workflows).sort()).toEqual([`${copy.id}.json`, "wf-orig.json"].sort());
    expect(JSON.parse(readFileSync(join(workflows, "wf-orig.json"), "utf8")).name).toBe("Original");
  });
});

describe("delete", () => {
  it("removes the workflow and its history, nothing else", async () => {
    await store.save(definition("wf-gone", "Gone"));
    await store.save(definition("wf-kept", "Kept"));
    const output = put(services.folders.home, "talk.srt", "1\n");
    await store.recordRun("wf-gone", record("run-1", [output]));
    await store.recordRun("wf-kept", record("run-2"));
    await store.delete("wf-gone");
    expect(readdirSync(workflows)).toEqual(["wf-kept.json"]);
    expect(readdirSync(history)).toEqual(["wf-kept.json"]);
    expect(existsSync(output)).toBe(true);
  });

  it("is no failure for a workflow that never ran or is gone already", async () => {
    await store.save(definition("wf-new", "New"));
    await store.delete("wf-new");
    await expect(store.delete("wf-new")).resolves.toBeUndefined();
  });
});

describe("import and export", () => {
  it("imports the same file twice as two workflows with the same name", async () => {
    const file = put(services.folders.home, "shared.json", serializeWorkflow(definition("wf-shared", "Shared")));
    const first = await store.import(file);
    const second = await store.import(file);
    if (!first.ok || !second.ok) throw new Error("import failed");
    expect(first.definition.name).toBe("Shared");
    expect(second.definition.name).toBe("Shared");
    expect(new Set([first.definition.id, second.definition.id, "wf-shared"]).size).toBe(3);
    expect(existsSync(join(workflows, "wf-shared.json"))).toBe(false);
  });

  it.each([
    { name: "a missing file", file: "missing.json", text: null, error: "The file could not be read: No such file or directory (os error 2)" },
    { name: "a file that is no workflow", file: "list.json", text: "[1, 2]", error: "This file is not a workflow." },
  ])("refuses $name", async ({ file, text, error }) => {
    const path = text === null ? join(services.folders.home, file) : put(services.folders.home, file, text);
    expect(await store.import(path)).toEqual({ ok: false, error });
  });

  it.each([
    { strip: false, paths: ["/home/me/a.mp4"], folder: "/home/me/out" },
    { strip: true, paths: [], folder: "" },
  ])("exports with paths left out: $strip", async ({ strip, paths, folder }) => {
    const shared = {
      ...testWorkflow([testNode("in", "input.media", { paths: ["/home/me/a.mp4"] }), testNode("ex", "export", { destination: "folder", folder: "/home/me/out" })], []),
      id: "wf-x",
      name: "Shared",
    };
    const target = join(services.folders.home, "Shared.json");
    await store.export(shared, target, { stripPaths: strip });
    const written = JSON.parse(readFileSync(target, "utf8"));
    expect(written.nodes[0].config.paths).toEqual(paths);
    expect(written.nodes[1].config.folder).toBe(folder);
    expect(readdirSync(services.folders.home)).toEqual(["Shared.json"]);
  });
});

describe("history", () => {
  it("keeps the newest 20 records, newest first, indented by two spaces", async () => {
    for (let run = 1; run <= 21; run++) await store.recordRun("wf-h", record(`run-${run}`));
    const kept = historyOf("wf-h");
    expect(kept).toHaveLength(20);
    expect(kept[0].runId).toBe("run-21");
    expect(kept.at(-1)?.runId).toBe("run-2");
    expect(readFileSync(join(history, "wf-h.json"), "utf8")).toBe(JSON.stringify(kept, null, 2));
  });

  it("records at most 5,000 outputs and 100 failures of a run", async () => {
    const outputs = Array.from({ length: 6000 }, (_, i) => `/out/${i}.srt`);
    await store.recordRun("wf-big", record("run-1", outputs, 150));
    const [kept] = historyOf("wf-big");
    expect(kept.outputs).toEqual(outputs.slice(0, 5000));
    expect(kept.failures).toHaveLength(100);
  });

  it("starts afresh over a damaged history file", async () => {
    put(history, "wf-d.json", "[{ broken");
    await store.recordRun("wf-d", record("run-1"));
    expect(historyOf("wf-d").map((entry) => entry.runId)).toEqual(["run-1"]);
  });

  it("knows every output of every recorded run, passing over damaged files", async () => {
    await store.recordRun("wf-1", record("run-1", ["/out/a.srt", "/out/b.srt"]));
    await store.recordRun("wf-1", record("run-2", ["/out/b.srt", "/out/c.srt"]));
    await store.recordRun("wf-2", record("run-3", ["/out/d.srt"]));
    put(history, "wf-3.json", "not json");
    put(history, "wf-4.json", JSON.stringify([{ runId: "x", outputs: "not a list" }]));
    expect((await store.knownOutputs()).sort()).toEqual(["/out/a.srt", "/out/b.srt", "/out/c.srt", "/out/d.srt"]);
  });
});

describe("failures the real file system does not show as root", () => {
  it("an unreadable workflow is listed with the reason", async () => {
    const bridge = new MockBridge().install();
    try {
      const appData = bridge.dirs.appData;
      bridge.fs.seed(`${appData}/workflows/a.json`, serializeWorkflow(definition("wf-a", "Alpha")));
      bridge.fs.failOn("readText", `${appData}/workflows/a.json`, "Permission denied (os error 13)");
      expect(await new WorkflowStore({ registry: actionRegistry }).list()).toEqual([
        { id: "a", name: "a.json", updatedAt: "", nodeCount: 0, error: "The file could not be read: Permission denied (os error 13)", fileName: "a.json" },
      ]);
    } finally {
      bridge.uninstall();
    }
  });

  it("a workflow file that cannot be removed is a failure", async () => {
    const bridge = new MockBridge().install();
    try {
      const path = `${bridge.dirs.appData}/workflows/wf-a.json`;
      bridge.fs.seed(path, serializeWorkflow(definition("wf-a", "Alpha")));
      bridge.fs.failOn("remove", path, "Permission denied (os error 13)");
      await expect(new WorkflowStore({ registry: actionRegistry }).delete("wf-a")).rejects.toThrow("Permission denied (os error 13)");
    } finally {
      bridge.uninstall();
    }
  });
});
