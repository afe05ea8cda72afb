import { afterEach, describe, expect, test } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MemoryRouter } from "react-router";
import { MockBridge, settle } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { WorkflowEditorStore } from "../model/editorStore";
import { WorkflowRunController } from "../run/runController";
import { FakeHost, RunKit, subtitleWorkflow, until } from "../run/runnerTestKit";
import type { WorkflowScreenServices } from "./screenServices";
import { WorkflowTemplates, buildTemplate } from "../model/templates";
import { node, testRegistry, workflow } from "../model/testWorkflows";
import type { WorkflowDefinition } from "../model/types";
import { setNodeLabel } from "../model/workflowModel";
import { WorkflowsScreen } from "./WorkflowsScreen";
import { WorkflowStore } from "../model/workflowStore";

let bridge: MockBridge;
afterEach(() => bridge.uninstall());

function show(opened: WorkflowDefinition | null, options: { persisted: boolean } = { persisted: true }, kit?: RunKit) {
  bridge = new MockBridge().install();
  const host = kit?.host ?? new FakeHost();
  const registry = kit?.registry ?? testRegistry;
  const tasks = new TaskRegistry();
  const editor = new WorkflowEditorStore({ tasks });
  if (opened) editor.open(opened, options);
  const files = new WorkflowStore({ registry });
  const runs = new WorkflowRunController({ registry, host, history: files, tasks });
  const services: WorkflowScreenServices = { registry, files, runs, environment: host, pathInfo: (path) => host.pathInfo(path) };
  render(
    <MemoryRouter>
      <WorkflowsScreen services={services} editor={editor} />
    </MemoryRouter>,
  );
  return { editor, host, runs, files };
}

const button = (name: string | RegExp) => screen.getByRole("button", { name });
const footer = () => screen.getByTestId("footer-status").textContent;

/** Video to SRT with a file in its input and its Export set to a folder left blank. */
function blankExportFolder(): WorkflowDefinition {
  const built = buildTemplate(WorkflowTemplates[0], testRegistry);
  return {
    ...built,
    nodes: built.nodes.map((step) =>
      step.type === "input.media"
        ? { ...step, config: { ...step.config, paths: ["/films/talk.mkv"] } }
        : step.type === "export"
          ? { ...step, config: { ...step.config, destination: "folder", folder: "" } }
          : step,
    ),
  };
}

describe("the screen", () => {
  test("an empty workflow: the empty state, the check Run would refuse with, and not saved yet", async () => {
    show(null);
    expect(screen.getByRole("heading", { level: 1 }).textContent).toBe("Workflows");
    expect(screen.getByText("Chain the app's tools into a pipeline for one file or a whole folder")).toBeTruthy();
    expect(screen.getByText("Build a workflow")).toBeTruthy();
    expect(
      screen.getByText("Pick a template, or add steps one by one. Drop videos, subtitle files or a folder anywhere on this screen to start."),
    ).toBeTruthy();
    const checks = within(screen.getByTestId("workflow-panel"));
    expect(checks.getByText("Add an input node to say which files to process.")).toBeTruthy();
    expect(checks.queryByText("Nothing stands in the way of running this workflow.")).toBeNull();
    expect(screen.getByText("1 problem to fix")).toBeTruthy();
    expect(screen.getByTestId("saved-state").textContent).toBe("Not saved yet");
    expect(footer()).toBe("1 problem0 steps");
    expect((button("Save") as HTMLButtonElement).disabled).toBe(false);
    await act(async () => {
      fireEvent.click(button("Run"));
      await settle();
    });
    const refusal = screen.getAllByRole("alert").find((alert) => alert.textContent?.includes("The workflow cannot run yet"))!;
    expect(within(refusal).getByRole("listitem").textContent).toBe("Add an input node to say which files to process.");
  });

  test("Save is off for a saved workflow without changes; the name field makes changes and undoes them", () => {
    show({ ...workflow([node("in", "input.media", { paths: ["/v/a.mkv"] })]), name: "Talks" });
    const save = button("Save") as HTMLButtonElement;
    expect(save.disabled).toBe(true);
    expect(screen.getByTestId("saved-state").textContent).toBe("Saved");
    const name = screen.getByRole("textbox", { name: "Workflow name" });
    fireEvent.change(name, { target: { value: "Talks!" } });
    expect(screen.getByTestId("saved-state").textContent).toBe("Unsaved changes");
    expect(save.disabled).toBe(false);
    fireEvent.change(name, { target: { value: "Talks" } });
    expect(screen.getByTestId("saved-state").textContent).toBe("Saved");
    expect(save.disabled).toBe(true);
  });

  test("a refused run lists why, selects the step at fault and opens its settings", async () => {
    show(blankExportFolder(), { persisted: false });
    expect(screen.getByText("1 problem to fix").getAttribute("title")).toBe("Choose the folder to save to.");
    expect(footer()).toBe("1 problem6 steps · 1 step needs attention");
    await act(async () => {
      fireEvent.click(button("Run"));
      await settle();
    });
    const refusal = screen.getAllByRole("alert").find((alert) => alert.textContent?.includes("The workflow cannot run yet"))!;
    expect(within(refusal).getByRole("listitem").textContent).toBe("Choose the folder to save to.");
    expect(button(/^Step 6: Export/).getAttribute("aria-pressed")).toBe("true");
    expect(within(screen.getByRole("region", { name: "Step settings" })).getByRole("heading").textContent).toBe("Step 6 · Export");
  });

  test("the selected step's number and what feeds it follow the edits of the workflow", () => {
    const { editor } = show(
      workflow(
        [
          node("in", "input.subtitles", { paths: ["/s/a.srt"] }),
          node("a", "subtitles.shift", {}, { label: "Early" }),
          node("b", "subtitles.shift", {}, { label: "Late" }),
        ],
        ["in.subtitles->a.subtitles", "a.subtitles->b.subtitles"],
      ),
    );
    const panel = () => within(screen.getByRole("region", { name: "Step settings" }));
    const fedBy = () => {
      const select = panel().getByRole("combobox", { name: "Subtitles" }) as HTMLSelectElement;
      return select.options[select.selectedIndex].text;
    };
    fireEvent.click(button(/^Step 3: Late/));
    expect([panel().getByRole("heading").textContent, fedBy()]).toEqual(["Step 3 · Late", "Step 2 · Early → Shifted"]);

    // Deleting the step before: the selection stays, renumbered and fed by the input.
    fireEvent.click(button(/^Step 2: Early/));
    fireEvent.click(panel().getByRole("button", { name: "Delete step" }));
    expect([panel().getByRole("heading").textContent, fedBy()]).toEqual(["Step 2 · Late", "Step 1 · Subtitle files → Subtitles"]);

    // A new name of the feeding step shows at once.
    act(() => editor.update((definition) => setNodeLabel(definition, "in", "Talks")));
    expect(fedBy()).toBe("Step 1 · Talks → Subtitles");
  });

  test("the checks run again when the window regains the focus", () => {
    const { host } = show({ ...workflow([node("in", "input.media", { paths: ["/v/a.mkv"] }), node("info", "media.inspect")], ["in.media->info.media"]) });
    expect(screen.queryByText("Video or audio files: FFmpeg is not installed.")).toBeNull();
    host.problems = ["FFmpeg is not installed."];
    act(() => {
      window.dispatchEvent(new Event("focus"));
    });
    // The fake host names the problem for any step; it is reported once, on the first.
    expect(screen.getByText("Video or audio files: FFmpeg is not installed.")).toBeTruthy();
    expect(footer()).toMatch(/^1 problem2 steps · \d steps? needs? attention$/);
  });

  test("files hovering over the window show where they will go", async () => {
    show(null);
    await act(async () => settle());
    act(() => bridge.dropFiles({ type: "enter", paths: ["/v/a.mkv"] }));
    expect(screen.getByText("Drop videos, subtitles or a folder to add them to the input")).toBeTruthy();
    act(() => bridge.dropFiles({ type: "leave", paths: [] }));
    expect(screen.queryByText("Drop videos, subtitles or a folder to add them to the input")).toBeNull();
  });

  test("the results of another workflow's run say whose they are; this workflow's run rolls up on its cards", async () => {
    const kit = new RunKit();
    const a: WorkflowDefinition = { ...subtitleWorkflow(["/f/1.mkv", "/f/2.mkv"]), id: "wf-a", name: "Lectures" };
    const { runs, editor } = show(a, { persisted: true }, kit);
    await act(async () => {
      fireEvent.click(button("Run"));
      await settle();
    });
    await act(async () => until(() => runs.getSnapshot()?.status === "completed", "the run"));
    expect(screen.getByRole("button", { name: "Results" }).getAttribute("aria-expanded")).toBe("true");
    expect(screen.getAllByTestId("roll-up").map((mark) => mark.getAttribute("title"))).toEqual(Array(4).fill("Done for every file"));

    act(() => editor.update((definition) => ({ ...definition, id: "wf-b", name: "Other" })));
    expect(screen.getByRole("button", { name: "Results — from “Lectures”" })).toBeTruthy();
    expect(screen.queryAllByTestId("roll-up")).toEqual([]);
  });
});
