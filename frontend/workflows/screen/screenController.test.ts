import { afterEach, describe, expect, test } from "vitest";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import type { ActionRegistry } from "../model/actionRegistry";
import type { PathFacts, WorkflowHost } from "../model/actionTypes";
import { WorkflowEditorStore } from "../model/editorStore";
import { WorkflowRunController } from "../run/runController";
import { FakeHost, Gate, RunKit, subtitleWorkflow, until } from "../run/runnerTestKit";
import { WorkflowScreenController } from "./screenController";
import { WorkflowTemplates, buildTemplate } from "../model/templates";
import { node, testRegistry, workflow } from "../model/testWorkflows";
import type { WorkflowDefinition } from "../model/types";
import { parseWorkflow } from "../model/workflowFile";
import { WorkflowStore, type WorkflowSummary } from "../model/workflowStore";
import { HOST } from "../../shell/bridge/pageServices";

let bridge: MockBridge;
afterEach(() => bridge.uninstall());

interface SetUpOptions {
  registry?: ActionRegistry;
  host?: WorkflowHost;
  pathInfo?: (path: string) => Promise<PathFacts>;
}

function setUp({ registry = testRegistry, host = new FakeHost(), pathInfo }: SetUpOptions = {}) {
  bridge = new MockBridge().install();
  const tasks = new TaskRegistry();
  const editor = new WorkflowEditorStore({ tasks });
  const files = new WorkflowStore({ registry });
  let n = 0;
  const runs = new WorkflowRunController({ registry, host, history: files, tasks, newRunId: () => `run-${++n}` });
  const screen = new WorkflowScreenController(
    { registry, files, runs, environment: host, pathInfo: pathInfo ?? ((path) => host.pathInfo(path)) },
    editor,
  );
  const entry = async (id: string): Promise<WorkflowSummary> => (await files.list()).find((saved) => saved.id === id)!;
  const put = async (...definitions: WorkflowDefinition[]) => {
    for (const definition of definitions) await files.save(definition);
  };
  const stored = async (id: string): Promise<WorkflowDefinition | null> => {
    const loaded = await files.load(id);
    return loaded.ok ? loaded.definition : null;
  };
  /** The run has ended and its record is written (its running-task entry goes after that). */
  const ended = () => until(() => runs.getSnapshot() !== null && !runs.isRunning() && !tasks.getTasks().has("workflow-run"), "the run's end");
  const asked = () => bridge.dialogsShown.filter((shown) => shown.kind === "ask").map((shown) => shown.args);
  const messages = () => bridge.dialogsShown.filter((shown) => shown.kind === "message").map((shown) => shown.args);
  return { editor, files, runs, screen, tasks, entry, put, stored, ended, asked, messages };
}

/** input → Transcribe → Create subtitle file → Export over the fake actions; 2.mkv fails at Export. */
function runKitWorkflows() {
  const kit = new RunKit();
  kit.behaviours.set("test.export", async (context, produce) => {
    if (context.job.label === "2.mkv") throw new Error("Disk full.");
    return produce();
  });
  const a: WorkflowDefinition = { ...subtitleWorkflow(["/f/1.mkv", "/f/2.mkv"]), id: "wf-a", name: "A" };
  const b: WorkflowDefinition = { ...subtitleWorkflow(["/f/3.mkv"]), id: "wf-b", name: "B" };
  return { kit, a, b };
}

describe("the run shown when another workflow opens", () => {
  test("A's finished run goes when B opens, with what it left in its scratch folder", async () => {
    const { kit, a, b } = runKitWorkflows();
    const { editor, runs, screen, entry, put, ended } = setUp({ registry: kit.registry, host: kit.host });
    await put(a, b);
    editor.open(a, { persisted: true });
    await screen.run();
    expect(screen.getSnapshot().resultsExpanded).toBe(true);
    await ended();
    const scratch = kit.host.created[0];
    expect(kit.host.scratchExists(scratch)).toBe(true);

    await screen.openSaved(await entry("wf-b"));
    expect(editor.getSnapshot().definition.id).toBe("wf-b");
    expect(runs.getSnapshot()).toBeNull();
    await until(() => !kit.host.scratchExists(scratch), "the scratch folder's removal");
  });

  test("a running run of A stays when B opens, and reopening A keeps it once finished", async () => {
    const { kit, a, b } = runKitWorkflows();
    const gate = new Gate();
    kit.behaviours.set("test.transcribe", gate.behaviour());
    const { editor, runs, screen, entry, put, ended } = setUp({ registry: kit.registry, host: kit.host });
    await put(a, b);
    editor.open(a, { persisted: true });
    await screen.run();
    await until(() => gate.held().length === 1, "the first transcription");

    await screen.openSaved(await entry("wf-b"));
    expect(runs.getSnapshot()?.status).toBe("running");
    expect(runs.belongsTo("wf-a")).toBe(true);

    gate.release("1.mkv");
    await until(() => gate.held().includes("2.mkv"), "the second transcription");
    gate.release("2.mkv");
    await ended();
    await screen.openSaved(await entry("wf-a"));
    expect(editor.getSnapshot().definition.id).toBe("wf-a");
    expect(runs.getSnapshot()?.workflowId).toBe("wf-a");
    expect(kit.host.scratchExists(kit.host.created[0])).toBe(true);
  });

  test("Save as keeps the run with the new copy", async () => {
    const { kit, a } = runKitWorkflows();
    const { editor, runs, screen, ended } = setUp({ registry: kit.registry, host: kit.host });
    editor.open(a, { persisted: true });
    await screen.run();
    await ended();

    screen.askSaveAs();
    expect(screen.getSnapshot().nameDialog).toMatchObject({ mode: "saveAs", initialName: "A (copy)" });
    await screen.confirmName("  A, second  ");
    const saved = editor.getSnapshot();
    expect(saved).toMatchObject({ dirty: false, persisted: true, definition: { name: "A, second" } });
    expect(saved.definition.id).not.toBe("wf-a");
    expect(runs.belongsTo(saved.definition.id)).toBe(true);
    expect(runs.canRetry(saved.definition.id)).toBe(true);
    expect(screen.getSnapshot().notice).toEqual({ tone: "info", text: "Saved as “A, second”." });
  });
});

describe("starting a run", () => {
  test("an Export folder left blank: not started, the reason listed and the Export step selected", async () => {
    const { editor, runs, screen } = setUp();
    const template = WorkflowTemplates.find((entry) => entry.id === "transcribe-to-srt")!;
    const built = buildTemplate(template, testRegistry);
    const exportNode = built.nodes.find((step) => step.type === "export")!;
    const definition: WorkflowDefinition = {
      ...built,
      nodes: built.nodes.map((step) =>
        step.type === "input.media"
          ? { ...step, config: { ...step.config, paths: ["/films/talk.mkv"] } }
          : step.id === exportNode.id
            ? { ...step, config: { ...step.config, destination: "folder", folder: "" } }
            : step,
      ),
    };
    editor.open(definition, { persisted: false });
    await screen.run();
    expect(screen.getSnapshot().startErrors).toEqual(["Choose the folder to save to."]);
    expect(screen.getSnapshot().selectedId).toBe(exportNode.id);
    expect(screen.getSnapshot().resultsExpanded).toBe(false);
    expect(runs.getSnapshot()).toBeNull();

    screen.dismissStartErrors();
    expect(screen.getSnapshot().startErrors).toEqual([]);
  });

  test("a start that throws is shown as a message box", async () => {
    const { editor, runs, screen, messages } = setUp();
    runs.start = async () => {
      throw new Error("A workflow is already running.");
    };
    editor.open(workflow([node("in", "input.media", { paths: ["/v/a.mkv"] })]), { persisted: false });
    await screen.run();
    expect(messages()).toEqual([{ text: "A workflow is already running.", title: "Could not start the workflow", kind: "error" }]);
  });
});

describe("opening, importing and the unsaved-changes question", () => {
  test.each([
    { answer: false, opened: "wf-test" },
    { answer: true, opened: "imported" },
  ])("with unsaved changes, import asks first; answering $answer opens $opened", async ({ answer, opened }) => {
    const { editor, screen, asked } = setUp();
    editor.open({ ...workflow([node("in", "input.media")]), name: "Mine" }, { persisted: true });
    editor.update((definition) => ({ ...definition, name: "Mine, edited" }));
    bridge.fs.writeText("/home/tester/shared.json", JSON.stringify({ ...workflow([node("in", "input.subtitles")]), id: "wf-shared", name: "Shared" }));
    bridge.scriptDialog("open", ["/home/tester/shared.json"]).scriptDialog("ask", answer);

    await screen.showOpenDialog();
    await screen.importFromFile();
    expect(asked()).toEqual([
      { text: "“Mine, edited” has changes that are not saved. Discard them?", title: "Unsaved changes", kind: "warning", okLabel: "Discard", cancelLabel: "Cancel" },
    ]);
    const now = editor.getSnapshot();
    if (opened === "wf-test") {
      expect(now.definition.name).toBe("Mine, edited");
      expect(screen.getSnapshot().openDialog).not.toBeNull();
      return;
    }
    expect(now).toMatchObject({ dirty: true, persisted: false, definition: { name: "Shared" } });
    expect(now.definition.id).not.toBe("wf-shared");
    expect(screen.getSnapshot().openDialog).toBeNull();
    expect(screen.getSnapshot().notice).toEqual({ tone: "info", text: "Imported as a new, unsaved workflow. Save it to keep it." });
    expect(bridge.dialogsShown.find((shown) => shown.kind === "open")?.args.filters).toEqual([{ name: "Workflow", extensions: ["json"] }]);
  });

  test("an import whose step settings were damaged says, with the import, what was left out and where", async () => {
    const { editor, screen } = setUp();
    const shared = { ...workflow([node("in", "input.media")]), id: "wf-shared", name: "Shared" };
    const text = JSON.stringify({ ...shared, nodes: [{ ...shared.nodes[0], config: 42 }] });
    bridge.fs.writeText("/home/tester/shared.json", text);
    bridge.scriptDialog("open", ["/home/tester/shared.json"]);
    await screen.showOpenDialog();
    await screen.importFromFile();
    expect(editor.getSnapshot().definition.nodes[0].config).toMatchObject({ paths: [] });
    expect(screen.getSnapshot().notice).toEqual({
      tone: "warning",
      text:
        "Imported as a new, unsaved workflow. Save it to keep it. Step 1 (Video or audio files): its settings in the file could not be read (42), so they were left out and the step starts from its defaults.",
    });
  });

  test("an import that cannot be read is said in the open dialog", async () => {
    const { screen } = setUp();
    bridge.scriptDialog("open", ["/home/tester/gone.json"]);
    await screen.showOpenDialog();
    await screen.importFromFile();
    expect(screen.getSnapshot().openDialog?.error).toBe("The file could not be read: No such file or directory (os error 2)");
  });

  test("opening the open, unchanged workflow just closes the list; a file that cannot be read says so there", async () => {
    const { editor, screen, entry, put } = setUp();
    const mine = { ...workflow([node("in", "input.media")]), id: "wf-mine", name: "Mine" };
    await put(mine);
    editor.open(mine, { persisted: true });
    await screen.showOpenDialog();
    expect(screen.getSnapshot().openDialog).toMatchObject({ loading: false, entries: [{ id: "wf-mine", name: "Mine", nodeCount: 1 }] });
    await screen.openSaved(await entry("wf-mine"));
    expect(screen.getSnapshot().openDialog).toBeNull();

    await screen.showOpenDialog();
    await screen.openSaved({ id: "wf-gone", name: "Gone", updatedAt: "", nodeCount: 0, fileName: "wf-gone.json" });
    expect(screen.getSnapshot().openDialog?.error).toBe("The workflow could not be read: No such file or directory (os error 2)");
    expect(editor.getSnapshot().definition.id).toBe("wf-mine");
  });

  test("a template opens as a new workflow, not saved and unchanged, and clears the selection and notices", async () => {
    const { editor, screen } = setUp();
    screen.select("x");
    screen.openTemplates();
    await screen.chooseTemplate(WorkflowTemplates[1]);
    expect(editor.getSnapshot()).toMatchObject({ dirty: false, persisted: false, definition: { name: "Clean up subtitles" } });
    expect(screen.getSnapshot()).toMatchObject({ templatesOpen: false, selectedId: null, notice: null });
    await screen.chooseTemplate(null);
    expect(editor.getSnapshot().definition).toMatchObject({ name: "Untitled workflow", nodes: [] });
  });
});

describe("saving, renaming, duplicating and deleting", () => {
  test("Save writes the workflow and is then not offered until something changes; a failure says why", async () => {
    const { editor, screen, messages, stored } = setUp();
    editor.open({ ...workflow([node("in", "input.media")]), id: "wf-new", name: "Fresh " }, { persisted: false });
    expect(screen.canSave()).toBe(true);
    await screen.save();
    expect((await stored("wf-new"))?.name).toBe("Fresh");
    expect(editor.getSnapshot()).toMatchObject({ dirty: false, persisted: true, definition: { name: "Fresh" } });
    expect(screen.getSnapshot().notice).toEqual({ tone: "info", text: "Saved “Fresh”." });
    expect(screen.canSave()).toBe(false);

    screen.setName("Fresher");
    expect(screen.canSave()).toBe(true);
    bridge.fail(HOST.fsWriteText, "No space left on device (os error 28)");
    await screen.save();
    expect(messages()).toEqual([{ text: "No space left on device (os error 28)", title: "Could not save the workflow", kind: "error" }]);
    expect(editor.getSnapshot().dirty).toBe(true);
    expect(screen.getSnapshot().saving).toBe(false);
  });

  test("renaming the open workflow while it has changes: “Save first”, and no rename", async () => {
    const { editor, screen, entry, messages, put, stored } = setUp();
    const mine = { ...workflow([node("in", "input.media")]), id: "wf-mine", name: "Mine" };
    await put(mine);
    editor.open(mine, { persisted: true });
    screen.setName("Mine, changed");
    await screen.askRename(await entry("wf-mine"));
    expect(messages()).toEqual([{ text: "This workflow has unsaved changes. Save or discard them, then rename it.", title: "Save first", kind: "warning" }]);
    expect(screen.getSnapshot().nameDialog).toBeNull();
    expect((await stored("wf-mine"))?.name).toBe("Mine");
  });

  test("renaming the open, unchanged workflow renames it on disk and on screen", async () => {
    const { editor, screen, entry, put, stored } = setUp();
    const mine = { ...workflow([node("in", "input.media")]), id: "wf-mine", name: "Mine" };
    await put(mine);
    editor.open(mine, { persisted: true });
    await screen.showOpenDialog();
    await screen.askRename(await entry("wf-mine"));
    expect(screen.getSnapshot().nameDialog).toMatchObject({ mode: "rename", initialName: "Mine" });
    await screen.confirmName("Ours");
    expect((await stored("wf-mine"))?.name).toBe("Ours");
    expect(editor.getSnapshot()).toMatchObject({ dirty: false, persisted: true, definition: { id: "wf-mine", name: "Ours" } });
    expect(screen.getSnapshot().openDialog?.entries.map((saved) => saved.name)).toEqual(["Ours"]);
  });

  test("duplicating saves a copy under a new id and lists it", async () => {
    const { files, screen, entry, put } = setUp();
    await put({ ...workflow([node("in", "input.media")]), id: "wf-mine", name: "Mine" });
    await screen.showOpenDialog();
    screen.askDuplicate(await entry("wf-mine"));
    expect(screen.getSnapshot().nameDialog).toMatchObject({ mode: "duplicate", initialName: "Mine (copy)" });
    await screen.confirmName("Mine again");
    expect(await files.list()).toHaveLength(2);
    expect(screen.getSnapshot().openDialog?.entries.map((saved) => saved.name).sort()).toEqual(["Mine", "Mine again"]);
  });

  test.each([
    { name: "the open workflow", open: true, text: "“Mine” will be deleted from this computer (it stays open here as an unsaved copy). Files it has saved are not touched." },
    { name: "another workflow", open: false, text: "“Mine” will be deleted from this computer. Files it has saved are not touched." },
  ])("deleting $name asks, deletes, and keeps what is open", async ({ open, text }) => {
    const { editor, screen, entry, asked, tasks, put, stored } = setUp();
    const mine = { ...workflow([node("in", "input.media")]), id: "wf-mine", name: "Mine" };
    await put(mine);
    editor.open(open ? mine : { ...mine, id: "wf-other", name: "Other" }, { persisted: true });
    bridge.scriptDialog("ask", true);
    await screen.showOpenDialog();
    await screen.deleteSaved(await entry("wf-mine"));
    expect(asked()).toEqual([{ text, title: "Delete this workflow?", kind: "warning", okLabel: "Delete", cancelLabel: "Cancel" }]);
    expect(await stored("wf-mine")).toBeNull();
    expect(screen.getSnapshot().openDialog?.entries).toEqual([]);
    expect(editor.getSnapshot()).toMatchObject({ persisted: !open, dirty: open, definition: { name: open ? "Mine" : "Other" } });
    expect(tasks.getTasks().get("workflow-unsaved")?.label).toBe(open ? "Unsaved changes to the workflow “Mine”" : undefined);
  });

  test("a delete the user does not confirm deletes nothing", async () => {
    const { screen, entry, put, stored } = setUp();
    await put({ ...workflow([]), id: "wf-mine", name: "Mine" });
    bridge.scriptDialog("ask", false);
    await screen.deleteSaved(await entry("wf-mine"));
    expect(await stored("wf-mine")).not.toBeNull();
  });
});

describe("export", () => {
  test.each([
    { choice: "Leave them out", leaveOut: true, paths: [], folder: "" },
    { choice: "Keep them", leaveOut: false, paths: ["/films/talk.mkv", "/films/season 2"], folder: "/films/subtitles" },
  ])("“$choice”: the file holds paths $paths and folder “$folder”", async ({ leaveOut, paths, folder }) => {
    const { editor, screen, asked } = setUp();
    const shared = {
      ...workflow([node("in", "input.media", { paths: ["/films/talk.mkv", "/films/season 2"] }), node("out", "export", { destination: "folder", folder: "/films/subtitles" })]),
      name: "Talks",
    };
    editor.open(shared, { persisted: true });
    bridge.scriptDialog("ask", leaveOut).scriptDialog("save", "/home/tester/Talks.json");
    await screen.exportToFile();
    expect(asked()[0]).toMatchObject({
      title: "Export the workflow",
      text: "Leave out the files, folders and export folders chosen in it? Do this when sharing it: the other computer has none of them. Keep them for a copy of your own.",
      okLabel: "Leave them out",
      cancelLabel: "Keep them",
    });
    expect(bridge.dialogsShown.find((shown) => shown.kind === "save")?.args).toMatchObject({
      defaultPath: "Talks.json",
      filters: [{ name: "Workflow", extensions: ["json"] }],
    });
    const written = parseWorkflow(bridge.fs.readText("/home/tester/Talks.json"), testRegistry);
    expect(written.ok && written.definition.nodes.map((step) => step.config.paths ?? step.config.folder)).toEqual([paths, folder]);
    expect(screen.getSnapshot().notice).toEqual({ tone: "info", text: "Exported to /home/tester/Talks.json." });
  });

  test("a write that fails is shown; a cancelled save dialog writes nothing", async () => {
    const { editor, screen, messages } = setUp();
    editor.open({ ...workflow([]), name: "Talks" }, { persisted: true });
    bridge.scriptDialog("ask", true).scriptDialog("save", null);
    await screen.exportToFile();
    expect(bridge.fs.exists("/home/tester/Talks.json")).toBe(false);
    expect(screen.getSnapshot().notice).toBeNull();

    bridge.scriptDialog("ask", true).scriptDialog("save", "/nowhere/Talks.json");
    await screen.exportToFile();
    expect(messages()[0]).toMatchObject({ title: "Could not export the workflow", kind: "error" });
  });
});

describe("steps and dropped files", () => {
  test("a step that cannot go there is refused with a warning; one that can is added and selected", () => {
    const { editor, screen } = setUp();
    screen.openPicker();
    screen.addStep("media.inspect");
    expect(screen.getSnapshot()).toMatchObject({
      picker: null,
      notice: { tone: "warning", text: "Inspect media cannot start a workflow. Add an input first: Video or audio files, or Subtitle files." },
    });
    screen.openPicker();
    screen.addStep("input.media");
    const [input] = editor.getSnapshot().definition.nodes;
    expect(screen.getSnapshot().selectedId).toBe(input.id);
    screen.openPicker(input.id);
    screen.addStep("media.inspect");
    const inspect = editor.getSnapshot().definition.nodes[1];
    expect(editor.getSnapshot().definition.connections).toMatchObject([{ source: input.id, target: inspect.id }]);

    screen.deleteStep(input.id);
    expect(screen.getSnapshot().selectedId).toBe(inspect.id);
    expect(editor.getSnapshot().definition.nodes).toHaveLength(1);
  });

  test("an input's feed is changed, cleared, and a refused one is said and changes nothing", () => {
    const { editor, screen } = setUp();
    const definition = workflow(
      [node("in", "input.subtitles"), node("clean", "subtitles.cleanup"), node("shift", "subtitles.shift")],
      ["in.subtitles->clean.subtitles", "clean.subtitles->shift.subtitles"],
    );
    editor.open(definition, { persisted: true });
    screen.connectInput("shift", "subtitles", { node: "in", port: "subtitles" });
    expect(editor.getSnapshot().definition.connections.filter((c) => c.target === "shift")).toMatchObject([{ source: "in" }]);
    screen.connectInput("shift", "subtitles", null);
    expect(editor.getSnapshot().definition.connections.filter((c) => c.target === "shift")).toEqual([]);
    const before = editor.getSnapshot().definition;
    screen.connectInput("in", "subtitles", { node: "shift", port: "subtitles" });
    expect(screen.getSnapshot().notice).toEqual({ tone: "warning", text: "That port does not exist." });
    expect(editor.getSnapshot().definition).toBe(before);
  });

  test("dropped paths are looked at first: missing ones are left out, the rest sorted into the input", async () => {
    const facts: Record<string, Partial<PathFacts>> = {
      "/v/film.mkv": { exists: true, isFile: true },
      "/v/season": { exists: true, isDirectory: true },
      "/v/notes.txt": { exists: true, isFile: true },
      "/v/moved.mkv": { exists: false },
    };
    const pathInfo = async (path: string): Promise<PathFacts> => {
      if (path === "/v/unreadable.mkv") throw new Error("Permission denied");
      return { exists: false, isFile: false, isDirectory: false, size: 0, modified: 0, ...facts[path] };
    };
    const { editor, screen } = setUp({ pathInfo });
    editor.open(workflow([]), { persisted: false });

    await screen.onFileDrop({ type: "enter", paths: [] });
    expect(screen.getSnapshot().dropHover).toBe(true);
    await screen.onFileDrop({ type: "leave", paths: [] });
    expect(screen.getSnapshot().dropHover).toBe(false);

    await screen.onFileDrop({ type: "drop", paths: ["/v/film.mkv", "/v/season", "/v/notes.txt", "/v/moved.mkv", "/v/unreadable.mkv"] });
    const [input] = editor.getSnapshot().definition.nodes;
    expect(input).toMatchObject({ type: "input.media", config: { paths: ["/v/film.mkv", "/v/season"] } });
    expect(screen.getSnapshot().notice).toEqual({
      tone: "warning",
      text: "Added 2 files or folders. Not added: notes.txt is not a video, audio or subtitle file.",
    });
    expect(editor.getSnapshot().dirty).toBe(true);
  });

  test("a drop into the selected input says how many were added", async () => {
    const pathInfo = async (): Promise<PathFacts> => ({ exists: true, isFile: false, isDirectory: true, size: 0, modified: 0 });
    const { editor, screen } = setUp({ pathInfo });
    editor.open(workflow([node("media", "input.media"), node("subs", "input.subtitles")]), { persisted: true });
    screen.select("subs");
    await screen.onFileDrop({ type: "drop", paths: ["/v/subtitles"] });
    expect(editor.getSnapshot().definition.nodes[1].config.paths).toEqual(["/v/subtitles"]);
    expect(screen.getSnapshot().notice).toEqual({ tone: "info", text: "Added 1 file or folder to the input." });
  });
});
