import { afterEach, beforeEach, describe, expect, it, vi } from "vitest";
import { act, fireEvent, render, screen, within } from "@testing-library/react";
import { MockBridge } from "../../shell/bridge/mockBridge";
import { TaskRegistry } from "../../shell/taskRegistry";
import { WorkflowRunController } from "../run/runController";
import { MemoryHistory, RunKit, subtitleWorkflow } from "../run/runnerTestKit";
import { RunResultsPanel, type RunResultsPanelProps } from "./RunResultsPanel";
import { FixedRun, lectureRun, testJob, testSnapshot, testTask } from "./resultsTestRun";
import type { JobStatus } from "../run/runTypes";

let bridge: MockBridge;
beforeEach(() => {
  bridge = new MockBridge().install();
  bridge.answer("open_file_location", null);
});
afterEach(() => bridge.uninstall());

/** Lets the run go on (its notices come at most every 80 ms) until the condition holds. */
async function runUntil(condition: () => boolean, what: string): Promise<void> {
  await act(async () => {
    for (let i = 0; i < 200 && !condition(); i++) {
      await bridge.clock.advance(100);
      await new Promise((resolve) => setTimeout(resolve, 0));
    }
  });
  if (!condition()) throw new Error(`Gave up waiting for ${what}`);
}

function realRun() {
  const kit = new RunKit();
  const history = new MemoryHistory();
  let n = 0;
  const controller = new WorkflowRunController({
    registry: kit.registry,
    host: kit.host,
    history,
    tasks: new TaskRegistry(),
    newRunId: () => `run-${++n}`,
  });
  const definition = subtitleWorkflow(["/f/1.mkv", "/f/2.mkv"]);
  const onRun = vi.fn((options: { retryUnfinished: boolean }) => void controller.start(definition, options));
  const onSelectStep = vi.fn();
  const props = (extra: Partial<RunResultsPanelProps> = {}): RunResultsPanelProps => ({
    run: controller,
    registry: kit.registry,
    openWorkflowId: "wf-run",
    onSelectStep,
    onRun,
    ...extra,
  });
  return { kit, history, controller, definition, onRun, onSelectStep, props };
}

/** A run in which 2.mkv's transcription fails and 1.mkv is saved. */
async function finishedWithAFailure() {
  const setup = realRun();
  setup.kit.behaviours.set("test.transcribe", async (context, produce) => {
    if (context.job.label === "2.mkv") throw new Error("Whisper crashed");
    return produce();
  });
  await setup.controller.start(setup.definition);
  await runUntil(() => setup.history.records.length === 1, "the run to end");
  return setup;
}

/** What a row says, without the names of its icons. */
function textOf(element: HTMLElement): string {
  const copy = element.cloneNode(true) as HTMLElement;
  copy.querySelectorAll("[data-icon]").forEach((icon) => icon.remove());
  return copy.textContent ?? "";
}

const runStatus = () => screen.getByTestId("run-status").textContent;
const button = (name: string | RegExp) => screen.getByRole("button", { name });
const noButton = (name: string | RegExp) => expect(screen.queryByRole("button", { name })).toBeNull();
const stepRow = (title: string) => screen.getAllByTestId("step-row").find((row) => textOf(row).startsWith(title)) as HTMLElement;

describe("the results panel over a real run", () => {
  it("says how to get results before any run", () => {
    const { props } = realRun();
    render(<RunResultsPanel {...props()} />);
    expect(screen.getByText("Run the workflow to see every file, step, log line and saved file here.")).toBeTruthy();
  });

  it("shows the finished run's header, and offers Retry unfinished only for its own workflow", async () => {
    const { props, onRun, kit, history, controller } = await finishedWithAFailure();
    const view = render(<RunResultsPanel {...props()} />);
    expect(runStatus()).toBe("Finished with errors");
    expect(screen.getByText("1 done · 1 failed")).toBeTruthy();
    expect(screen.getByText("2 of 2 files")).toBeTruthy();
    expect(screen.getAllByRole("tab").map((tab) => tab.textContent)).toEqual(["Files (2)", expect.stringMatching(/^Log \(\d+\)$/), "Saved files (1)"]);
    noButton("Stop");
    expect(button("Export results").title).toBe("Save every file's steps and what they found as JSON, CSV or text");

    view.rerender(<RunResultsPanel {...props({ openWorkflowId: "wf-other" })} />);
    noButton("Retry unfinished");
    view.rerender(<RunResultsPanel {...props()} />);
    kit.behaviours.delete("test.transcribe");
    // 1.mkv's subtitle file is still there, so the retry leaves that file as it was.
    kit.host.files.set("/f/1.srt", { size: 10, modified: 1 });
    fireEvent.click(button("Retry unfinished"));
    expect(onRun).toHaveBeenCalledWith({ retryUnfinished: true });
    await runUntil(() => history.records.length === 2, "the retry to end");

    expect(controller.getSnapshot()?.logs.map((entry) => entry.message)).toContain("1 file was already finished and left as it was.");
    expect(kit.ran("test.transcribe", "1.mkv")).toBe(1);
    expect(runStatus()).toBe("Finished");
    noButton("Retry unfinished");
  });

  it("Stop cancels the run through the controller", async () => {
    const { props, controller, definition, kit } = realRun();
    kit.behaviours.set("test.transcribe", (context) => new Promise((_resolve, reject) => {
      context.signal.addEventListener("abort", () => reject(new DOMException("Aborted", "AbortError")), { once: true });
    }));
    await controller.start(definition);
    render(<RunResultsPanel {...props()} />);
    await runUntil(() => screen.queryAllByText("Transcribe").length === 2, "the files to reach Transcribe");
    expect(runStatus()).toBe("Running");
    noButton("Retry unfinished");
    const cancel = vi.spyOn(controller, "cancel");

    fireEvent.click(button("Stop"));
    expect(cancel).toHaveBeenCalledTimes(1);
    await runUntil(() => controller.getSnapshot()?.status === "cancelled", "the run to stop");
    await runUntil(() => runStatus() === "Stopped", "the panel to follow");
    noButton("Stop");
    expect(button("Retry unfinished")).toBeTruthy();
  });

  it("shows a file's steps with errors, reasons and results, and lets the open workflow's steps be chosen", async () => {
    const { props, onSelectStep, controller } = await finishedWithAFailure();
    const view = render(<RunResultsPanel {...props()} />);
    const rows = screen.getAllByTestId("job-row");
    expect(rows.map(textOf)).toEqual(["1.mkvExport4/4 stepsDone", "2.mkvTranscribe1/4 stepsFailed"]);
    expect(within(rows[1]).getByText("2.mkv").title).toBe("/f/2.mkv");

    fireEvent.click(button("Show the steps of 2.mkv"));
    expect(stepRow("Transcribe").textContent).toContain("Whisper crashed");
    expect(stepRow("Create subtitle file").textContent).toContain("Transcribe failed.");
    fireEvent.click(within(stepRow("Transcribe")).getByRole("button", { name: "Transcribe" }));
    expect(onSelectStep).toHaveBeenCalledWith("tr");

    view.rerender(<RunResultsPanel {...props({ openWorkflowId: "wf-other" })} />);
    expect(within(stepRow("Transcribe")).queryByRole("button", { name: "Transcribe" })).toBeNull();
    // After "Save as" the run counts as the new workflow's.
    controller.rebind("wf-run", "wf-saved-as");
    view.rerender(<RunResultsPanel {...props({ openWorkflowId: "wf-saved-as" })} />);
    expect(within(stepRow("Transcribe")).getByRole("button", { name: "Transcribe" })).toBeTruthy();

    fireEvent.click(button("Hide the steps of 2.mkv"));
    fireEvent.click(button("Show the steps of 1.mkv"));
    const makeFile = stepRow("Create subtitle file");
    expect(makeFile.textContent).toContain("Create subtitle file done");
    fireEvent.click(within(makeFile).getByRole("button", { name: "Show result" }));
    expect(within(makeFile).getByTestId("value-preview").textContent).toBe("SRT · 0 subtitles");
    fireEvent.click(within(makeFile).getByRole("button", { name: "Hide result" }));
    expect(within(makeFile).queryByTestId("value-preview")).toBeNull();
  });

  it("lists the log with file labels in bold and errors marked", async () => {
    const { props } = await finishedWithAFailure();
    render(<RunResultsPanel {...props()} />);
    fireEvent.click(screen.getByRole("tab", { name: /^Log/ }));
    const lines = screen.getAllByRole("listitem");
    const start = lines.find((line) => line.textContent?.endsWith("2 files to process.")) as HTMLElement;
    expect(start.textContent).toMatch(/^\d\d:\d\d:\d\d 2 files to process\.$/);
    expect(start.querySelector("strong")).toBeNull();
    const failure = lines.find((line) => line.dataset.level === "error") as HTMLElement;
    expect(failure.textContent).toMatch(/^\d\d:\d\d:\d\d 2\.mkv: Transcribe failed: Whisper crashed$/);
    expect(failure.querySelector("strong")?.textContent).toBe("2.mkv");
  });

  it.each([
    { name: "shows the saved file in the file manager", fails: false },
    { name: "says so when the file manager cannot show it", fails: true },
  ])("$name", async ({ fails }) => {
    const { props } = await finishedWithAFailure();
    if (fails) bridge.fail("open_file_location", "File not found");
    render(<RunResultsPanel {...props()} />);
    fireEvent.click(screen.getByRole("tab", { name: "Saved files (1)" }));
    expect(textOf(screen.getByTestId("saved-file"))).toBe("1.srt/f/1.srt");
    fireEvent.click(button("Show 1.srt in the file manager"));
    await runUntil(() => bridge.callsOf("open_file_location").length === 1, "the command");
    expect(bridge.callsOf("open_file_location")).toEqual([{ file_path: "/f/1.srt" }]);
    await runUntil(() => !fails || bridge.dialogsShown.length === 1, "the message");
    expect(bridge.dialogsShown.map((dialog) => dialog.args.title)).toEqual(fails ? ["Could not open the folder"] : []);
  });
});

describe("the results panel over a fixed snapshot", () => {
  const props = (run: FixedRun): RunResultsPanelProps => ({ run, registry: new RunKit().registry, openWorkflowId: null, onRun: vi.fn() });

  function manyFiles(): FixedRun {
    const jobs = Array.from({ length: 450 }, (_, i) => {
      const status: JobStatus = i % 3 === 0 ? "succeeded" : "failed";
      return testJob(i + 1, `/f/${i + 1}.mkv`, status, [testTask("in", status)]);
    });
    return new FixedRun(testSnapshot(jobs));
  }

  it("shows 200 files at a time, and a new filter starts again at 200", () => {
    render(<RunResultsPanel {...props(manyFiles())} />);
    expect(screen.getAllByTestId("job-row")).toHaveLength(200);
    fireEvent.click(button("Show 200 more of 250"));
    expect(screen.getAllByTestId("job-row")).toHaveLength(400);
    fireEvent.click(button("Show 50 more of 50"));
    expect(screen.getAllByTestId("job-row")).toHaveLength(450);
    noButton(/^Show \d+ more/);

    fireEvent.click(button("Failed"));
    expect(screen.getAllByTestId("job-row")).toHaveLength(200);
    expect(button("Show 100 more of 100")).toBeTruthy();
    fireEvent.click(button("Done"));
    expect(screen.getAllByTestId("job-row")).toHaveLength(150);
    noButton(/^Show \d+ more/);
    fireEvent.click(button("Waiting / running"));
    expect(screen.getByText("No files in this view.")).toBeTruthy();
  }, 30_000); // hundreds of rows rendered several times: slow in the DOM stand-in when the machine is busy

  it("marks a saved file that already existed", () => {
    const { snapshot, values } = lectureRun();
    render(<RunResultsPanel {...props(new FixedRun(snapshot, undefined, values))} />);
    fireEvent.click(screen.getByRole("tab", { name: "Saved files (2)" }));
    expect(screen.getAllByTestId("saved-file").map(textOf)).toEqual([
      "talk.srtAlready existed, left as it was · /videos/talk.srt",
      "interview, part 2.srt/videos/interview, part 2.srt",
    ]);
  });

  it("shows a run error as a danger notice, the skipped inputs, and no export without files", () => {
    const snapshot = testSnapshot([], {
      status: "failed",
      error: "None of the inputs could be used. See the skipped list for the reasons.",
      skippedInputs: [
        { path: "/f/notes.txt", reason: "It is not a video." },
        { path: "/f/cover.jpg", reason: "It is not a video." },
      ],
    });
    render(<RunResultsPanel {...props(new FixedRun(snapshot))} />);
    expect(textOf(screen.getByRole("alert"))).toBe("None of the inputs could be used. See the skipped list for the reasons.");
    expect(screen.getByText("2 inputs were skipped")).toBeTruthy();
    expect(screen.getByText("notes.txt — It is not a video.")).toBeTruthy();
    expect(screen.getByText("No files in this view.")).toBeTruthy();
    noButton("Export results");
    expect(screen.queryByRole("progressbar")).toBeNull();
  });

  it("exports the results to the chosen file", async () => {
    const { snapshot, values } = lectureRun();
    render(<RunResultsPanel {...props(new FixedRun(snapshot, undefined, values))} />);
    bridge.scriptDialog("save", "/home/tester/lecture.txt");
    fireEvent.click(button("Export results"));
    await runUntil(() => bridge.fs.text("/home/tester/lecture.txt") !== undefined, "the file");
    expect(bridge.fs.text("/home/tester/lecture.txt")?.split("\n")[0]).toBe("Lecture subtitles — completed-with-errors");
  });
});
