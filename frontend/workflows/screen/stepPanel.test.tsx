import { describe, expect, test, vi } from "vitest";
import { fireEvent, render, screen, within } from "@testing-library/react";
import { stepFeeds } from "../model/editing";
import { LECTURE_WORKFLOW, lectureRun, testJob, testSnapshot, testTask } from "./resultsTestRun";
import { StepPanel, type StepPanelProps } from "./StepPanel";
import { LAST_RESULT_FILES, portChoice, resultFiles } from "./stepPanel";
import { node, testRegistry, workflow } from "../model/testWorkflows";
import type { WorkflowDefinition } from "../model/types";
import { validateWorkflow } from "../model/validation";

/** Video or audio files → Inspect media → Select audio track, and a Transcribe fed by nothing yet. */
const UNWIRED = workflow(
  [node("in", "input.media", { paths: ["/v/a.mkv"] }), node("inspect", "media.inspect"), node("track", "media.selectAudio"), node("asr", "transcribe")],
  ["in.media->inspect.media", "inspect.info->track.info"],
);

function choices(definition: WorkflowDefinition, nodeId: string, every = true) {
  const feeds = stepFeeds(definition);
  const target = definition.nodes.find((step) => step.id === nodeId)!;
  const issues = validateWorkflow(definition, testRegistry).issues.filter((issue) => issue.nodeId === nodeId);
  return testRegistry.get(target.type)!.inputs.map((input) => portChoice(definition, testRegistry, feeds, target, input, issues, every));
}

/** The option the select shows as chosen. */
const chosen = (choice: ReturnType<typeof choices>[number]) => choice.options.find((option) => option.value === choice.value);

describe("what feeds an input", () => {
  test("candidates by step number, the optional wording, and the check's sentence for a required input left empty", () => {
    const [media, track] = choices(UNWIRED, "asr");
    expect(media).toMatchObject({ label: "Video", value: "", missing: "Transcribe needs something connected to 'Video'." });
    expect(media.options.map((option) => option.label)).toEqual(["Not connected", "Step 1 · Video or audio files → Video", "Step 2 · Inspect media → Tracks"]);
    expect(track).toMatchObject({ label: "Audio track (optional)", value: "", missing: null });
    expect(track.options.map((option) => option.label)).toEqual(["Not connected (optional)", "Step 3 · Select audio track → Audio track"]);
  });

  test("the current connection is chosen; one the rules no longer offer is listed as it is", () => {
    const definition: WorkflowDefinition = {
      ...UNWIRED,
      nodes: [...UNWIRED.nodes, node("old", "retired.reader")],
      connections: [...UNWIRED.connections, { id: "x", source: "old", sourcePort: "video", target: "asr", targetPort: "media" }],
    };
    const [media] = choices(definition, "asr");
    const current = media.options.find((option) => option.value === media.value);
    expect(current).toMatchObject({ label: "Step 4 · retired.reader → video", from: { node: "old", port: "video" } });
    expect(media.missing).toBeNull();

    const wired = { ...UNWIRED, connections: [...UNWIRED.connections, { id: "y", source: "inspect", sourcePort: "info", target: "asr", targetPort: "media" }] };
    const [fed] = choices(wired, "asr");
    expect(fed.options.find((option) => option.value === fed.value)?.label).toBe("Step 2 · Inspect media → Tracks");
    expect(fed.options).toHaveLength(3);
  });
});

describe("the chosen connection before the select is reached", () => {
  const shift = (id: string) => node(id, "subtitles.shift");
  const input = node("in", "input.subtitles", { paths: ["/s/a.srt"] });
  // Each case: the workflow, the step whose input is shown, and what its select shows chosen.
  test.each([
    {
      name: "a chain: the step before",
      definition: workflow([input, shift("a"), shift("b")], ["in.subtitles->a.subtitles", "a.subtitles->b.subtitles"]),
      target: "b",
      shown: "Step 2 · Shift timing → Shifted",
    },
    {
      name: "a feeder listed after the step it feeds",
      definition: workflow([shift("b"), shift("a"), input], ["in.subtitles->a.subtitles", "a.subtitles->b.subtitles"]),
      target: "b",
      shown: "Step 2 · Shift timing → Shifted",
    },
    {
      name: "a loop listed in order: the connection that closes it is shown as it is",
      definition: workflow([input, shift("a"), shift("b")], ["b.subtitles->a.subtitles", "a.subtitles->b.subtitles"]),
      target: "b",
      shown: "Step 2 · Shift timing → subtitles",
    },
    {
      name: "a step after a loop, fed from inside it",
      definition: workflow([shift("a"), shift("b"), shift("c")], ["b.subtitles->a.subtitles", "a.subtitles->b.subtitles", "a.subtitles->c.subtitles"]),
      target: "c",
      shown: "Step 1 · Shift timing → Shifted",
    },
  ])("$name", ({ definition, target, shown }) => {
    const [collapsed] = choices(definition, target, false);
    const [every] = choices(definition, target);
    expect(chosen(collapsed)?.label).toBe(shown);
    expect(chosen(every)?.label).toBe(shown);
    expect(collapsed.options.map((option) => option.label)).toEqual(["Not connected", shown]);
  });
});

describe("files with a result", () => {
  test("only files whose step succeeded, with whether the result was reused", () => {
    const { snapshot } = lectureRun();
    expect(resultFiles(snapshot, "tr")).toEqual([
      { jobKey: "in|/videos/talk.mkv", label: "talk.mkv", cached: true },
      { jobKey: "in|/videos/interview, part 2.mkv", label: "interview, part 2.mkv", cached: false },
    ]);
    expect(resultFiles(snapshot, "info").map((file) => file.label)).toEqual(["talk.mkv"]);
    expect(resultFiles(null, "tr")).toEqual([]);
  });

  test(`at most ${LAST_RESULT_FILES} files are offered`, () => {
    const jobs = Array.from({ length: 250 }, (_, i) => testJob(i + 1, `/v/${i}.mkv`, "succeeded", [testTask("tr", "succeeded")]));
    expect(resultFiles(testSnapshot(jobs), "tr")).toHaveLength(LAST_RESULT_FILES);
  });
});

function showPanel(overrides: Partial<StepPanelProps> & Pick<StepPanelProps, "definition" | "node">) {
  const props: StepPanelProps = {
    feeds: stepFeeds(overrides.definition),
    registry: testRegistry,
    issues: [],
    run: null,
    resultOf: () => undefined,
    onDelete: vi.fn(),
    onConnect: vi.fn(),
    onLabel: vi.fn(),
    onConfig: vi.fn(),
    ...overrides,
  };
  render(<StepPanel {...props} />);
  return props;
}

describe("the step panel", () => {
  test("heading, inputs outlined when missing, and a chosen output or none handed on", () => {
    const asr = UNWIRED.nodes[3];
    const issues = validateWorkflow(UNWIRED, testRegistry).issues.filter((issue) => issue.nodeId === "asr");
    const props = showPanel({ definition: UNWIRED, node: asr, issues });
    expect(screen.getByRole("heading").textContent).toBe("Step 4 · Transcribe");
    const video = screen.getByRole("combobox", { name: "Video" });
    expect(video.getAttribute("aria-invalid")).toBe("true");
    expect(screen.getByText("Transcribe needs something connected to 'Video'.")).toBeTruthy();
    // The missing-input issue shows under its input, not again as a notice.
    expect(screen.getAllByText("Transcribe needs something connected to 'Video'.")).toHaveLength(1);

    // Until the select is reached it holds only what is chosen; then every candidate.
    const listed = (select: HTMLElement) => [...(select as HTMLSelectElement).options].map((option) => option.text);
    const track = screen.getByRole("combobox", { name: "Audio track (optional)" });
    expect(listed(video)).toEqual(["Not connected"]);
    expect(listed(track)).toEqual(["Not connected (optional)"]);
    fireEvent.focus(video);
    expect(listed(video)).toEqual(["Not connected", "Step 1 · Video or audio files → Video", "Step 2 · Inspect media → Tracks"]);
    fireEvent.change(video, { target: { value: "1" } });
    expect(props.onConnect).toHaveBeenLastCalledWith("media", { node: "in", port: "media" });
    fireEvent.change(track, { target: { value: "" } });
    expect(props.onConnect).toHaveBeenLastCalledWith("track", null);
  });

  test("the card's name keeps what is typed, spaces included", () => {
    const props = showPanel({ definition: UNWIRED, node: UNWIRED.nodes[1] });
    const field = screen.getByRole("textbox", { name: "Name on the card" }) as HTMLInputElement;
    expect(field.placeholder).toBe("Inspect media");
    fireEvent.change(field, { target: { value: "Look " } });
    expect(field.value).toBe("Look ");
    expect(props.onLabel).toHaveBeenLastCalledWith("Look ");
  });

  test("an action this version lacks: why it cannot run, and delete", () => {
    const definition = workflow([node("in", "input.media"), node("old", "retired.reader")]);
    const props = showPanel({ definition, node: definition.nodes[1] });
    expect(screen.getByRole("heading").textContent).toBe("Step 2 · not available");
    const alert = screen.getByRole("alert");
    expect(alert.textContent).toContain("This action is not available");
    expect(alert.textContent).toContain(
      "The action “retired.reader” is not part of this version of the app, so the step cannot run. Delete it, or update the app.",
    );
    fireEvent.click(screen.getByRole("button", { name: "Delete step" }));
    expect(props.onDelete).toHaveBeenCalled();
  });

  test("the last result: a file chooser, the reused badge and the values", () => {
    const { snapshot, values } = lectureRun();
    const tr = LECTURE_WORKFLOW.nodes[2];
    showPanel({ definition: LECTURE_WORKFLOW, node: tr, run: snapshot, resultOf: (jobKey, nodeId) => values.get(`${jobKey}|${nodeId}`) });
    fireEvent.click(screen.getByRole("button", { name: "Last result" }));
    const popover = screen.getByRole("dialog");
    expect(within(popover).getByText("Reused from the earlier run")).toBeTruthy();
    expect(within(popover).getByText("00:00:01,500 Hello")).toBeTruthy();
    fireEvent.change(within(popover).getByRole("combobox", { name: "Show the result for" }), { target: { value: "in|/videos/interview, part 2.mkv" } });
    expect(within(popover).queryByText("Reused from the earlier run")).toBeNull();
    expect(within(popover).getByText("00:00:01,000 Line 1")).toBeTruthy();
  });

  test("no file has a result yet", () => {
    showPanel({ definition: LECTURE_WORKFLOW, node: LECTURE_WORKFLOW.nodes[3], run: null });
    fireEvent.click(screen.getByRole("button", { name: "Last result" }));
    expect(screen.getByText("This step has not finished for any file yet.")).toBeTruthy();
  });
});
