import { afterEach, describe, expect, test } from "vitest";
import { setClock } from "../../shell/clock";
import { ManualClock } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { WorkflowEditorStore, definitionKey } from "./editorStore";
import { node, workflow } from "./testWorkflows";
import type { WorkflowDefinition } from "./types";
import { updateNodeConfig } from "./workflowModel";

afterEach(() => setClock(null));

const UNSAVED = "workflow-unsaved";

function setUp(opened: WorkflowDefinition = workflow([node("in", "input.media")]), persisted = true) {
  const clock = new ManualClock(Date.UTC(2026, 4, 1, 12, 0, 0));
  setClock(clock);
  const tasks = new TaskRegistry();
  const editor = new WorkflowEditorStore({ tasks });
  editor.open({ ...opened, name: "Lecture" }, { persisted });
  const rename = (name: string) => editor.update((definition) => ({ ...definition, name }));
  return { editor, tasks, clock, rename, entry: () => tasks.getTasks().get(UNSAVED) };
}

describe("changes", () => {
  test.each([
    {
      name: "typing the old name back",
      edits: (rename: (name: string) => void) => ["Lectures", "Lecture"].forEach(rename),
      dirty: false,
    },
    { name: "a new name", edits: (rename: (name: string) => void) => rename("Lectures"), dirty: true },
    { name: "a name typed and cleared to another", edits: (rename: (name: string) => void) => ["Lectur", "Lecturer"].forEach(rename), dirty: true },
  ])("$name: dirty is $dirty and the unsaved entry follows it", ({ edits, dirty }) => {
    const { editor, rename, entry } = setUp();
    edits(rename);
    expect(editor.getSnapshot().dirty).toBe(dirty);
    expect(entry() !== undefined).toBe(dirty);
  });

  test("the unsaved entry has the name the workflow had when its changes began, and no cancel action", () => {
    const { rename, entry } = setUp();
    rename("Talks");
    rename("Talks 2025");
    expect(entry()).toEqual({ label: "Unsaved changes to the workflow “Talks”" });
  });

  test("a new time alone is no change, and an edit that changes nothing keeps the time", async () => {
    const { editor, clock } = setUp();
    const before = editor.getSnapshot().definition.updatedAt;
    editor.update((definition) => ({ ...definition, updatedAt: "2030-01-01T00:00:00.000Z" }));
    expect(editor.getSnapshot()).toMatchObject({ dirty: false });
    expect(editor.getSnapshot().definition.updatedAt).toBe(before);

    await clock.advance(5000);
    editor.update((definition) => updateNodeConfig(definition, "in", { paths: ["/films"] }));
    expect(editor.getSnapshot().dirty).toBe(true);
    expect(editor.getSnapshot().definition.updatedAt).toBe(new Date(Date.UTC(2026, 4, 1, 12, 0, 5)).toISOString());
  });

  test("the key of two workflows differing only in their times is the same", () => {
    const a = workflow([node("in", "input.media")]);
    expect(definitionKey({ ...a, updatedAt: "2001-01-01T00:00:00.000Z" })).toBe(definitionKey(a));
    expect(definitionKey({ ...a, name: "Other" })).not.toBe(definitionKey(a));
  });
});

describe("open and save", () => {
  test.each([
    { name: "opened as unsaved", options: { persisted: false, unsaved: true }, dirty: true, label: "Unsaved changes to the workflow “Imported”" },
    { name: "opened from the list", options: { persisted: true }, dirty: false, label: undefined },
    { name: "a new template", options: { persisted: false }, dirty: false, label: undefined },
  ])("$name: dirty $dirty at once", ({ options, dirty, label }) => {
    const { editor, entry } = setUp();
    editor.open({ ...workflow([]), id: "wf-other", name: "Imported" }, options);
    expect(editor.getSnapshot()).toMatchObject({ dirty, persisted: options.persisted });
    expect(entry()?.label).toBe(label);
  });

  test("opening another workflow while one has changes names the new one in the entry", () => {
    const { editor, rename, entry } = setUp();
    rename("Changed");
    editor.open({ ...workflow([]), id: "wf-copy", name: "Kept copy" }, { persisted: false, unsaved: true });
    expect(entry()?.label).toBe("Unsaved changes to the workflow “Kept copy”");
  });

  test("a save marks it saved and takes the saved (trimmed) name; a change made meanwhile stays unsaved", () => {
    const { editor, rename, entry } = setUp(workflow([node("in", "input.media")]), false);
    rename("  Spaced  ");
    const sent = editor.getSnapshot().definition;
    editor.markSaved({ ...sent, name: "Spaced", updatedAt: "2026-05-01T12:00:09.000Z" });
    expect(editor.getSnapshot()).toMatchObject({ dirty: false, persisted: true, definition: { name: "Spaced" } });
    expect(entry()).toBeUndefined();

    rename("Before the save");
    const during = editor.getSnapshot().definition;
    editor.update((definition) => updateNodeConfig(definition, "in", { paths: ["/x"] }));
    editor.markSaved(during);
    expect(editor.getSnapshot()).toMatchObject({ dirty: true, persisted: true });
    expect(editor.getSnapshot().definition.nodes[0].config.paths).toEqual(["/x"]);
    expect(entry()).toBeDefined();
  });
});
